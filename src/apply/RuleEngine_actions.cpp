// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/RuleEngine.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include <unicode/ustdio.h>

#include "apply/ExternalProcesses.hpp"
#include "apply/ContextRunner.hpp"
#include "apply/GrammarApplicator.hpp"
#include "apply/SetMatcher.hpp"
#include "base/Strings.hpp"
#include "base/messages.hpp"
#include "base/Error.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

using RuleSet = interval_vector<uint32_t>;

bool isMappingTag(const Tag& tag, UChar prefix) {
	return (tag.type & TagType::Mapping) || (!tag.tagString.empty() && tag.tagString[0] == prefix);
}

// The position of a cohort in its window; its local number is checked before it is trusted.
size_t positionOf(const SingleWindow& sw, const Cohort& cohort) {
	if (cohort.localNumber < sw.cohorts.size() && sw.cohorts[cohort.localNumber] == &cohort) {
		return cohort.localNumber;
	}
	auto at = std::find(sw.cohorts.begin(), sw.cohorts.end(), &cohort);
	return static_cast<size_t>(at - sw.cohorts.begin());
}

void hitAllReadings(Cohort& cohort, uint32_t ruleNumber) {
	for (Reading* r : cohort.readings) {
		r->hitBy.push_back(ruleNumber);
	}
}

TagVector tagsOf(const SetMatcher& matcher, const Set* set) {
	return set ? matcher.getTagList(*set) : TagVector();
}

// Whether another live reading that rule `rule` made (its first trace entry) has the same tags as `copy`.
bool hasCopyTwin(const Cohort& cohort, const Reading& copy, uint32_t rule) {
	return std::any_of(cohort.readings.begin(), cohort.readings.end(), [&](const Reading* x) {
		return x != &copy && !x->next && !x->hitBy.empty() && x->hitBy.front() == rule && x->hash == copy.hash &&
		       x->mapping == copy.mapping && x->tags == copy.tags;
	});
}

// Only the entry that still names this cohort goes: another cohort may have taken the number's place.
void eraseIfSelf(std::map<uint32_t, Cohort*>& map, uint32_t key, const Cohort* self) {
	auto it = map.find(key);
	if (it != map.end() && it->second == self) {
		map.erase(it);
	}
}

}  // namespace

bool RuleEngine::hasShieldedReading(const Cohort& cohort) {
	return std::ranges::any_of(cohort.readings, [](const Reading* r) { return isShielded(*r); });
}

void RuleEngine::addTagListToReading(const RuleRun& run, const TagVector& tags, Cohort& cohort, Reading& reading,
                                     bool mapped) {
	const size_t before = reading.tagsList.size();
	TagVector mappings;
	for (Tag* tag : tags) {
		if (isMappingTag(*tag, ga.grammar->mappingPrefix)) {
			mappings.push_back(tag);
			continue;
		}
		const uint32_t added = ga.addTagToReading(reading, tag->hash, true);
		if (added) {
			updateValidRules(run.rules, run.intersects, added, reading);
		}
	}
	const Set* place = placeOfAddedTags(run.rule);
	if (place) {
		placeAddedTags(run.rule, *place, reading, before);
	}
	if (mappings.empty()) {
		return;
	}
	const size_t readingsBefore = cohort.readings.size();
	splitMappingsAndIndex(run, mappings, cohort, reading, mapped);
	// Each reading of the split ends with its mapping tag, which goes to the same place.
	if (place) {
		placeAddedTags(run.rule, *place, reading, reading.tagsList.size() - 1);
		for (size_t i = readingsBefore; i < cohort.readings.size(); ++i) {
			placeAddedTags(run.rule, *place, *cohort.readings[i], cohort.readings[i]->tagsList.size() - 1);
		}
	}
}

const Set* RuleEngine::placeOfAddedTags(const Rule& rule) const {
	const uint32_t hash = rule.addAfter ? rule.addAfter : rule.addBefore;
	return hash ? ga.grammar->getSet(hash) : nullptr;
}

// The tags from `from` on, just added at the end, go right after (or before) the first earlier tag that the set
// names; when the reading has none of them, they stay at the end.
void RuleEngine::placeAddedTags(const Rule& rule, const Set& place, Reading& reading, size_t from) const {
	std::vector<uint32_t>& list = reading.tagsList;
	if (from >= list.size()) {
		return;
	}
	const TagVector named = matcher.getTagList(place);
	const auto end = list.begin() + static_cast<std::ptrdiff_t>(from);
	auto anchor = std::find_if(list.begin(), end, [&named](uint32_t hash) {
		return std::ranges::any_of(named, [hash](const Tag* tag) { return tag->hash == hash; });
	});
	if (anchor == end) {
		return;
	}
	if (rule.addAfter) {
		++anchor;
	}
	std::rotate(anchor, end, list.end());
}

