# SPDX-License-Identifier: LGPL-3.0-or-later
"""Errors that end the trx command raise exceptions in Python instead; the
interpreter keeps running, and the next call works."""

import pytest

import trx
from conftest import CASES, DEMO_GRAMMAR

UNKNOWN_POSITION = CASES / "apply_template_unknown_position"


def test_a_grammar_with_errors_raises_with_the_messages_as_a_list():
    with pytest.raises(trx.GrammarError) as raised:
        trx.Grammar.from_text('LIST A = "abc ;\nLIST B = (b ;\n')
    error = raised.value
    assert isinstance(error, trx.Error)
    assert error.status == 1
    assert error.messages[0] == 'Error: Missing closing " on line 1!'
    assert str(error) == "\n".join(error.messages)
    assert trx.Grammar(DEMO_GRAMMAR).rules


MALFORMED_BINARY = {
    "revision": b"TRXB\x00\x00\x00\x01",
    "truncated": None,
    "garbage": b"TRXB" + bytes(range(256)) * 4,
}


@pytest.mark.parametrize("kind", MALFORMED_BINARY, ids=MALFORMED_BINARY.keys())
def test_a_malformed_binary_grammar_raises(kind, demo_grammar):
    data = MALFORMED_BINARY[kind] or demo_grammar.compile()[:200]
    with pytest.raises(trx.GrammarError) as raised:
        trx.Grammar.from_text(data)
    assert raised.value.messages
    assert raised.value.messages[-1].startswith("Error: ")
    assert trx.Grammar.from_text(demo_grammar.compile()).rules


def test_a_missing_grammar_file_raises(tmp_path):
    with pytest.raises(trx.GrammarError, match="Cannot stat"):
        trx.Grammar(tmp_path / "none.trx")


@pytest.fixture
def failing():
    """An applicator whose grammar fails while it runs, and a stream that makes it fail."""
    applicator = trx.Applicator(trx.Grammar(UNKNOWN_POSITION / "grammar.trx"))
    return applicator, (UNKNOWN_POSITION / "input.txt").read_text(encoding="utf-8")


FAILING_INPUT = UNKNOWN_POSITION / "input.txt"
FAILING_RUNS = {
    "apply": lambda app, text, tmp: app.apply(text),
    "windows": lambda app, text, tmp: list(app.windows(text)),
    "apply_file": lambda app, text, tmp: app.apply_file(FAILING_INPUT, tmp / "out.txt"),
    "apply_file to a file object":
        lambda app, text, tmp: app.apply_file(FAILING_INPUT, open(tmp / "out.txt", "w")),
}


@pytest.mark.parametrize("run", FAILING_RUNS.values(), ids=FAILING_RUNS.keys())
def test_a_fatal_error_while_applying_raises_and_the_applicator_goes_on(run, failing, tmp_path):
    applicator, text = failing
    with pytest.raises(trx.Error) as raised:
        run(applicator, text, tmp_path)
    assert str(raised.value) == (UNKNOWN_POSITION / "stderr").read_text().splitlines()[0]
    assert raised.value.status == 1
    # A stream that does not reach the failing test runs as before.
    assert applicator.apply('"<w>"\n\t"w" V\n') == '"<w>"\n\t"w" V\n\n'


def test_an_error_of_the_input_reaches_the_caller(demo_grammar, demo_text):
    def lines():
        yield '"<a>"\n'
        raise KeyError("no more lines")

    applicator = trx.Applicator(demo_grammar)
    with pytest.raises(KeyError, match="no more lines"):
        list(applicator.windows(lines()))
    with pytest.raises(TypeError, match="each line of the input must be str or bytes, not int"):
        list(applicator.windows([1]))
    assert applicator.apply(demo_text) == trx.Applicator(demo_grammar).apply(demo_text)


def test_an_error_of_the_output_reaches_the_caller(demo_grammar, demo_text):
    class Full:
        def write(self, text):
            raise OSError(28, "No space left on device")

    applicator = trx.Applicator(demo_grammar)
    with pytest.raises(OSError, match="No space left"):
        applicator.apply_file(iter(demo_text.splitlines(keepends=True)), Full())
    assert applicator.apply(demo_text)


def test_missing_stream_files_raise_what_python_raises(demo_grammar, tmp_path):
    applicator = trx.Applicator(demo_grammar)
    with pytest.raises(FileNotFoundError):
        applicator.apply_file(tmp_path / "none.txt", tmp_path / "out.txt")
    assert not (tmp_path / "out.txt").exists()
    with pytest.raises(FileNotFoundError):
        list(applicator.windows(tmp_path / "none.txt"))
    with pytest.raises(IsADirectoryError):
        applicator.apply_file(DEMO_GRAMMAR, tmp_path)


def test_an_empty_stream_gives_an_empty_stream(demo_grammar, tmp_path):
    applicator = trx.Applicator(demo_grammar)
    assert applicator.apply("") == ""
    assert list(applicator.windows([])) == []
    (tmp_path / "empty.txt").write_text("")
    applicator.apply_file(tmp_path / "empty.txt", tmp_path / "out.txt")
    assert (tmp_path / "out.txt").read_bytes() == b""
