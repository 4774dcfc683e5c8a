// SPDX-License-Identifier: LGPL-3.0-or-later
// The rules that make cohorts from others: MERGECOHORTS and SPLITCOHORT, which replace them, and COPYCOHORT.
#include "apply/RuleEngine.hpp"

#include <algorithm>
#include <memory>

#include "apply/ContextRunner.hpp"
#include "apply/GrammarApplicator.hpp"
#include "apply/SetMatcher.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

bool contains(const std::vector<Cohort*>& cohorts, uint32_t globalNumber) {
	return std::ranges::any_of(cohorts, [&](const Cohort* c) { return c->globalNumber == globalNumber; });
}

// The cohort a dependency number names: 0 is the root, the window-start cohort of `near`'s window.
Cohort* cohortNumbered(Window& window, const SingleWindow& near, uint32_t number) {
	if (number == DEP_NO_PARENT) {
		return nullptr;
	}
	if (number == 0) {
		return near.cohorts.empty() ? nullptr : near.cohorts.front();
	}
	auto found = window.cohortMap.find(number);
	return found == window.cohortMap.end() ? nullptr : found->second;
}

}  // namespace

// The tags of a new cohort as the rule lists them, with each variable-string tag made from the captures of the
// target and the tests, and `*` replaced by the tags of the reading the rule matched (but its word form, base
// form, dependency and relation tags and the window's end tag, which belong to the old cohort). A tag both listed and brought by `*` is given
// once, where it first comes.
TagVector RuleEngine::newCohortTags(const RuleRun& run, const TagVector& listed, bool* usedSource) {
	TagVector tags;
	for (Tag* tag : listed) {
		if (tag->hash == ga.grammar->tagAny) {
			if (usedSource) {
				*usedSource = true;
			}
			for (uint32_t hash : run.reading->tagsList) {
				auto known = ga.tagsByHash.find(hash);
				if (known == ga.tagsByHash.end() || !known->second || hash == ga.endTagHash ||
				    (known->second->type & (TagType::Wordform | TagType::Baseform | TagType::Dependency | TagType::Relation))) {
					continue;
				}
				tags.push_back(known->second);
			}
			continue;
		}
		tags.push_back((tag->type & TagType::Varstring) ? ga.generateVarstringTag(tag) : tag);
	}
	TagVector once;
	for (Tag* tag : tags) {
		if (std::ranges::find(once, tag) == once.end()) {
			once.push_back(tag);
		}
	}
	return once;
}

// The cohorts found by the tests after WITH, each from the target; empty unless every test finds one.
std::vector<Cohort*> RuleEngine::cohortsToMerge(const RuleRun& run) {
	std::vector<Cohort*> found{&run.cohort};
	std::vector<const ContextualTest*> tests{run.rule.depTarget};
	tests.insert(tests.end(), run.rule.depTests.begin(), run.rule.depTests.end());
	for (const ContextualTest* test : tests) {
		matcher.mark = &run.cohort;
		contexts.startTest();
		Cohort* last = nullptr;
		Cohort* at = contexts.runContextualTest(&run.window, run.cohort.localNumber, test, &last, nullptr);
		Cohort* cohort = last ? last : at;
		if (!at || !cohort || cohort->parent != &run.window || cohort->localNumber == 0) {
			return {};
		}
		if (std::ranges::find(found, cohort) == found.end()) {
			found.push_back(cohort);
		}
	}
	std::ranges::sort(found, [](const Cohort* a, const Cohort* b) { return a->localNumber < b->localNumber; });
	return found;
}

