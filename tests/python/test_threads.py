# SPDX-License-Identifier: LGPL-3.0-or-later
"""Applicators in several threads. A run lets go of the GIL while the engine
works, and of the engine while it waits for its input; runs of several
applicators, on one grammar or several, come out as they do one by one.

A hang here is a failure: the watchdog ends the process."""

import faulthandler
import os
import threading

import pytest

import trx
from conftest import CASES


@pytest.fixture
def watchdog():
    faulthandler.dump_traceback_later(120, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


def in_threads(count, work):
    results = [None] * count
    errors = []

    def run(index):
        try:
            results[index] = work(index)
        except BaseException as error:  # noqa: BLE001 - handed to the test
            errors.append(error)

    threads = [threading.Thread(target=run, args=(n,)) for n in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]
    return results


def test_applicators_on_one_grammar_in_several_threads(demo_grammar, demo_text, watchdog):
    expected = trx.Applicator(demo_grammar, trace=True).apply(demo_text)

    def work(index):
        applicator = trx.Applicator(demo_grammar, trace=True)
        if index % 2:
            lines = demo_text.splitlines()
            return ["".join(str(w) for w in applicator.windows(lines)) for _ in range(40)]
        return [applicator.apply(demo_text) for _ in range(40)]

    for outputs in in_threads(4, work):
        assert outputs == [expected] * 40


def test_applicators_on_several_grammars_in_several_threads(watchdog):
    names = ("apply_pos_relation", "apply_subreading_tests", "apply_regexp", "demo")
    cases = [CASES / name for name in names]
    grammars = [trx.Grammar(case / "grammar.trx") for case in cases]
    texts = [(case / "input.txt").read_text(encoding="utf-8") for case in cases]
    expected = [trx.Applicator(g).apply(t) for g, t in zip(grammars, texts)]

    def work(index):
        applicator = trx.Applicator(grammars[index])
        return [applicator.apply(texts[index]) for _ in range(40)]

    for index, outputs in enumerate(in_threads(len(cases), work)):
        assert outputs == [expected[index]] * 40


def test_a_run_waiting_for_its_input_holds_up_neither_python_nor_other_runs(
        demo_grammar, demo_text, tmp_path, watchdog):
    fifo = tmp_path / "stream"
    os.mkfifo(fifo)
    waiting = trx.Applicator(demo_grammar)
    other = trx.Applicator(demo_grammar)
    expected = other.apply(demo_text)
    outputs = {}

    def by_path():
        waiting.apply_file(fifo, tmp_path / "out.txt")
        outputs["path"] = (tmp_path / "out.txt").read_text(encoding="utf-8")

    def by_windows():
        outputs["windows"] = "".join(str(w) for w in waiting.windows(fifo))

    half = len(demo_text) // 2
    for run in (by_path, by_windows):
        thread = threading.Thread(target=run)
        thread.start()
        with open(fifo, "w", encoding="utf-8") as stream:
            stream.write(demo_text[:half])
            stream.flush()
            # The waiting run is inside the engine, blocked on its input.
            assert other.apply(demo_text) == expected
            stream.write(demo_text[half:])
        thread.join()
    assert outputs == {"path": expected, "windows": expected}
