// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/GrammarApplicator.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

#include <unicode/ustdio.h>

#include "apply/ExternalProcesses.hpp"
#include "apply/ContextRunner.hpp"
#include "apply/SetMatcher.hpp"
#include "base/Strings.hpp"
#include "base/messages.hpp"
#include "base/Error.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "platform/exec_stream_t.hpp"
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

void GrammarApplicator::addTagListToReading(const TagVector& tags, Cohort& cohort, Reading& reading, bool mapped,
                                            const RuleSet& rules, RuleSet& intersects) {
	TagVector mappings;
	for (Tag* tag : tags) {
		if (isMappingTag(*tag, grammar->mappingPrefix)) {
			mappings.push_back(tag);
			continue;
		}
		const uint32_t added = addTagToReading(reading, tag->hash, true);
		if (added) {
			updateValidRules(rules, intersects, added, reading);
		}
	}
	if (!mappings.empty()) {
		splitMappingsAndIndex(mappings, cohort, reading, mapped, rules, intersects);
	}
}

void GrammarApplicator::splitMappingsAndIndex(TagVector& mappings, Cohort& cohort, Reading& reading, bool mapped,
                                              const RuleSet& rules, RuleSet& intersects) {
	splitMappings(mappings, cohort, reading, mapped);
	// Rules that target a mapping tag would otherwise not see the new mappings before the window is
	// indexed again, which for most windows is never.
	for (Reading* x : cohort.readings) {
		if (x->mapping) {
			updateValidRules(rules, intersects, x->mapping->hash, *x);
		}
	}
}

Cohort* GrammarApplicator::findOtherCohort(uint32_t n, Cohort& from, Cohort** firstFound) {
	const Rule& rule = *grammar->ruleByNumber[n];
	if (!rule.depTarget || !from.parent) {
		return nullptr;
	}
	matching->attachTo = nullptr;
	contexts->startTest();
	Cohort* found = nullptr;
	if (!contexts->runContextualTest(from.parent, from.localNumber, rule.depTarget, &found, nullptr) || !found) {
		return nullptr;
	}
	if (firstFound) {
		*firstFound = found;
	}
	if (matching->attachTo) {
		found = matching->attachTo;
	}
	for (ContextualTest* test : rule.depTests) {
		if (!found->parent) {
			return nullptr;
		}
		matching->mark = found;
		contexts->startTest();
		if (!contexts->runContextualTest(found->parent, found->localNumber, test, nullptr, nullptr)) {
			return nullptr;
		}
	}
	return found;
}

bool GrammarApplicator::actionMapping(uint32_t n, Cohort& cohort, Reading& r, const RuleSet& rules,
                                      RuleSet& intersects) {
	const Rule& rule = *grammar->ruleByNumber[n];
	const uint32_t before = r.hash;
	triedRuleCohort.clear();
	r.hitBy.push_back(n);
	r.madeUp = false;
	if (rule.type == K_REPLACE) {
		r.tagsList.clear();
		if (cohort.wordform) {
			r.tagsList.push_back(cohort.wordform->hash);
		}
		if (r.baseform) {
			r.tagsList.push_back(r.baseform);
		}
		reflowReading(r);
	}
	addTagListToReading(tagsOf(*matching, rule.maplist), cohort, r, rule.type != K_ADD, rules, intersects);
	if (rule.type == K_MAP) {
		r.mapped = true;
	}
	return r.hash != before;
}