void RuleEngine::splitMappingsAndIndex(const RuleRun& run, TagVector& mappings, Cohort& cohort, Reading& reading,
                                       bool mapped) {
	ga.splitMappings(mappings, cohort, reading, mapped);
	// Rules that target a mapping tag would otherwise not see the new mappings before the window is
	// indexed again, which for most windows is never.
	for (Reading* x : cohort.readings) {
		if (x->mapping) {
			updateValidRules(run.rules, run.intersects, x->mapping->hash, *x);
		}
	}
}

Cohort* RuleEngine::findOtherCohort(const RuleRun& run, Cohort& from, Cohort** firstFound) {
	if (!run.rule.depTarget) {
		return nullptr;
	}
	return findOtherCohort(run, *run.rule.depTarget, from, firstFound);
}

Cohort* RuleEngine::findOtherCohort(const RuleRun& run, const ContextualTest& target, Cohort& from,
                                    Cohort** firstFound) {
	if (!from.parent) {
		return nullptr;
	}
	matcher.attachTo = nullptr;
	contexts.startTest();
	Cohort* found = nullptr;
	if (!contexts.runContextualTest(from.parent, from.localNumber, &target, &found, nullptr) || !found) {
		return nullptr;
	}
	if (firstFound) {
		*firstFound = found;
	}
	if (matcher.attachTo) {
		found = matcher.attachTo;
	}
	for (const ContextualTest* test : run.rule.depTests) {
		if (!found->parent) {
			return nullptr;
		}
		matcher.mark = found;
		contexts.startTest();
		if (!contexts.runContextualTest(found->parent, found->localNumber, test, nullptr, nullptr)) {
			return nullptr;
		}
	}
	return found;
}

bool RuleEngine::actionMapping(const RuleRun& run) {
	const Rule& rule = run.rule;
	Cohort& cohort = run.cohort;
	Reading& r = *run.reading;
	const uint32_t before = r.hash;
	scratch.triedRuleCohort.clear();
	r.hitBy.push_back(run.number);
	r.madeUp = false;
	if (rule.type == K_REPLACE) {
		r.tagsList.clear();
		if (cohort.wordform) {
			r.tagsList.push_back(cohort.wordform->hash);
		}
		if (r.baseform) {
			r.tagsList.push_back(r.baseform);
		}
		ga.reflowReading(r);
	}
	addTagListToReading(run, tagsOf(matcher, rule.maplist), cohort, r, rule.type != K_ADD);
	if (rule.type == K_MAP) {
		r.mapped = true;
	}
	return r.hash != before;
}

void RuleEngine::collectSubstitutedTags(const Rule& rule, const Reading& reading) {
	scratch.substitutedTags.clear();
	for (Tag* tag : tagsOf(matcher, rule.sublist)) {
		uint32_t hash = 0;
		if (tag->type & TagType::Special) {
			const uint32_t concrete = matcher.doesTagMatchReading(reading, *tag);
			if (concrete && ga.tagsByHash.contains(concrete)) {
				hash = concrete;
			}
		}
		if (!hash && reading.tags.count(tag->hash)) {
			hash = tag->hash;
		}
		if (hash && !isSubstitutedTag(hash)) {
			scratch.substitutedTags.push_back(hash);
		}
	}
}

bool RuleEngine::isSubstitutedTag(uint32_t hash) const {
	return std::ranges::find(scratch.substitutedTags, hash) != scratch.substitutedTags.end();
}

Tag* RuleEngine::collectReplacementTags(const Rule& rule, const Reading& reading, TagVector& mappings) {
	scratch.replacementTags.clear();
	Tag* wordform = nullptr;
	for (Tag* tag : tagsOf(matcher, rule.maplist)) {
		if (tag->type & TagType::Varstring) {
			tag = ga.generateVarstringTag(tag);
		}
		if (tag->hash == ga.grammar->tagAny) {
			break;
		}
		// A tag the reading keeps is not added twice; one that is being replaced may come back.
		if (reading.tags.count(tag->hash) && !isSubstitutedTag(tag->hash)) {
			continue;
		}
		if (isMappingTag(*tag, ga.grammar->mappingPrefix)) {
			mappings.push_back(tag);
			continue;
		}
		scratch.replacementTags.push_back(tag->hash);
		if (tag->type & TagType::Wordform) {
			wordform = tag;
		}
	}
	return wordform;
}

