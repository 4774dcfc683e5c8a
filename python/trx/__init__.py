# SPDX-License-Identifier: LGPL-3.0-or-later
"""Rule-based annotation of tokenised, morphologically analysed text.

Load a grammar, make an applicator with the trx command's settings, and apply it::

    import trx
    grammar = trx.Grammar("examples/demo.trx")
    applicator = trx.Applicator(grammar, trace=True)
    print(applicator.apply(open("examples/demo.txt").read()))
    for window in applicator.windows(open("examples/demo.txt")):
        for cohort in window:
            print(cohort.wordform, [r.baseform for r in cohort.readings])
"""

import io
import os
import pathlib

from ._trx import (
    Cohort,
    Error,
    Grammar,
    GrammarError,
    Reading,
    Rule,
    Set,
    Window,
    WindowStream,
    __version__,
)
from ._trx import Applicator as _Applicator

__all__ = [
    "Applicator",
    "Cohort",
    "Error",
    "Grammar",
    "GrammarError",
    "Reading",
    "Rule",
    "Set",
    "Window",
    "WindowStream",
    "__version__",
]


def _is_path(name):
    return isinstance(name, (str, bytes, os.PathLike))


class Applicator(_Applicator):
    __doc__ = _Applicator.__doc__

    def apply_file(self, src, dst):
        """Annotates the stream in src into dst, as trx -I src -O dst does.

        Each of src and dst is a path or a file object, text or binary (bytes
        are in the input_codepage and output_codepage settings). A file object
        is read and written as the engine goes, so a stream of any length
        passes through in little memory.
        """
        if _is_path(src) and _is_path(dst):
            with open(src, "rb") as source, open(dst, "wb") as destination:
                self._apply_descriptors(source.fileno(), destination.fileno())
        elif _is_path(dst):
            with open(dst, "wb") as destination:
                self._write(src, destination)
        else:
            self._write(src, dst)

    def _write(self, src, dst):
        if _is_path(src):
            src = pathlib.Path(os.fsdecode(src))
        as_bytes = not isinstance(dst, io.TextIOBase)
        with self._written(src, as_bytes=as_bytes) as pieces:
            for piece in pieces:
                dst.write(piece)