bool GrammarApplicator::actionSubstitute(uint32_t n, SingleWindow& sw, Cohort& cohort, Reading& r,
                                         const RuleSet& rules, RuleSet& intersects) {
	const Rule& rule = *grammar->ruleByNumber[n];
	const uint32_t before = r.hash;
	const size_t length = r.tagsList.size();

	substitutedTags.clear();
	for (Tag* tag : tagsOf(*matching, rule.sublist)) {
		uint32_t hash = 0;
		if (tag->type & TagType::Special) {
			const uint32_t concrete = matching->doesTagMatchReading(r, *tag);
			if (concrete && tagsByHash.contains(concrete)) {
				hash = concrete;
			}
		}
		if (!hash && r.tags.count(tag->hash)) {
			hash = tag->hash;
		}
		if (hash && std::find(substitutedTags.begin(), substitutedTags.end(), hash) == substitutedTags.end()) {
			substitutedTags.push_back(hash);
		}
	}

	int64_t position = -1;
	if (!substitutedTags.empty()) {
		auto at = std::find(r.tagsList.begin(), r.tagsList.end(), substitutedTags.front());
		if (at != r.tagsList.end()) {
			position = static_cast<int64_t>(at - r.tagsList.begin()) - 1;
		}
	}
	for (uint32_t hash : substitutedTags) {
		std::erase(r.tagsList, hash);
		r.tags.erase(hash);
		if (r.baseform == hash) {
			r.baseform = 0;
		}
	}
	if (r.tagsList.size() >= length) {
		return false;
	}

	triedRuleCohort.clear();
	r.hitBy.push_back(n);
	r.madeUp = false;
	// Other removed tags may have stood before the first one, so the point is kept within the list.
	size_t at = position < 0 ? r.tagsList.size() : std::min(static_cast<size_t>(position + 1), r.tagsList.size());
	TagVector mappings;
	Tag* wordform = nullptr;
	for (Tag* tag : tagsOf(*matching, rule.maplist)) {
		if (tag->type & TagType::Varstring) {
			tag = generateVarstringTag(tag);
		}
		if (tag->hash == grammar->tagAny) {
			break;
		}
		if (r.tags.count(tag->hash)) {
			continue;
		}
		if (isMappingTag(*tag, grammar->mappingPrefix)) {
			mappings.push_back(tag);
			continue;
		}
		r.tagsList.insert(r.tagsList.begin() + static_cast<std::ptrdiff_t>(at), tag->hash);
		++at;
		updateValidRules(rules, intersects, tag->hash, r);
		if (tag->type & TagType::Wordform) {
			wordform = tag;
		}
	}
	reflowReading(r);
	if (!mappings.empty()) {
		splitMappingsAndIndex(mappings, cohort, r, true, rules, intersects);
	}
	if (wordform && wordform != cohort.wordform) {
		changeWordform(sw, cohort, wordform, r, rules, intersects);
	}
	return r.hash != before;
}

void GrammarApplicator::changeWordform(SingleWindow& sw, Cohort& cohort, Tag* wordform, Reading& reading,
                                       const RuleSet& rules, RuleSet& intersects) {
	const uint32_t old = cohort.wordform ? cohort.wordform->hash : 0;
	for (ReadingList* list : {&cohort.readings, &cohort.deleted, &cohort.delayed}) {
		for (Reading* r : *list) {
			if (old) {
				delTagFromReading(*r, old);
			}
			// The reading that received the new word form already carries it.
			if (!r->tags.count(wordform->hash)) {
				addTagToReading(*r, wordform);
			}
		}
	}
	// The cohort line is written from this reading, which would otherwise still show the old form.
	if (cohort.wordformReading) {
		if (old) {
			delTagFromReading(*cohort.wordformReading, old);
		}
		addTagToReading(*cohort.wordformReading, wordform);
	}
	cohort.wordform = wordform;
	for (Rule* rule : grammar->wfRules) {
		if (!matching->doesWordformsMatch(wordform, rule->wordform)) {
			auto candidates = sw.ruleToCohorts.find(rule->number);
			if (candidates != sw.ruleToCohorts.end()) {
				candidates->second.erase(&cohort);
			}
			continue;
		}
		sw.ruleToCohorts[rule->number].insert(&cohort);
		sw.validRules.insert(rule->number);
		// A rule of a later section waits for its own section, as updateValidRules has it.
		if (rules.contains(rule->number)) {
			intersects.insert(rule->number);
		}
	}
	updateValidRules(rules, intersects, wordform->hash, reading);
}

bool GrammarApplicator::actionCopy(uint32_t n, Cohort& cohort, Reading& r, const RuleSet& rules,
                                   RuleSet& intersects) {
	const Rule& rule = *grammar->ruleByNumber[n];
	Reading* copy = cohort.allocateAppendReading();
	++readingCount;
	triedRuleCohort.clear();
	copy->hitBy.push_back(n);
	copy->madeUp = false;
	// The source's list is read while the copy grows, and the copy is another reading.
	for (uint32_t hash : r.tagsList) {
		addTagToReading(*copy, hash, true);
	}
	for (Tag* tag : tagsOf(*matching, rule.sublist)) {
		delTagFromReading(*copy, tag->hash);
	}
	addTagListToReading(tagsOf(*matching, rule.maplist), cohort, *copy, true, rules, intersects);
	// A rule re-tried on the cohort would otherwise copy its own copies again on every later run, doubling
	// the readings each time; a copy equal to one the rule made before would only be merged with it on output.
	if (hasCopyTwin(cohort, *copy, n)) {
		std::erase(cohort.readings, copy);
		delete copy;
		--readingCount;
	}
	return true;
}

