#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""Writes sample data for the HTML pages (schema 1 of docs/html-pages.md), for tests and screenshots.

    sample_data.py profile-demo [--plain] GRAMMAR OUT.json   the demo grammar with made-up counts
    sample_data.py trace-demo [--plain] GRAMMAR OUT.json     the demo run's trace, and a window of hostile text
    sample_data.py profile --rules N OUT.json          a generated grammar of N rules
    sample_data.py trace --windows N [--total M] OUT.json   N generated windows of a run of M

Everything is drawn from a fixed seed, so the same call writes the same bytes. Word forms, tags, rule
names and set names include strings that are markup or script, which the pages must show as text
(--plain leaves them out of the demo data, for pictures).
"""
import argparse
import json
import random
import re

GENERATOR = 'trx sample data'

# Strings that would run, or break the page, if a page wrote them as markup.
HOSTILE_FORM = '</script><script>window.__pwned=1</script>'
HOSTILE = [
    HOSTILE_FORM,
    '<img src=x onerror="window.__pwned=2">',
    '"quoted" & \'single\' <b>bold</b>',
    '<!--',
    '\u2028line\u2029paragraph',
    '${window.__pwned=3}',
]

KEYWORDS = r'SELECT|REMOVE|IFF|MAP|ADD|REPLACE|SUBSTITUTE|UNMAP|APPEND|COPY|SETPARENT|SETCHILD|ADDRELATIONS?|' \
           r'SETRELATIONS?|REMRELATIONS?|REMCOHORT|ADDCOHORT|DELIMIT|JUMP|EXTERNAL|SETVARIABLE|REMVARIABLE|MOVE'
RULE_START = re.compile(r'^\s*(' + KEYWORDS + r')(?::(\S+))?(?=\s|$)')
SECTION_HEADERS = {
    'BEFORE-SECTIONS': 'BEFORE-SECTIONS', 'MAPPINGS': 'BEFORE-SECTIONS', 'CORRECTIONS': 'BEFORE-SECTIONS',
    'AFTER-SECTIONS': 'AFTER-SECTIONS', 'NULL-SECTION': 'NULL-SECTION',
}


def strip_comment(line):
    return line.split('#', 1)[0] if not line.lstrip().startswith('#') else ''


def groups(text):
    """The top-level parenthesised groups of a rule, with the word before each."""
    found, depth, start, word = [], 0, 0, ''
    for i, c in enumerate(text):
        if c == '(':
            if depth == 0:
                start = i
                word = text[:i].split()[-1] if text[:i].split() else ''
            depth += 1
        elif c == ')' and depth:
            depth -= 1
            if depth == 0:
                found.append((word, text[start:i + 1]))
    return found


def contextual_tests(text):
    """The groups after IF (and the TO target of dependency rules): the rule's contextual tests."""
    tests, in_tests = [], False
    for word, group in groups(text):
        if word in ('IF', 'TO', 'FROM'):
            in_tests = True
        if in_tests:
            tests.append(group)
    return tests


