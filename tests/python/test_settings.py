# SPDX-License-Identifier: LGPL-3.0-or-later
"""An Applicator takes the command's options as keyword arguments."""

import os
import warnings

import pytest

import trx
from commandline import keyword, setting_options
from conftest import CASES, DEMO_GRAMMAR


@pytest.fixture(scope="module")
def help_text(run_trx):
    return run_trx("--help").stdout.decode("utf-8")


# Text options whose values are names of their own: formats, and a table file.
NAMED_VALUES = {"in": "apertium", "out": "jsonl", "conllu-map": os.devnull}


def value_for(option, kind, grammar):
    if option in NAMED_VALUES:
        return NAMED_VALUES[option]
    # A list names sections or rule lines: the line of a rule is both.
    line = grammar.rules[0].line
    return {None: True, "number": 3, "list": [line], "level": 1, "text": "ISO-8859-1"}[kind]


def test_every_setting_option_of_the_command_is_a_keyword(help_text, demo_grammar):
    options = setting_options(help_text)
    assert "no-mappings" in options and "input-codepage" in options
    for option, kind in options.items():
        value = value_for(option, kind, demo_grammar)
        applicator = trx.Applicator(demo_grammar, **{keyword(option): value})
        assert applicator.settings[keyword(option)] == value
    assert set(trx.Applicator(demo_grammar).settings) == {keyword(o) for o in options}


BAD_SETTINGS = [
    ({"bogus": True}, TypeError, "unexpected keyword argument 'bogus'"),
    ({"no_mappings": 1}, TypeError, "no_mappings must be True or False, not int"),
    ({"trace": None}, TypeError, "trace must be True or False"),
    ({"soft_limit": "3"}, TypeError, "soft_limit must be an int, not str"),
    ({"soft_limit": True}, TypeError, "soft_limit must be an int, not bool"),
    ({"soft_limit": -1}, ValueError, "soft_limit must be a whole number from 0 to 4294967295"),
    ({"hard_limit": 2 ** 32}, ValueError, "hard_limit must be a whole number"),
    ({"dep_delimit": 2 ** 70}, ValueError, "dep_delimit must be a whole number"),
    ({"sections": "1,3"}, TypeError, "sections must be an iterable of ints, not str"),
    ({"sections": [1, "x"]}, TypeError, "sections must be an int, not str"),
    ({"input_codepage": "no-such-code-page"}, ValueError, "unknown code page 'no-such-code-page'"),
    ({"format": "jsonl"}, ValueError, "format: the jsonl format is written only"),
    ({"output_format": "fst"}, ValueError, "output_format: the fst format is read only"),
    ({"format": "fst"}, ValueError, "the fst format is read only: name the output_format"),
    ({"output_format": "html"}, ValueError, "output_format must be cohort, apertium, conllu"),
    ({"format": 1}, TypeError, "format must be a str, not int"),
]


@pytest.mark.parametrize("settings, error, message", BAD_SETTINGS,
                         ids=[next(iter(s)) for s, _, _ in BAD_SETTINGS])
def test_a_bad_setting_raises(settings, error, message, demo_grammar):
    with pytest.raises(error, match=message):
        trx.Applicator(demo_grammar, **settings)


def test_settings_act_as_the_options_do(demo_grammar, demo_text, run_trx):
    cases = [
        ({"sections": range(1, 3), "no_before_sections": True},
         ["-s", "1-2", "--no-before-sections"]),
        ({"trace_name_only": True}, ["--trace-name-only"]),
        ({"num_windows": 0, "soft_limit": 3, "unicode_tags": True},
         ["--num-windows", "0", "--soft-limit", "3", "--unicode-tags"]),
    ]
    for settings, options in cases:
        expected = run_trx("-g", DEMO_GRAMMAR, *options, stdin=demo_text.encode()).stdout
        assert trx.Applicator(demo_grammar, **settings).apply(demo_text).encode() == expected


def test_rule_lines_without_rules_warn_and_none_at_all_fail():
    grammar = trx.Grammar(CASES / "cmd_rules_no_rule" / "grammar.trx")
    lines = [rule.line for rule in grammar.rules]
    with pytest.raises(ValueError, match="no rule starts on any of the lines given"):
        trx.Applicator(grammar, rules=[7])
    with pytest.warns(UserWarning, match="no rule starts on line 7"):
        trx.Applicator(grammar, rules=[7, lines[0]])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        trx.Applicator(grammar, rules=lines)


def test_code_pages_of_streams_read_and_written(demo_grammar, tmp_path):
    text = '"<été>"\n\t"été" N SG\n'
    (tmp_path / "in.txt").write_bytes(text.encode("latin-1"))
    expected = trx.Applicator(demo_grammar).apply(text)
    applicator = trx.Applicator(demo_grammar, input_codepage="ISO-8859-1",
                                output_codepage="UTF-16LE")
    applicator.apply_file(tmp_path / "in.txt", tmp_path / "out.txt")
    assert (tmp_path / "out.txt").read_bytes().decode("utf-16-le") == expected
    assert "".join(str(w) for w in applicator.windows(text.encode("latin-1"))) == expected


def test_repr_names_what_differs_from_the_defaults(demo_grammar):
    assert repr(trx.Applicator(demo_grammar)) == "<trx.Applicator>"
    applicator = trx.Applicator(demo_grammar, trace=True, soft_limit=4)
    assert repr(applicator) == "<trx.Applicator trace=True soft_limit=4>"