bool GrammarApplicator::actionJump(uint32_t n, Reading& r) {
	const Rule& rule = *grammar->ruleByNumber[n];
	r.hitBy.push_back(n);
	const TagVector tags = tagsOf(*matching, rule.maplist);
	if (tags.empty()) {
		return false;
	}
	auto anchor = grammar->anchors.find(tags.front()->hash);
	if (anchor == grammar->anchors.end()) {
		printFlushedTo(errorOutput, "Warning: JUMP on line %u could not find anchor '%S'.\n", rule.line,
		               tags.front()->tagString.c_str());
		return false;
	}
	actionJumpTo = anchor->second;
	return false;
}

bool GrammarApplicator::actionVariable(uint32_t n, SingleWindow& sw, Reading& r) {
	const Rule& rule = *grammar->ruleByNumber[n];
	r.hitBy.push_back(n);
	const bool echo = (rule.flags & RuleFlag::Output) != 0;
	const TagVector names = tagsOf(*matching, rule.maplist);
	if (rule.type == K_REMVARIABLE) {
		for (const Tag* name : names) {
			variables.erase(name->hash);
			if (echo) {
				sw.variablesOutput.push_back(name->hash);
			}
		}
		return false;
	}
	const TagVector values = tagsOf(*matching, rule.sublist);
	if (names.empty() || values.empty()) {
		return false;
	}
	variables[names.front()->hash] = values.front()->hash;
	if (echo) {
		sw.variablesOutput.push_back(names.front()->hash);
	}
	return false;
}

bool GrammarApplicator::actionExternal(uint32_t n, SingleWindow& sw, const RuleSet& rules, RuleSet& intersects) {
	const Rule& rule = *grammar->ruleByNumber[n];
	if (rule.type == K_EXTERNAL_ONCE && !sw.onceRulesRun.insert(rule.line).second) {
		return false;
	}
	exec_stream_t& process = processes->process(rule.varname, rule.line);
	processes->pipeOutSingleWindow(sw, process.in());
	processes->pipeInSingleWindow(sw, process.out());
	indexSingleWindow(sw);
	triedRuleCohort.clear();
	intersects = sw.validRules.intersect(rules);
	return true;
}

void GrammarApplicator::addEndTagTo(Cohort& cohort, const RuleSet& rules, RuleSet& intersects) {
	for (Reading* r : cohort.readings) {
		addTagToReading(*r, endTagHash);
		updateValidRules(rules, intersects, endTagHash, *r);
	}
}

bool GrammarApplicator::actionRemCohort(uint32_t n, SingleWindow& sw, Cohort& c, const RuleSet& rules,
                                        RuleSet& intersects) {
	const size_t at = positionOf(sw, c);
	// The window-start cohort is never a target; without a cohort before it there is nowhere to keep c.
	if (at == 0 || at >= sw.cohorts.size()) {
		return false;
	}
	const bool wasLast = !c.readings.empty() && c.readings.front()->tags.count(endTagHash);
	for (Reading* r : c.readings) {
		r->hitBy.push_back(n);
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
	eraseIfSelf(window->cohortMap, c.globalNumber, &c);
	eraseIfSelf(window->depWindow, c.globalNumber, &c);
	c.parent = nullptr;
	sw.cohorts.erase(sw.cohorts.begin() + static_cast<std::ptrdiff_t>(at));
	sw.renumberCohorts();
	window->rebuildCohortLinks();

	if (wasLast) {
		addEndTagTo(*sw.cohorts.back(), rules, intersects);
		triedRuleCohort.clear();
	}
	return true;
}

bool GrammarApplicator::actionAddCohort(uint32_t n, SingleWindow& sw, Cohort& c, Reading& r, const RuleSet& rules,
                                        RuleSet& intersects) {
	const Rule& rule = *grammar->ruleByNumber[n];
	const TagVector tags = tagsOf(*matching, rule.maplist);
	// A cohort needs a word form, and a tag before the first base form would have no reading to go
	// to. The grammar reader demands the word form first; the rest of the order is checked here,
	// before anything changes, and a list that breaks it stops the run like a bad APPEND list.
	if (tags.empty() || !(tags.front()->type & TagType::Wordform)) {
		fail("Error: There must be a wordform before any other tags in ADDCOHORT on line %u.\n",
		          rule.line);
	}
	bool inReading = false;
	for (const Tag* tag : tags) {
		if (tag->type & TagType::Wordform) {
			continue;
		}
		inReading = inReading || (tag->type & TagType::Baseform);
		if (!inReading) {
			fail("Error: There must be a baseform before any other reading tags in ADDCOHORT on line %u.\n",
			          rule.line);
		}
	}

	r.hitBy.push_back(n);
	triedRuleCohort.clear();
	auto* added = new Cohort(&sw);
	added->globalNumber = window->cohortCounter++;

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
		Reading* reading = allocateReading(added);
		++readingCount;
		insert_if_exists(added->possibleSets, grammar->setsAny);
		reading->hitBy.push_back(n);
		reading->madeUp = false;
		addTagListToReading(group, *added, *reading, false, rules, intersects);
		added->appendReading(reading);
	}

	window->cohortMap[added->globalNumber] = added;
	window->depWindow[added->globalNumber] = added;
	if (added->readings.empty()) {
		initEmptyCohort(*added);
	}

	const size_t at = positionOf(sw, c) + (rule.type == K_ADDCOHORT_AFTER ? 1 : 0);
	sw.cohorts.insert(sw.cohorts.begin() + static_cast<std::ptrdiff_t>(std::min(at, sw.cohorts.size())), added);
	sw.renumberCohorts();

	if (added == sw.cohorts.back() && sw.cohorts.size() > 1) {
		Cohort* before = sw.cohorts[sw.cohorts.size() - 2];
		for (Reading* x : before->readings) {
			delTagFromReading(*x, endTagHash);
		}
		addEndTagTo(*added, rules, intersects);
	}

	window->rebuildCohortLinks();
	indexSingleWindow(sw);
	return true;
}

