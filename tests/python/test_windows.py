# SPDX-License-Identifier: LGPL-3.0-or-later
"""The structured view: windows, cohorts and readings as the engine finishes
them, checked against the text the command writes for the same windows."""

import gc
import os
import re

import pytest

import trx
from conftest import CASES, DEMO_GRAMMAR, DEMO_TEXT

TRACE = re.compile(r"^(?P<keyword>[A-Z-]+)(\([^)]*(,[^)]*)?\))?:(?P<line>\d+)(:(?P<name>\S+))?$")
DEPENDENCY = re.compile(r"^#(\d+)->(\d+)$")
RELATION = re.compile(r"^R:(?P<name>[^:]+):(?P<target>\d+)$")


def parse_reading(line):
    """The base form, tags, rule traces, dependency and relations of a
    reading line of a traced stream, and its depth."""
    depth = len(line) - len(line.lstrip("\t"))
    words = re.findall(r'"[^"]*"\S*|\S+', line.strip())
    reading = {"baseform": words[0][1:-1], "tags": [], "rules": [], "dependency": None,
               "relations": {}}
    for word in words[1:]:
        if word.startswith("ID:"):
            reading["id"] = int(word[3:])
        elif RELATION.match(word):
            match = RELATION.match(word)
            reading["relations"].setdefault(match["name"], []).append(int(match["target"]))
        elif TRACE.match(word):
            reading["rules"].append(TRACE.match(word).group("keyword", "line", "name"))
        elif DEPENDENCY.match(word):
            reading["dependency"] = tuple(map(int, DEPENDENCY.match(word).groups()))
        else:
            reading["tags"].append(word)
    return depth, reading


def parse_window(output):
    """The cohorts of a window as the command writes them with --trace."""
    cohorts = []
    for line in output.splitlines():
        if line.startswith('"<'):
            cohorts.append({"wordform": line[2:line.index('>"')], "readings": [], "removed": []})
        elif cohorts and (line.startswith("\t") or line.startswith(";\t")):
            depth, reading = parse_reading(line.lstrip(";"))
            kept = cohorts[-1]["removed" if line.startswith(";") else "readings"]
            if depth == 1:
                kept.append(reading)
            else:
                parent = kept[-1]
                for _ in range(depth - 2):
                    parent = parent["sub"]
                parent["sub"] = reading
    return cohorts


def seen_reading(reading, cohort, window):
    """What the structured view says of a reading, in the terms of the text."""
    seen = {"baseform": reading.baseform, "tags": reading.tags,
            "rules": [(r.keyword, str(r.line), r.name) for r in reading.rules],
            "dependency": None, "relations": cohort.relations}
    if cohort.parent is not None or window.cohorts and any(c.parent is not None for c in window):
        numbers = {c.id: c.number for c in window}
        head = cohort.number if cohort.parent is None else numbers.get(cohort.parent, 0)
        seen["dependency"] = (cohort.number, head)
    if reading.subreading:
        seen["sub"] = seen_reading(reading.subreading, cohort, window)
    return seen


def seen_window(window):
    return [{"wordform": c.wordform,
             "readings": [seen_reading(r, c, window) for r in c.readings],
             "removed": [seen_reading(r, c, window) for r in c.removed]} for c in window]


TRACED = [(DEMO_GRAMMAR, DEMO_TEXT)] + [
    (CASES / name / "grammar.trx", CASES / name / "input.txt")
    for name in ("apply_pos_relation", "apply_subreading_depth", "apply_pos_dependency",
                 "apply_mapping_split", "apply_remove_order")]


@pytest.mark.parametrize("grammar, text", TRACED, ids=[g.parent.name for g, _ in TRACED])
def test_windows_say_what_the_trace_says(grammar, text):
    applicator = trx.Applicator(trx.Grammar(grammar), trace=True)
    windows = list(applicator.windows(text.read_text(encoding="utf-8")))
    assert [w for w in windows if len(w)]
    for window in windows:
        written = parse_window(window.output)
        # A cohort in a relation is written with its id.
        for cohort, text in zip(window, written):
            for reading in text["readings"] + text["removed"]:
                assert reading.pop("id", cohort.id) == cohort.id
        assert seen_window(window) == written


def test_readings_know_their_mapping_and_rules(demo_grammar, demo_text):
    windows = list(trx.Applicator(demo_grammar).windows(demo_text))
    man = windows[0][2]
    assert (man.wordform, man.number) == ("man", 3)
    (kept,) = man.readings
    assert (kept.baseform, kept.tags, kept.mapping) == ("man", ["N", "SG", "@SUBJ"], "@SUBJ")
    assert [(r.keyword, r.line, r.name) for r in kept.rules] == \
        [("MAP", 58, None), ("SETPARENT", 65, None)]
    assert [(r.baseform, r.tags, r.mapping) for r in man.removed] == \
        [("man", ["V", "PRES"], None)]
    that = windows[0][5]
    assert [(r.keyword, r.name) for r in that.readings[0].rules][0] == ("SELECT", "that-det")
    # The rules are the grammar's own objects.
    assert kept.rules[0] in demo_grammar.rules


def test_text_around_cohorts_is_kept(demo_grammar):
    text = ('<s id=1>\n"<a>"\n\t"a" N\nsome text\n"<b>"\n\t"b" V\n"<.>"\n\t"." PUNCT\n</s>\n'
            '<s id=2>\n"<c>"\n\t"c" N\n</s>\n')
    applicator = trx.Applicator(demo_grammar)
    windows = list(applicator.windows(text))
    assert [(len(w), w.text_after) for w in windows] == \
        [(0, "<s id=1>\n"), (3, "</s>\n<s id=2>\n"), (1, "</s>\n")]
    assert [c.text for c in windows[1]] == ["", "some text\n", ""]
    assert "".join(str(w) for w in windows) == applicator.apply(text)