// Each occurrence of the first substituted tag gives way to the replacement, so a tag that stands twice in
// a reading (as in a derivation) is replaced in both places; the other substituted tags are dropped.
void RuleEngine::replaceSubstitutedTags(Reading& reading) {
	const uint32_t first = scratch.substitutedTags.front();
	const std::vector<uint32_t>& replacement = scratch.replacementTags;
	std::vector<uint32_t>& list = scratch.substitutedList;
	list.clear();
	bool placed = false;
	for (uint32_t hash : reading.tagsList) {
		if (hash == first) {
			list.insert(list.end(), replacement.begin(), replacement.end());
			placed = true;
		}
		else if (!isSubstitutedTag(hash)) {
			list.push_back(hash);
		}
	}
	if (!placed) {
		list.insert(list.end(), replacement.begin(), replacement.end());
	}
	reading.tagsList.swap(list);
	if (isSubstitutedTag(reading.baseform)) {
		reading.baseform = 0;
	}
}

bool RuleEngine::actionSubstitute(const RuleRun& run) {
	const Rule& rule = run.rule;
	Reading& r = *run.reading;
	const uint32_t before = r.hash;
	collectSubstitutedTags(rule, r);
	if (std::ranges::none_of(r.tagsList, [this](uint32_t hash) { return isSubstitutedTag(hash); })) {
		return false;
	}

	scratch.triedRuleCohort.clear();
	r.hitBy.push_back(run.number);
	r.madeUp = false;
	TagVector mappings;
	Tag* wordform = collectReplacementTags(rule, r, mappings);
	replaceSubstitutedTags(r);
	for (uint32_t hash : scratch.replacementTags) {
		updateValidRules(run.rules, run.intersects, hash, r);
	}
	ga.reflowReading(r);
	if (!mappings.empty()) {
		splitMappingsAndIndex(run, mappings, run.cohort, r, true);
	}
	if (wordform && wordform != run.cohort.wordform) {
		changeWordform(run, wordform, r);
	}
	return r.hash != before;
}

void RuleEngine::changeWordform(const RuleRun& run, Tag* wordform, Reading& reading) {
	SingleWindow& sw = run.window;
	Cohort& cohort = run.cohort;
	const uint32_t old = cohort.wordform ? cohort.wordform->hash : 0;
	for (ReadingList* list : {&cohort.readings, &cohort.deleted, &cohort.delayed}) {
		for (Reading* r : *list) {
			if (old) {
				ga.delTagFromReading(*r, old);
			}
			// The reading that received the new word form already carries it.
			if (!r->tags.count(wordform->hash)) {
				ga.addTagToReading(*r, wordform);
			}
		}
	}
	// The cohort line is written from this reading, which would otherwise still show the old form.
	if (cohort.wordformReading) {
		if (old) {
			ga.delTagFromReading(*cohort.wordformReading, old);
		}
		ga.addTagToReading(*cohort.wordformReading, wordform);
	}
	cohort.wordform = wordform;
	for (const Rule* rule : ga.grammar->wfRules) {
		if (!matcher.doesWordformsMatch(wordform, rule->wordform)) {
			auto candidates = sw.ruleToCohorts.find(rule->number);
			if (candidates != sw.ruleToCohorts.end()) {
				candidates->second.erase(&cohort);
			}
			continue;
		}
		sw.ruleToCohorts[rule->number].insert(&cohort);
		sw.validRules.insert(rule->number);
		// A rule of a later section waits for its own section, as updateValidRules has it.
		if (run.rules.contains(rule->number)) {
			run.intersects.insert(rule->number);
		}
	}
	updateValidRules(run.rules, run.intersects, wordform->hash, reading);
}

