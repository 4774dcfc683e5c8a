# SPDX-License-Identifier: LGPL-3.0-or-later
"""Statistics after a run: the figures trx --profile writes."""

import re

import pytest

import trx
from conftest import CASES, DEMO_GRAMMAR

COUNTS = re.compile(r"#(Rule|Test) Matched: (\d+) ; NoMatch: (\d+)")
GROUP_ORDER = {"BEFORE-SECTIONS": 0, "AFTER-SECTIONS": 2, "NULL-SECTION": 3}


def profile_counts(text):
    """Per rule of a written profile, in its order: the rule's counts and
    those of its contextual tests."""
    rules = []
    for kind, matched, failed in COUNTS.findall(text):
        if kind == "Rule":
            rules.append(((int(matched), int(failed)), []))
        elif rules:
            rules[-1][1].append((int(matched), int(failed)))
    return rules


def in_profile_order(statistics):
    """The profile writes the rules by section: before, the numbered ones, after."""
    def group(rule):
        section = rule["section"]
        return (1, section) if isinstance(section, int) else (GROUP_ORDER[section], 0)
    return sorted(statistics, key=group)


# Tests with alternatives and linked parts, whose figures come in the profile's order.
ALTERNATIVES = """DELIMITERS = "<.>" ;
LIST A = A ;
LIST B = B ;
SECTION
SELECT A IF ((-1 B) OR (1 B LINK 1 A) OR (-1 A)) (NOT 1 B) ;
REMOVE B IF (0 A) ((1 A) OR (-1 A LINK -1 B)) ;
"""
ALTERNATIVES_INPUT = ('"<x>"\n\t"x" A\n\t"x" B\n"<y>"\n\t"y" B\n'
                      '"<z>"\n\t"z" A\n\t"z" B\n"<.>"\n\t"." B\n')
SCAN = CASES / "apply_pos_scan"

GRAMMARS = {
    "demo": (DEMO_GRAMMAR.read_text(), (DEMO_GRAMMAR.parent / "demo.txt").read_text()),
    "scan": ((SCAN / "grammar.trx").read_text(), (SCAN / "input.txt").read_text()),
    "alternatives": (ALTERNATIVES, ALTERNATIVES_INPUT),
}


@pytest.mark.parametrize("grammar, text", GRAMMARS.values(), ids=GRAMMARS.keys())
def test_the_figures_are_those_of_the_profile(grammar, text, run_trx, tmp_path):
    (tmp_path / "grammar.trx").write_text(grammar)
    run_trx("-g", tmp_path / "grammar.trx", "--profile", tmp_path / "profile.trx",
            stdin=text.encode())
    expected = profile_counts((tmp_path / "profile.trx").read_text(encoding="utf-8"))
    applicator = trx.Applicator(trx.Grammar.from_text(grammar), statistics=True)
    applicator.apply(text)
    seen = [((r["matched"], r["failed"]), [(t["matched"], t["failed"]) for t in r["tests"]])
            for r in in_profile_order(applicator.statistics())]
    assert seen == expected


def test_each_rule_says_what_it_is(demo_text):
    grammar = trx.Grammar(DEMO_GRAMMAR)
    applicator = trx.Applicator(grammar, statistics=True)
    applicator.apply(demo_text)
    statistics = applicator.statistics()
    assert [(s["line"], s["name"], s["keyword"], s["section"]) for s in statistics] == \
        [(r.line, r.name, r.keyword, r.section) for r in grammar.rules]
    ran = [s for s in statistics if s["matched"] or s["failed"]]
    assert ran and all(s["time"] > 0 for s in ran)


def test_time_is_measured_only_with_statistics_on(demo_text):
    applicator = trx.Applicator(trx.Grammar(DEMO_GRAMMAR))
    applicator.apply(demo_text)
    statistics = applicator.statistics()
    assert any(s["matched"] for s in statistics)
    assert all(s["time"] == 0 for s in statistics)


def counts(statistics):
    return [(s["matched"], s["failed"]) for s in statistics]


def test_the_figures_are_the_applicators_own_and_add_up_over_its_runs(demo_text):
    grammar = trx.Grammar(DEMO_GRAMMAR)
    once = trx.Applicator(grammar)
    once.apply(demo_text)
    twice = trx.Applicator(grammar)
    twice.apply(demo_text)
    twice.apply(demo_text)
    assert any(m for m, _ in counts(once.statistics()))
    assert counts(twice.statistics()) == [(2 * m, 2 * f) for m, f in counts(once.statistics())]
    assert all(m == 0 and f == 0 for m, f in counts(trx.Applicator(grammar).statistics()))
