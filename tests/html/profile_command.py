#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""The data of trx --profile-html on a small grammar whose run is known: counts, examples, source
lines (also of a multi-line rule and of an INCLUDE'd file), never-matched rules, the schema, and a
stream written exactly as without the option.

    profile_command.py TRX
"""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import page_schema  # noqa: E402

GRAMMAR = '''DELIMITERS = "<.>" ;
LIST DET = DET ;
LIST N = N ;
LIST V = V ;
SECTION
REMOVE V IF (-1 DET) ;
SELECT:never N
  IF (1 ("x;y")) # a ; in a comment
     (-1 DET) ;
INCLUDE more.trx ;
'''
MORE = '''
MAP (@SUBJ) TARGET N ;
'''
STREAM = '''"<la>"
\t"la" DET
"<café>"
\t"café" N
\t"café" V
"<.>"
\t"." PUNCT
'''


def page_data(page):
    found = re.search(r'<script type="application/json" id="trx-data">(.*?)</script>', page, re.S)
    return json.loads(found.group(1)) if found else None


def main(trx):
    faults = []

    def expect(what, got, want):
        if got != want:
            faults.append(f'{what}: got {got!r}, expected {want!r}')

    with tempfile.TemporaryDirectory(prefix='trx-profile-') as tmp:
        work = Path(tmp)
        (work / 'g.trx').write_text(GRAMMAR, encoding='utf-8')
        (work / 'more.trx').write_text(MORE, encoding='utf-8')
        (work / 'in.txt').write_text(STREAM, encoding='utf-8')
        plain = subprocess.run([trx, '-g', 'g.trx', 'in.txt'], cwd=work, capture_output=True)
        run = subprocess.run([trx, '-g', 'g.trx', '--profile-html', 'p.html', 'in.txt'], cwd=work,
                             capture_output=True)
        expect('exit status', run.returncode, 0)
        expect('standard error', run.stderr.decode(), '')
        expect('the stream is written as without the option', run.stdout, plain.stdout)
        data = page_data((work / 'p.html').read_text(encoding='utf-8'))
        if data is None:
            print('FAIL: the page holds no data element')
            return 1
        faults += [f'schema: {f}' for f in page_schema.check(data)]

        expect('grammar', data['grammar'], 'g.trx')
        expect('summary', {k: data['summary'][k] for k in ('cohorts', 'windows', 'rules', 'rulesRun')},
               {'cohorts': 3, 'windows': 1, 'rules': 3, 'rulesRun': 2})
        rules = {r['line']: r for r in data['rules']}
        remove, select, mapping = rules.get(6), rules.get(7), rules.get(2)
        if not (remove and select and mapping):
            faults.append(f'rules by line: {sorted(rules)}')
        else:
            expect('REMOVE: keyword, section, counts', (remove['keyword'], remove['section'], remove['matched']),
                   ('REMOVE', 'SECTION 1', 1))
            expect('REMOVE: source', (remove['source'], remove['endLine']), (['REMOVE V IF (-1 DET) ;'], 6))
            expect('REMOVE: its test', [(t['text'], t['matched']) for t in remove['tests']], [('(-1 DET)', 1)])
            expect('REMOVE: where it acted', remove['examples'],
                   [{'window': 1, 'form': '"<café>"', 'before': ['"café" N', '"café" V'], 'after': ['"café" N']}])
            expect('SELECT: name and lines', (select['name'], select['line'], select['endLine']), ('never', 7, 9))
            expect('SELECT: source to its semicolon', select['source'][-1], '     (-1 DET) ;')
            # Its only candidate has one reading left by then, so it is never even tried.
            expect('SELECT: never tried', (select['matched'], select['failed'], select['examples']), (0, 0, []))
            expect('an INCLUDE\'d rule: source from its file', mapping['source'], ['MAP (@SUBJ) TARGET N ;'])
            expect('MAP: where it acted', [(e['form'], e['after']) for e in mapping['examples']],
                   [('"<café>"', ['"café" N @SUBJ'])])
            expect('never matched', data['neverMatched']['rules'], [select['number']])
            total = data['summary']['time']
            expect('shares', all(abs(r['share'] - r['time'] / total) < 1e-9 for r in data['rules']), True)

        # A grammar read from a pipe cannot be read again: its rules are there, without their text; the
        # file it includes can.
        piped = subprocess.run(f'cat g.trx | "{trx}" -g - --profile-html q.html in.txt', shell=True, cwd=work,
                               capture_output=True)
        expect('a piped grammar: exit status', piped.returncode, 0)
        if piped.returncode == 0:
            data = page_data((work / 'q.html').read_text(encoding='utf-8'))
            expect('a piped grammar: no source', [r['source'] for r in data['rules']],
                   [[], [], ['MAP (@SUBJ) TARGET N ;']])

        same = subprocess.run([trx, '-g', 'g.trx', '--profile-html', 'in.txt', 'in.txt'], cwd=work,
                              capture_output=True)
        expect('the page over the input', (same.returncode, same.stderr.decode()),
               (1, 'Error: cannot write in.txt: it is the input in.txt\n'))

    for fault in faults:
        print(f'FAIL {fault}')
    print(f'{len(faults)} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(str(Path(sys.argv[1]).resolve())))