bool RuleEngine::actionCopy(const RuleRun& run) {
	const Rule& rule = run.rule;
	const uint32_t n = run.number;
	Cohort& cohort = run.cohort;
	const Reading& r = *run.reading;
	Reading* copy = cohort.allocateAppendReading();
	++ga.readingCount;
	scratch.triedRuleCohort.clear();
	copy->hitBy.push_back(n);
	copy->madeUp = false;
	// The source's list is read while the copy grows, and the copy is another reading.
	for (uint32_t hash : r.tagsList) {
		ga.addTagToReading(*copy, hash, true);
	}
	for (Tag* tag : tagsOf(matcher, rule.sublist)) {
		ga.delTagFromReading(*copy, tag->hash);
	}
	addTagListToReading(run, tagsOf(matcher, rule.maplist), cohort, *copy, true);
	// A rule re-tried on the cohort would otherwise copy its own copies again on every later run, doubling
	// the readings each time; a copy equal to one the rule made before would only be merged with it on output.
	if (hasCopyTwin(cohort, *copy, n)) {
		std::erase(cohort.readings, copy);
		delete copy;
		--ga.readingCount;
	}
	return true;
}

bool RuleEngine::actionUnmap(const RuleRun& run) {
	if (!ga.unmapReading(*run.reading, run.number)) {
		return false;
	}
	scratch.triedRuleCohort.clear();
	return true;
}

bool RuleEngine::actionJump(const RuleRun& run) {
	const Rule& rule = run.rule;
	run.reading->hitBy.push_back(run.number);
	const TagVector tags = tagsOf(matcher, rule.maplist);
	if (tags.empty()) {
		return false;
	}
	auto anchor = ga.grammar->anchors.find(tags.front()->hash);
	if (anchor == ga.grammar->anchors.end()) {
		ga.warn("Warning: JUMP on line %u could not find anchor '%S'.\n", rule.line,
		        tags.front()->tagString.c_str());
		return false;
	}
	scratch.actionJumpTo = anchor->second;
	return false;
}

// Variables change the stream, not the window, so neither action counts as a change.
bool RuleEngine::actionSetVariable(const RuleRun& run) {
	const Rule& rule = run.rule;
	run.reading->hitBy.push_back(run.number);
	const TagVector names = tagsOf(matcher, rule.maplist);
	const TagVector values = tagsOf(matcher, rule.sublist);
	if (names.empty() || values.empty()) {
		return false;
	}
	ga.variables[names.front()->hash] = values.front()->hash;
	if (rule.flags & RuleFlag::Output) {
		run.window.variablesOutput.push_back(names.front()->hash);
	}
	return false;
}

bool RuleEngine::actionRemVariable(const RuleRun& run) {
	const Rule& rule = run.rule;
	run.reading->hitBy.push_back(run.number);
	for (const Tag* name : tagsOf(matcher, rule.maplist)) {
		ga.variables.erase(name->hash);
		if (rule.flags & RuleFlag::Output) {
			run.window.variablesOutput.push_back(name->hash);
		}
	}
	return false;
}

bool RuleEngine::actionExternal(const RuleRun& run) {
	const Rule& rule = run.rule;
	SingleWindow& sw = run.window;
	if (rule.type == K_EXTERNAL_ONCE && !sw.onceRulesRun.insert(rule.line).second) {
		return false;
	}
	ga.externalProcesses().exchange(rule.varname, rule.line, sw);
	indexSingleWindow(sw);
	scratch.triedRuleCohort.clear();
	run.intersects = sw.validRules.intersect(run.rules);
	return true;
}

bool RuleEngine::actionDelimit(const RuleRun& run) {
	ga.delimitAt(run.window, &run.cohort);
	scratch.actionDelimited = true;
	return true;
}

void RuleEngine::addEndTagTo(const RuleRun& run, Cohort& cohort) {
	for (Reading* r : cohort.readings) {
		ga.addTagToReading(*r, ga.endTagHash);
		updateValidRules(run.rules, run.intersects, ga.endTagHash, *r);
	}
}

bool RuleEngine::actionRemCohort(const RuleRun& run) {
	SingleWindow& sw = run.window;
	Cohort& c = run.cohort;
	const bool wasLast = !c.readings.empty() && c.readings.front()->tags.count(ga.endTagHash);
	if (hasShieldedReading(c) || !takeOutOfWindow(run, c)) {
		return false;
	}
	sw.renumberCohorts();
	ga.window->rebuildCohortLinks();

	if (wasLast) {
		addEndTagTo(run, *sw.cohorts.back());
		scratch.triedRuleCohort.clear();
	}
	return true;
}