bool GrammarApplicator::actionAppend(uint32_t n, Cohort& c, const RuleSet& rules, RuleSet& intersects) {
	const Rule& rule = *grammar->ruleByNumber[n];
	triedRuleCohort.clear();
	const TagVector tags = tagsOf(*matching, rule.maplist);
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
		Reading* reading = allocateReading(&c);
		++readingCount;
		insert_if_exists(c.possibleSets, grammar->setsAny);
		if (c.wordform) {
			addTagToReading(*reading, c.wordform);
		}
		reading->hitBy.push_back(n);
		reading->madeUp = false;
		addTagListToReading(group, c, *reading, false, rules, intersects);
		c.appendReading(reading);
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

bool GrammarApplicator::actionAttach(uint32_t n, Cohort& c, Reading& r) {
	Rule& rule = *grammar->ruleByNumber[n];
	if (!rule.depTarget) {
		return false;
	}
	const int32_t savedOffset = rule.depTarget->offset;
	contexts->barrierHit = false;
	triedCohorts.clear();
	triedCohorts.push_back(c.globalNumber);
	const bool reverse = (rule.flags & RuleFlag::Reverse) != 0;
	const bool childIsC = (rule.type == K_SETPARENT) != reverse;
	bool attached = false;
	for (Cohort* from = &c;;) {
		Cohort* a = findOtherCohort(n, *from);
		if (!a) {
			break;
		}
		Cohort& parent = childIsC ? *a : c;
		Cohort& child = childIsC ? c : *a;
		if (attachParentChild(parent, child, (rule.flags & RuleFlag::AllowLoop) != 0,
		                      (rule.flags & RuleFlag::AllowCross) != 0)) {
			attached = true;
			break;
		}
		if (contexts->barrierHit || (rule.flags & RuleFlag::Nearest) ||
		    std::find(triedCohorts.begin(), triedCohorts.end(), a->globalNumber) != triedCohorts.end()) {
			break;
		}
		triedCohorts.push_back(a->globalNumber);
		// The next try starts from a and looks one step further in the same direction.
		if (rule.depTarget->offset > 0) {
			rule.depTarget->offset = 1;
		}
		else if (rule.depTarget->offset < 0) {
			rule.depTarget->offset = -1;
		}
		from = a;
	}
	rule.depTarget->offset = savedOffset;
	if (!attached) {
		return false;
	}
	triedRuleCohort.clear();
	r.hitBy.push_back(n);
	r.madeUp = false;
	hasDependencies = true;
	return true;
}

bool GrammarApplicator::actionMove(uint32_t n, SingleWindow& sw, Cohort& c) {
	const Rule& rule = *grammar->ruleByNumber[n];
	Cohort* found = nullptr;
	Cohort* a = findOtherCohort(n, c, &found);
	// The attach-to cohort is held to the same window too: positions are only meaningful in one window.
	if (!a || found->parent != &sw || a->parent != &sw || a == &c) {
		return false;
	}
	// A cohort hidden in an enclosure keeps its window but has no position in it until it is unpacked.
	if (positionOf(sw, *a) == sw.cohorts.size()) {
		return false;
	}
	Cohort* mover = &c;
	Cohort* reference = a;
	if (rule.flags & RuleFlag::Reverse) {
		std::swap(mover, reference);
	}
	// The window-start cohort stays where it is.
	if (mover->localNumber == 0) {
		return false;
	}

	if (rule.type == K_SWITCH) {
		if (reference->localNumber == 0) {
			return false;
		}
		std::swap(sw.cohorts[positionOf(sw, *mover)], sw.cohorts[positionOf(sw, *reference)]);
		hitAllReadings(*mover, n);
		hitAllReadings(*reference, n);
		sw.renumberCohorts();
		window->rebuildCohortLinks();
		return true;
	}

	movedCohorts.clear();
	referenceCohorts.clear();
	auto isMoved = [this](const Cohort* x) {
		return std::find(movedCohorts.begin(), movedCohorts.end(), x) != movedCohorts.end();
	};
	for (Cohort* x : sw.cohorts) {
		if (rule.childset1 == 0 ? x == mover
		                        : x->localNumber != 0 && isChildOf(x, mover) && matching->doesSetMatchCohortNormal(*x, rule.childset1)) {
			movedCohorts.push_back(x);
		}
	}
	for (Cohort* x : sw.cohorts) {
		if (isMoved(x)) {
			continue;
		}
		if (rule.childset2 == 0 ? x == reference : isChildOf(x, reference) && matching->doesSetMatchCohortNormal(*x, rule.childset2)) {
			referenceCohorts.push_back(x);
		}
	}
	// Moving a cohort next to itself, or with nothing left to stand against, has no place to go.
	if (movedCohorts.empty() || referenceCohorts.empty() || isMoved(reference)) {
		return false;
	}

	std::erase_if(sw.cohorts, isMoved);
	sw.renumberCohorts();
	size_t at = 0;
	if (rule.type == K_MOVE_BEFORE) {
		at = std::max<size_t>(referenceCohorts.front()->localNumber, 1);
	}
	else {
		at = static_cast<size_t>(referenceCohorts.back()->localNumber) + 1;
	}
	sw.cohorts.insert(sw.cohorts.begin() + static_cast<std::ptrdiff_t>(std::min(at, sw.cohorts.size())),
	                  movedCohorts.begin(), movedCohorts.end());
	for (Cohort* x : movedCohorts) {
		hitAllReadings(*x, n);
	}
	sw.renumberCohorts();
	window->rebuildCohortLinks();
	return true;
}

bool GrammarApplicator::actionRelation(uint32_t n, Cohort& c, Reading& r) {
	const Rule& rule = *grammar->ruleByNumber[n];
	Cohort* a = findOtherCohort(n, c);
	if (!a) {
		return false;
	}
	Cohort* from = &c;
	Cohort* to = a;
	if (rule.flags & RuleFlag::Reverse) {
		std::swap(from, to);
	}

	uint32_t kind = rule.type;
	const bool both = kind == K_ADDRELATIONS || kind == K_SETRELATIONS || kind == K_REMRELATIONS;
	if (kind == K_ADDRELATIONS) {
		kind = K_ADDRELATION;
	}
	else if (kind == K_SETRELATIONS) {
		kind = K_SETRELATION;
	}
	else if (kind == K_REMRELATIONS) {
		kind = K_REMRELATION;
	}
	auto relate = [kind](Cohort& x, Cohort& y, const TagVector& names, bool flagBoth) {
		bool changed = false;
		for (const Tag* name : names) {
			if (kind == K_REMRELATION) {
				changed = x.remRelation(name->hash, y.globalNumber) || changed;
				continue;
			}
			x.flags |= CohortFlag::Related;
			if (flagBoth) {
				y.flags |= CohortFlag::Related;
			}
			changed = (kind == K_ADDRELATION ? x.addRelation(name->hash, y.globalNumber)
			                                 : x.setRelation(name->hash, y.globalNumber)) ||
			          changed;
		}
		return changed;
	};
	bool changed = relate(*from, *to, tagsOf(*matching, rule.maplist), !both);
	if (both) {
		changed = relate(*to, *from, tagsOf(*matching, rule.sublist), false) || changed;
	}
	if (!changed) {
		return false;
	}
	triedRuleCohort.clear();
	r.hitBy.push_back(n);
	r.madeUp = false;
	return true;
}

}  // namespace TRX
