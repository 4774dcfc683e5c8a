# SPDX-License-Identifier: LGPL-3.0-or-later
"""The end-to-end cases of tests/cases through the module: what the module
gives must be, byte for byte, what the trx command gives."""

import io
import logging
import shlex

import pytest

import trx
from commandline import settings_for
from conftest import CASES


class Case:
    def __init__(self, folder):
        self.folder = folder
        self.name = folder.name
        self.args = self.read("args").strip()
        self.exit = int(self.read("exit").strip() or 0)
        self.stderr = [line for line in self.read("stderr").splitlines() if line]
        self.grammar = folder / "grammar.trx"
        self.input = folder / "input.txt"
        self.expected = self.bytes("expected.txt")

    def read(self, name):
        return self.bytes(name).decode("utf-8")

    def bytes(self, name):
        path = self.folder / name
        return path.read_bytes() if path.exists() else b""

    @property
    def text(self):
        return self.bytes("input.txt").decode("utf-8")

    def lines(self):
        """The input as an iterable of lines, line breaks kept."""
        return io.StringIO(self.text, newline="").readlines()


ALL_CASES = [Case(folder) for folder in sorted(CASES.iterdir()) if folder.is_dir()]
APPLYING = [case for case in ALL_CASES if case.exit == 0 and case.grammar.exists()]
GRAMMAR_ERRORS = [case for case in ALL_CASES if "--check" in case.args and case.exit == 1]


def ids(cases):
    return [case.name for case in cases]


@pytest.fixture(scope="module")
def help_text(run_trx):
    return run_trx("--help").stdout.decode("utf-8")


@pytest.fixture
def in_case(monkeypatch):
    """Runs in the case's folder, as the case runner runs the command."""
    def enter(case):
        monkeypatch.chdir(case.folder)
        return case
    return enter


def applicator_for(case, help_text, grammar=None):
    settings = settings_for(case.args, help_text)
    if settings is None:
        pytest.skip(f"{case.args!r} names an option that is no setting")
    return trx.Applicator(grammar or trx.Grammar(case.grammar), **settings)


def by_apply(applicator, case, tmp_path):
    return applicator.apply(case.text).encode("utf-8")


def by_windows(applicator, case, tmp_path):
    windows = applicator.windows(iter(case.lines()))
    return "".join(window.output for window in windows).encode("utf-8")


def by_paths(applicator, case, tmp_path):
    applicator.apply_file(case.input, tmp_path / "out.txt")
    return (tmp_path / "out.txt").read_bytes()


def by_text_files(applicator, case, tmp_path):
    out = io.StringIO(newline="")
    with open(case.input, encoding="utf-8", newline="") as source:
        applicator.apply_file(source, out)
    return out.getvalue().encode("utf-8")


def by_binary_files(applicator, case, tmp_path):
    out = io.BytesIO()
    with open(case.input, "rb") as source:
        applicator.apply_file(source, out)
    return out.getvalue()


WAYS = [by_apply, by_windows, by_paths, by_text_files, by_binary_files]


@pytest.mark.parametrize("way", WAYS, ids=[way.__name__ for way in WAYS])
@pytest.mark.parametrize("case", APPLYING, ids=ids(APPLYING))
def test_output_is_the_commands(case, way, help_text, in_case, tmp_path):
    in_case(case)
    applicator = applicator_for(case, help_text)
    assert way(applicator, case, tmp_path) == case.expected


@pytest.mark.parametrize("case", APPLYING, ids=ids(APPLYING))
def test_binary_grammar_gives_the_same_output(case, help_text, in_case):
    in_case(case)
    compiled = trx.Grammar.from_text(trx.Grammar(case.grammar).compile())
    assert compiled.is_binary
    applicator = applicator_for(case, help_text, compiled)
    assert applicator.apply(case.text).encode("utf-8") == case.expected


WITH_MESSAGES = [case for case in APPLYING if case.stderr]


@pytest.mark.parametrize("case", WITH_MESSAGES, ids=ids(WITH_MESSAGES))
def test_diagnostics_reach_the_logger(case, help_text, in_case, caplog):
    in_case(case)
    caplog.set_level(logging.DEBUG, logger="trx")
    applicator_for(case, help_text).apply(case.text)
    logged = "\n".join(caplog.messages)
    for line in case.stderr:
        assert line in logged


@pytest.mark.parametrize("case", GRAMMAR_ERRORS, ids=ids(GRAMMAR_ERRORS))
def test_grammar_errors_carry_the_readers_messages(case, run_trx, in_case):
    in_case(case)
    words = shlex.split(case.args)
    grammar = words[words.index("-g") + 1] if "-g" in words else "grammar.trx"
    with pytest.raises(trx.GrammarError) as raised:
        trx.Grammar(grammar)
    printed = run_trx("-g", grammar, "--check").stderr.decode("utf-8")
    error = raised.value
    assert error.status == case.exit
    assert "\n".join(error.messages) == printed.rstrip("\n")
    assert str(error) == printed.rstrip("\n")
    assert all(m.startswith(("Error:", "Warning:", "Too many errors")) for m in error.messages)