// The cohort stays with the one before it, as removed, for the trace; the caller renumbers the window.
bool RuleEngine::takeOutOfWindow(const RuleRun& run, Cohort& c) {
	SingleWindow& sw = run.window;
	const size_t at = positionOf(sw, c);
	// The window-start cohort is never a target; without a cohort before it there is nowhere to keep c.
	if (at == 0 || at >= sw.cohorts.size()) {
		return false;
	}
	for (Reading* r : c.readings) {
		r->hitBy.push_back(run.number);
		r->deleted = true;
	}
	Cohort* before = sw.cohorts[at - 1];
	before->enclosed.insert(before->enclosed.end(), c.enclosed.begin(), c.enclosed.end());
	c.enclosed.clear();

	c.flags |= CohortFlag::Removed;
	before->removed.push_back(&c);
	c.detach();
	// Without a window the cohort cannot take its numbers out of the maps when it is freed, and its
	// global number no longer names a cohort of the stream.
	eraseIfSelf(ga.window->cohortMap, c.globalNumber, &c);
	eraseIfSelf(ga.window->depWindow, c.globalNumber, &c);
	c.parent = nullptr;
	sw.cohorts.erase(sw.cohorts.begin() + static_cast<std::ptrdiff_t>(at));
	return true;
}

// A reading a rule makes from a group of its tags (ADDCOHORT, APPEND), after the word form when one is
// given; owned here until the cohort takes it, in case adding its tags gives up.
void RuleEngine::appendNewReading(const RuleRun& run, Cohort& cohort, const TagVector& tags, Tag* wordform) {
	std::unique_ptr<Reading> reading(allocateReading(&cohort));
	++ga.readingCount;
	insert_if_exists(cohort.possibleSets, ga.grammar->setsAny);
	if (wordform) {
		ga.addTagToReading(*reading, wordform);
	}
	reading->hitBy.push_back(run.number);
	reading->madeUp = false;
	addTagListToReading(run, tags, cohort, *reading, false);
	cohort.appendReading(reading.release());
}

// A cohort needs a word form, and a tag before the first base form would have no reading to go to. The grammar
// reader demands the word form first; the rest of the order is checked here, before anything changes, and a list
// that breaks it stops the run like a bad APPEND list.
void RuleEngine::checkCohortTags(const Rule& rule, const TagVector& tags) const {
	const UChar* keyword = keywords[ruleKind(rule.type)->keyword].c_str();
	if (tags.empty() || !(tags.front()->type & TagType::Wordform)) {
		fail("Error: There must be a wordform before any other tags in %S on line %u.\n", keyword, rule.line);
	}
	bool inReading = false;
	for (const Tag* tag : tags) {
		if (tag->type & TagType::Wordform) {
			continue;
		}
		inReading = inReading || (tag->type & TagType::Baseform);
		if (!inReading) {
			fail("Error: There must be a baseform before any other reading tags in %S on line %u.\n", keyword,
			     rule.line);
		}
	}
}

// A new cohort of the window (not yet in its list) with the word form and the readings of a list checked by
// checkCohortTags; owned by the caller until it joins the window, in case making its readings gives up.
std::unique_ptr<Cohort> RuleEngine::makeCohort(const RuleRun& run, const TagVector& tags) {
	auto made = std::make_unique<Cohort>(&run.window);
	Cohort* added = made.get();
	added->globalNumber = ga.window->cohortCounter++;

	std::vector<TagVector> groups;
	for (Tag* tag : tags) {
		if (tag->type & TagType::Wordform) {
			added->wordform = tag;
			continue;
		}
		if (tag->type & TagType::Baseform) {
			groups.push_back(TagVector{added->wordform});
		}
		groups.back().push_back(tag);
	}
	for (const TagVector& group : groups) {
		appendNewReading(run, *added, group, nullptr);
	}

	ga.window->cohortMap[added->globalNumber] = added;
	ga.window->depWindow[added->globalNumber] = added;
	if (added->readings.empty()) {
		ga.initEmptyCohort(*added);
	}
	return made;
}

bool RuleEngine::actionAddCohort(const RuleRun& run) {
	const Rule& rule = run.rule;
	const uint32_t n = run.number;
	SingleWindow& sw = run.window;
	Cohort& c = run.cohort;
	const TagVector tags = tagsOf(matcher, rule.maplist);
	checkCohortTags(rule, tags);

	run.reading->hitBy.push_back(n);
	scratch.triedRuleCohort.clear();
	std::unique_ptr<Cohort> made = makeCohort(run, tags);
	Cohort* added = made.get();

	const size_t at = positionOf(sw, c) + (rule.type == K_ADDCOHORT_AFTER ? 1 : 0);
	sw.cohorts.insert(sw.cohorts.begin() + static_cast<std::ptrdiff_t>(std::min(at, sw.cohorts.size())),
	                  made.release());
	sw.renumberCohorts();

	if (added == sw.cohorts.back() && sw.cohorts.size() > 1) {
		Cohort* before = sw.cohorts[sw.cohorts.size() - 2];
		for (Reading* x : before->readings) {
			ga.delTagFromReading(*x, ga.endTagHash);
		}
		addEndTagTo(run, *added);
	}

	ga.window->rebuildCohortLinks();
	indexSingleWindow(sw);
	return true;
}

