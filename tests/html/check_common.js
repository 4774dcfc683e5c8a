// SPDX-License-Identifier: LGPL-3.0-or-later
// The part of the browser checks that every page shares. browser_test.py puts it, with the checks
// of the page and the expected values (TRX_EXPECT), at the end of a copy of the page; the checks
// write their results into <pre id="trx-test-result">, which the test reads back from the DOM.
'use strict';

const trxResults = [];

function check(name, ok, detail) {
	trxResults.push({name, ok: Boolean(ok), detail: ok ? '' : String(detail)});
}

function checkEqual(name, actual, expected) {
	const a = JSON.stringify(actual);
	const e = JSON.stringify(expected);
	check(name, a === e, 'got ' + a + ', expected ' + e);
}

function sleep(ms) {
	return new Promise(resolve => setTimeout(resolve, ms));
}

// Headless Chromium runs animation frames only while something is painted, so waiting for one can
// hang; debounced handlers and frames have run after this long.
function settle() {
	return sleep(300);
}

function $(selector, root) {
	return (root || document).querySelector(selector);
}

function $$(selector, root) {
	return [...(root || document).querySelectorAll(selector)];
}

function setInput(node, value) {
	node.value = value;
	node.dispatchEvent(new Event('input', {bubbles: true}));
}

function choose(select, value) {
	select.value = value;
	select.dispatchEvent(new Event('change', {bubbles: true}));
}

// Nothing the page holds may have run or become markup, and the page may have fetched nothing.
function checkSafety() {
	check('no injected script ran', window.__pwned === undefined, 'window.__pwned = ' + window.__pwned);
	checkEqual('the page holds only its own script elements', $$('script').length, TRX_EXPECT.scripts);
	checkEqual('no data became an img, iframe or object', $$('img, iframe, object, embed').length, 0);
	check('no element got an event handler attribute from the data',
	      !$$('*').some(n => [...n.attributes].some(a => a.name.startsWith('on'))), 'found one');
	checkEqual('no network request (resource timing)', performance.getEntriesByType('resource').map(e => e.name), []);
	checkEqual('no content-security-policy violation', window.__trxViolations, []);
	checkEqual('no script error', window.__trxErrors, []);
}

function textsOf(selector, root) {
	return $$(selector, root).map(n => n.textContent);
}

function finish() {
	const pre = document.createElement('pre');
	pre.id = 'trx-test-result';
	pre.textContent = JSON.stringify({done: true, results: trxResults});
	document.body.appendChild(pre);
}

function runChecks(checks) {
	(async () => {
		await settle();
		await checks();
		checkSafety();
	})().catch(e => check('the checks ran to their end', false, e && e.stack ? e.stack : e)).finally(finish);
}
