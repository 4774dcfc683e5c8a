// SPDX-License-Identifier: LGPL-3.0-or-later
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <unicode/ustring.h>

#include "base/hash.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/set_usage.hpp"
#include "grammar/set_walk.hpp"

namespace TRX {

namespace {

// Rebuilds what a grammar derives from its sets, tags and rules: which sets are used, which tags
// are textual or mapping tags, the rule lists by section, and the indexes from tags to sets and
// rules. reindex() drives it in a fixed order: old marks are reset, use is marked from static
// sets, tags, rules and templates, and the used sets are then listed and indexed. The steps share
// the Grammar's members, so each relies on what earlier ones left there. Tag tries are walked
// through forIndexedParts(), which files sets that match more than their tags under tagAny.
bool startsWith(const U16String& text, UChar c) {
	return !text.empty() && text.front() == c;
}

// For a set and every set under it: `any()` where a set matches more than its tags say (which stops
// there), else `tags(trie)` for both of its tries.
template<typename Any, typename Tags>
void forIndexedParts(Grammar& grammar, Set* set, Any any, Tags tags) {
	walkSets(grammar, set, [&](Set* s) {
		if (s->type & (SetType::Special | SetType::TagUnify)) {
			any();
			return false;
		}
		tags(s->trie);
		tags(s->trieSpecial);
		return true;
	});
}

}  // namespace

// The order matters: static sets are resolved while setAlias is still filled, before
// clearDerivedLists() empties it, and all marking of use ends before unused sets are reported or
// used ones listed.
void Grammar::reindex(bool unusedSets) {
	resetSetsForReindex();
	makeStaticSets();
	clearDerivedLists();
	registerStaticSetNames();
	collectTextualPatterns();
	markTextualTags();
	markRulesUsed();
	markGrammarSetsUsed();
	if (unusedSets) {
		printUnusedSets();
	}
	for (auto& [hash, set] : setsByContents) {
		if (set->type & SetType::Used) {
			addSetToList(set);
		}
	}
	markMappingTags();
	// The list holds every used set after its members, so one pass sees each member's bits up to date.
	for (Set* set : setsList) {
		set->reindexFromMembers(*this);
	}
	// A separate pass after reindexFromMembers(), because indexing tests the type bits of the sets
	// it walks.
	for (auto& [hash, set] : setsByContents) {
		if (set->type & SetType::Used) {
			indexSets(hash, set);
		}
	}
	indexRules();

	// Looked up once indexing has added its entries; without an entry for tagAny the pointer stays
	// null, as clearDerivedLists() left it.
	auto anySets = setsByTag.find(tagAny);
	if (anySets != setsByTag.end()) {
		setsAny = &anySets->second;
	}
	auto anyRules = rulesByTag.find(tagAny);
	if (anyRules != rulesByTag.end()) {
		rulesAny = &anyRules->second;
	}
}

void Grammar::resetSetsForReindex() {
	for (auto& [hash, set] : setsByContents) {
		// Only the Used bit is dropped. Static stays, and registerStaticSetNames() selects by it.
		set->type &= static_cast<uint8_t>(~SetType::Used);
		set->number = 0;
	}
}

void Grammar::makeStaticSets() {
	for (const U16String& name : staticSets) {
		uint32_t n = hash_value(name);
		if (setAlias.find(n) != setAlias.end()) {
			// fail() throws, so an alias among the static names ends the whole reindexing, whereas
			// an undefined name is passed over.
			messages.fail(0, "Error: Static set %S is an alias; only real sets may be made static!\n", name.c_str());
		}
		Set* set = getSet(n);
		if (set == nullptr) {
			if (verbosityLevel > 0) {
				messages.print(uxStderr, 0, "Warning: Set %S was not defined, so cannot make it static.\n", name.c_str());
			}
			continue;
		}
		// The set found may carry another name; registerStaticSetNames() later hashes set->name,
		// so it has to be the static one.
		if (set->name != name) {
			set->setName(name);
		}
		set->markUsed(*this);
		set->type |= SetType::Static;
	}
}

void Grammar::clearDerivedLists() {
	setAlias.clear();
	setsByName.clear();
	setNameSeeds.clear();
	rules.clear();
	beforeSections.clear();
	afterSections.clear();
	nullSection.clear();
	sections.clear();
	setsList.clear();
	// Refilled from the rules below; keeping the old entries would list word-form rules twice.
	wfRules.clear();
	setsAny = nullptr;
	rulesAny = nullptr;
}

// Runs after setsByName and setNameSeeds are cleared, so that static sets are placed again from
// their own names.
void Grammar::registerStaticSetNames() {
	for (auto& [hash, set] : setsByContents) {
		if (!(set->type & SetType::Static)) {
			continue;
		}
		placeSetName(set, hash, hash_value(set->name), "Error: Static set %S already defined. Redefinition attempted!\n",
		             "Warning: Static set %S got hash seed %u.\n");
	}
}

void Grammar::collectTextualPatterns() {
	for (Tag* tag : singleTagsList) {
		// Line patterns are kept out of regexTags, so they never make another tag textual.
		if (tag->regexp && !(tag->type & TagType::Line) && startsWith(tag->tagString, u'/')) {
			regexTags.insert(tag->regexp);
		}
		if ((tag->type & TagType::CaseInsensitive) && startsWith(tag->tagString, u'/')) {
			icaseTags.insert(tag);
		}
		// Sets a tag refers to count as used even when no rule names them directly.
		if (tag->vsSets) {
			for (Set* set : *tag->vsSets) {
				set->markUsed(*this);
			}
		}
	}
}

// Needs regexTags and icaseTags from collectTextualPatterns(). The mark is only added here: a tag
// that is Textual already is skipped, and one that matches nothing is left as it was.
void Grammar::markTextualTags() {
	for (Tag* tag : singleTagsList) {
		if (tag->type & TagType::Textual) {
			continue;
		}
		const UChar* text = tag->tagString.data();
		int32_t length = static_cast<int32_t>(tag->tagString.size());
		for (URegularExpression* rx : regexTags) {
			UErrorCode status = U_ZERO_ERROR;
			// ICU keeps a pointer to this text instead of copying it, so the tag's string must
			// stay in place during the search.
			uregex_setText(rx, text, length, &status);
			// uregex_find() accepts a match anywhere in the text, so an unanchored pattern "ab"
			// also marks "xaby". A failure here counts as no match.
			if (U_SUCCESS(status) && uregex_find(rx, 0, &status) && U_SUCCESS(status)) {
				tag->type |= TagType::Textual;
			}
		}
		for (const Tag* other : icaseTags) {
			UErrorCode status = U_ZERO_ERROR;
			int32_t cmp = u_strCaseCompare(text, length, other->tagString.data(),
			                               static_cast<int32_t>(other->tagString.size()), U_FOLD_CASE_DEFAULT, &status);
			if (U_FAILURE(status)) {
				messages.fail(0, "Error: u_strCaseCompare() returned %s - cannot continue!\n", u_errorName(status));
			}
			if (cmp == 0) {
				tag->type |= TagType::Textual;
			}
		}
	}
}

void Grammar::markRulesUsed() {
	for (Rule* rule : ruleByNumber) {
		// Rules inside a WITH block are left out of wfRules, as they run only from their block;
		// their sets are still marked below.
		if (rule->wordform && rule->block == Rule::NO_BLOCK) {
			wfRules.push_back(rule);
		}
		markSetUsed(*this, rule->target);
		markSetUsed(*this, rule->childset1);
		markSetUsed(*this, rule->childset2);
		markSetUsed(*this, rule->addAfter);
		markSetUsed(*this, rule->addBefore);
		if (rule->maplist) {
			rule->maplist->markUsed(*this);
		}
		if (rule->sublist) {
			rule->sublist->markUsed(*this);
		}
		if (rule->depTarget) {
			rule->depTarget->markUsed(*this);
		}
		for (ContextualTest* test : rule->tests) {
			test->markUsed(*this);
		}
		for (ContextualTest* test : rule->depTests) {
			test->markUsed(*this);
		}
	}
}

void Grammar::markGrammarSetsUsed() {
	if (delimiters) {
		delimiters->markUsed(*this);
	}
	if (softDelimiters) {
		softDelimiters->markUsed(*this);
	}
	// Templates are marked whether or not a rule's test refers to them.
	for (ContextualTest* test : templateList) {
		test->markUsed(*this);
	}
}

void Grammar::printUnusedSets() {
	// Sorted by line (then name) so that the report does not depend on hash table order.
	std::vector<std::pair<uint32_t, const U16String*>> unused;
	for (auto& [hash, set] : setsByContents) {
		// Unnamed sets and those whose name starts with "_G_" are not reported.
		if ((set->type & SetType::Used) || set->name.empty() || set->name.compare(0, 3, u"_G_") == 0) {
			continue;
		}
		unused.emplace_back(set->line, &set->name);
	}
	std::sort(unused.begin(), unused.end(), [](const auto& a, const auto& b) {
		return a.first != b.first ? a.first < b.first : *a.second < *b.second;
	});
	if (uxStdout == nullptr) {
		return;
	}
	u_fprintf(uxStdout, "Unused sets:\n");
	for (const auto& [line, name] : unused) {
		u_fprintf(uxStdout, "Line %u set %S\n", line, name->c_str());
	}
	u_fprintf(uxStdout, "End of unused sets.\n");
	u_fflush(uxStdout);
}

// The bit is cleared as well as set, so a tag loses an old mark when it does not start with the
// current mappingPrefix.
void Grammar::markMappingTags() {
	for (auto& kv : singleTags) {
		Tag* tag = kv.second;
		if (startsWith(tag->tagString, mappingPrefix)) {
			tag->type |= TagType::Mapping;
		}
		else {
			tag->type &= ~TagType::Mapping;
		}
	}
}

void Grammar::indexRules() {
	std::set<uint32_t> sectionNumbers;
	// Emptied in a pass of its own: clearing inside the next loop would drop block rules already
	// added when they precede their WITH rule.
	for (Rule* rule : ruleByNumber) {
		rule->blockRules.clear();
	}
	for (Rule* rule : ruleByNumber) {
		// A rule of a block runs only from there, on the cohorts its WITH rule gives it.
		if (rule->block != Rule::NO_BLOCK) {
			// The block value is used directly as an index into ruleByNumber, so it must be the
			// number of an existing rule.
			ruleByNumber[rule->block]->blockRules.push_back(rule);
			continue;
		}
		if (rule->section == SECTION_BEFORE) {
			beforeSections.push_back(rule);
		}
		else if (rule->section == SECTION_AFTER) {
			afterSections.push_back(rule);
		}
		else if (rule->section == SECTION_NULL) {
			nullSection.push_back(rule);
		}
		else {
			// The std::set sorts and removes duplicates: rules in sections 2, 0 and 2 give
			// sections 0, 2.
			sectionNumbers.insert(static_cast<uint32_t>(rule->section));
			rules.push_back(rule);
		}

		if (rule->target == 0) {
			messages.print(uxStderr, rule->line, "Warning: Rule on line %u had no target.\n", rule->line);
			// The rule is already in its section's list by now; it only misses the set and tag
			// indexes.
			continue;
		}
		if (Set* set = getSet(rule->target)) {
			indexSetToRule(rule->number, set);
		}
		rulesBySet[rule->target].insert(rule->number);
	}
	sections.assign(sectionNumbers.begin(), sectionNumbers.end());
}

void Grammar::indexTagToSet(uint32_t tagHash, uint32_t setHash) {
	// operator[] creates an empty entry the first time a tag is seen.
	flat_unordered_set<uint32_t>& sets = setsByTag[tagHash];
	if (sets.find(setHash) == sets.end()) {
		sets.insert(setHash);
	}
}

void Grammar::indexTagToRule(uint32_t tagHash, uint32_t ruleNumber) {
	rulesByTag[tagHash].insert(ruleNumber);
}

// Files the hash of the outer set under the tags of its members too, so a tag leads to every used
// set that could contain it through nesting.
void Grammar::indexSets(uint32_t setHash, Set* set) {
	forIndexedParts(
	  *this, set, [&] { indexTagToSet(tagAny, setHash); },
	  [&](const trie_t& trie) { trie_indexToSet(trie, *this, setHash); });
}

// The counterpart of indexSets() for rules: the tags of the target set lead to the rule's number.
void Grammar::indexSetToRule(uint32_t ruleNumber, Set* set) {
	forIndexedParts(
	  *this, set, [&] { indexTagToRule(tagAny, ruleNumber); },
	  [&](const trie_t& trie) { trie_indexToRule(trie, *this, ruleNumber); });
}

}  // namespace TRX
