# SPDX-License-Identifier: LGPL-3.0-or-later
# The types of the trx package, for editors and type checkers.
import os
from types import TracebackType
from typing import (
    BinaryIO,
    Iterable,
    Iterator,
    Literal,
    Optional,
    TextIO,
    TypedDict,
    Union,
    overload,
)

__version__: str

StrPath = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
Section = Union[int, Literal["BEFORE-SECTIONS", "AFTER-SECTIONS", "NULL-SECTION"]]
Source = Union[str, bytes, os.PathLike[str], TextIO, BinaryIO, Iterable[str], Iterable[bytes]]

class Error(Exception):
    """A fatal error of the engine: str(error) is its message."""

    status: int
    """The exit status the trx command ends with."""

class GrammarError(Error):
    """A grammar that did not load."""

    messages: list[str]
    """The reader's messages, one item each."""

class Rule:
    """A rule of a grammar: where it stands and what it is."""

    @property
    def name(self) -> Optional[str]: ...
    @property
    def keyword(self) -> str: ...
    @property
    def line(self) -> int: ...
    @property
    def section(self) -> Section: ...

class Set:
    """A set the grammar defines."""

    @property
    def name(self) -> str: ...
    @property
    def line(self) -> int: ...
    @property
    def used(self) -> bool: ...

class Grammar:
    """A grammar, loaded and indexed, ready to be applied."""

    def __init__(
        self,
        path: StrPath,
        *,
        codepage: str = "UTF-8",
        locale: Optional[str] = None,
        compat: bool = False,
        verbose: int = 0,
    ) -> None: ...
    @staticmethod
    def from_text(
        text: Union[str, bytes],
        *,
        filename: Optional[StrPath] = None,
        codepage: str = "UTF-8",
        locale: Optional[str] = None,
        compat: bool = False,
        verbose: int = 0,
    ) -> Grammar: ...
    @overload
    def compile(self, path: None = None) -> bytes: ...
    @overload
    def compile(self, path: StrPath) -> None: ...
    def write_text(self) -> str: ...
    @property
    def rules(self) -> tuple[Rule, ...]: ...
    @property
    def sets(self) -> tuple[Set, ...]: ...
    @property
    def messages(self) -> list[str]: ...
    @property
    def is_binary(self) -> bool: ...
    @property
    def section_count(self) -> int: ...

class Reading:
    """One reading of a cohort."""

    @property
    def baseform(self) -> Optional[str]: ...
    @property
    def tags(self) -> list[str]: ...
    @property
    def mapping(self) -> Optional[str]: ...
    @property
    def rules(self) -> list[Rule]: ...
    @property
    def subreading(self) -> Optional[Reading]: ...

class Cohort:
    """A word form with its readings."""

    @property
    def number(self) -> int: ...
    @property
    def id(self) -> int: ...
    @property
    def wordform(self) -> str: ...
    @property
    def readings(self) -> list[Reading]: ...
    @property
    def removed(self) -> list[Reading]: ...
    @property
    def parent(self) -> Optional[int]: ...
    @property
    def relations(self) -> dict[str, list[int]]: ...
    @property
    def text(self) -> str: ...

class Window:
    """A window as the engine finished it; str() is what trx writes for it."""

    @property
    def number(self) -> int: ...
    @property
    def cohorts(self) -> list[Cohort]: ...
    @property
    def text_after(self) -> str: ...
    @property
    def output(self) -> str: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Cohort]: ...
    def __getitem__(self, index: int) -> Cohort: ...

class WindowStream(Iterator[Window]):
    """The windows of one run, as the engine finishes them."""

    def __iter__(self) -> WindowStream: ...
    def __next__(self) -> Window: ...
    def close(self) -> None: ...
    def __enter__(self) -> WindowStream: ...
    def __exit__(
        self,
        kind: Optional[type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

class ContextStatistics(TypedDict):
    line: int
    matched: int
    failed: int
    time: float

class RuleStatistics(TypedDict):
    line: int
    name: Optional[str]
    keyword: str
    section: Section
    matched: int
    failed: int
    time: float
    tests: list[ContextStatistics]

class Applicator:
    """Applies a grammar to cohort streams, as the trx command does."""

    def __init__(
        self,
        grammar: Grammar,
        trace: bool = False,
        sections: Optional[Iterable[int]] = None,
        rules: Optional[Iterable[int]] = None,
        *,
        always_span: bool = False,
        no_mappings: bool = False,
        no_corrections: bool = False,
        no_before_sections: bool = False,
        no_sections: bool = False,
        no_after_sections: bool = False,
        trace_name_only: bool = False,
        trace_no_removed: bool = False,
        trace_enclosures: bool = False,
        no_made_up_readings: bool = False,
        no_pass_origin: bool = False,
        unsafe: bool = False,
        show_end_tags: bool = False,
        unicode_tags: bool = False,
        unique_tags: bool = False,
        dry_run: bool = False,
        keep_input_dependency_tags: bool = False,
        allow_dependency_loops: bool = False,
        no_dependency_crossing: bool = False,
        statistics: bool = False,
        dep_delimit: Optional[int] = None,
        num_windows: Optional[int] = None,
        soft_limit: Optional[int] = None,
        hard_limit: Optional[int] = None,
        section_max_count: Optional[int] = None,
        regexp_time_limit: Optional[int] = None,
        verbose: int = 0,
        debug: int = 0,
        input_codepage: str = "UTF-8",
        output_codepage: str = "UTF-8",
        format: str = "cohort",
        output_format: Optional[str] = None,
        conllu_map: Optional[str] = None,
    ) -> None: ...
    def apply(self, text: str) -> str: ...
    def apply_file(
        self,
        src: Union[StrPath, TextIO, BinaryIO],
        dst: Union[StrPath, TextIO, BinaryIO],
    ) -> None: ...
    def windows(self, source: Source) -> WindowStream: ...
    def statistics(self) -> list[RuleStatistics]: ...
    @property
    def settings(self) -> dict[str, object]: ...
    @property
    def grammar(self) -> Grammar: ...
