#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""Checks a data document of the HTML pages against schema 1 of docs/html-pages.md.

    page_schema.py DATA.json...      prints each fault and exits 1 if there is any

Fields the schema does not name are allowed (a later writer may add optional ones); missing
fields, wrong types, broken references and unknown reading states are faults.
"""
import json
import sys


class Nullable:
    def __init__(self, spec):
        self.spec = spec


class Optional:
    def __init__(self, spec):
        self.spec = spec


class Const:
    def __init__(self, value):
        self.value = value


class OneOf:
    def __init__(self, *values):
        self.values = values


INT, NUM, STR, BOOL = 'integer', 'number', 'string', 'boolean'

TEST = {'id': INT, 'line': INT, 'text': STR, 'matched': INT, 'failed': INT, 'time': NUM}
EXAMPLE = {'window': INT, 'form': STR, 'before': [STR], 'after': [STR]}
PROFILE_RULE = {
    'number': INT, 'line': INT, 'endLine': INT, 'name': Nullable(STR), 'keyword': STR, 'section': STR,
    'matched': INT, 'failed': INT, 'time': NUM, 'share': NUM, 'source': [STR], 'tests': [TEST], 'examples': [EXAMPLE],
}
PROFILE = {
    'schema': Const(1), 'kind': Const('profile'), 'generator': STR, 'grammar': STR, 'timeUnit': STR,
    'summary': {'cohorts': INT, 'windows': INT, 'time': NUM, 'rules': INT, 'rulesRun': INT, 'rulesNeverMatched': INT},
    'sections': [STR],
    'rules': [PROFILE_RULE],
    'sets': [{'number': INT, 'name': STR, 'line': INT, 'matched': INT, 'failed': INT, 'time': NUM}],
    'neverMatched': {'rules': [INT], 'sets': [INT]},
}

RULE_ENTRY = {'number': INT, 'keyword': STR, 'line': INT, 'name': Nullable(STR)}
SUB_READING = {'base': Nullable(STR), 'tags': [STR], 'mapping': [STR], 'rules': [RULE_ENTRY], 'sub': Optional(Nullable('sub'))}
READING = dict(SUB_READING, state=OneOf('kept', 'removed', 'delayed'))
COHORT = {
    'id': INT, 'form': STR, 'textBefore': Optional(STR), 'removed': Optional(BOOL), 'parent': Nullable(INT),
    'relations': [{'name': STR, 'target': INT}], 'readings': [READING],
}
TRACE = {
    'schema': Const(1), 'kind': Const('trace'), 'generator': STR, 'grammar': STR, 'windowsTotal': INT,
    'rules': [{'number': INT, 'keyword': STR, 'line': INT, 'endLine': INT, 'name': Nullable(STR), 'section': STR, 'source': [STR]}],
    'windows': [{'number': INT, 'cohorts': [COHORT], 'textAfter': Optional(STR)}],
}


def _type_ok(value, kind):
    if kind == INT:
        return isinstance(value, int) and not isinstance(value, bool) and value >= 0
    if kind == NUM:
        return isinstance(value, (int, float)) and not isinstance(value, bool) and value >= 0
    if kind == STR:
        return isinstance(value, str)
    if kind == BOOL:
        return isinstance(value, bool)
    raise AssertionError(kind)


def _check(value, spec, path, faults):
    if isinstance(spec, Nullable):
        if value is not None:
            _check(value, spec.spec, path, faults)
    elif spec == 'sub':
        _check(value, SUB_READING, path, faults)
    elif isinstance(spec, Const):
        if value != spec.value:
            faults.append(f'{path}: must be {spec.value!r}, is {value!r}')
    elif isinstance(spec, OneOf):
        if value not in spec.values:
            faults.append(f'{path}: must be one of {", ".join(spec.values)}, is {value!r}')
    elif isinstance(spec, dict):
        if not isinstance(value, dict):
            faults.append(f'{path}: must be an object')
            return
        for key, field in spec.items():
            if key in value:
                _check(value[key], field.spec if isinstance(field, Optional) else field, f'{path}.{key}', faults)
            elif not isinstance(field, Optional):
                faults.append(f'{path}: has no {key}')
    elif isinstance(spec, list):
        if not isinstance(value, list):
            faults.append(f'{path}: must be an array')
            return
        for i, item in enumerate(value):
            _check(item, spec[0], f'{path}[{i}]', faults)
    elif not _type_ok(value, spec):
        faults.append(f'{path}: must be a {"non-negative " if spec in (INT, NUM) else ""}{spec}, is {value!r}')


def _unique(items, key, path, faults):
    seen = set()
    for item in items:
        if item[key] in seen:
            faults.append(f'{path}: {key} {item[key]} occurs twice')
        seen.add(item[key])
    return seen


def _profile_references(data, faults):
    sections = set(data['sections'])
    numbers = _unique(data['rules'], 'number', 'rules', faults)
    sets = _unique(data['sets'], 'number', 'sets', faults)
    for i, rule in enumerate(data['rules']):
        if rule['section'] not in sections:
            faults.append(f'rules[{i}].section: {rule["section"]!r} is not in sections')
        if rule['endLine'] < rule['line']:
            faults.append(f'rules[{i}]: endLine before line')
        if rule['source'] and len(rule['source']) != rule['endLine'] - rule['line'] + 1:
            faults.append(f'rules[{i}].source: holds {len(rule["source"])} lines for lines {rule["line"]}-{rule["endLine"]}')
    for n in data['neverMatched']['rules']:
        if n not in numbers:
            faults.append(f'neverMatched.rules: no rule {n}')
    for n in data['neverMatched']['sets']:
        if n not in sets:
            faults.append(f'neverMatched.sets: no set {n}')


def _readings(cohort):
    for reading in cohort['readings']:
        r = reading
        while r:
            yield r
            r = r.get('sub')


def _trace_references(data, faults):
    rules = {r['number']: r for r in data['rules']}
    _unique(data['rules'], 'number', 'rules', faults)
    if len(data['windows']) > data['windowsTotal']:
        faults.append('windowsTotal: fewer than the windows the data holds')
    # Parents and relation targets may lie in windows the page leaves out, so they are not looked up.
    ids = set()
    for w in data['windows']:
        ids_here = _unique(w['cohorts'], 'id', f'window {w["number"]}', faults)
        for cohort_id in ids_here & ids:
            faults.append(f'window {w["number"]}: cohort id {cohort_id} occurs in an earlier window too')
        ids |= ids_here
    for w in data['windows']:
        for cohort in w['cohorts']:
            where = f'window {w["number"]}, cohort {cohort["id"]}'
            for reading in _readings(cohort):
                for entry in reading['rules']:
                    rule = rules.get(entry['number'])
                    if rule is None:
                        faults.append(f'{where}: rule {entry["number"]} is not in rules')
                    elif (rule['keyword'], rule['line'], rule['name']) != (entry['keyword'], entry['line'], entry['name']):
                        faults.append(f'{where}: rule {entry["number"]} differs from its entry in rules')


def check(data):
    """The faults of a page data document, as messages; empty when it is sound."""
    faults = []
    if not isinstance(data, dict) or data.get('kind') not in ('profile', 'trace'):
        return ['the document is not an object whose kind is "profile" or "trace"']
    kind = data['kind']
    _check(data, PROFILE if kind == 'profile' else TRACE, kind, faults)
    if not faults:
        (_profile_references if kind == 'profile' else _trace_references)(data, faults)
    return faults


def main(paths):
    status = 0
    for path in paths:
        with open(path, encoding='utf-8') as f:
            faults = check(json.load(f))
        for fault in faults:
            print(f'{path}: {fault}')
        status |= bool(faults)
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
