// SPDX-License-Identifier: LGPL-3.0-or-later
// The profile page: where the time of a run went, rule by rule, and which rules and sets never matched.
'use strict';

(() => {
	const {el, svg, clear} = TRX;
	const data = TRX.readData('profile');
	if (!data) {
		return;
	}
	const unit = data.timeUnit || 'ticks';
	const rules = data.rules;
	const ruleByNumber = new Map(rules.map(r => [r.number, r]));
	const sectionOrder = new Map(data.sections.map((s, i) => [s, i]));
	const setByNumber = new Map(data.sets.map(s => [s.number, s]));
	const haystack = new Map(rules.map(r => [r.number, [
		String(r.line), r.keyword, r.name || '', r.section, ...(r.source || []),
	].join('\n').toLowerCase()]));

	document.body.prepend(TRX.pageHeader('TRX profile', data));

	// ---- summary ----

	function figure(label, value, title) {
		return el('div', {class: 'figure', title},
			el('div', {class: 'figure-value', text: value}),
			el('div', {class: 'figure-label', text: label}));
	}

	function costliest(title, entries, empty) {
		return el('div', {class: 'card costliest'},
			el('h2', {text: title}),
			entries.length ? el('ol', {class: 'top-list'}, entries.map(e => el('li', null,
				el('span', {class: 'top-name mono', text: e.name, title: e.name}),
				e.note ? el('span', {class: 'faint top-note', text: e.note}) : null,
				el('span', {class: 'num top-time', text: TRX.formatTime(e.time), title: TRX.formatCount(e.time) + ' ' + unit}))))
				: el('div', {class: 'empty', text: empty}));
	}

	function topTests() {
		const byId = new Map();
		for (const rule of rules) {
			for (const test of rule.tests || []) {
				const seen = byId.get(test.id);
				if (seen) {
					seen.users++;
				}
				else {
					byId.set(test.id, {test, users: 1});
				}
			}
		}
		return [...byId.values()].sort((a, b) => b.test.time - a.test.time).slice(0, 5).map(({test, users}) => ({
			name: test.text,
			note: 'line ' + test.line + (users > 1 ? ', in ' + users + ' rules' : ''),
			time: test.time,
		}));
	}

	function renderSummary() {
		const s = data.summary;
		const host = document.getElementById('summary');
		host.append(
			el('div', {class: 'card figures'},
				figure('cohorts', TRX.formatCount(s.cohorts)),
				figure('windows', TRX.formatCount(s.windows)),
				figure('total time (' + unit + ')', TRX.formatTime(s.time), TRX.formatCount(s.time) + ' ' + unit),
				figure('rules in the grammar', TRX.formatCount(s.rules)),
				figure('rules that ran', TRX.formatCount(s.rulesRun)),
				figure('rules that never matched', TRX.formatCount(s.rulesNeverMatched))),
			costliest('Costliest sets', [...data.sets].sort((a, b) => b.time - a.time).slice(0, 5).filter(x => x.time > 0)
				.map(x => ({name: x.name, note: x.line ? 'line ' + x.line : 'built in', time: x.time})), 'No set took any time.'),
			costliest('Costliest tests', topTests().filter(x => x.time > 0), 'No contextual test took any time.'));
	}

	// ---- charts ----

	function barChart(title, items, onPick) {
		const card = el('div', {class: 'card chart'}, el('h2', {text: title}));
		const box = el('div', {class: 'chart-box'});
		card.appendChild(box);
		const draw = () => {
			const width = Math.max(260, box.clientWidth);
			const rowH = 24;
			const labelW = Math.min(170, Math.round(width * 0.34));
			const valueW = 104;
			const barMax = Math.max(20, width - labelW - valueW - 10);
			const max = Math.max(1, ...items.map(i => i.value));
			const total = items.reduce((sum, i) => sum + i.value, 0) || 1;
			const root = svg('svg', {
				width, height: items.length * rowH + 4, role: 'img', 'aria-label': title,
				viewBox: '0 0 ' + width + ' ' + (items.length * rowH + 4),
			});
			items.forEach((item, i) => {
				const y = i * rowH + 2;
				const w = Math.max(item.value > 0 ? 2 : 0, item.value / max * barMax);
				const label = item.label.length > 24 ? item.label.slice(0, 23) + '…' : item.label;
				const row = svg('g', {class: 'bar-row', tabindex: 0, dataset: {label: item.label}},
					svg('title', {text: item.label + ': ' + TRX.formatCount(item.value) + ' ' + unit + ' (' + TRX.formatShare(item.value / total) + ')'}),
					svg('rect', {class: 'bar-hit', x: 0, y, width, height: rowH}),
					svg('text', {class: 'bar-label', x: labelW - 8, y: y + rowH / 2, text: label}),
					svg('rect', {class: 'bar', x: labelW, y: y + 4, width: w, height: rowH - 8, rx: 3, fill: item.colour}),
					svg('text', {class: 'bar-value', x: labelW + w + 6, y: y + rowH / 2,
					             text: TRX.formatTime(item.value) + '  ' + TRX.formatShare(item.value / total)}));
				row.addEventListener('click', () => onPick(item.label));
				row.addEventListener('keydown', e => {
					if (e.key === 'Enter' || e.key === ' ') {
						e.preventDefault();
						onPick(item.label);
					}
				});
				root.appendChild(row);
			});
			clear(box).appendChild(root);
		};
		return {card, draw};
	}

	function timeBy(field) {
		const sums = new Map();
		for (const rule of rules) {
			sums.set(rule[field], (sums.get(rule[field]) || 0) + rule.time);
		}
		return sums;
	}

	function renderCharts() {
		const bySection = timeBy('section');
		const byKeyword = timeBy('keyword');
		const sectionChart = barChart('Time by section', data.sections.map(s => ({
			label: s, value: bySection.get(s) || 0, colour: 'var(--accent)',
		})), s => table.filterBy({section: s}));
		const keywordChart = barChart('Time by keyword', [...byKeyword.entries()].sort((a, b) => b[1] - a[1]).map(([k, v]) => ({
			label: k, value: v, colour: TRX.keywordColour(k),
		})), k => table.filterBy({keyword: k}));
		document.getElementById('charts').append(sectionChart.card, keywordChart.card);
		const draw = () => {
			sectionChart.draw();
			keywordChart.draw();
		};
		draw();
		window.addEventListener('resize', TRX.debounce(draw, 100));
	}

	// ---- the rule table: only the rows in view are in the document, so 10,000 rules stay quick ----

	function shareCell(rule) {
		return el('div', {class: 'share'},
			el('div', {class: 'share-track'}, el('div', {class: 'share-bar', style: {width: Math.min(100, rule.share * 100) + '%'}})),
			el('span', {class: 'share-text', text: TRX.formatShare(rule.share)}));
	}

	const COLUMNS = [
		{key: 'line', label: 'Line', num: true, firstDir: 1, width: '64px', value: r => r.line},
		{key: 'keyword', label: 'Keyword', width: '124px', value: r => r.keyword,
		 cell: r => el('span', {class: 'kw-text', style: {'--kw': TRX.keywordColour(r.keyword)}, text: r.keyword})},
		{key: 'name', label: 'Name', width: 'auto', value: r => r.name || '', cell: r => r.name || el('span', {class: 'faint', text: '—'})},
		{key: 'section', label: 'Section', width: '136px', value: r => sectionOrder.get(r.section) ?? -1, cell: r => r.section},
		{key: 'matched', label: 'Matched', num: true, width: '86px', value: r => r.matched, cell: r => TRX.formatCount(r.matched)},
		{key: 'failed', label: 'Failed', num: true, width: '86px', value: r => r.failed, cell: r => TRX.formatCount(r.failed)},
		{key: 'time', label: 'Time', num: true, width: '92px', value: r => r.time,
		 cell: r => el('span', {title: TRX.formatCount(r.time) + ' ' + unit, text: TRX.formatTime(r.time)})},
		{key: 'share', label: 'Share', width: '150px', firstDir: -1, value: r => r.share, cell: shareCell},
	];

	function ruleTable(host, onSelect) {
		const OVERSCAN = 8;
		const headRow = el('tr');
		const thead = el('thead', null, headRow);
		const tbody = el('tbody');
		host.appendChild(el('table', {class: 'grid'},
			el('colgroup', null, COLUMNS.map(c => el('col', {style: {width: c.width}}))), thead, tbody));
		let items = [];
		let rowHeight = 29;
		let shown = null;
		let selected = null;
		let sort = {key: 'time', dir: -1};
		let filter = {text: '', keyword: '', section: ''};
		const headers = new Map();

		for (const column of COLUMNS) {
			const button = el('button', {type: 'button', class: 'sort', text: column.label});
			const th = el('th', {class: column.num ? 'num' : null, scope: 'col', dataset: {key: column.key}}, button);
			button.addEventListener('click', () => {
				const dir = sort.key === column.key ? -sort.dir : (column.firstDir || (column.num ? -1 : 1));
				sort = {key: column.key, dir};
				apply();
			});
			headers.set(column.key, th);
			headRow.appendChild(th);
		}

		function compare() {
			const column = COLUMNS.find(c => c.key === sort.key);
			return (a, b) => {
				const x = column.value(a);
				const y = column.value(b);
				const order = typeof x === 'string' ? x.localeCompare(y) : x - y;
				return order * sort.dir || a.number - b.number;
			};
		}

		function passes(rule) {
			return (!filter.keyword || rule.keyword === filter.keyword) &&
			       (!filter.section || rule.section === filter.section) &&
			       (!filter.text || haystack.get(rule.number).includes(filter.text));
		}

		function apply() {
			items = rules.filter(passes).sort(compare());
			for (const [key, th] of headers) {
				th.setAttribute('aria-sort', key === sort.key ? (sort.dir > 0 ? 'ascending' : 'descending') : 'none');
			}
			document.getElementById('rule-count').textContent =
				items.length === rules.length ? TRX.formatCount(rules.length) + ' rules'
				                              : TRX.formatCount(items.length) + ' of ' + TRX.formatCount(rules.length) + ' rules';
			shown = null;
			render();
		}

		function spacer(height) {
			const tr = el('tr', {class: 'spacer', 'aria-hidden': 'true'}, el('td', {colspan: COLUMNS.length}));
			tr.style.height = height + 'px';
			tr.hidden = height === 0;
			return tr;
		}

		function row(rule) {
			return el('tr', {class: 'rule' + (rule.number === selected ? ' selected' : ''), dataset: {number: String(rule.number)}},
				COLUMNS.map(c => el('td', {class: 'col-' + c.key + (c.num ? ' num' : '')}, c.cell ? c.cell(rule) : String(c.value(rule)))));
		}

		function render() {
			const view = Math.max(host.clientHeight, window.innerHeight);
			const first = Math.max(0, Math.floor(host.scrollTop / rowHeight) - OVERSCAN);
			const last = Math.min(items.length, Math.ceil((host.scrollTop + view) / rowHeight) + OVERSCAN);
			if (shown && shown.first === first && shown.last === last) {
				return;
			}
			shown = {first, last};
			clear(tbody).appendChild(spacer(first * rowHeight));
			for (let i = first; i < last; i++) {
				tbody.appendChild(row(items[i]));
			}
			tbody.appendChild(spacer((items.length - last) * rowHeight));
			const sample = tbody.querySelector('tr.rule');
			if (sample && Math.abs(sample.offsetHeight - rowHeight) > 0.5) {
				rowHeight = sample.offsetHeight;
				shown = null;
				render();
			}
		}

		function reveal(index) {
			const headH = thead.offsetHeight;
			const top = index * rowHeight;
			if (top < host.scrollTop) {
				host.scrollTop = top;
			}
			else if (headH + top + rowHeight > host.scrollTop + host.clientHeight) {
				host.scrollTop = headH + top + rowHeight - host.clientHeight;
			}
			render();
		}

		function select(number, scroll) {
			selected = number;
			for (const tr of tbody.querySelectorAll('tr.rule')) {
				tr.classList.toggle('selected', Number(tr.dataset.number) === number);
			}
			const index = items.findIndex(r => r.number === number);
			if (scroll && index >= 0) {
				reveal(index);
			}
			onSelect(ruleByNumber.get(number));
		}

		// Scroll events come at most once a frame, and render() returns early while the same rows stay in view.
		host.addEventListener('scroll', render, {passive: true});
		window.addEventListener('resize', TRX.debounce(render, 100));
		tbody.addEventListener('click', e => {
			const tr = e.target.closest('tr.rule');
			if (tr) {
				select(Number(tr.dataset.number), false);
			}
		});
		host.addEventListener('keydown', e => {
			const steps = {ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10};
			if (!(e.key in steps) || !items.length) {
				return;
			}
			e.preventDefault();
			const at = items.findIndex(r => r.number === selected);
			const next = Math.max(0, Math.min(items.length - 1, (at < 0 ? -1 : at) + steps[e.key]));
			select(items[next].number, true);
		});

		return {
			setFilter(next) {
				filter = Object.assign(filter, next);
				apply();
			},
			filterBy(next) {
				const keyword = document.getElementById('rule-filter-keyword');
				const section = document.getElementById('rule-filter-section');
				if ('keyword' in next) {
					keyword.value = next.keyword;
				}
				if ('section' in next) {
					section.value = next.section;
				}
				filter = Object.assign(filter, next);
				apply();
				host.scrollIntoView({block: 'start', behavior: 'smooth'});
			},
			// Shows the rule, clearing filters that hide it.
			show(number) {
				if (!items.some(r => r.number === number)) {
					document.getElementById('rule-filter-text').value = '';
					document.getElementById('rule-filter-keyword').value = '';
					document.getElementById('rule-filter-section').value = '';
					filter = {text: '', keyword: '', section: ''};
					apply();
				}
				select(number, true);
			},
			first() {
				return items.length ? items[0].number : null;
			},
			refresh: apply,
		};
	}

	// ---- the selected rule ----

	function stat(label, value, title) {
		return el('div', {class: 'stat', title}, el('div', {class: 'stat-value', text: value}), el('div', {class: 'stat-label', text: label}));
	}

	function testsTable(tests) {
		if (!tests || !tests.length) {
			return el('div', {class: 'empty', text: 'This rule has no contextual tests.'});
		}
		return el('table', {class: 'plain tests'},
			el('thead', null, el('tr', null,
				el('th', {text: 'Test'}), el('th', {class: 'num', text: 'Line'}), el('th', {class: 'num', text: 'Matched'}),
				el('th', {class: 'num', text: 'Failed'}), el('th', {class: 'num', text: 'Time'}))),
			el('tbody', null, tests.map(t => el('tr', null,
				el('td', {class: 'mono test-text', text: t.text}),
				el('td', {class: 'num', text: String(t.line)}),
				el('td', {class: 'num', text: TRX.formatCount(t.matched)}),
				el('td', {class: 'num', text: TRX.formatCount(t.failed)}),
				el('td', {class: 'num', text: TRX.formatTime(t.time), title: TRX.formatCount(t.time) + ' ' + unit})))));
	}

	// A reading missing on the other side was removed (or added) when the counts differ, and changed when they do not.
	function readingList(readings, other, mark) {
		const differ = readings.length !== other.length;
		return el('ul', {class: 'readings'}, readings.map(r => el('li', {
			class: 'mono' + (other.includes(r) ? '' : differ ? ' ' + mark : ' changed'), text: r,
		})));
	}

	function examplesBlock(examples) {
		if (!examples || !examples.length) {
			return el('div', {class: 'empty', text: 'No examples: the rule never acted.'});
		}
		return el('div', {class: 'examples'}, examples.map(x => el('div', {class: 'example'},
			el('div', {class: 'example-head'},
				el('span', {class: 'example-form', text: TRX.plainForm(x.form)}),
				el('span', {class: 'faint', text: 'window ' + x.window})),
			el('div', {class: 'before-after'},
				el('div', null, el('div', {class: 'ba-label', text: 'before'}), readingList(x.before, x.after, 'gone')),
				el('div', {class: 'arrow', text: '→', 'aria-hidden': 'true'}),
				el('div', null, el('div', {class: 'ba-label', text: 'after'}), readingList(x.after, x.before, 'new'))))));
	}

	function showDetail(rule) {
		const host = clear(document.getElementById('rule-detail'));
		if (!rule) {
			host.appendChild(el('div', {class: 'empty', text: 'Click a rule to see its text, its tests and where it acted.'}));
			return;
		}
		history.replaceState(null, '', '#rule=' + rule.number);
		host.append(
			el('div', {class: 'detail-head'},
				TRX.ruleChip(rule, {tabindex: -1}),
				el('span', {class: 'badge', text: rule.section}),
				el('span', {class: 'faint', text: rule.endLine > rule.line ? 'lines ' + rule.line + '–' + rule.endLine : 'line ' + rule.line})),
			el('div', {class: 'stats'},
				stat('matched', TRX.formatCount(rule.matched)),
				stat('failed', TRX.formatCount(rule.failed)),
				stat('time', TRX.formatTime(rule.time), TRX.formatCount(rule.time) + ' ' + unit),
				stat('share', TRX.formatShare(rule.share))),
			el('h3', {text: 'Source'}),
			TRX.sourceBlock(rule),
			el('h3', {text: 'Contextual tests'}),
			testsTable(rule.tests),
			el('h3', {text: 'Examples'}),
			examplesBlock(rule.examples));
	}

	// ---- never matched ----

	function longList(title, entries, render, empty) {
		const LIMIT = 100;
		const list = el('ul', {class: 'never-list'});
		const card = el('div', {class: 'card'}, el('h2', null, title + ' ', el('span', {class: 'faint', text: '(' + TRX.formatCount(entries.length) + ')'})), list);
		const fill = count => {
			clear(list);
			for (const entry of entries.slice(0, count)) {
				list.appendChild(render(entry));
			}
		};
		if (!entries.length) {
			card.appendChild(el('div', {class: 'empty', text: empty}));
			return card;
		}
		fill(LIMIT);
		if (entries.length > LIMIT) {
			const more = el('button', {type: 'button', class: 'more', text: 'Show all ' + TRX.formatCount(entries.length)});
			more.addEventListener('click', () => {
				fill(entries.length);
				more.remove();
			});
			card.appendChild(more);
		}
		return card;
	}

	function tried(n) {
		return n ? 'tried ' + TRX.formatCount(n) + '×' : 'never tried';
	}

	function renderNeverMatched() {
		const deadRules = data.neverMatched.rules.map(n => ruleByNumber.get(n)).filter(Boolean);
		const deadSets = data.neverMatched.sets.map(n => setByNumber.get(n)).filter(Boolean);
		document.getElementById('never-matched').append(
			longList('Rules that never matched', deadRules, rule => el('li', null,
				TRX.ruleChip(rule, {on: {click: () => table.show(rule.number)}}),
				el('span', {class: 'muted', text: rule.section}),
				el('span', {class: 'faint', text: tried(rule.failed)})), 'Every rule matched at least once.'),
			longList('Sets that never matched', deadSets, set => el('li', null,
				el('span', {class: 'mono set-name', text: set.name}),
				el('span', {class: 'muted', text: set.line ? 'line ' + set.line : 'built in'}),
				el('span', {class: 'faint', text: tried(set.failed)})), 'Every set matched at least once.'));
	}

	// ---- filters ----

	function fillSelect(select, all, values) {
		select.appendChild(el('option', {value: '', text: all}));
		for (const [value, count] of values) {
			select.appendChild(el('option', {value, text: value + ' (' + TRX.formatCount(count) + ')'}));
		}
	}

	function counts(field, order) {
		const n = new Map(order.map(v => [v, 0]));
		for (const rule of rules) {
			n.set(rule[field], (n.get(rule[field]) || 0) + 1);
		}
		return [...n.entries()].filter(([, c]) => c > 0);
	}

	const keywordSelect = document.getElementById('rule-filter-keyword');
	const sectionSelect = document.getElementById('rule-filter-section');
	const textInput = document.getElementById('rule-filter-text');
	fillSelect(keywordSelect, 'every keyword', counts('keyword', [...new Set(rules.map(r => r.keyword))].sort()));
	fillSelect(sectionSelect, 'every section', counts('section', data.sections));

	renderSummary();
	const table = ruleTable(document.getElementById('rule-table'), showDetail);
	renderCharts();
	renderNeverMatched();
	keywordSelect.addEventListener('change', () => table.setFilter({keyword: keywordSelect.value}));
	sectionSelect.addEventListener('change', () => table.setFilter({section: sectionSelect.value}));
	textInput.addEventListener('input', TRX.debounce(() => table.setFilter({text: textInput.value.trim().toLowerCase()}), 120));
	table.refresh();

	const wanted = Number(TRX.readHash().rule);
	if (ruleByNumber.has(wanted)) {
		table.show(wanted);
	}
	else if (table.first() !== null) {
		table.show(table.first());
	}
	else {
		showDetail(null);
	}
})();