def test_dependencies_and_relations_name_cohorts_by_id():
    grammar = trx.Grammar(CASES / "apply_pos_relation" / "grammar.trx")
    text = (CASES / "apply_pos_relation" / "input.txt").read_text(encoding="utf-8")
    cohorts = [c for w in trx.Applicator(grammar).windows(text) for c in w]
    ids = {c.id for c in cohorts}
    related = [c for c in cohorts if c.relations]
    assert related
    assert all(target in ids for c in related
               for targets in c.relations.values() for target in targets)
    demo = [c for w in trx.Applicator(trx.Grammar(DEMO_GRAMMAR)).windows(DEMO_TEXT) for c in w]
    assert all(c.parent == 0 or c.parent in {d.id for d in demo} for c in demo)


SOURCES = {
    "str": lambda path: path.read_text(encoding="utf-8"),
    "bytes": lambda path: path.read_bytes(),
    "path": lambda path: path,
    "text file": lambda path: open(path, encoding="utf-8", newline=""),
    "binary file": lambda path: open(path, "rb"),
    "lines": lambda path: path.read_text(encoding="utf-8").splitlines(),
    "generator": lambda path: (line for line in open(path, encoding="utf-8")),
}


@pytest.mark.parametrize("make", SOURCES.values(), ids=SOURCES.keys())
def test_every_kind_of_source_gives_the_same_windows(make, demo_grammar, demo_text):
    applicator = trx.Applicator(demo_grammar, trace=True)
    expected = applicator.apply(demo_text)
    assert "".join(w.output for w in applicator.windows(make(DEMO_TEXT))) == expected


LINES = [
    (['"<a>"', '\t"a" N', "", "text", '"<.>"', '\t"." PUNCT'],
     '"<a>"\n\t"a" N\n\ntext\n"<.>"\n\t"." PUNCT'),
    (['"<a>"\n', '\t"a" N\n', "text"], '"<a>"\n\t"a" N\ntext'),
    ([b'"<\xc3\xa9>"', '\t"é" N'], '"<é>"\n\t"é" N'),
]


@pytest.mark.parametrize("lines, text", LINES,
                         ids=["without breaks", "with breaks", "str and bytes"])
def test_lines_are_joined_by_line_breaks_where_they_have_none(lines, text, demo_grammar):
    applicator = trx.Applicator(demo_grammar)
    assert "".join(str(w) for w in applicator.windows(lines)) == applicator.apply(text)


class Sentences:
    """count windows of three cohorts, from a vocabulary of a hundred words
    (the engine keeps the word forms it has met); counts the lines pulled."""

    def __init__(self, count):
        self.count = count
        self.pulled = 0
        self.size = 0

    def __iter__(self):
        for n in range(self.count):
            for word in (f"w{n % 98}", "can", "."):
                for line in (f'"<{word}>"\n', f'\t"{word}" N SG\n\t"{word}" V PRES\n'):
                    self.pulled += 1
                    self.size += len(line)
                    yield line


def test_windows_come_while_the_input_is_still_being_read(demo_grammar):
    sentences = Sentences(2000)
    windows = trx.Applicator(demo_grammar).windows(sentences)
    first = next(windows)
    assert first.number == 1
    assert sentences.pulled < 200
    assert sum(1 for _ in windows) == 1999


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


@pytest.mark.skipif(os.environ.get("TRX_SANITIZED") == "1",
                    reason="the address sanitizer holds freed memory back, so memory grows")
def test_a_long_stream_passes_through_in_little_memory(demo_grammar):
    sentences = Sentences(70000)
    cohorts, peak = 0, 0
    for window in trx.Applicator(demo_grammar).windows(sentences):
        cohorts += len(window)
        if window.number == 1000:
            start = resident_bytes()
        elif window.number % 1000 == 0:
            peak = max(peak, resident_bytes())
    assert cohorts == 3 * sentences.count >= 200000
    assert peak - start < sentences.size / 10


def test_windows_outlive_their_run(demo_grammar, demo_text):
    windows = list(trx.Applicator(demo_grammar).windows(demo_text))
    gc.collect()
    assert [c.wordform for c in windows[1]] == ["They", "want", "to", "run", "home", "."]


def test_leaving_the_loop_ends_the_run(demo_grammar, demo_text):
    applicator = trx.Applicator(demo_grammar)
    sentences = Sentences(100000)
    for window in applicator.windows(sentences):
        break
    assert applicator.apply(demo_text) == trx.Applicator(demo_grammar).apply(demo_text)
    with applicator.windows(sentences) as windows:
        next(windows)
    assert applicator.apply(demo_text)
    assert sentences.pulled < 1000


def test_an_applicator_runs_one_stream_at_a_time(demo_grammar, demo_text):
    applicator = trx.Applicator(demo_grammar)
    windows = applicator.windows(demo_text)
    next(windows)
    with pytest.raises(RuntimeError, match="already running"):
        applicator.apply(demo_text)
    with pytest.raises(RuntimeError, match="already running"):
        next(applicator.windows(demo_text))
    assert len(list(windows)) == 1
    assert applicator.apply(demo_text)


def test_the_input_may_use_the_module_itself(demo_grammar, demo_text):
    other = trx.Applicator(demo_grammar)

    def lines():
        for line in demo_text.splitlines(keepends=True):
            other.apply(demo_text)
            yield line

    applicator = trx.Applicator(demo_grammar)
    assert "".join(str(w) for w in applicator.windows(lines())) == applicator.apply(demo_text)
