#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""The HTML pages in a real browser: headless Chromium renders pages that the library's page writer
made from sample data, and checks appended to a copy of each page look at the rendered DOM.

    browser_test.py --page-writer build/trx_html_page --grammar examples/demo.trx [--keep DIR]

The checks write their results into the page; Chromium's --dump-dom hands the page back. Without
Chromium the test fails: it must not pass by checking nothing.
"""
import argparse
import concurrent.futures
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import page_schema  # noqa: E402
import sample_data  # noqa: E402

PAGE_SCRIPTS = 3  # the data, common.js and the page's own script
PRELUDE = ('<script>window.__trxErrors = []; window.__trxViolations = [];'
           'addEventListener("error", e => __trxErrors.push(String(e.message)));'
           'document.addEventListener("securitypolicyviolation", e => __trxViolations.push(e.violatedDirective + " " + e.blockedURI));'
           '</script>')
CHROMIUM_FLAGS = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', '--window-size=1400,1000', '--virtual-time-budget=60000']


def ordered(rules, key):
    return [r['number'] for r in sorted(rules, key=key)]


def count_text(shown, total):
    return f'{total:,} rules' if shown == total else f'{shown:,} of {total:,} rules'


def profile_expectations(data):
    rules = data['rules']
    by_time = lambda r: (-r['time'], r['number'])  # noqa: E731
    keyword = sorted({r['keyword'] for r in rules}, key=lambda k: -sum(1 for r in rules if r['keyword'] == k))[0]
    section = max(data['sections'], key=lambda s: sum(1 for r in rules if r['section'] == s))
    slowest = min(rules, key=by_time)
    pick = sorted(rules, key=by_time)[1]
    hostile = next(r for r in rules if r['name'] and '<' in r['name'])
    keyword_time = {}
    for r in rules:
        keyword_time[r['keyword']] = keyword_time.get(r['keyword'], 0) + r['time']
    return {
        'count': len(rules),
        'countText': count_text(len(rules), len(rules)),
        'virtual': len(rules) > 200,
        'byTime': ordered(rules, by_time),
        'byLine': ordered(rules, lambda r: (r['line'], r['number'])),
        'byLineDown': ordered(rules, lambda r: (-r['line'], r['number'])),
        'byMatched': ordered(rules, lambda r: (-r['matched'], r['number'])),
        'byKeyword': ordered(rules, lambda r: (r['keyword'], r['number'])),
        'keyword': keyword,
        'byTimeOfKeyword': ordered([r for r in rules if r['keyword'] == keyword], by_time),
        'keywordCountText': count_text(sum(1 for r in rules if r['keyword'] == keyword), len(rules)),
        'section': section,
        'byTimeOfSection': ordered([r for r in rules if r['section'] == section], by_time),
        'slowestSource': slowest['source'],
        'pick': {'number': pick['number'], 'source': pick['source'],
                 'lines': [str(pick['line'] + i) for i in range(len(pick['source']))],
                 'tests': [t['text'] for t in pick['tests']],
                 'examples': [sample_data_form(x['form']) for x in pick['examples']]},
        'hostileRule': hostile['number'],
        'hostileName': hostile['name'],
        'hostileSet': next(s['name'] for s in data['sets'] if '<' in s['name'] and s['number'] in data['neverMatched']['sets']),
        'sections': len(data['sections']),
        'keywords': len(keyword_time),
        'topKeyword': max(keyword_time, key=keyword_time.get),
        'deadRules': len(data['neverMatched']['rules']),
    }


def sample_data_form(form):
    return form[2:-2] if form.startswith('"<') and form.endswith('>"') else form


def chain(reading):
    while reading:
        yield reading
        reading = reading.get('sub')


def cohort_words(cohort):
    words = [sample_data_form(cohort['form'])]
    for reading in cohort['readings']:
        for r in chain(reading):
            words += [(r['base'] or '').strip('"')] + r['tags'] + r['mapping']
            words += [f"{e['keyword']}:{e['line']}" + (f":{e['name']}" if e['name'] else '') for e in r['rules']]
    return '\n'.join(words).lower()


def matches(windows, test, batch):
    """What a filter shows: the first batch of the windows with a matching cohort, and their matches."""
    hits = [h for h in ([i for i, c in enumerate(w['cohorts']) if test(c)] for w in windows) if h][:batch]
    return {'windows': len(hits), 'cohorts': sum(len(h) for h in hits)}


def trace_expectations(data, batch=40):
    windows = data['windows']
    shown = windows[:batch]
    cohorts = [c for w in shown for c in w['cohorts']]
    ids = [{c['id'] for c in w['cohorts']} for w in shown]
    rule = max(data['rules'], key=lambda r: sum(1 for c in cohorts for rd in c['readings'] for x in chain(rd)
                                                for e in x['rules'] if e['number'] == r['number']))
    touched = lambda c: any(e['number'] == rule['number'] for rd in c['readings'] for x in chain(rd) for e in x['rules'])  # noqa: E731
    mapped = next((wi, ci, c) for wi, w in enumerate(shown) for ci, c in enumerate(w['cohorts'])
                  if any(rd['mapping'] for rd in c['readings'] if rd['state'] == 'kept'))
    hostile = next((sample_data_form(c['form']) for c in cohorts if '</script>' in c['form']), None)
    tags = []
    for rd in mapped[2]['readings']:
        if rd['state'] == 'kept':
            tags += [t for t in rd['mapping'] if t not in tags]
    query = 'flight'
    return {
        'windowsShown': len(shown),
        'windowsMore': min(len(windows), 2 * batch) if len(windows) > batch else None,
        'sentences': [' '.join(sample_data_form(c['form']) for c in w['cohorts'] if not c.get('removed')) for w in shown[:2]],
        'cappedText': (f"This page holds the first {len(windows):,} of the run’s {data['windowsTotal']:,} windows; "
                       'the others were left out to keep it small.') if data['windowsTotal'] > len(windows) else None,
        'removedShown': sum(len(list(chain(rd))) for c in cohorts for rd in c['readings'] if rd['state'] == 'removed'),
        'deps': sum(1 for w, here in zip(shown, ids) for c in w['cohorts']
                    if c['parent'] not in (None, 0, c['id']) and c['parent'] in here),
        'roots': sum(1 for c in cohorts if c['parent'] == 0),
        'awayParents': sum(1 for w, here in zip(shown, ids) for c in w['cohorts']
                           if c['parent'] not in (None, 0, c['id']) and c['parent'] not in here),
        'relations': sum(1 for w, here in zip(shown, ids) for c in w['cohorts'] for r in c['relations'] if r['target'] in here),
        'relationNames': [r['name'] for w, here in zip(shown, ids) for c in w['cohorts'] for r in c['relations'] if r['target'] in here],
        'mapped': {'id': f'c{mapped[0]}-{mapped[1]}', 'tags': tags},
        'hostileForm': hostile,
        'subReadings': sum(len(list(chain(rd))) - 1 for c in cohorts for rd in c['readings']),
        'rule': dict(matches(windows, touched, batch), number=rule['number'], source=rule['source'],
                     label=f"{rule['keyword']}:{rule['line']}" + (f":{rule['name']}" if rule['name'] else ''),
                     places=sum(1 for w in windows for c in w['cohorts'] for rd in c['readings'] for x in chain(rd)
                                for e in x['rules'] if e['number'] == rule['number'])),
        'search': dict(matches(windows, lambda c: query in cohort_words(c), batch), query=query),
        'ambiguous': matches(windows, lambda c: sum(1 for rd in c['readings'] if rd['state'] == 'kept') > 1, batch),
    }


def script_text(value):
    """JSON for a script element: nothing in it may end the element."""
    return json.dumps(value, ensure_ascii=False).replace('<', '\\u003c').replace('>', '\\u003e').replace('&', '\\u0026')


def test_copy(page, expect, checks):
    code = (HERE / 'check_common.js').read_text(encoding='utf-8') + '\n' + (HERE / checks).read_text(encoding='utf-8')
    expect = dict(expect, scripts=PAGE_SCRIPTS + 3)
    tail = f'<script>const TRX_EXPECT = {script_text(expect)};</script>\n<script>\n{code}\n</script>\n'
    head = '<meta charset="utf-8">'
    return page.replace(head, head + PRELUDE, 1).replace('</body>', tail + '</body>', 1)


def run_chromium(chromium, page_path):
    with tempfile.TemporaryDirectory(prefix='trx-chromium-') as profile:
        flags = CHROMIUM_FLAGS + [f'--user-data-dir={profile}']
        if os.geteuid() == 0:
            flags.append('--no-sandbox')
        done = subprocess.run([chromium, *flags, '--dump-dom', page_path.as_uri()],
                              capture_output=True, text=True, timeout=90)
    # The last one: the checks' own source, in the page too, names the element.
    found = re.findall(r'<pre id="trx-test-result">(\{.*?)</pre>', done.stdout, re.S)
    if not found:
        tail = '\n'.join(done.stderr.strip().split('\n')[-5:])
        return [{'name': 'the checks wrote their results', 'ok': False,
                 'detail': f'chromium exited with {done.returncode}; no result element in the page. {tail}'}]
    return json.loads(html.unescape(found[-1]))['results']


HOSTILE_RULES = """
LIST </script><i>never = (</script><i>x) ;
SELECT:</script><b>rule (N) IF (-1 </script><i>never) ;
"""


def page_data(page):
    """The data document a page holds."""
    start = page.index('<script type="application/json" id="trx-data">')
    start = page.index('>', start) + 1
    return json.loads(page[start:page.index('</script>', start)])


def run_case(name, kind, data, expect, args, work):
    faults = page_schema.check(data)
    if faults:
        return name, [{'name': 'the sample data is schema-valid', 'ok': False, 'detail': '; '.join(faults[:5])}]
    data_path = work / f'{name}.json'
    page_path = work / f'{name}.html'
    data_path.write_text(json.dumps(data, ensure_ascii=False), encoding='utf-8')
    subprocess.run([args.page_writer, kind, str(data_path), str(page_path)], check=True)
    page = page_path.read_text(encoding='utf-8')
    test_path = work / f'{name}.test.html'
    test_path.write_text(test_copy(page, expect, f'check_{kind}.js'), encoding='utf-8')
    scripts = page.lower().count('<script')
    written = {'name': 'the page writer wrote only the page\'s own script elements', 'ok': scripts == PAGE_SCRIPTS,
               'detail': f'{scripts} script elements, not {PAGE_SCRIPTS}: data reached the page unescaped'}
    return name, [written] + run_chromium(args.chromium, test_path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--page-writer', required=True)
    parser.add_argument('--grammar', required=True, help='the demo grammar')
    parser.add_argument('--chromium', default=shutil.which('chromium'))
    parser.add_argument('--keep', help='write the pages into this folder and keep them')
    parser.add_argument('--trx', help='the command: its --profile-html data of the demo is checked too')
    parser.add_argument('--stream', help='the demo stream, for --trx')
    args = parser.parse_args()
    if not args.chromium:
        print('FAIL: chromium is not installed, so the HTML pages cannot be checked (make deps installs it)')
        return 1

    profile_demo = sample_data.profile_demo(args.grammar)
    profile_large = sample_data.profile_generated(2000)
    trace_demo = sample_data.trace_demo(args.grammar)
    trace_large = sample_data.trace_generated(120, 500)
    cases = [
        ('profile-demo', 'profile', profile_demo, profile_expectations(profile_demo)),
        ('profile-2000', 'profile', profile_large, profile_expectations(profile_large)),
        ('trace-demo', 'trace', trace_demo, trace_expectations(trace_demo)),
        ('trace-generated', 'trace', trace_large, trace_expectations(trace_large)),
    ]
    with tempfile.TemporaryDirectory(prefix='trx-html-') as tmp:
        work = Path(args.keep or tmp)
        work.mkdir(parents=True, exist_ok=True)
        if args.trx:
            # The demo, with a rule and a set whose names would be markup, as the command writes its profile.
            grammar = work / 'profile-trx.trx'
            grammar.write_text(Path(args.grammar).read_text(encoding='utf-8') + HOSTILE_RULES, encoding='utf-8')
            written = work / 'profile-trx-written.html'
            subprocess.run([args.trx, '-g', str(grammar), '--profile-html', str(written), args.stream],
                           check=True, stdout=subprocess.DEVNULL)
            profile_trx = page_data(written.read_text(encoding='utf-8'))
            cases.append(('profile-trx', 'profile', profile_trx, profile_expectations(profile_trx)))
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            outcomes = list(pool.map(lambda case: run_case(*case, args, work), cases))
    passed = failed = 0
    for name, results in outcomes:
        for r in results:
            if r['ok']:
                passed += 1
                print(f'ok    {name}: {r["name"]}')
            else:
                failed += 1
                print(f'FAIL  {name}: {r["name"]}: {r["detail"]}')
    print(f'{passed} passed, {failed} failed')
    return 1 if failed or not passed else 0


if __name__ == '__main__':
    sys.exit(main())