// The new cohorts take the place of the first old one, in their order. The cohort that inherits the old
// cohorts' place in the dependency tree (heir) gets the first parent among them that lies outside them, and
// every child of theirs outside them; the other new cohorts become its children.
void RuleEngine::replaceCohorts(const RuleRun& run, const std::vector<Cohort*>& gone,
                                std::vector<std::unique_ptr<Cohort>>& made, size_t heir) {
	SingleWindow& sw = run.window;
	const bool hadEnd = std::ranges::any_of(gone, [&](const Cohort* c) {
		return !c->readings.empty() && c->readings.front()->tags.count(ga.endTagHash);
	});
	carryDependencies(sw, gone, *made[heir], made);
	const size_t at = gone.front()->localNumber;
	for (Cohort* c : gone) {
		takeOutOfWindow(run, *c);
	}
	for (size_t i = 0; i < made.size(); ++i) {
		sw.cohorts.insert(sw.cohorts.begin() + static_cast<std::ptrdiff_t>(std::min(at + i, sw.cohorts.size())),
		                  made[i].release());
	}
	sw.renumberCohorts();
	Cohort* last = sw.cohorts.back();
	if (hadEnd && (last->readings.empty() || !last->readings.front()->tags.count(ga.endTagHash))) {
		addEndTagTo(run, *last);
	}
	ga.window->rebuildCohortLinks();
	indexSingleWindow(sw);
	scratch.triedRuleCohort.clear();
}

void RuleEngine::carryDependencies(const SingleWindow& sw, const std::vector<Cohort*>& gone, Cohort& heir,
                                   const std::vector<std::unique_ptr<Cohort>>& made) {
	Window& window = *ga.window;
	uint32_t parent = DEP_NO_PARENT;
	bool carried = false;
	for (Cohort* c : gone) {
		if (Cohort* p = cohortNumbered(window, sw, c->depParent)) {
			p->remChild(c->globalNumber);
			carried = true;
			if (parent == DEP_NO_PARENT && !contains(gone, c->depParent)) {
				parent = c->depParent;
			}
		}
		for (uint32_t number : c->depChildren) {
			Cohort* child = contains(gone, number) ? nullptr : cohortNumbered(window, sw, number);
			if (child) {
				child->depParent = heir.globalNumber;
				heir.addChild(number);
			}
			carried = true;
		}
	}
	if (!carried) {
		return;
	}
	heir.depSelf = heir.globalNumber;
	heir.depParent = parent;
	heir.flags |= CohortFlag::DepDone;
	if (Cohort* p = cohortNumbered(window, sw, parent)) {
		p->addChild(heir.globalNumber);
	}
	for (const auto& other : made) {
		if (other.get() != &heir) {
			other->depSelf = other->globalNumber;
			other->depParent = heir.globalNumber;
			other->flags |= CohortFlag::DepDone;
			heir.addChild(other->globalNumber);
		}
	}
}

bool RuleEngine::actionMergeCohorts(const RuleRun& run) {
	const std::vector<Cohort*> gone = cohortsToMerge(run);
	if (gone.empty() || std::ranges::any_of(gone, [](const Cohort* c) { return hasShieldedReading(*c); })) {
		return false;
	}
	const TagVector tags = newCohortTags(run, matcher.getTagList(*run.rule.maplist), nullptr);
	checkCohortTags(run.rule, tags);
	std::vector<std::unique_ptr<Cohort>> made;
	made.push_back(makeCohort(run, tags));
	replaceCohorts(run, gone, made, 0);
	return true;
}

// Each word form in the list begins a new cohort. The one whose readings take the tags of the old one (`*`), or
// else the first, takes the old one's place in the dependency tree.
bool RuleEngine::actionSplitCohort(const RuleRun& run) {
	if (hasShieldedReading(run.cohort)) {
		return false;
	}
	std::vector<TagVector> cohorts;
	for (Tag* tag : matcher.getTagList(*run.rule.maplist)) {
		if ((tag->type & TagType::Wordform) || cohorts.empty()) {
			cohorts.emplace_back();
		}
		cohorts.back().push_back(tag);
	}
	std::vector<TagVector> expanded;
	size_t heir = cohorts.size();
	for (const TagVector& listed : cohorts) {
		bool usedSource = false;
		expanded.push_back(newCohortTags(run, listed, &usedSource));
		checkCohortTags(run.rule, expanded.back());
		if (usedSource && heir == cohorts.size()) {
			heir = expanded.size() - 1;
		}
	}
	std::vector<std::unique_ptr<Cohort>> made;
	for (const TagVector& tags : expanded) {
		made.push_back(makeCohort(run, tags));
	}
	replaceCohorts(run, {&run.cohort}, made, heir == cohorts.size() ? 0 : heir);
	return true;
}

