// SPDX-License-Identifier: LGPL-3.0-or-later
// The trace page: every window of the run as a sentence, each cohort with the readings it kept and
// lost and the rules that acted on them, dependencies and relations drawn as arcs over the words.
'use strict';

(() => {
	const {el, svg, clear} = TRX;
	const data = TRX.readData('trace');
	if (!data) {
		return;
	}
	const windows = data.windows;
	const ruleByNumber = new Map(data.rules.map(r => [r.number, r]));
	const BATCH = 40;
	const LEVEL = 17;
	const ARC_BASE = 12;

	document.body.prepend(TRX.pageHeader('TRX trace', data));

	// ---- what the page searches and filters on, worked out once ----

	function* chain(reading) {
		for (let r = reading; r; r = r.sub) {
			yield r;
		}
	}

	function ruleOf(entry) {
		return ruleByNumber.get(entry.number) || entry;
	}

	function readingText(reading) {
		return [...chain(reading)].map(r => [TRX.plainBase(r.base), ...(r.tags || []), ...(r.mapping || [])].join(' ')).join(' ← ');
	}

	const places = new Map();
	const facts = windows.map((w, wi) => w.cohorts.map((cohort, ci) => {
		const words = [TRX.plainForm(cohort.form)];
		const touched = new Set();
		let kept = 0;
		for (const reading of cohort.readings) {
			if (reading.state === 'kept') {
				kept++;
			}
			for (const r of chain(reading)) {
				words.push(TRX.plainBase(r.base), ...(r.tags || []), ...(r.mapping || []));
				for (const entry of r.rules || []) {
					words.push(TRX.ruleLabel(entry));
					if (!places.has(entry.number)) {
						places.set(entry.number, []);
					}
					places.get(entry.number).push({wi, ci, reading, sub: r !== reading ? r : null});
					touched.add(entry.number);
				}
			}
		}
		return {hay: words.join('\n').toLowerCase(), kept, touched};
	}));

	// ---- filters ----

	const state = {query: '', ambiguous: false, rule: null};
	let list = windows.map((w, i) => i);
	let passing = null;
	let rendered = 0;

	function filtering() {
		return state.query !== '' || state.ambiguous || state.rule !== null;
	}

	function passes(fact) {
		return (!state.query || fact.hay.includes(state.query)) &&
		       (!state.ambiguous || fact.kept > 1) &&
		       (state.rule === null || fact.touched.has(state.rule));
	}

	function applyFilters() {
		passing = null;
		list = windows.map((w, i) => i);
		let cohorts = 0;
		if (filtering()) {
			passing = new Map();
			list = [];
			facts.forEach((cohortFacts, wi) => {
				const hits = new Set();
				cohortFacts.forEach((fact, ci) => {
					if (passes(fact)) {
						hits.add(ci);
					}
				});
				if (hits.size) {
					passing.set(wi, hits);
					list.push(wi);
					cohorts += hits.size;
				}
			});
		}
		const total = TRX.formatCount(windows.length) + ' windows';
		document.getElementById('match-count').textContent = passing
			? TRX.formatCount(list.length) + ' of ' + total + ' · ' + TRX.formatCount(cohorts) + (cohorts === 1 ? ' cohort matches' : ' cohorts match')
			: total + ' · ' + TRX.formatCount(facts.reduce((n, f) => n + f.length, 0)) + ' cohorts';
		const host = clear(document.getElementById('windows'));
		rendered = 0;
		// A new list is read from its start.
		if (host.getBoundingClientRect().top < 0) {
			window.scrollTo(0, 0);
		}
		renderMore(BATCH);
	}

	// ---- one window ----

	function readingItem(reading, stateName) {
		const rState = reading.state || stateName;
		const item = el('li', {class: 'reading ' + rState},
			el('div', {class: 'rline'},
				rState !== 'kept' ? el('span', {class: 'mark', text: ';', title: rState === 'removed' ? 'removed' : 'delayed'}) : null,
				reading.base === null || reading.base === undefined
					? el('span', {class: 'base faint', text: '(no base form)'})
					: el('span', {class: 'base', text: TRX.plainBase(reading.base)}),
				(reading.tags || []).map(t => [' ', el('span', {class: 'tag', text: t})]),
				(reading.mapping || []).map(t => [' ', el('span', {class: 'tag maptag', text: t})])));
		if (reading.rules && reading.rules.length) {
			item.appendChild(el('div', {class: 'chips'}, reading.rules.map(entry => TRX.ruleChip(entry))));
		}
		if (reading.sub) {
			item.appendChild(el('ul', {class: 'sub'}, readingItem(reading.sub, rState)));
		}
		return item;
	}

	function mappingTags(cohort) {
		const tags = [];
		for (const reading of cohort.readings) {
			if (reading.state === 'kept') {
				for (const tag of reading.mapping || []) {
					if (!tags.includes(tag)) {
						tags.push(tag);
					}
				}
			}
		}
		return tags;
	}

	function cohortItem(wi, ci, cohort, position) {
		return el('div', {class: 'cohort' + (cohort.removed ? ' removed-cohort' : ''), id: 'c' + wi + '-' + ci, dataset: {c: String(ci)}},
			el('div', {class: 'pos', text: cohort.removed ? 'removed' : String(position)}),
			el('div', {class: 'form', text: TRX.plainForm(cohort.form)}),
			el('div', {class: 'maps'}, mappingTags(cohort).map(t => el('span', {class: 'map', text: t}))),
			el('ul', {class: 'readings'}, cohort.readings.map(r => readingItem(r, 'kept'))));
	}

	function windowCard(wi) {
		const w = windows[wi];
		const row = el('div', {class: 'cohorts'});
		let position = 0;
		w.cohorts.forEach((cohort, ci) => {
			if (cohort.textBefore) {
				row.appendChild(el('div', {class: 'text-between', title: 'text between the cohorts', text: cohort.textBefore}));
			}
			row.appendChild(cohortItem(wi, ci, cohort, cohort.removed ? 0 : ++position));
		});
		if (w.textAfter) {
			row.appendChild(el('div', {class: 'text-between', title: 'text after the window', text: w.textAfter}));
		}
		const sentence = w.cohorts.filter(c => !c.removed).map(c => TRX.plainForm(c.form)).join(' ');
		const stage = el('div', {class: 'stage'}, svg('svg', {class: 'arcs', 'aria-hidden': 'true'}), row);
		const card = el('section', {class: 'window card', id: 'w' + wi, dataset: {w: String(wi)}},
			el('header', {class: 'window-head'},
				el('h2', {text: 'Window ' + w.number}),
				el('span', {class: 'sentence', text: sentence, title: sentence})),
			el('div', {class: 'sentence-scroll'}, stage));
		const hits = passing && passing.get(wi);
		if (hits) {
			for (const node of row.querySelectorAll('.cohort')) {
				node.classList.add(hits.has(Number(node.dataset.c)) ? 'hit' : 'dim');
			}
		}
		return card;
	}

	// Arcs that share cohorts' spans are stacked: an arc sits one level above every arc it overlaps
	// that is shorter, so none crosses another's top.
	function arcsOf(w) {
		const index = new Map(w.cohorts.map((c, i) => [c.id, i]));
		const arcs = [];
		w.cohorts.forEach((cohort, ci) => {
			if (cohort.parent === 0) {
				arcs.push({kind: 'root', to: ci});
			}
			else if (cohort.parent !== null && cohort.parent !== undefined && cohort.parent !== cohort.id) {
				if (index.has(cohort.parent)) {
					arcs.push({kind: 'dep', from: index.get(cohort.parent), to: ci});
				}
				else {
					arcs.push({kind: 'away', to: ci, label: '#' + cohort.parent, title: 'parent in another window'});
				}
			}
			for (const rel of cohort.relations || []) {
				if (index.has(rel.target)) {
					arcs.push({kind: 'rel', from: ci, to: index.get(rel.target), label: rel.name});
				}
				else {
					arcs.push({kind: 'away', to: ci, label: rel.name + ' → #' + rel.target, title: 'relation to a cohort in another window', rel: true});
				}
			}
		});
		const spanned = arcs.filter(a => a.from !== undefined && a.from !== a.to);
		spanned.sort((a, b) => Math.abs(a.to - a.from) - Math.abs(b.to - b.from));
		const placed = [];
		let top = 0;
		for (const arc of spanned) {
			const lo = Math.min(arc.from, arc.to);
			const hi = Math.max(arc.from, arc.to);
			let level = 1;
			for (const other of placed) {
				if (other.lo < hi && other.hi > lo) {
					level = Math.max(level, other.level + 1);
				}
			}
			Object.assign(arc, {lo, hi, level});
			placed.push(arc);
			top = Math.max(top, level);
		}
		for (const arc of arcs) {
			if (arc.kind === 'root') {
				arc.level = top + 1;
			}
			else if (arc.level === undefined) {
				arc.level = 1;
			}
		}
		return {arcs, levels: Math.max(1, top + (arcs.some(a => a.kind === 'root') ? 1 : 0))};
	}

	// Measuring every new card before drawing into any of them costs one layout, not one per card.
	function measure(card) {
		const row = card.querySelector('.cohorts');
		return {width: row.scrollWidth, centres: [...row.querySelectorAll('.cohort')].map(n => n.offsetLeft + n.offsetWidth / 2)};
	}

	function drawArcs(card, {width, centres}) {
		const {arcs, levels} = arcsOf(windows[Number(card.dataset.w)]);
		const layer = clear(card.querySelector('.arcs'));
		const height = ARC_BASE + levels * LEVEL + 8;
		card.querySelector('.stage').style.paddingTop = height + 'px';
		layer.setAttribute('width', String(width));
		layer.setAttribute('height', String(height));
		const y = height;
		for (const arc of arcs) {
			const x2 = centres[arc.to];
			const h = ARC_BASE + arc.level * LEVEL;
			if (arc.kind === 'root') {
				layer.append(
					svg('path', {class: 'dep root', d: `M${x2} ${y - h + 4} L${x2} ${y}`, 'marker-end': 'url(#arrow-dep)'}),
					svg('text', {class: 'arc-label root-label', x: x2, y: y - h, text: 'root'}));
				continue;
			}
			if (arc.kind === 'away') {
				const x1 = x2 - 18;
				layer.append(
					svg('path', {class: (arc.rel ? 'rel' : 'dep') + ' away', d: `M${x1} ${y - h} Q${x1} ${y}, ${x2 - 3} ${y}`, 'marker-end': arc.rel ? 'url(#arrow-rel)' : 'url(#arrow-dep)'},
						svg('title', {text: arc.title})),
					svg('text', {class: 'arc-label', x: x1, y: y - h - 3, text: arc.label}));
				continue;
			}
			// Endpoints step aside from the centre, so that arcs into and out of one word do not meet.
			const x1 = centres[arc.from] + (arc.to > arc.from ? 5 : -5);
			const end = x2 + (arc.to > arc.from ? -3 : 3);
			const k = h / 0.75;
			const rel = arc.kind === 'rel';
			layer.appendChild(svg('path', {class: rel ? 'rel' : 'dep', d: `M${x1} ${y} C${x1} ${y - k}, ${end} ${y - k}, ${end} ${y}`,
			                               'marker-end': rel ? 'url(#arrow-rel)' : 'url(#arrow-dep)'}));
			if (rel) {
				layer.appendChild(svg('text', {class: 'arc-label rel-label', x: (x1 + end) / 2, y: y - h - 3, text: arc.label}));
			}
		}
	}

	// ---- windows appear in batches as the reader scrolls ----

	const more = document.getElementById('more');
	const moreButton = el('button', {type: 'button', class: 'plain-button'});
	more.appendChild(moreButton);
	moreButton.addEventListener('click', () => renderMore(BATCH));

	function renderMore(count) {
		const host = document.getElementById('windows');
		const cards = [];
		const end = Math.min(list.length, rendered + count);
		for (; rendered < end; rendered++) {
			const card = windowCard(list[rendered]);
			host.appendChild(card);
			cards.push(card);
		}
		const sizes = cards.map(measure);
		cards.forEach((card, i) => drawArcs(card, sizes[i]));
		if (!list.length) {
			host.appendChild(el('div', {class: 'card empty', text: 'No cohort matches.'}));
		}
		const left = list.length - rendered;
		more.hidden = left <= 0;
		moreButton.textContent = 'Show more windows (' + TRX.formatCount(left) + ' left)';
	}

	if ('IntersectionObserver' in window) {
		// The entry may be older than the last filter change, so where the end of the list is now decides.
		new IntersectionObserver(() => {
			if (rendered < list.length && more.getBoundingClientRect().top < window.innerHeight + 800) {
				renderMore(BATCH);
			}
		}, {rootMargin: '800px'}).observe(more);
	}

	function jumpTo(wi, ci) {
		let at = list.indexOf(wi);
		if (at < 0) {
			clearFilters();
			at = wi;
		}
		if (at >= rendered) {
			renderMore(at - rendered + 1);
		}
		const node = document.getElementById('c' + wi + '-' + ci);
		if (node) {
			node.scrollIntoView({block: 'center', inline: 'center'});
			node.classList.remove('flash');
			void node.offsetWidth;
			node.classList.add('flash');
		}
	}

	// ---- rules: hover for the text, click for every place it acted ----

	const tip = TRX.tooltip();

	function ruleHelp(rule) {
		const lines = Array.isArray(rule.source) && rule.source.length ? rule.source.join('\n') : 'The grammar text is not known.';
		return [el('div', {class: 'tip-title', text: TRX.ruleLabel(rule) + (rule.section ? ' · ' + rule.section : '')}), el('pre', {text: lines})];
	}

	const panel = document.getElementById('rule-panel');

	function closePanel() {
		panel.hidden = true;
		history.replaceState(null, '', location.pathname + location.search);
	}

	function openPanel(number) {
		const rule = ruleByNumber.get(number);
		if (!rule) {
			return;
		}
		const where = places.get(number) || [];
		const cohorts = new Set(where.map(p => p.wi + ':' + p.ci)).size;
		const windowCount = new Set(where.map(p => p.wi)).size;
		const close = el('button', {type: 'button', class: 'close', 'aria-label': 'Close', text: '×'});
		close.addEventListener('click', closePanel);
		const only = el('button', {type: 'button', class: 'plain-button', text: 'Only cohorts this rule touched'});
		only.addEventListener('click', () => {
			document.getElementById('only-rule').value = String(number);
			state.rule = number;
			applyFilters();
		});
		const items = el('ol', {class: 'places'});
		const LIMIT = 300;
		const fill = n => {
			clear(items);
			for (const place of where.slice(0, n)) {
				const cohort = windows[place.wi].cohorts[place.ci];
				const reading = place.sub || place.reading;
				const go = el('button', {type: 'button', class: 'place'},
					el('span', {class: 'place-where faint', text: 'window ' + windows[place.wi].number}),
					el('span', {class: 'place-form', text: TRX.plainForm(cohort.form)}),
					el('span', {class: 'place-reading mono' + (place.reading.state !== 'kept' ? ' removed' : ''), text: readingText(reading)}));
				go.addEventListener('click', () => jumpTo(place.wi, place.ci));
				items.appendChild(el('li', null, go));
			}
		};
		fill(LIMIT);
		clear(panel).append(
			el('div', {class: 'panel-head'}, TRX.ruleChip(rule, {tabindex: -1}), close),
			el('div', {class: 'panel-meta muted'},
				rule.section ? el('span', {class: 'badge', text: rule.section}) : null,
				' ',
				rule.endLine > rule.line ? 'lines ' + rule.line + '–' + rule.endLine : 'line ' + rule.line),
			TRX.sourceBlock(rule),
			el('p', {class: 'panel-count', text: 'Acted ' + TRX.formatCount(where.length) + (where.length === 1 ? ' time' : ' times') +
			         ' on ' + TRX.formatCount(cohorts) + (cohorts === 1 ? ' cohort' : ' cohorts') +
			         ' in ' + TRX.formatCount(windowCount) + (windowCount === 1 ? ' window.' : ' windows.')}),
			only,
			items);
		if (where.length > LIMIT) {
			const all = el('button', {type: 'button', class: 'plain-button', text: 'Show all ' + TRX.formatCount(where.length)});
			all.addEventListener('click', () => {
				fill(where.length);
				all.remove();
			});
			panel.appendChild(all);
		}
		panel.hidden = false;
		history.replaceState(null, '', '#rule=' + number);
	}

	const windowsHost = document.getElementById('windows');
	windowsHost.addEventListener('mouseover', e => {
		const chip = e.target.closest('.chip');
		if (chip) {
			tip.show(chip, ...ruleHelp(ruleOf({number: Number(chip.dataset.rule)})));
		}
	});
	windowsHost.addEventListener('mouseout', e => {
		if (e.target.closest('.chip')) {
			tip.hide();
		}
	});
	windowsHost.addEventListener('focusin', e => {
		const chip = e.target.closest('.chip');
		if (chip) {
			tip.show(chip, ...ruleHelp(ruleOf({number: Number(chip.dataset.rule)})));
		}
	});
	windowsHost.addEventListener('focusout', () => tip.hide());
	windowsHost.addEventListener('click', e => {
		const chip = e.target.closest('.chip');
		if (chip) {
			tip.hide();
			openPanel(Number(chip.dataset.rule));
		}
	});
	document.addEventListener('keydown', e => {
		if (e.key === 'Escape' && !panel.hidden) {
			closePanel();
		}
		if (e.key === '/' && document.activeElement.tagName !== 'INPUT') {
			e.preventDefault();
			document.getElementById('search').focus();
		}
	});

	// ---- the toolbar ----

	const search = document.getElementById('search');
	const ambiguous = document.getElementById('only-ambiguous');
	const ruleSelect = document.getElementById('only-rule');

	function clearFilters() {
		search.value = '';
		ambiguous.checked = false;
		ruleSelect.value = '';
		Object.assign(state, {query: '', ambiguous: false, rule: null});
		applyFilters();
	}

	ruleSelect.appendChild(el('option', {value: '', text: 'any rule'}));
	for (const rule of [...data.rules].filter(r => places.has(r.number)).sort((a, b) => a.line - b.line || a.number - b.number)) {
		ruleSelect.appendChild(el('option', {value: String(rule.number), text: TRX.ruleLabel(rule) + ' (' + TRX.formatCount(places.get(rule.number).length) + ')'}));
	}
	search.addEventListener('input', TRX.debounce(() => {
		state.query = search.value.trim().toLowerCase();
		applyFilters();
	}, 150));
	ambiguous.addEventListener('change', () => {
		state.ambiguous = ambiguous.checked;
		applyFilters();
	});
	ruleSelect.addEventListener('change', () => {
		state.rule = ruleSelect.value === '' ? null : Number(ruleSelect.value);
		applyFilters();
	});
	document.getElementById('clear-filters').addEventListener('click', clearFilters);

	if (data.windowsTotal > windows.length) {
		const note = document.getElementById('capped');
		note.textContent = 'This page holds the first ' + TRX.formatCount(windows.length) + ' of the run’s ' +
		                   TRX.formatCount(data.windowsTotal) + ' windows; the others were left out to keep it small.';
		note.hidden = false;
	}

	applyFilters();
	const wanted = Number(TRX.readHash().rule);
	if (ruleByNumber.has(wanted)) {
		openPanel(wanted);
	}
})();
