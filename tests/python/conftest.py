# SPDX-License-Identifier: LGPL-3.0-or-later
"""Fixtures of the module's tests: the tree's examples and cases, and the trx command."""

import os
import pathlib
import subprocess

import pytest

import trx

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CASES = SOURCE / "tests" / "cases"
DEMO_GRAMMAR = SOURCE / "examples" / "demo.trx"
DEMO_TEXT = SOURCE / "examples" / "demo.txt"


@pytest.fixture(scope="session")
def trx_command():
    """The trx command of the same build, which the module must agree with."""
    command = os.environ.get("TRX_COMMAND")
    if not command:
        pytest.skip("TRX_COMMAND does not name the trx command")
    return command


@pytest.fixture(scope="session")
def run_trx(trx_command):
    def run(*args, stdin=b""):
        return subprocess.run([trx_command, *map(str, args)], input=stdin,
                              capture_output=True, check=False)
    return run


@pytest.fixture(scope="session")
def demo_grammar():
    return trx.Grammar(DEMO_GRAMMAR)


@pytest.fixture(scope="session")
def demo_text():
    return DEMO_TEXT.read_text(encoding="utf-8")