// The copy has the live readings of the cohort copied, with the rule's tags and without its EXCEPT tags, and no
// place in the dependency tree but the same parent.
bool RuleEngine::actionCopyCohort(const RuleRun& run) {
	SingleWindow& sw = run.window;
	Cohort* found = findOtherCohort(run, run.cohort);
	if (!found || found->parent != &sw || found->localNumber == 0 || found == &run.cohort) {
		return false;
	}
	const bool reverse = (run.rule.flags & RuleFlag::Reverse) != 0;
	Cohort& source = reverse ? *found : run.cohort;
	Cohort& anchor = reverse ? run.cohort : *found;

	run.reading->hitBy.push_back(run.number);
	auto made = std::make_unique<Cohort>(&sw);
	Cohort* copy = made.get();
	copy->globalNumber = ga.window->cohortCounter++;
	copy->wordform = source.wordform;
	const TagVector added = matcher.getTagList(*run.rule.maplist);
	const TagVector removed = run.rule.sublist ? matcher.getTagList(*run.rule.sublist) : TagVector();
	for (const Reading* r : source.readings) {
		copyReadingInto(run, *copy, *r, added, removed);
	}
	ga.window->cohortMap[copy->globalNumber] = copy;
	ga.window->depWindow[copy->globalNumber] = copy;
	if (copy->readings.empty()) {
		ga.initEmptyCohort(*copy);
	}
	if (ga.hasDependencies && source.depParent != DEP_NO_PARENT) {
		copy->depSelf = copy->globalNumber;
		copy->depParent = source.depParent;
		copy->flags |= CohortFlag::DepDone;
		if (Cohort* p = cohortNumbered(*ga.window, sw, source.depParent)) {
			p->addChild(copy->globalNumber);
		}
	}

	const size_t at = anchor.localNumber + (run.rule.type == K_COPYCOHORT_BEFORE ? 0 : 1);
	sw.cohorts.insert(sw.cohorts.begin() + static_cast<std::ptrdiff_t>(std::min(at, sw.cohorts.size())),
	                  made.release());
	sw.renumberCohorts();
	if (copy == sw.cohorts.back()) {
		for (Reading* x : sw.cohorts[sw.cohorts.size() - 2]->readings) {
			ga.delTagFromReading(*x, ga.endTagHash);
		}
		addEndTagTo(run, *copy);
	}
	ga.window->rebuildCohortLinks();
	indexSingleWindow(sw);
	scratch.triedRuleCohort.clear();
	return true;
}

void RuleEngine::copyReadingInto(const RuleRun& run, Cohort& copy, const Reading& from, const TagVector& added,
                                 const TagVector& removed) {
	std::unique_ptr<Reading> reading(allocateReading(&copy));
	++ga.readingCount;
	insert_if_exists(copy.possibleSets, ga.grammar->setsAny);
	reading->hitBy.push_back(run.number);
	reading->madeUp = false;
	for (uint32_t hash : from.tagsList) {
		auto known = ga.tagsByHash.find(hash);
		const bool own = known != ga.tagsByHash.end() && known->second &&
		                 (known->second->type & (TagType::Dependency | TagType::Relation));
		const bool gone = std::ranges::any_of(removed, [&](const Tag* t) { return t->hash == hash; });
		if (!own && !gone && hash != ga.endTagHash) {
			ga.addTagToReading(*reading, hash, true);
		}
	}
	addTagListToReading(run, added, copy, *reading, true);
	copy.appendReading(reading.release());
}

}  // namespace TRX
