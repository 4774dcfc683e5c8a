// SPDX-License-Identifier: LGPL-3.0-or-later
// Helpers shared by the profile and the trace page. Everything that comes from the grammar or
// the text enters the document as text (text nodes, textContent, attribute values), never as
// markup, so a word form that holds markup or a script end tag is shown, not parsed.
'use strict';

const TRX = (() => {
	const SVG_NS = 'http://www.w3.org/2000/svg';
	const SCHEMA = 1;

	function append(parent, children) {
		for (const child of children) {
			if (child === null || child === undefined || child === false) {
				continue;
			}
			if (Array.isArray(child)) {
				append(parent, child);
			}
			else if (child instanceof Node) {
				parent.appendChild(child);
			}
			else {
				parent.appendChild(document.createTextNode(String(child)));
			}
		}
		return parent;
	}

	// props: class, text, title, style (object of custom properties and styles), attrs, dataset, on.
	function setProps(node, props) {
		if (!props) {
			return node;
		}
		for (const [key, value] of Object.entries(props)) {
			if (value === null || value === undefined) {
				continue;
			}
			if (key === 'class') {
				node.setAttribute('class', value);
			}
			else if (key === 'text') {
				node.textContent = String(value);
			}
			else if (key === 'style') {
				for (const [name, v] of Object.entries(value)) {
					node.style.setProperty(name, v);
				}
			}
			else if (key === 'dataset') {
				Object.assign(node.dataset, value);
			}
			else if (key === 'on') {
				for (const [type, handler] of Object.entries(value)) {
					node.addEventListener(type, handler);
				}
			}
			else if (key === 'attrs') {
				for (const [name, v] of Object.entries(value)) {
					node.setAttribute(name, String(v));
				}
			}
			else {
				node.setAttribute(key, String(value));
			}
		}
		return node;
	}

	function el(tag, props, ...children) {
		return append(setProps(document.createElement(tag), props), children);
	}

	function svg(tag, props, ...children) {
		return append(setProps(document.createElementNS(SVG_NS, tag), props), children);
	}

	function clear(node) {
		while (node.firstChild) {
			node.removeChild(node.firstChild);
		}
		return node;
	}

	function showError(message) {
		document.body.prepend(el('div', {class: 'notice error', role: 'alert', text: message}));
	}

	// The page's data, or null (with a message on the page) when it is missing or of another kind.
	function readData(kind) {
		const node = document.getElementById('trx-data');
		const text = node ? node.textContent.trim() : '';
		if (!text) {
			showError('This page holds no data: it is a template, made into a page by the program that writes it.');
			return null;
		}
		let data;
		try {
			data = JSON.parse(text);
		}
		catch (e) {
			showError('The data of this page cannot be read: ' + e.message);
			return null;
		}
		if (data.schema !== SCHEMA || data.kind !== kind) {
			showError('This page shows ' + kind + ' data of schema ' + SCHEMA + '; the data is ' +
			          String(data.kind) + ' data of schema ' + String(data.schema) + '.');
			return null;
		}
		return data;
	}

	const integerFormat = new Intl.NumberFormat('en-US', {maximumFractionDigits: 0});
	const compactFormat = new Intl.NumberFormat('en-US', {notation: 'compact', maximumFractionDigits: 1});

	function formatCount(n) {
		return integerFormat.format(n);
	}

	// Times are large counts of a small unit; a compact figure reads better, the exact one is in a title.
	function formatTime(t) {
		return t < 10000 ? integerFormat.format(t) : compactFormat.format(t);
	}

	function formatShare(share) {
		if (share > 0 && share < 0.001) {
			return '<0.1%';
		}
		return (share * 100).toFixed(1) + '%';
	}

	// "<dog>" is written with its quotes and angle brackets in the stream; the page shows dog.
	function plainForm(form) {
		if (typeof form !== 'string') {
			return '';
		}
		return form.length >= 4 && form.startsWith('"<') && form.endsWith('>"') ? form.slice(2, -2) : form;
	}

	function plainBase(base) {
		if (typeof base !== 'string') {
			return '';
		}
		return base.length >= 2 && base.startsWith('"') && base.endsWith('"') ? base.slice(1, -1) : base;
	}

	// SELECT:41 or SELECT:43:that-det, as the stream's trace writes a rule.
	function ruleLabel(rule) {
		return rule.keyword + ':' + rule.line + (rule.name ? ':' + rule.name : '');
	}

	const KEYWORD_COLOURS = {
		SELECT: '#1e8449', REMOVE: '#c0392b', IFF: '#b9770e', DELIMIT: '#7f8c8d',
		MAP: '#2f5bd3', ADD: '#2980b9', REPLACE: '#6c3483', SUBSTITUTE: '#8e44ad', UNMAP: '#5d6d7e',
		APPEND: '#117a65', COPY: '#148f77', SETPARENT: '#d35400', SETCHILD: '#ca6f1e',
		ADDRELATION: '#a93226', SETRELATION: '#a93226', REMRELATION: '#a93226',
		ADDRELATIONS: '#a93226', SETRELATIONS: '#a93226', REMRELATIONS: '#a93226',
		REMCOHORT: '#7b241c', ADDCOHORT: '#0e6655', JUMP: '#566573', EXTERNAL: '#34495e',
	};
	const FALLBACK_COLOURS = ['#16a085', '#8e44ad', '#2c3e50', '#d4ac0d', '#a04000', '#1f618d', '#7d3c98', '#239b56'];

	function keywordColour(keyword) {
		const base = String(keyword).replace(/-.*$/, '');
		if (KEYWORD_COLOURS[base]) {
			return KEYWORD_COLOURS[base];
		}
		let h = 0;
		for (const c of base) {
			h = (h * 31 + c.codePointAt(0)) >>> 0;
		}
		return FALLBACK_COLOURS[h % FALLBACK_COLOURS.length];
	}

	function ruleChip(rule, props) {
		return el('button', Object.assign({
			type: 'button',
			class: 'chip',
			style: {'--kw': keywordColour(rule.keyword)},
			dataset: {rule: String(rule.number)},
		}, props), el('span', {class: 'kw', text: rule.keyword}), ':' + rule.line + (rule.name ? ':' + rule.name : ''));
	}

	function sourceBlock(rule) {
		const lines = Array.isArray(rule.source) ? rule.source : [];
		if (!lines.length) {
			return el('div', {class: 'empty', text: 'The grammar text is not known (a binary grammar has none).'});
		}
		return el('div', {class: 'source'}, lines.map((line, i) => el('div', {class: 'src-line'},
			el('span', {class: 'ln', text: String(rule.line + i)}),
			el('span', {class: 'code', text: line}))));
	}

	// One floating box for every hover help on the page.
	function tooltip() {
		const box = el('div', {class: 'tooltip', role: 'tooltip', hidden: ''});
		document.body.appendChild(box);
		return {
			show(anchor, ...content) {
				append(clear(box), content);
				box.hidden = false;
				const r = anchor.getBoundingClientRect();
				const w = box.offsetWidth;
				const h = box.offsetHeight;
				const left = Math.max(8, Math.min(r.left, window.innerWidth - w - 8));
				const below = r.bottom + 6;
				box.style.left = left + 'px';
				box.style.top = (below + h > window.innerHeight - 8 ? Math.max(8, r.top - h - 6) : below) + 'px';
			},
			hide() {
				box.hidden = true;
			},
		};
	}

	function debounce(fn, ms) {
		let timer = 0;
		return (...args) => {
			clearTimeout(timer);
			timer = setTimeout(() => fn(...args), ms);
		};
	}

	function readHash() {
		const params = new URLSearchParams(location.hash.replace(/^#/, ''));
		return Object.fromEntries(params.entries());
	}

	function pageHeader(title, data) {
		document.title = title + (data.grammar ? ' — ' + data.grammar : '');
		return el('header', {class: 'page-header'},
			el('h1', {text: title}),
			data.grammar ? el('span', {class: 'subtitle', text: data.grammar}) : null,
			data.generator ? el('span', {class: 'generator', text: 'written by ' + data.generator}) : null);
	}

	return {
		el, svg, clear, append, readData, showError, formatCount, formatTime, formatShare,
		plainForm, plainBase, ruleLabel, keywordColour, ruleChip, sourceBlock, tooltip, debounce,
		readHash, pageHeader,
	};
})();
