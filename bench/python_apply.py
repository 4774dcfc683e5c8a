# SPDX-License-Identifier: LGPL-3.0-or-later
"""One run of the Python package, for bench/cases/50-python.sh.

Usage: python_apply.py WAY GRAMMAR STREAM, where WAY is how the stream goes in:
apply (the whole text as a str), paths (apply_file on two paths), files
(apply_file on text file objects), windows (windows() over the file) or lines
(windows() over a generator of its lines)."""

import os
import pathlib
import sys

import trx


def run(way, applicator, stream):
    if way == "apply":
        applicator.apply(pathlib.Path(stream).read_text(encoding="utf-8"))
    elif way == "paths":
        applicator.apply_file(stream, os.devnull)
    elif way == "files":
        with open(stream, encoding="utf-8", newline="") as source, open(os.devnull, "w") as sink:
            applicator.apply_file(source, sink)
    elif way == "windows":
        for _ in applicator.windows(pathlib.Path(stream)):
            pass
    elif way == "lines":
        with open(stream, encoding="utf-8", newline="") as source:
            for _ in applicator.windows(line for line in source):
                pass
    else:
        raise SystemExit(f"unknown way {way!r}")


if __name__ == "__main__":
    way, grammar, stream = sys.argv[1:]
    run(way, trx.Applicator(trx.Grammar(grammar)), stream)
