# SPDX-License-Identifier: LGPL-3.0-or-later
"""The package as users meet it: its guide, its type stubs and docstrings."""

import ast
import doctest
import inspect
import pathlib

import trx
from conftest import SOURCE

STUBS = pathlib.Path(trx.__file__).with_name("__init__.pyi")


def test_the_walk_through_of_the_guide_does_what_it_shows(monkeypatch):
    monkeypatch.chdir(SOURCE)
    result = doctest.testfile(str(SOURCE / "docs" / "python.md"), module_relative=False,
                              optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0
    assert result.failed == 0


def members(node):
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            yield item.name
        elif isinstance(item, ast.AnnAssign):
            yield item.target.id


def stub_classes():
    tree = ast.parse(STUBS.read_text(encoding="utf-8"))
    return {node.name: set(members(node)) for node in tree.body if isinstance(node, ast.ClassDef)}


def public(cls):
    """The public names of a class, with those of the extension class it
    wraps (a base the package does not show under a name of its own)."""
    shown = {getattr(trx, name) for name in trx.__all__}
    bases = [base for base in cls.__mro__[1:]
             if base.__module__.startswith("trx") and base not in shown]
    return {name for c in [cls, *bases] for name in vars(c) if not name.startswith("_")}


def test_the_stubs_describe_every_public_name():
    classes = stub_classes()
    for name in trx.__all__:
        value = getattr(trx, name)
        if inspect.isclass(value):
            assert name in classes, name
            missing = {member for member in public(value) if member not in classes[name]}
            assert not missing, f"{name}: {sorted(missing)}"


def test_every_public_name_has_a_docstring():
    for name in trx.__all__:
        value = getattr(trx, name)
        if inspect.isclass(value):
            assert value.__doc__, name
            for member in public(value):
                attribute = getattr(value, member)
                if callable(attribute) or isinstance(attribute, property):
                    assert attribute.__doc__, f"{name}.{member}"


def test_the_stubs_name_every_setting(demo_grammar):
    tree = ast.parse(STUBS.read_text(encoding="utf-8"))
    (applicator,) = [node for node in tree.body
                     if isinstance(node, ast.ClassDef) and node.name == "Applicator"]
    (init,) = [node for node in applicator.body
               if isinstance(node, ast.FunctionDef) and node.name == "__init__"]
    parameters = {arg.arg for arg in init.args.args + init.args.kwonlyargs} - {"self", "grammar"}
    assert parameters == set(trx.Applicator(demo_grammar).settings)
