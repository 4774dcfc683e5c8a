// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <array>

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <unicode/uregex.h>
#include <unicode/unistr.h>

#include "apply/MatchCache.hpp"
#include "base/flat_unordered_map.hpp"
#include "base/sorted_vector.hpp"
#include "grammar/TagTrie.hpp"
#include "runtime/Reading.hpp"

namespace TRX {

class Cohort;
class ContextualTest;
class GrammarApplicator;
class RunStatistics;
class Set;
class Tag;
class TagPatterns;

// What one $$ set bound: the hashes of the tags of the entry that matched, in the entry's order (one
// tag for most sets, the whole tag list for an entry such as (m sg nom)).
using UnifyTagPath = boost::container::small_vector<uint32_t, 2>;
// Tag unification state of one reading: set hash -> what that set bound ($$ sets).
using UnifyTagMap = boost::container::flat_map<uint32_t, UnifyTagPath>;
// Set unification state of one reading: hashes of the alternatives an && set bound.
using UnifySetList = sorted_vector<uint32_t>;

// Decides whether tags and sets match readings and cohorts. It owns what matching remembers and
// binds: the outcome caches, the groups the last regular expressions captured (for varstring
// tags), the unification state of the reading being tried, and the cohorts the rule's special tags
// _TARGET_, _MARK_ and _ATTACHTO_ name, which the rule engine and the contextual tests set.
class SetMatcher {
public:
	explicit SetMatcher(GrammarApplicator& applicator);

	MatchCache setCache;
	MatchCache regexpCache;
	MatchCache icaseCache;
	// The groups captured by regular expressions that matched since the rule began on this cohort.
	std::vector<icu::UnicodeString> regexpMatches;

	// The unification state matching binds into; it belongs to the reading being tried.
	UnifyTagMap* unifyTags = nullptr;
	UnifySetList* unifySets = nullptr;
	bool unifySetsFirst = true;
	uint32_t unifyWordform = 0;
	uint32_t unifyBaseform = 0;
	uint32_t unifyTextual = 0;

	Cohort* currentTarget = nullptr;
	// The reading (with its sub-readings) the rule is trying in its own cohort: what a t test looks at.
	Reading* triedReading = nullptr;
	Cohort* mark = nullptr;
	Cohort* attachTo = nullptr;
	// What _C1_ ... _C9_ and jC1 ... jC9 name while a WITH rule runs its block: the cohorts its tests found.
	std::array<Cohort*, CONTEXT_COHORTS> contextCohorts{};
	// Of cohort n (from 1); null when no test found one, or it has left its window.
	Cohort* contextCohort(uint32_t n) const;

	uint32_t doesTagMatchReading(const Reading& reading, const Tag& tag, bool unifMode = false,
	                             bool bypassIndex = false);
	uint32_t doesTagMatchRegexp(uint32_t test, const Tag& tag, bool bypassIndex = false);
	uint32_t doesTagMatchIcase(uint32_t test, const Tag& tag, bool bypassIndex = false);
	bool doesSetMatchReading(const Reading& reading, uint32_t set, bool bypassIndex = false, bool unifMode = false);
	bool doesSetMatchReading_tags(const Reading& reading, const Set& set, bool unifMode = false);
	bool doesSetMatchCohortNormal(Cohort& cohort, uint32_t set, const ContextualTest* test = nullptr,
	                              uint64_t options = 0);
	bool doesSetMatchCohortCareful(Cohort& cohort, uint32_t set, const ContextualTest* test = nullptr,
	                               uint64_t options = 0);
	// A t test: whether the tried reading (its sub-reading the test names) matches, when it is in the cohort.
	bool doesSetMatchTriedReading(Cohort& cohort, const ContextualTest& test);
	ReadingList doesSetMatchCohort(Cohort& cohort, uint32_t set, const ContextualTest* test = nullptr,
	                               uint32_t options = 0);
	bool doesWordformsMatch(const Tag* cohort, const Tag* rule);
	// The tags a set names, unification bindings applied, each once.
	TagVector getTagList(const Set& set, bool unifMode = false) const;

