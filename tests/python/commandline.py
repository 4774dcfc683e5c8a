# SPDX-License-Identifier: LGPL-3.0-or-later
"""The trx command's options as the module spells them, read from trx --help."""

import re
import shlex

# The option groups whose options are settings of an Applicator, and the
# grammar-reading option that is one too.
SETTING_GROUPS = ("Applying", "Stream")
SETTING_OPTIONS = {"verbose"}
# Stream options that name files or say how the command itself behaves.
NOT_SETTINGS = {"input", "output", "profile-html", "replace-invalid", "quiet", "progress",
                "no-progress"}

OPTION = re.compile(
    r"^\s+(?:-(?P<letter>\w), )?--(?P<name>[\w-]+)"
    r"(?P<value> [A-Z]+|\[=[A-Z]+\])?")


def options(help_text):
    """{name: (letter, kind)} of every option in the help, grouped options
    only; kind is None, 'number', 'list', 'level' or 'text'."""
    found = {}
    group = None
    for line in help_text.splitlines():
        if re.match(r"^\S.*:$", line):
            group = line[:-1]
            continue
        match = OPTION.match(line)
        if not match:
            continue
        value = (match["value"] or "").strip()
        kind = {"": None, "N": "number", "LIST": "list", "[=N]": "level"}
        found[match["name"]] = (group, match["letter"], kind.get(value, "text"))
    return found


def setting_options(help_text):
    """The options that are settings of an Applicator: {name: kind}."""
    return {name: kind for name, (group, _, kind) in options(help_text).items()
            if (group in SETTING_GROUPS or name in SETTING_OPTIONS)
            and name not in NOT_SETTINGS}


def keyword(option):
    return option.replace("-", "_")


def number_list(text):
    numbers = []
    for item in text.split(","):
        low, _, high = item.partition("-")
        numbers.extend(range(int(low), int(high or low) + 1))
    return numbers


def settings_for(args, help_text):
    """The keyword arguments that say what the command line args says, or
    None when one of its options is not a setting."""
    known = options(help_text)
    settings_options = setting_options(help_text)
    letters = {letter: name for name, (_, letter, _) in known.items() if letter}
    words = shlex.split(args)
    settings = {}
    while words:
        word = words.pop(0)
        if word.startswith("--"):
            name, _, value = word[2:].partition("=")
        elif word.startswith("-") and word[1:2] in letters:
            name, value = letters[word[1]], word[2:]
        else:
            return None
        if name not in settings_options:
            return None
        kind = settings_options[name]
        if kind in ("number", "list", "text") and not value:
            value = words.pop(0)
        if kind == "number":
            settings[keyword(name)] = int(value)
        elif kind == "list":
            settings.setdefault(keyword(name), []).extend(number_list(value))
        elif kind == "level":
            settings[keyword(name)] = int(value) if value else 1
        elif kind == "text":
            settings[keyword(name)] = value
        else:
            settings[keyword(name)] = True
    return settings