bool RuleEngine::actionAppend(const RuleRun& run) {
	const Rule& rule = run.rule;
	Cohort& c = run.cohort;
	scratch.triedRuleCohort.clear();
	const TagVector tags = tagsOf(matcher, rule.maplist);
	std::vector<TagVector> groups;
	for (Tag* tag : tags) {
		if (tag->type & TagType::Baseform) {
			groups.emplace_back();
		}
		else if (groups.empty()) {
			fail("Error: There must be a baseform before any other tags in APPEND on line %u.\n",
			          rule.line);
		}
		groups.back().push_back(tag);
	}
	for (const TagVector& group : groups) {
		appendNewReading(run, c, group, c.wordform);
	}
	// A made-up reading only stood in for the missing ones; it is freed rather than kept as deleted, so
	// that the trace does not show a reading the input never had.
	if (c.readings.size() > 1) {
		auto madeUp = std::stable_partition(c.readings.begin(), c.readings.end(),
		                                    [](const Reading* x) { return !x->madeUp; });
		for (auto it = madeUp; it != c.readings.end(); ++it) {
			delete *it;
		}
		c.readings.erase(madeUp, c.readings.end());
	}
	return true;
}

bool RuleEngine::actionAttach(const RuleRun& run) {
	const Rule& rule = run.rule;
	Cohort& c = run.cohort;
	Reading& r = *run.reading;
	if (!rule.depTarget) {
		return false;
	}
	contexts.barrierHit = false;
	scratch.triedCohorts.clear();
	scratch.triedCohorts.push_back(c.globalNumber);
	const bool reverse = (rule.flags & RuleFlag::Reverse) != 0;
	const bool childIsC = (rule.type == K_SETPARENT) != reverse;
	bool attached = false;
	const ContextualTest* target = rule.depTarget;
	for (Cohort* from = &c;;) {
		Cohort* a = findOtherCohort(run, *target, *from, nullptr);
		if (!a) {
			break;
		}
		Cohort& parent = childIsC ? *a : c;
		Cohort& child = childIsC ? c : *a;
		if (ga.attachParentChild(parent, child, (rule.flags & RuleFlag::AllowLoop) != 0,
		                         (rule.flags & RuleFlag::AllowCross) != 0)) {
			attached = true;
			break;
		}
		if (contexts.barrierHit || (rule.flags & RuleFlag::Nearest) ||
		    std::ranges::find(scratch.triedCohorts, a->globalNumber) != scratch.triedCohorts.end()) {
			break;
		}
		scratch.triedCohorts.push_back(a->globalNumber);
		// The next try starts from a and looks one step further in the same direction.
		target = &contexts.stepped(*rule.depTarget);
		from = a;
	}
	if (!attached) {
		return false;
	}
	scratch.triedRuleCohort.clear();
	r.hitBy.push_back(run.number);
	r.madeUp = false;
	ga.hasDependencies = true;
	return true;
}

bool RuleEngine::findMoveCohorts(const RuleRun& run, Cohort*& mover, Cohort*& reference) {
	SingleWindow& sw = run.window;
	Cohort& c = run.cohort;
	Cohort* found = nullptr;
	Cohort* a = findOtherCohort(run, c, &found);
	// The attach-to cohort is held to the same window too: positions are only meaningful in one window.
	if (!a || found->parent != &sw || a->parent != &sw || a == &c) {
		return false;
	}
	// A cohort hidden in an enclosure keeps its window but has no position in it until it is unpacked.
	if (positionOf(sw, *a) == sw.cohorts.size()) {
		return false;
	}
	mover = &c;
	reference = a;
	if (run.rule.flags & RuleFlag::Reverse) {
		std::swap(mover, reference);
	}
	// The window-start cohort stays where it is.
	return mover->localNumber != 0 && !hasShieldedReading(*mover);
}

