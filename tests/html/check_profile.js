// SPDX-License-Identifier: LGPL-3.0-or-later
// Checks of the profile page, against the orders and values browser_test.py worked out from the data.
'use strict';

function ruleRows() {
	return $$('#rule-table tbody tr.rule');
}

function shownNumbers() {
	return ruleRows().map(tr => Number(tr.dataset.number));
}

// The rows in the document must be the start of the expected order (all of it when it is short).
function checkOrder(name, expected) {
	const shown = shownNumbers();
	const enough = Math.min(expected.length, 20);
	check(name + ': enough rows are shown', shown.length >= enough, shown.length + ' rows');
	checkEqual(name, shown, expected.slice(0, shown.length));
}

async function sortBy(key) {
	$('#rule-table th[data-key="' + key + '"] button').click();
	await settle();
}

runChecks(async () => {
	const x = TRX_EXPECT;
	const host = $('#rule-table');

	checkOrder('the slowest rule comes first', x.byTime);
	if (x.virtual) {
		check('only the rows in view are in the document', ruleRows().length < 200, ruleRows().length + ' rows');
	}
	else {
		checkEqual('every rule has a row', ruleRows().length, x.count);
	}
	checkEqual('the count names every rule', $('#rule-count').textContent, x.countText);
	checkEqual('the slowest rule is shown at the start', textsOf('#rule-detail .source .code'), x.slowestSource);

	await sortBy('line');
	checkOrder('sorting by line orders by line', x.byLine);
	checkEqual('the line header says ascending', $('#rule-table th[data-key="line"]').getAttribute('aria-sort'), 'ascending');
	await sortBy('line');
	checkOrder('sorting by line again reverses it', x.byLineDown);
	await sortBy('matched');
	checkOrder('sorting by matched puts the most matched first', x.byMatched);
	await sortBy('keyword');
	checkOrder('sorting by keyword orders by keyword', x.byKeyword);
	await sortBy('time');
	checkOrder('sorting by time again puts the slowest first', x.byTime);

	choose($('#rule-filter-keyword'), x.keyword);
	await settle();
	checkOrder('filtering by keyword keeps those rules, slowest first', x.byTimeOfKeyword);
	checkEqual('the keyword filter leaves no other keyword', [...new Set(textsOf('#rule-table td.col-keyword'))], [x.keyword]);
	checkEqual('the count tells how many rules the filter left', $('#rule-count').textContent, x.keywordCountText);
	choose($('#rule-filter-keyword'), '');

	choose($('#rule-filter-section'), x.section);
	await settle();
	checkOrder('filtering by section keeps that section', x.byTimeOfSection);
	choose($('#rule-filter-section'), '');

	setInput($('#rule-filter-text'), x.hostileName.toLowerCase());
	await sleep(400);
	await settle();
	const hostileRow = ruleRows().find(tr => Number(tr.dataset.number) === x.hostileRule);
	check('the text filter finds a rule by its name', hostileRow, shownNumbers());
	if (hostileRow) {
		checkEqual('a hostile rule name shows as text', hostileRow.querySelector('td.col-name').textContent, x.hostileName);
	}
	setInput($('#rule-filter-text'), '');
	await sleep(400);
	await settle();
	checkOrder('clearing the filters shows every rule again', x.byTime);

	const pick = ruleRows().find(tr => Number(tr.dataset.number) === x.pick.number);
	check('the rule to click has a row', pick, shownNumbers());
	if (pick) {
		pick.querySelector('td.col-line').click();
		await settle();
		check('the clicked row is selected', pick.classList.contains('selected'), pick.className);
		checkEqual('clicking a rule shows its source lines', textsOf('#rule-detail .source .code'), x.pick.source);
		checkEqual('... with their line numbers', textsOf('#rule-detail .source .ln'), x.pick.lines);
		checkEqual('... and its contextual tests', textsOf('#rule-detail table.tests td.test-text'), x.pick.tests);
		checkEqual('... and its examples', textsOf('#rule-detail .example-form'), x.pick.examples);
	}

	if (x.virtual) {
		host.scrollTop = host.scrollHeight;
		host.dispatchEvent(new Event('scroll'));
		await settle();
		const numbers = shownNumbers();
		checkEqual('scrolling to the end shows the fastest rule last', numbers[numbers.length - 1], x.byTime[x.byTime.length - 1]);
		check('after scrolling, still only the rows in view are in the document', numbers.length < 200, numbers.length + ' rows');
		host.scrollTop = 0;
		host.dispatchEvent(new Event('scroll'));
		await settle();
	}

	checkEqual('the section chart has a bar per section', textsOf('#charts .chart:nth-child(1) .bar-row title').length, x.sections);
	checkEqual('the keyword chart has a bar per keyword', $$('#charts .chart:nth-child(2) .bar-row').length, x.keywords);
	$$('#charts .chart:nth-child(2) .bar-row')[0].dispatchEvent(new MouseEvent('click', {bubbles: true}));
	await settle();
	checkEqual('clicking a keyword bar filters the table by it', $('#rule-filter-keyword').value, x.topKeyword);
	choose($('#rule-filter-keyword'), '');

	checkEqual('the never-matched rules are listed', $$('#never-matched .card:nth-child(1) li').length, Math.min(100, x.deadRules));
	check('a hostile set name shows as text in the never-matched sets',
	      textsOf('#never-matched .card:nth-child(2) .set-name').includes(x.hostileSet), textsOf('#never-matched .set-name').slice(0, 5));
});
