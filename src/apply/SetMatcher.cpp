// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/SetMatcher.hpp"

#include <algorithm>
#include <climits>
#include <vector>

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/RunStatistics.hpp"
#include "apply/TagPatterns.hpp"
#include "base/Strings.hpp"
#include "base/Error.hpp"
#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"

namespace TRX {

namespace {

// As deep as a set may nest in a grammar, one level for the set itself.
constexpr uint32_t MAX_SET_MATCH_DEPTH = Set::MAX_NESTING + 1;

// SET: references let sets reach each other at run time, where the nesting bound of loading does not
// hold, and a loop of them would recurse until the stack ends.
class SetDepthGuard {
public:
	SetDepthGuard(uint32_t& depth, const Set& set)
	  : depth(depth) {
		if (depth >= MAX_SET_MATCH_DEPTH) {
			fail("Error: Sets nested too deeply: matching set %S of line %u goes more than %u levels down through "
			     "SET: references!\n",
			     set.name.c_str(), set.line, MAX_SET_MATCH_DEPTH);
		}
		++depth;
	}
	SetDepthGuard(const SetDepthGuard&) = delete;
	SetDepthGuard& operator=(const SetDepthGuard&) = delete;
	~SetDepthGuard() {
		--depth;
	}

private:
	uint32_t& depth;
};

// Tags that are not special, and fail-fast tags, are looked up by hash among the plain tags.
bool isPlainMatch(uint32_t type) {
	return (type & (TagType::Special | TagType::FailFast)) != TagType::Special;
}

// An ordinary tag, by hash among the reading's plain tags; a fail-fast tag by its plain hash.
uint32_t doesPlainTagMatch(const Reading& reading, const Tag& tag) {
	if (tag.type & TagType::FailFast) {
		return reading.tagsPlain.count(tag.plainHash) ? tag.hash : 0;
	}
	if (!bloomMayContain(reading.tagsPlainBloom, tag.hash)) {
		return 0;
	}
	return reading.tagsPlain.count(tag.hash) ? tag.hash : 0;
}

// Under unification a tag may only match what it matched first: the first match binds it.
uint32_t bindOnce(uint32_t& bound, uint32_t m) {
	if (m == 0) {
		return 0;
	}
	if (bound == 0) {
		bound = m;
	}
	return bound == m ? m : 0;
}

// The numeric match rule: ga.grammar operator against the reading tag's operator, values compared signed.
bool numericMatches(ComparisonOp opT, int32_t v, ComparisonOp opU, int32_t w) {
	switch (opT) {
	case CMP_EQUAL:
		switch (opU) {
		case CMP_EQUAL: return w == v;
		case CMP_LESS: return v < w;
		case CMP_GREATER: return v > w;
		case CMP_LESS_EQUAL: return v <= w;
		case CMP_GREATER_EQUAL: return v >= w;
		case CMP_NOT_EQUAL: return w != v;
		default: return false;
		}
	case CMP_LESS:
		switch (opU) {
		case CMP_EQUAL:
		case CMP_GREATER:
		case CMP_GREATER_EQUAL: return w < v;
		case CMP_LESS:
		case CMP_LESS_EQUAL:
		case CMP_NOT_EQUAL: return true;
		default: return false;
		}
	case CMP_GREATER:
		switch (opU) {
		case CMP_EQUAL: return w > v;
		case CMP_LESS:
		case CMP_LESS_EQUAL: return v < w;
		case CMP_GREATER:
		case CMP_GREATER_EQUAL:
		case CMP_NOT_EQUAL: return true;
		default: return false;
		}
	case CMP_LESS_EQUAL:
		switch (opU) {
		case CMP_EQUAL:
		case CMP_GREATER_EQUAL: return w <= v;
		case CMP_GREATER: return w < v;
		case CMP_LESS:
		case CMP_LESS_EQUAL:
		case CMP_NOT_EQUAL: return true;
		default: return false;
		}
	case CMP_GREATER_EQUAL:
		switch (opU) {
		case CMP_EQUAL: return w >= v;
		case CMP_LESS: return v < w;
		case CMP_LESS_EQUAL: return v <= w;
		case CMP_GREATER:
		case CMP_GREATER_EQUAL:
		case CMP_NOT_EQUAL: return true;
		default: return false;
		}
	case CMP_NOT_EQUAL:
		switch (opU) {
		case CMP_EQUAL: return w != v;
		case CMP_NOT_EQUAL: return w == v;
		case CMP_LESS:
		case CMP_GREATER:
		case CMP_LESS_EQUAL:
		case CMP_GREATER_EQUAL: return true;
		default: return false;
		}
	default:
		return false;
	}
}

bool bypassFor(const Set& set) {
	return (set.type & (SetType::Special | SetType::ChildUnify)) != 0;
}

constexpr uint64_t LOOK_ASIDE = TestPos::LookDeleted | TestPos::LookDelayed;
// Dependency and relation positions, plus careful matching, change what doesSetMatchCohort collects.
constexpr uint32_t COLLECT_MASK = 0x44000E01;

}  // namespace

SetMatcher::SetMatcher(GrammarApplicator& applicator)
  : ga(applicator)
  , stats(applicator.runStatistics())
  , patterns(applicator.tagPatterns()) {
}

void SetMatcher::forgetOutcomes() {
	setCache.clear();
	regexpCache.clear();
	icaseCache.clear();
}

void SetMatcher::forgetUnification() {
	unifyIndex.clear();
	unifyStatesUsed = 0;
	unifyStrays.clear();
}

void SetMatcher::beginUnification(const Reading& reading) {
	useUnifyState(unifyStateFor(reading), true);
	unifyWordform = 0;
	unifyBaseform = 0;
	unifyTextual = 0;
	unifySetsFirst = true;
}

void SetMatcher::resumeUnification(const Reading& reading) {
	for (const auto& [stray, index] : unifyStrays) {
		if (stray == &reading) {
			useUnifyState(index, false);
			return;
		}
	}
	auto found = unifyIndex.find(reading.hashPlain);
	if (found == unifyIndex.end()) {
		useUnifyState(newUnifyState(reading), true);
		return;
	}
	useUnifyState(found->second, false);
}

// The state of the readings with these plain tags: the one kept under their hash, unless the reading
// that has it carries other tags; such a reading is a stray, whose state is found by the reading.
uint32_t SetMatcher::unifyStateFor(const Reading& reading) {
	auto found = unifyIndex.find(reading.hashPlain);
	if (found == unifyIndex.end()) {
		const uint32_t index = newUnifyState(reading);
		unifyIndex[reading.hashPlain] = index;
		return index;
	}
	const Reading* owner = unifyStates[found->second].owner;
	if (owner == &reading || samePlainTags(*owner, reading)) {
		return found->second;
	}
	auto twin = std::ranges::find_if(
	  unifyStrays, [&reading](const auto& stray) { return samePlainTags(*stray.first, reading); });
	const uint32_t index = twin != unifyStrays.end() ? twin->second : newUnifyState(reading);
	unifyStrays.emplace_back(&reading, index);
	return index;
}

uint32_t SetMatcher::newUnifyState(const Reading& reading) {
	const uint32_t index = unifyStatesUsed++;
	if (index >= unifyStates.size()) {
		unifyStates.emplace_back();
	}
	unifyStates[index].owner = &reading;
	return index;
}

void SetMatcher::useUnifyState(uint32_t index, bool clear) {
	UnifyState& state = unifyStates[index];
	if (clear) {
		state.tags.clear();
		state.sets.clear();
	}
	unifyTags = &state.tags;
	unifySets = &state.sets;
}

uint32_t SetMatcher::doesTagMatchNumeric(const Reading& reading, const Tag& tag) {
	if (tag.comparisonOp == CMP_NONE) {
		return 0;
	}
	const uint32_t key = tag.comparisonHash;
	int32_t v = tag.comparisonValue;
	for (const auto& kv : reading.tagsNumerical) {
		if (reading.parent) {
			if (v == INT32_MIN) {
				v = reading.parent->getMin(key);
			}
			if (v == INT32_MAX) {
				v = reading.parent->getMax(key);
			}
		}
		const Tag* u = kv.second;
		if (u->comparisonHash != key) {
			continue;
		}
		if (numericMatches(tag.comparisonOp, v, u->comparisonOp, u->comparisonValue) && u->hash) {
			return u->hash;
		}
	}
	return 0;
}

uint32_t SetMatcher::doesTagMatchReading(const Reading& reading, const Tag& tag, bool unifMode,
                                         bool bypassIndex) {
	const uint32_t m = isPlainMatch(tag.type) ? doesPlainTagMatch(reading, tag)
	                                          : doesSpecialTagMatch(reading, tag, unifMode, bypassIndex);
	if (tag.type & TagType::Bang) {
		return m ? 0 : ga.grammar->tagAny;
	}
	return m;
}

// Every special kind of tag, by the bit that makes it special.
uint32_t SetMatcher::doesSpecialTagMatch(const Reading& reading, const Tag& tag, bool unifMode, bool bypassIndex) {
	if (tag.type & TagType::SetRef) {
		const Set* set = ga.grammar->getSet(hash_value(tag.tagString));
		return (set && doesSetMatchReading(reading, set->hash, bypassIndex, unifMode)) ? 1 : 0;
	}
	if (tag.type & TagType::Varstring) {
		const Tag* generated = ga.generateVarstringTag(&tag);
		// A text that expands to itself would recurse for ever.
		return (generated && generated != &tag) ? doesTagMatchReading(reading, *generated, unifMode, bypassIndex) : 0;
	}
	if (tag.type & TagType::Line) {
		return doesLineMatchReading(reading, tag);
	}
	if (tag.regexp) {
		return doesRegexpMatchReading(reading, tag, bypassIndex);
	}
	if (tag.type & TagType::CaseInsensitive) {
		return doesIcaseMatchReading(reading, tag, bypassIndex);
	}
	if (tag.type & TagType::RegexpAny) {
		return doesAnyTextualMatch(reading, tag, unifMode);
	}
	if (tag.type & TagType::Numeric) {
		return doesTagMatchNumeric(reading, tag);
	}
	if (tag.type & TagType::Variable) {
		return ga.variables.contains(tag.comparisonHash) ? tag.hash : 0;
	}
	if (tag.type & (TagType::PairLeft | TagType::PairRight)) {
		return doesParenthesisMatch(reading, tag);
	}
	if (tag.type & TagType::Encl) {
		return (reading.parent && !reading.parent->enclosed.empty()) ? 1 : 0;
	}
	if (tag.type & TagType::ContextCohort) {
		const Cohort* which = contextCohort(contextCohortNumber(tag.tagString));
		return (which && which == reading.parent) ? ga.grammar->tagAny : 0;
	}
	if (tag.type & (TagType::Target | TagType::Mark | TagType::AttachTo)) {
		const Cohort* which = (tag.type & TagType::Target) ? currentTarget : (tag.type & TagType::Mark) ? mark : attachTo;
		return (which && which == reading.parent) ? ga.grammar->tagAny : 0;
	}
	if ((tag.type & TagType::SpecialMask) == TagType::Bang) {
		// A negated ordinary tag: its positive form is the plain tag, which its own hash no longer is.
		return reading.tagsPlain.count(tag.plainHash) ? tag.hash : 0;
	}
	return 0;
}

Cohort* SetMatcher::contextCohort(uint32_t n) const {
	if (n == 0 || n > contextCohorts.size()) {
		return nullptr;
	}
	Cohort* c = contextCohorts[n - 1];
	return (c && c->parent && !(c->flags & CohortFlag::Removed)) ? c : nullptr;
}

uint32_t SetMatcher::doesIcaseMatchReading(const Reading& reading, const Tag& tag, bool bypassIndex) {
	for (uint32_t h : reading.tagsTextual) {
		if (const uint32_t m = doesTagMatchIcase(h, tag, bypassIndex)) {
			return m;
		}
	}
	return 0;
}

// The match-everything patterns "<.*>", ".*" and "<.*>"r: the base form, the word form, or any other
// textual tag; under unification, each only what it matched first.
uint32_t SetMatcher::doesAnyTextualMatch(const Reading& reading, const Tag& tag, bool unifMode) {
	if (tag.type & TagType::Baseform) {
		return unifMode ? bindOnce(unifyBaseform, reading.baseform) : reading.baseform;
	}
	if (tag.type & TagType::Wordform) {
		const uint32_t m = (reading.parent && reading.parent->wordform) ? reading.parent->wordform->hash : 0;
		return unifMode ? bindOnce(unifyWordform, m) : m;
	}
	for (uint32_t h : reading.tagsTextual) {
		auto it = ga.tagsByHash.find(h);
		if (it == ga.tagsByHash.end() || !it->second || (it->second->type & (TagType::Wordform | TagType::Baseform))) {
			continue;
		}
		if (unifMode) {
			if (unifyTextual == 0) {
				unifyTextual = h;
			}
			else if (h != unifyTextual) {
				continue;
			}
		}
		if (h) {
			return h;
		}
	}
	return 0;
}

// _LEFT_ and _RIGHT_: the reading of the enclosure's first or last cohort that carries its parenthesis.
uint32_t SetMatcher::doesParenthesisMatch(const Reading& reading, const Tag& tag) {
	const RuleEngine& engine = ga.ruleEngine();
	const bool left = (tag.type & TagType::PairLeft) != 0;
	const uint32_t parTag = left ? engine.parLeftTag : engine.parRightTag;
	const uint32_t parPos = left ? engine.parLeftPos : engine.parRightPos;
	if (parTag && reading.parent && reading.parent->localNumber == parPos && reading.tags.count(parTag)) {
		return ga.grammar->tagAny;
	}
	return 0;
}

// What a pattern outcome is computed from: the texts of the pattern tag and of the tested tag.
auto SetMatcher::patternInputs(const Tag& pattern, uint32_t test) const {
	return [this, &pattern, test] {
		std::vector<uint32_t> texts(pattern.tagString.begin(), pattern.tagString.end());
		texts.push_back(0);
		auto it = ga.tagsByHash.find(test);
		if (it != ga.tagsByHash.end() && it->second) {
			texts.insert(texts.end(), it->second->tagString.begin(), it->second->tagString.end());
		}
		return texts;
	};
}

// What every pattern match starts with: an outcome remembered for the pair decides at once (null,
// the result in decided); otherwise the tested tag is looked up, to be matched.
const Tag* SetMatcher::probePattern(const MatchCache& cache, const Tag& pattern, uint32_t test, bool bypassIndex,
                                    uint32_t& decided) const {
	decided = 0;
	const MatchCache::Outcome known =
	  bypassIndex ? MatchCache::UNKNOWN : cache.find(pattern.hash, test, patternInputs(pattern, test));
	switch (known) {
	case MatchCache::FAILED:
		return nullptr;
	case MatchCache::MATCHED:
		decided = test;
		return nullptr;
	case MatchCache::UNKNOWN:
		break;
	}
	auto it = ga.tagsByHash.find(test);
	return it == ga.tagsByHash.end() ? nullptr : it->second;
}

uint32_t SetMatcher::doesTagMatchRegexp(uint32_t test, const Tag& tag, bool bypassIndex) {
	uint32_t decided = 0;
	const Tag* tested = probePattern(regexpCache, tag, test, bypassIndex, decided);
	URegularExpression* regexp = tested ? patterns.regexpOf(tag) : nullptr;
	if (!regexp) {
		return decided;
	}
	bool captured = false;
	if (!findCapturing(regexp, tested->tagString, captured)) {
		regexpCache.remember(tag.hash, test, false, patternInputs(tag, test));
		return 0;
	}
	// What a pattern captured is only known by matching it again, so such an outcome is not remembered.
	if (!captured) {
		regexpCache.remember(tag.hash, test, true, patternInputs(tag, test));
	}
	return test;
}

bool SetMatcher::findCapturing(URegularExpression* regexp, const U16String& text, bool& captured) {
	UErrorCode status = U_ZERO_ERROR;
	uregex_setText(regexp, text.c_str(), static_cast<int32_t>(text.size()), &status);
	if (U_FAILURE(status)) {
		fail("Error: uregex_setText(MatchSet) returned %s - cannot continue!\n", u_errorName(status));
	}
	const bool found = uregex_find(regexp, -1, &status);
	// A match that runs out of time counts as failed, and the callers remember it so.
	if (status == U_REGEX_TIME_OUT) {
		patterns.reportTimeOut(regexp, text, ga.ruleEngine().currentLine());
		return false;
	}
	if (U_FAILURE(status)) {
		fail("Error: uregex_find(MatchSet) returned %s - cannot continue!\n", u_errorName(status));
	}
	if (!found) {
		return false;
	}
	const int32_t groups = uregex_groupCount(regexp, &status);
	captured = groups > 0;
	UChar buffer[1024];
	for (int32_t g = 1; g <= groups; ++g) {
		status = U_ZERO_ERROR;
		const int32_t length = uregex_group(regexp, g, buffer, 1024, &status);
		if (status == U_BUFFER_OVERFLOW_ERROR || length >= 1024) {
			// A long group is kept whole rather than cut at the buffer size.
			icu::UnicodeString whole;
			status = U_ZERO_ERROR;
			UChar* space = whole.getBuffer(length + 1);
			const int32_t got = uregex_group(regexp, g, space, length + 1, &status);
			whole.releaseBuffer(U_SUCCESS(status) ? got : 0);
			regexpMatches.push_back(whole);
			continue;
		}
		regexpMatches.emplace_back(buffer, U_SUCCESS(status) ? length : 0);
	}
	return true;
}

// The reading as the stream writes its line, without the indent: the base form, then its other tags in order,
// each after one space. The word form and the window's begin and end tags are left out.
const U16String& SetMatcher::lineOf(const Reading& reading) {
	lineText.clear();
	auto append = [this](uint32_t hash) {
		auto it = ga.tagsByHash.find(hash);
		if (it == ga.tagsByHash.end() || !it->second) {
			return;
		}
		if (!lineText.empty()) {
			lineText += u' ';
		}
		lineText += it->second->tagString;
	};
	if (reading.baseform) {
		append(reading.baseform);
	}
	const uint32_t wordform = (reading.parent && reading.parent->wordform) ? reading.parent->wordform->hash : 0;
	for (uint32_t hash : reading.tagsList) {
		if (hash != reading.baseform && hash != wordform && hash != ga.beginTagHash && hash != ga.endTagHash) {
			append(hash);
		}
	}
	return lineText;
}

uint32_t SetMatcher::doesLineMatchReading(const Reading& reading, const Tag& tag) {
	URegularExpression* regexp = patterns.regexpOf(tag);
	bool captured = false;
	return (regexp && findCapturing(regexp, lineOf(reading), captured)) ? ga.grammar->tagAny : 0;
}

uint32_t SetMatcher::doesTagMatchIcase(uint32_t test, const Tag& tag, bool bypassIndex) {
	uint32_t decided = 0;
	const Tag* tested = probePattern(icaseCache, tag, test, bypassIndex, decided);
	if (!tested) {
		return decided;
	}
	UErrorCode status = U_ZERO_ERROR;
	const int32_t cmp = u_strCaseCompare(tag.tagString.c_str(), static_cast<int32_t>(tag.tagString.size()),
	                                     tested->tagString.c_str(), static_cast<int32_t>(tested->tagString.size()),
	                                     U_FOLD_CASE_DEFAULT, &status);
	if (U_FAILURE(status)) {
		fail("Error: u_strCaseCompare() returned %s - cannot continue!\n", u_errorName(status));
	}
	icaseCache.remember(tag.hash, test, cmp == 0, patternInputs(tag, test));
	return cmp == 0 ? tested->hash : 0;
}

uint32_t SetMatcher::doesRegexpMatchReading(const Reading& reading, const Tag& tag, bool bypassIndex) {
	for (uint32_t h : reading.tagsTextual) {
		if (uint32_t m = doesTagMatchRegexp(h, tag, bypassIndex)) {
			return m;
		}
	}
	return 0;
}

// Under unification a set binds the whole tag list of the entry that matched first; from then on only
// an entry of the same tags matches it.
bool SetMatcher::unifyEntryMatches(const Set& set, const UnifyTagPath& entry) {
	auto [bound, fresh] = unifyTags->try_emplace(set.hash, entry);
	return fresh || std::is_permutation(bound->second.begin(), bound->second.end(), entry.begin(), entry.end());
}

// An entry whose tag at this level matched: it matches when it ends here, else through the longer entries
// below. path, kept only under unification, holds the entry's tags down to this level.
inline bool SetMatcher::entryMatches(const Reading& reading, const Set& set, const Tag& tag, const trie_node_t& node,
                                     UnifyTagPath* path, bool unifMode) {
	if (!path) {
		return node.terminal || (node.trie && doesSetMatchReading_trie(reading, set, *node.trie, nullptr, unifMode));
	}
	path->push_back(tag.hash);
	const bool matched = node.terminal ? unifyEntryMatches(set, *path)
	                                   : node.trie && doesSetMatchReading_trie(reading, set, *node.trie, path, unifMode);
	path->pop_back();
	return matched;
}

bool SetMatcher::doesSetMatchReading_trie(const Reading& reading, const Set& set, const trie_t& trie,
                                          UnifyTagPath* path, bool unifMode) {
	for (const auto& kv : trie) {
		const Tag& tag = *kv.first;
		if (!doesTagMatchReading(reading, tag, unifMode, false)) {
			continue;
		}
		if (tag.type & TagType::FailFast) {
			continue;
		}
		if (entryMatches(reading, set, tag, kv.second, path, unifMode)) {
			return true;
		}
	}
	return false;
}

bool SetMatcher::doesSetMatchReading_tags(const Reading& reading, const Set& set, bool unifMode) {
	for (const Tag* ff : set.ffTags) {
		if (doesTagMatchReading(reading, *ff, unifMode, false)) {
			return false;
		}
	}

	UnifyTagPath entry;
	UnifyTagPath* path = (unifMode && unifyTags) ? &entry : nullptr;
	if (!set.trie.empty() && !reading.tagsPlain.empty()) {
		// Both sides are ordered by hash, so they are walked in step like a merge.
		const auto byHash = [](const trie_t::value_type& kv, uint32_t h) { return kv.first->hash < h; };
		auto key = std::lower_bound(set.trie.begin(), set.trie.end(), reading.tagsPlain.elements.front(), byHash);
		auto plain = std::lower_bound(reading.tagsPlain.begin(), reading.tagsPlain.end(), set.trie.begin()->first->hash);
		while (key != set.trie.end() && plain != reading.tagsPlain.end()) {
			const uint32_t keyHash = key->first->hash;
			if (*plain == keyHash) {
				if (entryMatches(reading, set, *key->first, key->second, path, unifMode)) {
					return true;
				}
				++key;
				continue;
			}
			while (plain != reading.tagsPlain.end() && *plain < keyHash) {
				++plain;
			}
			if (plain == reading.tagsPlain.end()) {
				break;
			}
			while (key != set.trie.end() && key->first->hash < *plain) {
				++key;
			}
		}
	}

	if (!set.trieSpecial.empty()) {
		return doesSetMatchReading_trie(reading, set, set.trieSpecial, path, unifMode);
	}
	return false;
}

bool SetMatcher::doesSetMatchReading(const Reading& reading, uint32_t setHash, bool bypassIndex,
                                     bool unifMode) {
	// What the reading's hash stands for, for the debug build's check of the cache.
	const auto tagsOfReading = [&reading] { return reading.tags.elements; };
	if (!bypassIndex && !unifMode) {
		switch (setCache.find(reading.hash, setHash, tagsOfReading)) {
		case MatchCache::FAILED:
			return false;
		case MatchCache::MATCHED:
			return true;
		case MatchCache::UNKNOWN:
			break;
		}
	}
	const uint64_t start = ga.statistics ? GrammarApplicator::getTicks() : 0;

	auto found = ga.grammar->setsByContents.find(setHash);
	if (found == ga.grammar->setsByContents.end() || !found->second) {
		return false;
	}
	const Set& set = *found->second;
	const SetDepthGuard guard(setDepth, set);
	const bool subUnif = unifMode || (set.type & SetType::TagUnify);
	bool result = false;
	if (set.type & SetType::Any) {
		result = true;
	}
	else if (set.sets.empty()) {
		result = doesSetMatchReading_tags(reading, set, subUnif);
	}
	else if (set.type & SetType::SetUnify) {
		result = doesSetMatchReading_unify(reading, set, bypassIndex, unifMode, subUnif);
	}
	else {
		// Sets joined by operators, read from the left: OR starts a new alternative, within one + and -
		// narrow it, and ^ vetoes the whole set when its operand matches. This stays in line: a step of
		// its own would cost a call on every level of the recursion.
		const size_t n = set.sets.size();
		const auto opAt = [&set](size_t i) { return i < set.setOps.size() ? set.setOps[i] : uint32_t(S_OR); };
		bool veto = false;
		size_t i = 0;
		while (i < n) {
			bool res = doesSetMatchReading(reading, set.sets[i], bypassIndex, subUnif);
			while (i + 1 < n && opAt(i) != S_OR) {
				const uint32_t op = opAt(i);
				++i;
				if (op == S_MINUS) {
					if (res && doesSetMatchReading(reading, set.sets[i], bypassIndex, subUnif)) {
						res = false;
					}
				}
				else if (op == S_PLUS) {
					if (res) {
						res = doesSetMatchReading(reading, set.sets[i], bypassIndex, subUnif);
					}
				}
				else if (op == S_CARET) {
					if (doesSetMatchReading(reading, set.sets[i], bypassIndex, subUnif)) {
						veto = true;
						break;
					}
				}
			}
			if (veto) {
				break;
			}
			if (res) {
				result = true;
				break;
			}
			++i;
		}
		if (subUnif && unifyTags) {
			bindAcross(set);
		}
	}

	if (ga.statistics) {
		RunStatistics::Counts& counts = stats.set(set);
		++(result ? counts.numMatch : counts.numFail);
		counts.totalTime += static_cast<double>(GrammarApplicator::getTicks() - start);
	}
	// Under unification the outcome depends on what was bound before; it is no answer for the set itself.
	if (!subUnif) {
		setCache.remember(reading.hash, setHash, result, tagsOfReading);
	}
	return result;
}

// What one operand of a unifying set bound is bound for every operand, so that they unify alike.
void SetMatcher::bindAcross(const Set& set) {
	for (uint32_t sub : set.sets) {
		auto it = unifyTags->find(sub);
		if (it != unifyTags->end() && !it->second.empty()) {
			const UnifyTagPath bound = it->second;
			for (uint32_t other : set.sets) {
				(*unifyTags)[other] = bound;
			}
			return;
		}
	}
}

// A && set: the first time, the alternatives that match are bound; from then on only those match.
bool SetMatcher::doesSetMatchReading_unify(const Reading& reading, const Set& set, bool bypassIndex, bool unifMode,
                                           bool subUnif) {
	const Set* alternatives = ga.grammar->getSet(set.sets.front());
	if (!alternatives) {
		return false;
	}
	// A plain list given to && is its own single alternative.
	const uint32_t* first = alternatives->sets.empty() ? &alternatives->hash : alternatives->sets.data();
	const size_t count = alternatives->sets.empty() ? 1 : alternatives->sets.size();
	if (!unifySets) {
		for (size_t k = 0; k < count; ++k) {
			if (doesSetMatchReading(reading, first[k], bypassIndex, subUnif)) {
				return true;
			}
		}
		return false;
	}
	if (unifySetsFirst) {
		for (size_t k = 0; k < count; ++k) {
			if (doesSetMatchReading(reading, first[k], bypassIndex, subUnif)) {
				unifySets->insert(first[k]);
			}
		}
		unifySetsFirst = unifySets->empty();
		return !unifySets->empty();
	}
	for (uint32_t bound : *unifySets) {
		if (doesSetMatchReading(reading, bound, bypassIndex, unifMode)) {
			return true;
		}
	}
	return false;
}

bool SetMatcher::doesSetMatchCohortNormal_helper(ReadingList& readings, const Set& set,
                                                 const ContextualTest* test) {
	const bool bypass = bypassFor(set);
	for (Reading* reading : readings) {
		Reading* r = test ? get_sub_reading(reading, test->offsetSub) : reading;
		if (!r) {
			continue;
		}
		if (doesSetMatchReading(*r, set.hash, bypass, false)) {
			return true;
		}
	}
	return false;
}

bool SetMatcher::doesSetMatchCohortCareful_helper(ReadingList& readings, const Set& set,
                                                  const ContextualTest* test) {
	if (readings.empty()) {
		return false;
	}
	const bool bypass = bypassFor(set);
	for (Reading* reading : readings) {
		Reading* r = test ? get_sub_reading(reading, test->offsetSub) : reading;
		if (!r || !doesSetMatchReading(*r, set.hash, bypass, false)) {
			return false;
		}
	}
	return true;
}

// The set, when the cohort may match it: a set its readings cannot match is not among its possible
// sets, unless deleted or delayed readings are looked at too.
const Set* SetMatcher::possibleSet(const Cohort& cohort, uint32_t setHash, uint64_t options) const {
	if (!(options & LOOK_ASIDE) && !cohort.possibleSets.contains(setHash)) {
		return nullptr;
	}
	auto found = ga.grammar->setsByContents.find(setHash);
	return found == ga.grammar->setsByContents.end() ? nullptr : found->second;
}

bool SetMatcher::doesSetMatchCohortNormal(Cohort& cohort, uint32_t setHash, const ContextualTest* test,
                                          uint64_t options) {
	const Set* possible = possibleSet(cohort, setHash, options);
	if (!possible) {
		return false;
	}
	const Set& set = *possible;
	bool wordformMatched = false;
	if (cohort.wordformReading) {
		wordformMatched = doesSetMatchReading(*cohort.wordformReading, set.hash, bypassFor(set), false);
	}
	if (doesSetMatchCohortNormal_helper(cohort.readings, set, test) || wordformMatched) {
		return true;
	}
	if ((options & TestPos::LookDeleted) && doesSetMatchCohortNormal_helper(cohort.deleted, set, test)) {
		return true;
	}
	if ((options & TestPos::LookDelayed) && doesSetMatchCohortNormal_helper(cohort.delayed, set, test)) {
		return true;
	}
	if (!ga.grammar->setsAny || !ga.grammar->setsAny->contains(setHash)) {
		cohort.possibleSets.erase(setHash);
	}
	return false;
}

bool SetMatcher::doesSetMatchCohortCareful(Cohort& cohort, uint32_t setHash, const ContextualTest* test,
                                           uint64_t options) {
	const Set* possible = possibleSet(cohort, setHash, options);
	if (!possible) {
		return false;
	}
	const Set& set = *possible;
	if (!doesSetMatchCohortCareful_helper(cohort.readings, set, test)) {
		return false;
	}
	if ((options & TestPos::LookDeleted) && !doesSetMatchCohortCareful_helper(cohort.deleted, set, test)) {
		return false;
	}
	if ((options & TestPos::LookDelayed) && !doesSetMatchCohortCareful_helper(cohort.delayed, set, test)) {
		return false;
	}
	return true;
}

bool SetMatcher::doesSetMatchTriedReading(Cohort& cohort, const ContextualTest& test) {
	if (!triedReading || triedReading->parent != &cohort) {
		return false;
	}
	const Set* set = possibleSet(cohort, test.target, 0);
	Reading* r = set ? get_sub_reading(triedReading, test.offsetSub) : nullptr;
	return r && doesSetMatchReading(*r, set->hash, bypassFor(*set), false);
}

// Only the live readings are collected here; deleted and delayed readings are left to the two
// cohort matchers above, which the engine uses.
ReadingList SetMatcher::doesSetMatchCohort(Cohort& cohort, uint32_t setHash, const ContextualTest* test,
                                           uint32_t options) {
	ReadingList result;
	const Set* possible = possibleSet(cohort, setHash, 0);
	if (!possible) {
		return result;
	}
	const Set& set = *possible;
	const bool bypass = bypassFor(set);
	const int32_t sub = test ? test->offsetSub : 0;
	const bool careful = (options & TestPos::Careful) != 0;
	const bool collectAll = (options & COLLECT_MASK) != 0;
	for (Reading* reading : cohort.readings) {
		Reading* r = get_sub_reading(reading, sub);
		const bool matched = r && doesSetMatchReading(*r, set.hash, bypass, false);
		if (careful) {
			if (!matched) {
				result.clear();
				break;
			}
			result.push_back(r);
			continue;
		}
		if (matched) {
			result.push_back(r);
			if (!collectAll) {
				break;
			}
		}
	}
	if (result.empty() && (!ga.grammar->setsAny || !ga.grammar->setsAny->contains(setHash))) {
		cohort.possibleSets.erase(setHash);
	}
	return result;
}

bool SetMatcher::doesWordformsMatch(const Tag* cohort, const Tag* rule) {
	if (!rule || rule == cohort) {
		return true;
	}
	if (!cohort) {
		return false;
	}
	if (rule->type & TagType::Regexp) {
		return doesTagMatchRegexp(cohort->hash, *rule) != 0;
	}
	if (rule->type & TagType::CaseInsensitive) {
		return doesTagMatchIcase(cohort->hash, *rule) != 0;
	}
	return false;
}

TagVector SetMatcher::getTagList(const Set& set, bool unifMode) const {
	TagVector out;
	auto subSet = [this](uint32_t hash) -> const Set* {
		auto it = ga.grammar->setsByContents.find(hash);
		return it == ga.grammar->setsByContents.end() ? nullptr : it->second;
	};
	auto append = [&out](const TagVector& more) { out.insert(out.end(), more.begin(), more.end()); };

	if (set.type & SetType::SetUnify) {
		const Set* alternatives = set.sets.empty() ? nullptr : subSet(set.sets.front());
		if (alternatives && unifySets) {
			for (uint32_t hash : alternatives->sets) {
				const Set* sub = subSet(hash);
				if (sub && unifySets->find(hash) != unifySets->end()) {
					append(getTagList(*sub, false));
				}
			}
		}
	}
	else if ((set.type & SetType::TagUnify) || !set.sets.empty()) {
		const bool unify = (set.type & SetType::TagUnify) ? true : unifMode;
		for (uint32_t hash : set.sets) {
			if (const Set* sub = subSet(hash)) {
				append(getTagList(*sub, unify));
			}
		}
	}
	else if (unifMode) {
		if (unifyTags) {
			auto bound = unifyTags->find(set.hash);
			if (bound != unifyTags->end()) {
				for (uint32_t hash : bound->second) {
					auto tag = ga.tagsByHash.find(hash);
					if (tag != ga.tagsByHash.end() && tag->second) {
						out.push_back(tag->second);
					}
				}
			}
		}
	}
	else {
		trie_getTagList(set.trie, out);
		trie_getTagList(set.trieSpecial, out);
	}

	TagVector unique;
	unique.reserve(out.size());
	for (Tag* tag : out) {
		if (std::find(unique.begin(), unique.end(), tag) == unique.end()) {
			unique.push_back(tag);
		}
	}
	return unique;
}

}  // namespace TRX
