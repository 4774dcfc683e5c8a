# SPDX-License-Identifier: LGPL-3.0-or-later
"""Loading grammars, writing them back, and what tools see of them."""

import pytest

import trx
from conftest import CASES, DEMO_GRAMMAR

UNUSED_SET = """DELIMITERS = "<.>" ;
LIST A = a ;
LIST B = b ;
SET AB = A OR (c d) ;
SECTION
SELECT:keep-a A ;
"""


@pytest.mark.parametrize("path", [str(DEMO_GRAMMAR), DEMO_GRAMMAR, bytes(DEMO_GRAMMAR)],
                         ids=["str", "Path", "bytes"])
def test_a_grammar_loads_from_any_kind_of_path(path, demo_grammar):
    assert trx.Grammar(path).write_text() == demo_grammar.write_text()


def test_text_in_memory_loads_as_the_file_does(demo_grammar):
    text = DEMO_GRAMMAR.read_text(encoding="utf-8")
    assert trx.Grammar.from_text(text).write_text() == demo_grammar.write_text()
    assert trx.Grammar.from_text(text.encode()).write_text() == demo_grammar.write_text()


def test_write_text_is_what_print_writes(demo_grammar, run_trx):
    printed = run_trx("-g", DEMO_GRAMMAR, "--print", "-").stdout.decode("utf-8")
    assert demo_grammar.write_text() == printed


def test_compile_is_what_the_command_compiles(demo_grammar, run_trx, tmp_path):
    run_trx("-g", DEMO_GRAMMAR, "--compile", tmp_path / "command.bin")
    command = (tmp_path / "command.bin").read_bytes()
    assert demo_grammar.compile() == command
    demo_grammar.compile(tmp_path / "module.bin")
    assert (tmp_path / "module.bin").read_bytes() == command


def test_binary_grammar_is_told_from_its_first_bytes(demo_grammar, tmp_path):
    demo_grammar.compile(tmp_path / "demo.bin")
    from_file = trx.Grammar(tmp_path / "demo.bin")
    for loaded in (from_file, trx.Grammar.from_text(demo_grammar.compile())):
        assert loaded.is_binary
        assert [(r.keyword, r.name, r.line, r.section) for r in loaded.rules] == \
            [(r.keyword, r.name, r.line, r.section) for r in demo_grammar.rules]
    assert not demo_grammar.is_binary


def test_a_binary_grammar_cannot_be_written_as_text(demo_grammar):
    binary = trx.Grammar.from_text(demo_grammar.compile())
    with pytest.raises(trx.Error, match="binary and cannot be output in textual form") as raised:
        binary.write_text()
    assert raised.value.status == 1


def test_includes_are_found_beside_the_named_file(monkeypatch, tmp_path):
    folder = CASES / "check_all_statements"
    text = (folder / "grammar.trx").read_text(encoding="utf-8")
    monkeypatch.chdir(tmp_path)
    assert trx.Grammar.from_text(text, filename=folder / "grammar.trx").rules
    with pytest.raises(trx.GrammarError, match="inc/part.trx"):
        trx.Grammar.from_text(text)


def test_bytes_are_read_in_the_code_page_given():
    text = 'DELIMITERS = "<.>" ;\nLIST E = "été" ;\nSECTION\nMAP (@E) E ;\n'
    grammar = trx.Grammar.from_text(text.encode("latin-1"), codepage="ISO-8859-1")
    annotated = trx.Applicator(grammar).apply('"<été>"\n\t"été" N\n')
    assert '"été" N @E' in annotated


def source_section(lines, line):
    """The section of a grammar line, counted from the grammar text."""
    section = "NULL-SECTION"
    for text in lines[:line]:
        word = text.split("#")[0].strip()
        if word == "BEFORE-SECTIONS":
            section = word
        elif word == "SECTION":
            section = section + 1 if isinstance(section, int) else 1
    return section


DEMO_KEYWORDS = ("SELECT", "REMOVE", "IFF", "MAP", "SETPARENT")


def test_rules_say_where_they_stand_in_the_text(demo_grammar):
    lines = DEMO_GRAMMAR.read_text(encoding="utf-8").splitlines()
    rules = demo_grammar.rules
    rule_lines = [n for n, text in enumerate(lines, 1)
                  if text.split(" ")[0].split(":")[0] in DEMO_KEYWORDS]
    assert [rule.line for rule in rules] == rule_lines
    for rule in rules:
        head = rule.keyword + (":" + rule.name if rule.name else "")
        assert lines[rule.line - 1].startswith(head + " ")
        assert rule.section == source_section(lines, rule.line)
    assert [r.name for r in rules if r.name] == ["that-det"]


def test_sets_name_the_grammars_sets_and_whether_rules_use_them():
    grammar = trx.Grammar.from_text(UNUSED_SET)
    assert [(s.name, s.line, s.used) for s in grammar.sets] == \
        [("A", 2, True), ("B", 3, False), ("AB", 4, False)]
    assert [(r.keyword, r.name, r.line, r.section) for r in grammar.rules] == \
        [("SELECT", "keep-a", 6, 1)]
    assert grammar.section_count == 1


def test_warnings_of_loading_are_kept(caplog):
    grammar = trx.Grammar.from_text('DELIMITERS = "<.>" ;\nLIST X = X ;\n')
    assert grammar.messages == \
        ["Warning: No corresponding rule available for anchor 'END' on line 3!"]
    assert caplog.messages == grammar.messages
