# SPDX-License-Identifier: LGPL-3.0-or-later
"""A window gets the same analysis whatever came before it: each window of the
end-to-end cases, and of generated grammars, run alone gives what it gives
after the windows before it, in one run that has seen them all."""

import random
import re

import pytest

import trx
from commandline import settings_for
from test_cases import APPLYING, help_text, ids, in_case  # noqa: F401 (fixtures)

# Position letters that let a test look into another window.
SPANNING = re.compile(r"\((?:\s*(?:NOT|NEGATE|ALL|NONE)\s+)*"
                      r"[-*@0-9A-Za-z<>/]*[0-9*@][-*@0-9A-Za-z<>/]*[W<>]")
# Settings that change only how the output is written.
WRITING = ("trace", "show_end_tags")


def input_of_windows(grammar, settings, text):
    """The input text of each window, as the reader cuts the text: a dry run
    writes every window as it was read, and the line that ends a window is
    the writer's."""
    reading = {key: value for key, value in settings.items()
               if not key.startswith(WRITING)}
    reading["dry_run"] = True
    windows = trx.Applicator(grammar, **reading).windows(text)
    return [window.output[:-1] if len(window) else None for window in windows]


def windows_not_alone(grammar, text, settings=None):
    """The numbers of the windows whose output differs when run alone."""
    settings = settings or {}
    together = list(trx.Applicator(grammar, **settings).windows(text))
    inputs = input_of_windows(grammar, settings, text)
    assert len(inputs) == len(together), "a rule changed where windows end"
    differing = []
    for number, (window, alone_input) in enumerate(zip(together, inputs)):
        if alone_input is None:
            continue
        alone = [w for w in trx.Applicator(grammar, **settings).windows(alone_input) if len(w)]
        if [w.output for w in alone] != [window.output]:
            differing.append(number)
    return differing


def looks_across_windows(case):
    return bool(SPANNING.search(case.grammar.read_text(encoding="utf-8"))) or "always-span" in case.args


# What makes a case's windows depend on each other by design: tests that span
# windows, stream commands and variables that carry over, rules that move
# window ends; none of which is history the analysis of a window may not see.
def reason_to_skip(case, settings):
    grammar = case.grammar.read_text(encoding="utf-8")
    if settings is None:
        return f"{case.args!r} names an option that is no setting"
    if (case.folder / "pipe").exists():
        return "the grammar reads standard input"
    if looks_across_windows(case):
        return "its tests look into neighbouring windows"
    if "STREAMCMD" in case.text or re.search(r"\b(SETVARIABLE|REMVARIABLE|VAR:)", grammar):
        return "stream variables and commands carry over from window to window"
    if re.search(r"CMDARGS[^;]*--(hard|soft)-limit", grammar):
        return "the grammar cuts windows by their size"
    if re.search(r"\b(DELIMIT|EXTERNAL|ADDCOHORT|REMCOHORT|MOVE|SWITCH)\b", grammar):
        return "rules move cohorts or window ends, or run outside programs"
    return None


@pytest.mark.parametrize("case", APPLYING, ids=ids(APPLYING))
def test_case_windows_run_alone_give_the_same(case, help_text, in_case):
    in_case(case)
    settings = settings_for(case.args, help_text)
    reason = reason_to_skip(case, settings)
    if reason:
        pytest.skip(reason)
    assert windows_not_alone(trx.Grammar(case.grammar), case.text, settings) == []


# Generated grammars: rules whose tests fail in one window and pass in another,
# built of what tests may hand on to each other (unification, captures, marks)
# and of what they may not, on cohorts whose readings offer several values to bind.
SET_LINES = [
    "LIST NUM = n1 n2 ;",
    "LIST G = m f ;",
    "LIST AB = a b ;",
    "LIST NG = (n1 m) (n2 f) (n1 f) ;",
    "SET ALTS = (a n1) OR (b n2) ;",
    'LIST CAP = "<(w.)>"r ;',
]
TEST_SETS = ["(a)", "(b)", "AB", "(a) + $$NUM", "(b) + $$NUM", "(c) + $$NUM", "$$NUM", "AB + $$NUM",
             "$$G", "AB + $$G", "$$NG", "&&ALTS", "CAP", "(a) + CAP", "_MARK_", "(n2)"]
POSITIONS = ["0", "0", "1", "1", "1", "-1", "-1", "*1", "*-1", "1C", "2", "1X", "x1", "x-1"]
RULES = ["REMOVE (a)", "REMOVE (b)", "SELECT (b)", "REMOVE (c)", "SELECT $$NUM", "REMOVE $$G",
         "REMOVE (a) + $$NUM", "MAP (@x) TARGET (a)", "ADD (<t>) TARGET AB", 'ADD (<$1>v) TARGET (b)']


def generated_test(rng):
    position = rng.choice(POSITIONS)
    if rng.random() < 0.5:
        return f"({position} {rng.choice(['(a)', '(b)', 'AB', '(c)'])} + $$NUM)"
    negate = "NOT " if rng.random() < 0.1 else ""
    link = f" LINK {rng.choice(['1', '-1', '0'])} {rng.choice(TEST_SETS)}" if rng.random() < 0.15 else ""
    return f"({negate}{position} {rng.choice(TEST_SETS)}{link})"


def generated_grammar(rng):
    lines = ['DELIMITERS = "<.>" ;', *SET_LINES, "SECTION"]
    for _ in range(rng.randint(1, 4)):
        tests = " ".join(generated_test(rng) for _ in range(rng.randint(2, 3)))
        lines.append(f"{rng.choice(RULES)} IF {tests} ;")
    return "\n".join(lines) + "\n"


def generated_reading(rng, word):
    tags = [rng.choice("abc")]
    tags += [rng.choice(["n1", "n2"])] if rng.random() < 0.8 else []
    tags += [rng.choice(["m", "f"])] if rng.random() < 0.5 else []
    return f'\t"{word}" {" ".join(tags)}'


def generated_text(rng):
    out = []
    for _ in range(rng.randint(6, 12)):
        for _ in range(rng.randint(1, 3)):
            word = f"w{rng.randint(0, 9)}"
            out.append(f'"<{word}>"')
            # Equal readings are read as one, and a window's input must be what the reader cut.
            readings = [generated_reading(rng, word) for _ in range(rng.randint(1, 4))]
            out.extend(dict.fromkeys(readings))
        out.append('"<.>"')
        out.append('\t"." CLB')
    return "\n".join(out) + "\n"


SEEDS = range(300)


@pytest.mark.parametrize("seed", SEEDS)
def test_generated_windows_run_alone_give_the_same(seed):
    rng = random.Random(seed)
    source = generated_grammar(rng)
    grammar = trx.Grammar.from_text(source)
    text = generated_text(rng)
    assert windows_not_alone(grammar, text) == [], source