bool RuleEngine::actionSwitch(const RuleRun& run) {
	SingleWindow& sw = run.window;
	Cohort* mover = nullptr;
	Cohort* reference = nullptr;
	if (!findMoveCohorts(run, mover, reference) || reference->localNumber == 0 || hasShieldedReading(*reference)) {
		return false;
	}
	std::swap(sw.cohorts[positionOf(sw, *mover)], sw.cohorts[positionOf(sw, *reference)]);
	hitAllReadings(*mover, run.number);
	hitAllReadings(*reference, run.number);
	sw.renumberCohorts();
	ga.window->rebuildCohortLinks();
	return true;
}

bool RuleEngine::actionMove(const RuleRun& run) {
	const Rule& rule = run.rule;
	const uint32_t n = run.number;
	SingleWindow& sw = run.window;
	Cohort* mover = nullptr;
	Cohort* reference = nullptr;
	if (!findMoveCohorts(run, mover, reference)) {
		return false;
	}

	scratch.movedCohorts.clear();
	scratch.referenceCohorts.clear();
	auto isMoved = [this](const Cohort* x) {
		return std::ranges::find(scratch.movedCohorts, x) != scratch.movedCohorts.end();
	};
	// With a child set, a cohort moves (or is stood against) together with its children in that set.
	auto inGroup = [&](Cohort* x, const Cohort* head, uint32_t childset) {
		return childset == 0 ? x == head : ga.isChildOf(x, head) && matcher.doesSetMatchCohortNormal(*x, childset);
	};
	for (Cohort* x : sw.cohorts) {
		if ((rule.childset1 == 0 || x->localNumber != 0) && inGroup(x, mover, rule.childset1)) {
			scratch.movedCohorts.push_back(x);
		}
	}
	for (Cohort* x : sw.cohorts) {
		if (!isMoved(x) && inGroup(x, reference, rule.childset2)) {
			scratch.referenceCohorts.push_back(x);
		}
	}
	// Moving a cohort next to itself, or with nothing left to stand against, has no place to go.
	if (scratch.movedCohorts.empty() || scratch.referenceCohorts.empty() || isMoved(reference)) {
		return false;
	}

	std::erase_if(sw.cohorts, isMoved);
	sw.renumberCohorts();
	size_t at = 0;
	if (rule.type == K_MOVE_BEFORE) {
		at = std::max<size_t>(scratch.referenceCohorts.front()->localNumber, 1);
	}
	else {
		at = static_cast<size_t>(scratch.referenceCohorts.back()->localNumber) + 1;
	}
	sw.cohorts.insert(sw.cohorts.begin() + static_cast<std::ptrdiff_t>(std::min(at, sw.cohorts.size())),
	                  scratch.movedCohorts.begin(), scratch.movedCohorts.end());
	for (Cohort* x : scratch.movedCohorts) {
		hitAllReadings(*x, n);
	}
	sw.renumberCohorts();
	ga.window->rebuildCohortLinks();
	return true;
}

bool RuleEngine::actionAddRelation(const RuleRun& run) {
	return changeRelations(run, RuleAction::AddRelation);
}

bool RuleEngine::actionSetRelation(const RuleRun& run) {
	return changeRelations(run, RuleAction::SetRelation);
}

bool RuleEngine::actionRemRelation(const RuleRun& run) {
	return changeRelations(run, RuleAction::RemRelation);
}

// The relations named by the mapping set go from the target to the cohort found; a rule that takes a value set
// (ADDRELATIONS ...) also relates the cohort found back to the target by the names of that set.
bool RuleEngine::changeRelations(const RuleRun& run, RuleAction change) {
	const Rule& rule = run.rule;
	Cohort& c = run.cohort;
	Cohort* a = findOtherCohort(run, c);
	if (!a) {
		return false;
	}
	Cohort* from = &c;
	Cohort* to = a;
	if (rule.flags & RuleFlag::Reverse) {
		std::swap(from, to);
	}

	const bool both = run.kind.takes(RuleOperand::ValueSet);
	auto relate = [change](Cohort& x, Cohort& y, const TagVector& names, bool flagBoth) {
		bool changed = false;
		for (const Tag* name : names) {
			if (change == RuleAction::RemRelation) {
				changed = x.remRelation(name->hash, y.globalNumber) || changed;
				continue;
			}
			x.flags |= CohortFlag::Related;
			if (flagBoth) {
				y.flags |= CohortFlag::Related;
			}
			changed = (change == RuleAction::AddRelation ? x.addRelation(name->hash, y.globalNumber)
			                                             : x.setRelation(name->hash, y.globalNumber)) ||
			          changed;
		}
		return changed;
	};
	bool changed = relate(*from, *to, tagsOf(matcher, rule.maplist), !both);
	if (both) {
		changed = relate(*to, *from, tagsOf(matcher, rule.sublist), false) || changed;
	}
	if (!changed) {
		return false;
	}
	scratch.triedRuleCohort.clear();
	run.reading->hitBy.push_back(run.number);
	run.reading->madeUp = false;
	return true;
}

