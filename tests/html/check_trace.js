// SPDX-License-Identifier: LGPL-3.0-or-later
// Checks of the trace page, against the counts browser_test.py worked out from the data.
'use strict';

function shownWindows() {
	return $$('#windows section.window');
}

// Every dependency arc must join the two cohorts of a parent and child pair of the data: its ends
// lie over the middles of the two cohort boxes.
function checkArcEnds(data) {
	const faults = [];
	let arcs = 0;
	for (const card of shownWindows()) {
		const w = data.windows[Number(card.dataset.w)];
		const boxes = $$('.cohort', card);
		const middles = boxes.map(b => b.offsetLeft + b.offsetWidth / 2);
		const pairs = new Set(w.cohorts.map((c, i) => w.cohorts.findIndex(p => p.id === c.parent) + '>' + i));
		for (const path of $$('svg.arcs path.dep:not(.root):not(.away)', card)) {
			arcs++;
			const numbers = path.getAttribute('d').match(/-?[\d.]+/g).map(Number);
			const from = middles.findIndex(m => Math.abs(m - numbers[0]) < 8);
			const to = middles.findIndex(m => Math.abs(m - numbers[numbers.length - 2]) < 8);
			if (!pairs.has(from + '>' + to)) {
				faults.push('window ' + w.number + ': an arc from box ' + from + ' to box ' + to);
			}
		}
	}
	checkEqual('each dependency arc joins a parent to its child', faults, []);
	return arcs;
}

runChecks(async () => {
	const x = TRX_EXPECT;
	const data = JSON.parse($('#trx-data').textContent);

	checkEqual('the first windows are shown', shownWindows().length, x.windowsShown);
	checkEqual('each window reads as its sentence', textsOf('.window .sentence').slice(0, 2), x.sentences);
	checkEqual('the capped-windows note', $('#capped').hidden ? null : $('#capped').textContent, x.cappedText);
	checkEqual('every removed reading is shown', $$('.reading.removed').length, x.removedShown);
	const kept = $('.reading.kept > .rline .base');
	const removed = $('.reading.removed > .rline .base');
	if (kept && removed) {
		const keptStyle = getComputedStyle(kept);
		const removedStyle = getComputedStyle(removed);
		check('removed readings are greyed', removedStyle.color !== keptStyle.color, removedStyle.color);
		check('removed readings are struck through', removedStyle.textDecorationLine.includes('line-through'), removedStyle.textDecorationLine);
	}
	checkEqual('every dependency in a window is an arc', checkArcEnds(data), x.deps);
	checkEqual('every dependency on the window start is a root arc', $$('svg.arcs path.root').length, x.roots);
	checkEqual('a parent in another window is a short arc', $$('svg.arcs path.dep.away').length, x.awayParents);
	checkEqual('every relation in a window is a labelled arc', $$('svg.arcs path.rel:not(.away)').length, x.relations);
	checkEqual('relation labels', textsOf('svg.arcs text.rel-label'), x.relationNames);
	checkEqual('mapping tags stand under the word', textsOf('#' + x.mapped.id + ' .maps .map'), x.mapped.tags);

	if (x.hostileForm !== null) {
		check('a hostile word form shows as text', textsOf('.cohort .form').includes(x.hostileForm), textsOf('.cohort .form'));
		checkEqual('sub-readings are nested under their reading', $$('.reading .sub .reading').length, x.subReadings);
		checkEqual('a removed cohort is marked', $$('.cohort.removed-cohort').length, 1);
		check('text between cohorts shows as text', textsOf('.text-between').some(t => t.startsWith('<p class="x">')), textsOf('.text-between'));
	}

	const chip = $('.chip[data-rule="' + x.rule.number + '"]');
	check('a chip names the rule', chip && chip.textContent === x.rule.label, chip && chip.textContent);
	if (chip) {
		chip.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
		const tip = $('.tooltip');
		check('hovering a chip shows the rule text', !tip.hidden && $('pre', tip).textContent === x.rule.source.join('\n'),
		      tip.hidden ? 'hidden' : tip.textContent);
		chip.dispatchEvent(new MouseEvent('mouseout', {bubbles: true}));
		chip.click();
		await settle();
		check('clicking a chip opens the rule panel', !$('#rule-panel').hidden, 'hidden');
		checkEqual('the panel shows the rule text', textsOf('#rule-panel .source .code'), x.rule.source);
		checkEqual('the panel lists every place the rule acted', $$('#rule-panel .places li').length, x.rule.places);
		const last = $$('#rule-panel .places .place').pop();
		last.click();
		await settle();
		check('clicking a place marks its cohort', $$('.cohort.flash').length === 1, $$('.cohort.flash').length);
		$('#rule-panel .close').click();
	}

	setInput($('#search'), x.search.query);
	await sleep(400);
	await settle();
	checkEqual('search keeps the windows with a match', shownWindows().length, x.search.windows);
	checkEqual('search marks the matching cohorts', $$('.cohort.hit').length, x.search.cohorts);
	setInput($('#search'), '');
	await sleep(400);

	const ambiguous = $('#only-ambiguous');
	ambiguous.checked = true;
	ambiguous.dispatchEvent(new Event('change', {bubbles: true}));
	await settle();
	checkEqual('"still ambiguous" keeps the windows with such a cohort', shownWindows().length, x.ambiguous.windows);
	checkEqual('"still ambiguous" marks those cohorts', $$('.cohort.hit').length, x.ambiguous.cohorts);
	check('... each with more than one kept reading', $$('.cohort.hit').every(c => $$(':scope > .readings > .reading.kept', c).length > 1), 'one has fewer');
	ambiguous.checked = false;
	ambiguous.dispatchEvent(new Event('change', {bubbles: true}));

	choose($('#only-rule'), String(x.rule.number));
	await settle();
	checkEqual('"touched by a rule" keeps the windows where it acted', shownWindows().length, x.rule.windows);
	checkEqual('"touched by a rule" marks the cohorts it acted on', $$('.cohort.hit').length, x.rule.cohorts);
	$('#clear-filters').click();
	await settle();
	checkEqual('clearing the filters shows the first windows again', shownWindows().length, x.windowsShown);

	if (x.windowsMore !== null) {
		$('#more button').click();
		await settle();
		checkEqual('"show more" adds the next windows', shownWindows().length, x.windowsMore);
	}
});