	// Unification state is kept per distinct set of plain tags while a rule is tried on a cohort:
	// readings that share results share what they bound. forgetUnification starts a new cohort;
	// beginUnification starts a reading afresh, resumeUnification goes back to what it bound.
	void forgetUnification();
	void beginUnification(const Reading& reading);
	void resumeUnification(const Reading& reading);
	bool unificationBound() const {
		return !unifyTags->empty() || !unifySets->empty();
	}

	// Forgets the groups captured after the first `count`: a test that failed captured them in vain.
	void dropCapturesFrom(size_t count) {
		if (regexpMatches.size() > count) {
			regexpMatches.erase(regexpMatches.begin() + static_cast<std::ptrdiff_t>(count), regexpMatches.end());
		}
	}
	// Empties the outcome caches.
	void forgetOutcomes();

private:
	GrammarApplicator& ga;
	RunStatistics& stats;
	TagPatterns& patterns;
	// What the readings of one set of plain tags bound; owner is the first of them tried.
	struct UnifyState {
		const Reading* owner = nullptr;
		UnifyTagMap tags;
		UnifySetList sets;
	};
	std::vector<UnifyState> unifyStates;
	uint32_t unifyStatesUsed = 0;
	// Plain hash -> the state of the readings with the owner's tags.
	flat_unordered_map<uint32_t, uint32_t> unifyIndex;
	// Readings whose plain hash is that of other tags, and their states; almost always empty.
	std::vector<std::pair<const Reading*, uint32_t>> unifyStrays;
	// Reused by lineOf.
	U16String lineText;
	// How many set matches are under way, one inside the other.
	uint32_t setDepth = 0;

	uint32_t unifyStateFor(const Reading& reading);
	uint32_t newUnifyState(const Reading& reading);
	void useUnifyState(uint32_t index, bool clear);
	const Tag* probePattern(const MatchCache& cache, const Tag& pattern, uint32_t test, bool bypassIndex,
	                        uint32_t& decided) const;
	auto patternInputs(const Tag& pattern, uint32_t test) const;
	uint32_t doesSpecialTagMatch(const Reading& reading, const Tag& tag, bool unifMode, bool bypassIndex);
	uint32_t doesRegexpMatchReading(const Reading& reading, const Tag& tag, bool bypassIndex);
	// Whether the pattern is found in the text; the groups it captured (captured: any) join regexpMatches.
	bool findCapturing(URegularExpression* regexp, const U16String& text, bool& captured);
	const U16String& lineOf(const Reading& reading);
	uint32_t doesLineMatchReading(const Reading& reading, const Tag& tag);
	uint32_t doesIcaseMatchReading(const Reading& reading, const Tag& tag, bool bypassIndex);
	uint32_t doesAnyTextualMatch(const Reading& reading, const Tag& tag, bool unifMode);
	uint32_t doesParenthesisMatch(const Reading& reading, const Tag& tag);
	uint32_t doesTagMatchNumeric(const Reading& reading, const Tag& tag);
	bool unifyEntryMatches(const Set& set, const UnifyTagPath& entry);
	bool entryMatches(const Reading& reading, const Set& set, const Tag& tag, const trie_node_t& node,
	                  UnifyTagPath* path, bool unifMode);
	bool doesSetMatchReading_trie(const Reading& reading, const Set& set, const trie_t& trie, UnifyTagPath* path,
	                              bool unifMode);
	bool doesSetMatchReading_unify(const Reading& reading, const Set& set, bool bypassIndex, bool unifMode,
	                               bool subUnif);
	void bindAcross(const Set& set);
	// Inline, as every cohort match starts with it.
	inline const Set* possibleSet(const Cohort& cohort, uint32_t setHash, uint64_t options) const;
	bool doesSetMatchCohortNormal_helper(ReadingList& readings, const Set& set, const ContextualTest* test);
	bool doesSetMatchCohortCareful_helper(ReadingList& readings, const Set& set, const ContextualTest* test);
};

}  // namespace TRX