// Protecting changes nothing a rule could have done, so it asks for no re-run; lifting a protection may let rules
// that passed the reading over act on it now.
bool RuleEngine::actionProtect(const RuleRun& run) {
	Reading& r = *run.reading;
	if (!r.isProtected) {
		r.isProtected = true;
		r.hitBy.push_back(run.number);
	}
	return false;
}

bool RuleEngine::actionUnprotect(const RuleRun& run) {
	bool lifted = false;
	for (Reading* r = run.reading; r; r = r->next) {
		lifted = std::exchange(r->isProtected, false) || lifted;
	}
	if (!lifted) {
		return false;
	}
	run.reading->hitBy.push_back(run.number);
	scratch.triedRuleCohort.clear();
	return true;
}

// Each action function by the RuleAction it carries out, and whether it changes the reading it acts on, which a
// protected reading forbids; a new kind of rule adds its row here. Select, Remove, Iff and None have no function:
// pass 2 chooses among the readings itself, and None only matches.
constexpr RuleEngine::ActionRow RuleEngine::actions[] = {
	{RuleAction::None, nullptr, false},
	{RuleAction::Select, nullptr, false},
	{RuleAction::Remove, nullptr, false},
	{RuleAction::Iff, nullptr, false},
	{RuleAction::Mapping, &RuleEngine::actionMapping, true},
	{RuleAction::Unmap, &RuleEngine::actionUnmap, true},
	{RuleAction::Substitute, &RuleEngine::actionSubstitute, true},
	{RuleAction::Copy, &RuleEngine::actionCopy, false},
	{RuleAction::Jump, &RuleEngine::actionJump, false},
	{RuleAction::SetVariable, &RuleEngine::actionSetVariable, false},
	{RuleAction::RemVariable, &RuleEngine::actionRemVariable, false},
	{RuleAction::Delimit, &RuleEngine::actionDelimit, false},
	{RuleAction::External, &RuleEngine::actionExternal, false},
	{RuleAction::RemoveCohort, &RuleEngine::actionRemCohort, false},
	{RuleAction::AddCohort, &RuleEngine::actionAddCohort, false},
	{RuleAction::Append, &RuleEngine::actionAppend, false},
	{RuleAction::Attach, &RuleEngine::actionAttach, false},
	{RuleAction::Move, &RuleEngine::actionMove, false},
	{RuleAction::Switch, &RuleEngine::actionSwitch, false},
	{RuleAction::AddRelation, &RuleEngine::actionAddRelation, false},
	{RuleAction::SetRelation, &RuleEngine::actionSetRelation, false},
	{RuleAction::RemRelation, &RuleEngine::actionRemRelation, false},
	{RuleAction::With, &RuleEngine::actionWith, false},
	{RuleAction::MergeCohorts, &RuleEngine::actionMergeCohorts, false},
	{RuleAction::SplitCohort, &RuleEngine::actionSplitCohort, false},
	{RuleAction::CopyCohort, &RuleEngine::actionCopyCohort, false},
	{RuleAction::Protect, &RuleEngine::actionProtect, false},
	{RuleAction::Unprotect, &RuleEngine::actionUnprotect, false},
};

// Every kind of rule other than SELECT, REMOVE and IFF acts here. An action returns whether it changed
// something; it sets actionDelimited after splitting the window and actionJumpTo to go on from another
// rule. EXECUTE only matches, and so do the plain ADDCOHORT, MOVE and EXTERNAL, which the grammar reader
// always turns into a directed form.
bool RuleEngine::performRuleAction(RuleRun& run) {
	// The rows are indexed by RuleAction, so every action must have its row, in the order of the enum.
	static_assert(
		[] {
			for (size_t i = 0; i < std::size(actions); ++i) {
				if (actions[i].action != static_cast<RuleAction>(i)) {
					return false;
				}
			}
			return std::size(actions) == static_cast<size_t>(RuleAction::Count);
		}(),
		"RuleEngine::actions must list every RuleAction in its order");
	const Action function = actions[static_cast<size_t>(run.kind.action)].function;
	return function && (this->*function)(run);
}

}  // namespace TRX