def parse_grammar(path):
    """Rules and sets of a grammar file, read just well enough for sample data."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    rules, sets, sections = [], [], ['BEFORE-SECTIONS']
    section, numbered = 'BEFORE-SECTIONS', 0
    i = 0
    while i < len(lines):
        code = strip_comment(lines[i]).strip()
        head = code.split(' ', 1)[0] if code else ''
        if head in ('SECTION', 'CONSTRAINTS'):
            numbered += 1
            section = f'SECTION {numbered}'
            sections.append(section)
        elif head in SECTION_HEADERS:
            section = SECTION_HEADERS[head]
            if section not in sections:
                sections.append(section)
        elif head in ('LIST', 'SET'):
            sets.append({'name': code.split()[1], 'line': i + 1})
        elif RULE_START.match(code):
            start = i
            while ';' not in strip_comment(lines[i]) and i + 1 < len(lines):
                i += 1
            m = RULE_START.match(code)
            text = ' '.join(strip_comment(line).strip() for line in lines[start:i + 1])
            rules.append({
                'number': len(rules), 'line': start + 1, 'endLine': i + 1, 'name': m.group(2), 'keyword': m.group(1),
                'section': section, 'source': lines[start:i + 1], 'testTexts': contextual_tests(text),
            })
        i += 1
    for extra in ('AFTER-SECTIONS', 'NULL-SECTION'):
        if extra not in sections:
            sections.append(extra)
    return rules, sets, sections


# ---- the demo run's trace, as `make demo` prints it ----

DEMO_TRACE = '''\
"<The>"
\t"the" DET @DN> #1->3 MAP:52 SETPARENT:63
"<old>"
\t"old" ADJ @AN> #2->3 SELECT:33 MAP:53 SETPARENT:64
;\t"old" N SG #2->3 SELECT:33
"<man>"
\t"man" N SG @SUBJ #3->4 MAP:58 SETPARENT:65
;\t"man" V PRES #3->4 REMOVE:35
"<can>"
\t"can" V PRES MODAL @FAUX #4->0 SELECT:39 MAP:54 SETPARENT:70
;\t"can" N SG #4->0 SELECT:39
"<book>"
\t"book" V INF @FMV #5->4 SELECT:41 MAP:55 SETPARENT:69
;\t"book" N SG #5->4 SELECT:41
;\t"book" V PRES #5->4 SELECT:41
"<that>"
\t"that" DET @DN> #6->7 SELECT:43:that-det MAP:52 SETPARENT:63
;\t"that" PRON #6->7 SELECT:43:that-det
;\t"that" CONJ #6->7 SELECT:43:that-det
"<flight>"
\t"flight" N SG @OBJ #7->5 MAP:59 SETPARENT:66
"<.>"
\t"." PUNCT #8->0 SETPARENT:72

"<They>"
\t"they" PRON PL @SUBJ #1->2 MAP:58 SETPARENT:65
"<want>"
\t"want" V PRES PL @FMV #2->0 MAP:55 SETPARENT:71
;\t"want" N SG #2->0 REMOVE:37
"<to>"
\t"to" INFMARK @INFM #3->4 SELECT:29 MAP:56 SETPARENT:67
;\t"to" PREP #3->4 SELECT:29
"<run>"
\t"run" V INF @FMV #4->2 SELECT:41 MAP:55 SETPARENT:68
;\t"run" V PRES #4->2 SELECT:41
;\t"run" N SG #4->2 SELECT:41
"<home>"
\t"home" ADV @ADVL #5->4 IFF:48 MAP:57 SETPARENT:66
;\t"home" N SG #5->4 IFF:48
"<.>"
\t"." PUNCT #6->0 SETPARENT:72
'''

TRACE_ENTRY = re.compile(r'^(' + KEYWORDS + r'):(\d+)(?::(.+))?$')


def entry(rule):
    return {'number': rule['number'], 'keyword': rule['keyword'], 'line': rule['line'], 'name': rule['name']}


def parse_trace(text, rule_at_line, first_id):
    """Windows of a traced stream whose readings carry no quoted tags (the demo's do not)."""
    windows, cohorts, next_id = [], [], first_id
    for block in text.strip('\n').split('\n\n'):
        cohorts, local = [], {}
        for line in block.split('\n'):
            if line.startswith('"<'):
                cohorts.append({'id': next_id, 'form': line, 'parent': None, 'relations': [], 'readings': []})
                next_id += 1
                continue
            removed = line.startswith(';')
            words = line.lstrip(';\t').split(' ')
            reading = {'base': words[0], 'tags': [], 'mapping': [], 'rules': [], 'state': 'removed' if removed else 'kept'}
            for word in words[1:]:
                dep = re.match(r'^#(\d+)->(\d+)$', word)
                trace = TRACE_ENTRY.match(word)
                if dep:
                    local[len(cohorts)] = (int(dep.group(1)), int(dep.group(2)))
                elif trace:
                    reading['rules'].append(entry(rule_at_line[int(trace.group(2))]))
                elif word.startswith('@'):
                    reading['mapping'].append(word)
                else:
                    reading['tags'].append(word)
            cohorts[-1]['readings'].append(reading)
        for position, (own, parent) in local.items():
            cohort = cohorts[position - 1]
            cohort['parent'] = 0 if parent == 0 else None if parent == own else cohorts[parent - 1]['id']
        windows.append({'number': len(windows) + 1, 'cohorts': cohorts})
    return windows


def reading_line(reading, with_mapping=True):
    return ' '.join([reading['base'] or ''] + reading['tags'] + (reading['mapping'] if with_mapping else []))


def hostile_rules(first_number, section):
    """Rules whose names and text are markup, as a grammar could hold them."""
    made = []
    for i, (keyword, name, source) in enumerate([
        ('SELECT', '<svg onload="window.__pwned=4">', ['SELECT:<svg\u00a0onload="window.__pwned=4"> (N) IF', '\t(-1 ("</script>")) ;']),
        ('REMCOHORT', 'drop-</b>', ['REMCOHORT:drop-</b> ("<&amp;>") ;']),
        ('ADDRELATION', None, ['ADDRELATION (</script>-of) (N) TO (1 (*)) ;']),
    ]):
        made.append({'number': first_number + i, 'line': 200 + 3 * i, 'endLine': 200 + 3 * i + len(source) - 1,
                     'name': name, 'keyword': keyword, 'section': section, 'source': source,
                     'testTexts': contextual_tests(' '.join(source))})
    return made


def hostile_window(number, first_id, rules, elsewhere_id):
    """A window whose every string is hostile, with the page's rarer shapes: a removed cohort, a
    delayed reading, sub-readings, relations, text between cohorts and a parent in another window."""
    select, remcohort, relation = rules
    ids = list(range(first_id, first_id + 4))
    return {'number': number, 'textAfter': '</p>\n', 'cohorts': [
        {'id': ids[0], 'form': '"<' + HOSTILE_FORM + '>"', 'textBefore': '<p class="x">' + HOSTILE[4] + '\n', 'parent': ids[2],
         'relations': [{'name': '</script>-of', 'target': ids[2]}, {'name': 'far', 'target': elsewhere_id}],
         'readings': [
             {'base': '"<b>bold</b>"', 'tags': ['N', '"<i>quoted tag</i>"', '&amp;', HOSTILE[4]], 'mapping': ['@SUBJ'],
              'rules': [entry(select), entry(relation)], 'state': 'kept'},
             {'base': '"' + HOSTILE[1] + '"', 'tags': ['V', HOSTILE[5]], 'mapping': [], 'rules': [entry(select)], 'state': 'removed'},
         ]},
        {'id': ids[1], 'form': '"<' + HOSTILE[2] + '>"', 'removed': True, 'parent': None, 'relations': [],
         'readings': [{'base': '"x"', 'tags': ['DET'], 'mapping': [], 'rules': [entry(remcohort)], 'state': 'removed'}]},
        {'id': ids[2], 'form': '"<houseboats>"', 'parent': 0, 'relations': [], 'readings': [
            {'base': '"boat"', 'tags': ['N', 'PL'], 'mapping': ['@OBJ'], 'rules': [], 'state': 'kept',
             'sub': {'base': '"house"', 'tags': ['N', '<!--'], 'mapping': [], 'rules': [entry(select)],
                     'sub': {'base': '"x"', 'tags': ['Y'], 'mapping': [], 'rules': []}}},
            {'base': '"houseboat"', 'tags': ['V', 'PRES'], 'mapping': [], 'rules': [], 'state': 'delayed'},
        ]},
        {'id': ids[3], 'form': '"<café ☕ שלום>"', 'parent': elsewhere_id, 'relations': [], 'readings': [
            {'base': None, 'tags': ['N'], 'mapping': ['@' + HOSTILE[1]], 'rules': [], 'state': 'kept'},
            {'base': '"café"', 'tags': ['ADJ'], 'mapping': [], 'rules': [], 'state': 'kept'},
        ]},
    ]}


def trace_demo(grammar, hostile=True):
    rules, _, sections = parse_grammar(grammar)
    extra = hostile_rules(len(rules), 'AFTER-SECTIONS') if hostile else []
    at_line = {r['line']: r for r in rules}
    windows = parse_trace(DEMO_TRACE, at_line, 1)
    first_free = max(c['id'] for w in windows for c in w['cohorts']) + 1
    if hostile:
        windows.append(hostile_window(len(windows) + 1, first_free, extra, windows[0]['cohorts'][3]['id']))
    used = {e['number'] for w in windows for c in w['cohorts'] for r in c['readings'] for e in r['rules']}
    table = [r for r in rules + extra if r['number'] in used]
    return {
        'schema': 1, 'kind': 'trace', 'generator': GENERATOR, 'grammar': grammar, 'windowsTotal': len(windows),
        'rules': [{k: r[k] for k in ('number', 'keyword', 'line', 'endLine', 'name', 'section', 'source')} for r in table],
        'windows': windows,
    }


# ---- profiles ----

def examples_from(windows, rule):
    """Up to three cohorts of a traced run where the rule acted, with their readings before and after."""
    found = []
    for w in windows:
        for cohort in w['cohorts']:
            readings = cohort['readings']
            hit = [r for r in readings if any(e['number'] == rule['number'] for e in r['rules'])]
            if not hit or len(found) == 3:
                continue
            before = [reading_line(r, False) for r in readings]
            gone = [r for r in hit if r['state'] == 'removed' and r['rules'][-1]['number'] == rule['number']]
            after = [reading_line(r, rule['keyword'] == 'MAP') for r in readings if r not in gone]
            found.append({'window': w['number'], 'form': cohort['form'], 'before': before, 'after': after})
    return found


def fill_counts(rule, rng, test_ids, dead):
    tried = 0 if rule['section'] == 'NULL-SECTION' else int(rng.lognormvariate(3, 1.4)) + 1
    rule['matched'] = 0 if dead or not tried else max(1, int(tried * rng.random() * 0.6))
    rule['failed'] = tried - rule['matched']
    cost = rng.uniform(300, 2600)
    rule['tests'] = []
    for text in rule.pop('testTexts'):
        test_id = test_ids.setdefault(text, len(test_ids))
        runs = max(0, tried - rng.randrange(0, tried + 1) // 2)
        ok = int(runs * rng.random())
        rule['tests'].append({'id': test_id, 'line': rule['line'], 'text': text, 'matched': ok, 'failed': runs - ok,
                              'time': round(runs * cost * rng.uniform(0.2, 0.7))})
    rule['time'] = round(tried * cost * (1 + len(rule['tests'])))


def finish_profile(grammar, rules, sets, sections, rng, cohorts, windows):
    total = sum(r['time'] for r in rules) or 1
    for r in rules:
        r['share'] = r['time'] / total
    for i, s in enumerate(sets):
        tried = int(rng.lognormvariate(4, 1.5))
        s.update({'number': i, 'matched': 0 if s.get('dead') else int(tried * rng.random()), 'time': round(tried * rng.uniform(20, 90))})
        s['failed'] = tried - s['matched']
        s.pop('dead', None)
    return {
        'schema': 1, 'kind': 'profile', 'generator': GENERATOR, 'grammar': grammar, 'timeUnit': 'ticks',
        'summary': {'cohorts': cohorts, 'windows': windows, 'time': round(total * 1.18), 'rules': len(rules),
                    'rulesRun': sum(1 for r in rules if r['matched'] + r['failed'] > 0),
                    'rulesNeverMatched': sum(1 for r in rules if r['matched'] == 0)},
        'sections': sections,
        'rules': rules,
        'sets': sets,
        'neverMatched': {'rules': [r['number'] for r in rules if r['matched'] == 0],
                         'sets': [s['number'] for s in sets if s['matched'] == 0]},
    }


def profile_demo(grammar, hostile=True):
    rng = random.Random(18)
    rules, sets, sections = parse_grammar(grammar)
    hostile = hostile_rules(len(rules), 'AFTER-SECTIONS') if hostile else []
    rules += hostile
    windows = parse_trace(DEMO_TRACE, {r['line']: r for r in rules}, 1)
    test_ids = {}
    for rule in rules:
        fill_counts(rule, rng, test_ids, dead=rule in hostile)
        rule['examples'] = examples_from(windows, rule) if rule['matched'] else []
    if hostile:
        sets.append({'name': HOSTILE_FORM, 'line': 201, 'dead': True})
    sets.append({'name': '_TARGET_', 'line': 0, 'dead': True})
    return finish_profile(grammar, rules, sets, sections, rng, cohorts=15, windows=2)


# ---- generated grammars and runs ----

TAGS = ['N', 'V', 'ADJ', 'ADV', 'DET', 'PRON', 'PREP', 'CONJ', 'INF', 'PRES', 'PAST', 'SG', 'PL', 'NOM', 'ACC', 'GEN']
MAPS = ['@SUBJ', '@OBJ', '@FMV', '@FAUX', '@ADVL', '@DN>', '@AN>', '@P<', '@PRED']
WEIGHTED_KEYWORDS = ['REMOVE'] * 34 + ['SELECT'] * 28 + ['MAP'] * 12 + ['ADD'] * 5 + ['IFF'] * 4 + \
                    ['SETPARENT'] * 7 + ['SUBSTITUTE'] * 3 + ['REPLACE'] * 2 + ['SETCHILD'] * 2 + \
                    ['ADDRELATION'] * 1 + ['REMCOHORT'] * 1 + ['APPEND'] * 1
POSITIONS = ['-1', '1', '-2', '2', '*-1', '*1', '-1C', '1C', '0', '**1', '-3', 'NOT 1', 'NOT -1']


def random_test(rng, sets):
    barrier = f' BARRIER {rng.choice(sets)}' if rng.random() < 0.3 else ''
    link = f' LINK {rng.choice(["1", "-1", "0"])} {rng.choice(sets)}' if rng.random() < 0.15 else ''
    return f'({rng.choice(POSITIONS)} {rng.choice(sets)}{barrier}{link})'


def generated_rules(n, rng, set_names):
    sections = ['BEFORE-SECTIONS'] + [f'SECTION {i}' for i in range(1, max(3, n // 400) + 1)] + ['AFTER-SECTIONS', 'NULL-SECTION']
    weights = [0.06] + [0.86 / (len(sections) - 3)] * (len(sections) - 3) + [0.06, 0.02]
    chosen = sorted(rng.choices(range(len(sections)), weights, k=n))
    rules, line = [], 40
    for number, section in enumerate(chosen):
        keyword = rng.choice(WEIGHTED_KEYWORDS)
        name = f'{keyword.lower()}-{number}' if rng.random() < 0.25 else None
        if number % 997 == 3:
            name = HOSTILE[number // 997 % len(HOSTILE)]
        head = keyword + (':' + name if name else '')
        tags = f'({rng.choice(MAPS)}) ' if keyword in ('MAP', 'ADD', 'REPLACE') else ''
        if keyword == 'SUBSTITUTE':
            tags = f'({rng.choice(TAGS)}) ({rng.choice(TAGS)}) '
        tests = [random_test(rng, set_names) for _ in range(rng.choice([0, 1, 1, 2, 2, 2, 3, 4]))]
        target = f'({rng.choice(MAPS)})' if keyword in ('SETPARENT', 'SETCHILD') else rng.choice(set_names)
        dep = f' TO {random_test(rng, set_names)}' if keyword in ('SETPARENT', 'SETCHILD', 'ADDRELATION') else ''
        if keyword == 'ADDRELATION':
            tags = '(owner) '
        source = [f'{head} {tags}{target}' + (' IF' if tests else '')]
        source += ['\t' + t for t in tests[:-1]]
        source = [' '.join(source + tests[-1:]) + dep + ' ;'] if len(tests) < 3 else source + ['\t' + tests[-1] + dep + ' ;']
        line += rng.choice([1, 1, 1, 2, 2, 3])
        rules.append({'number': number, 'line': line, 'endLine': line + len(source) - 1, 'name': name, 'keyword': keyword,
                      'section': sections[section], 'source': source,
                      'testTexts': contextual_tests(' '.join(source))})
        line += len(source) - 1
    return rules, sections


def profile_generated(n):
    rng = random.Random(n)
    set_names = sorted({rng.choice(TAGS) + rng.choice(['', '-', '/']) + rng.choice(TAGS) for _ in range(max(8, n // 6))} | set(TAGS))
    set_names.append(HOSTILE[2])
    sets = [{'name': name, 'line': 10 + i % 30, 'dead': rng.random() < 0.07 or name == HOSTILE[2]} for i, name in enumerate(set_names)]
    rules, sections = generated_rules(n, rng, set_names)
    test_ids = {}
    for rule in rules:
        fill_counts(rule, rng, test_ids, dead=rng.random() < 0.08)
        rule['examples'] = [generated_example(rng, rule) for _ in range(min(3, rule['matched']))]
    return finish_profile(f'generated-{n}.trx', rules, sets, sections, rng, cohorts=n * 40, windows=n * 3)


WORDS = ['the', 'old', 'man', 'can', 'book', 'that', 'flight', 'they', 'want', 'to', 'run', 'home', 'a', 'river',
         'bank', 'near', 'light', 'well', 'saw', 'her', 'duck', 'fast', 'train', 'green', 'we', 'watch', 'rose']


def generated_reading(rng, word):
    return {'base': f'"{word}"', 'tags': rng.sample(TAGS, rng.choice([1, 2, 2, 3])), 'mapping': [], 'rules': []}


def generated_example(rng, rule):
    word = rng.choice(WORDS)
    before = [reading_line(generated_reading(rng, word)) for _ in range(rng.choice([2, 2, 3]))]
    if rule['keyword'] in ('MAP', 'ADD'):
        after = [before[0] + ' ' + rng.choice(MAPS)] + before[1:]
    elif rule['keyword'] in ('SELECT', 'IFF'):
        after = before[:1]
    elif rule['keyword'] == 'REMOVE':
        after = before[1:]
    else:
        after = before[:]
    return {'window': rng.randrange(1, 500), 'form': f'"<{word}>"', 'before': before, 'after': after}


def trace_generated(windows, total):
    rng = random.Random(windows * 7 + total)
    set_names = TAGS[:]
    rules, _ = generated_rules(600, rng, set_names)
    by_keyword = {}
    for r in rules:
        by_keyword.setdefault(r['keyword'], []).append(r)
    used, out, next_id = {}, [], 1
    for number in range(1, windows + 1):
        size = rng.randrange(3, 18)
        ids = list(range(next_id, next_id + size))
        next_id += size
        cohorts = []
        for i in range(size):
            word = rng.choice(WORDS) if i < size - 1 else '.'
            readings = [dict(generated_reading(rng, word), state='removed') for _ in range(rng.choice([1, 1, 2, 3, 4]))]
            readings[0]['state'] = 'kept'
            if rng.random() < 0.25 and len(readings) > 1:
                readings[1]['state'] = 'kept'
            for r in readings:
                acting = rng.choice(by_keyword['REMOVE' if r['state'] == 'removed' else rng.choice(['SELECT', 'MAP', 'SETPARENT'])])
                r['rules'].append(entry(acting))
                used[acting['number']] = acting
                if acting['keyword'] == 'MAP':
                    r['mapping'].append(rng.choice(MAPS))
            parent = 0 if i == size - 1 or rng.random() < 0.1 else rng.choice([x for x in ids if x != ids[i]])
            relations = [{'name': 'ref', 'target': rng.choice(ids)}] if rng.random() < 0.04 else []
            cohorts.append({'id': ids[i], 'form': f'"<{word}>"', 'parent': parent, 'relations': relations, 'readings': readings})
        out.append({'number': number, 'cohorts': cohorts})
    return {
        'schema': 1, 'kind': 'trace', 'generator': GENERATOR, 'grammar': 'generated-600.trx', 'windowsTotal': total,
        'rules': [{k: r[k] for k in ('number', 'keyword', 'line', 'endLine', 'name', 'section', 'source')}
                  for r in sorted(used.values(), key=lambda r: r['number'])],
        'windows': out,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    sub = parser.add_subparsers(dest='what', required=True)
    for name in ('profile-demo', 'trace-demo'):
        p = sub.add_parser(name)
        p.add_argument('--plain', action='store_true', help='no hostile strings')
        p.add_argument('grammar')
        p.add_argument('out')
    p = sub.add_parser('profile')
    p.add_argument('--rules', type=int, default=2000)
    p.add_argument('out')
    p = sub.add_parser('trace')
    p.add_argument('--windows', type=int, default=200)
    p.add_argument('--total', type=int, default=0)
    p.add_argument('out')
    args = parser.parse_args()
    if args.what == 'profile-demo':
        data = profile_demo(args.grammar, not args.plain)
    elif args.what == 'trace-demo':
        data = trace_demo(args.grammar, not args.plain)
    elif args.what == 'profile':
        data = profile_generated(args.rules)
    else:
        data = trace_generated(args.windows, max(args.total, args.windows))
    with open(args.out, 'w', encoding='utf-8') as f:
        json.dump(data, f, ensure_ascii=False, separators=(',', ':'))


if __name__ == '__main__':
    main()
