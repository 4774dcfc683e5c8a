// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/TagPatterns.hpp"

#include <algorithm>
#include <climits>

#include <unicode/ustring.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "base/Error.hpp"
#include "base/hash.hpp"
#include "base/messages.hpp"
#include "grammar/Grammar.hpp"

namespace TRX {

namespace {

bool beginsWithSlash(const UChar* text) {
	return text && text[0] == u'/';
}


// The comparison uses full case folding, so strings of different lengths can be equal, as "Straße"
// and "STRASSE" are.
bool equalIgnoringCase(const U16String& text, const Tag& icase) {
	UErrorCode status = U_ZERO_ERROR;
	const int32_t cmp = u_strCaseCompare(text.c_str(), static_cast<int32_t>(text.size()), icase.tagString.c_str(),
	                                     static_cast<int32_t>(icase.tagString.size()), U_FOLD_CASE_DEFAULT, &status);
	if (U_FAILURE(status)) {
		fail("Error: u_strCaseCompare(addTag) returned %s - cannot continue!\n", u_errorName(status));
	}
	return cmp == 0;
}

}  // namespace

TagPatterns::TagPatterns(GrammarApplicator& applicator)
  : ga(applicator) {
}

// Prepares for a grammar by replacing all patterns and marks of the previous one. `regexps` holds
// plain pointers into `clones`, so the two are emptied together and then refilled through cloneOf.
// The time limit is kept and applied to each new clone.
void TagPatterns::bind(const Grammar& grammar) {
	clones.clear();
	regexps.clear();
	for (const URegularExpression* shared : grammar.regexTags) {
		regexps.insert(cloneOf(shared));
	}
	icaseTags = grammar.icaseTags;
	markedTextual.clear();
}

// An ICU regular expression carries its current text and match state, so an applicator searches
// with its own copy of a shared grammar pattern. The copy is made on first request and owned by
// `clones`; later requests for the same pattern return the same pointer.
URegularExpression* TagPatterns::cloneOf(const URegularExpression* shared) {
	auto& clone = clones[shared];
	if (!clone) {
		UErrorCode status = U_ZERO_ERROR;
		clone.reset(uregex_clone(shared, &status));
		if (U_FAILURE(status)) {
			fail("Error: uregex_clone returned %s - cannot continue!\n", u_errorName(status));
		}
		limit(clone.get());
	}
	return clone.get();
}

void TagPatterns::limit(URegularExpression* regexp) const {
	UErrorCode status = U_ZERO_ERROR;
	uregex_setTimeLimit(regexp, timeLimit, &status);
}

void TagPatterns::limitTime(uint32_t steps) {
	// ICU takes a signed limit and rejects negative ones, so 3000000000 is cut to 2147483647 and
	// does not wrap around. A limit of 0 means no limit.
	timeLimit = static_cast<int32_t>(std::min<uint32_t>(steps, INT32_MAX));
	for (auto& kv : clones) {
		limit(kv.second.get());
	}
	// `regexps` can also hold expressions that belong to run-time tags and are not in `clones`.
	// Those that are in both simply get the same limit twice.
	for (URegularExpression* regexp : regexps) {
		limit(regexp);
	}
}

// Looks for a match anywhere in the text, not for a match of the whole. ICU keeps a pointer to the
// text and does not copy it, so the text is set anew before each search. Errors and time-outs
// count as not found.
bool TagPatterns::regexpFinds(URegularExpression* regexp, const U16String& text) const {
	UErrorCode status = U_ZERO_ERROR;
	uregex_setText(regexp, text.c_str(), static_cast<int32_t>(text.size()), &status);
	const bool found = U_SUCCESS(status) && uregex_find(regexp, -1, &status) && U_SUCCESS(status);
	if (status == U_REGEX_TIME_OUT) {
		regexpTimedOut(regexp, text);
	}
	return found;
}

void TagPatterns::regexpTimedOut(const URegularExpression* regexp, const U16String& text) const {
	reportTimeOut(regexp, text, 0);
}

void TagPatterns::reportTimeOut(const URegularExpression* regexp, const U16String& text, uint32_t ruleLine) const {
	// Each pair of expression and text is reported once. The pair is recorded whether or not a
	// rule line is given, so a later time-out of the same pair stays silent in both forms.
	if (!timedOut.emplace(regexp, hash_value(text)).second) {
		return;
	}
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	const UChar* pattern = uregex_pattern(regexp, &length, &status);
	const U16String shown = U_SUCCESS(status) ? U16String(pattern, static_cast<size_t>(length)) : U16String();
	if (ruleLine) {
		printFlushedTo(ga.errorOutput,
		               "Warning: Regular expression /%S/ ran out of time on tag %S in the rule on line %u before input "
		               "line %u; it counts as not matching.\n",
		               shown.c_str(), text.c_str(), ruleLine, ga.lineCount);
		return;
	}
	printFlushedTo(ga.errorOutput,
	               "Warning: Regular expression /%S/ ran out of time on tag %S before input line %u; it counts as not "
	               "matching.\n",
	               shown.c_str(), text.c_str(), ga.lineCount);
}

// A run-time tag's expression is used as it is, while a grammar tag's is swapped for this
// applicator's clone. A tag without an expression gives null.
URegularExpression* TagPatterns::regexpOf(const Tag& tag) {
	if (!tag.regexp || !(tag.type & TagType::Grammar)) {
		return tag.regexp;
	}
	return cloneOf(tag.regexp);
}

// A tag of this applicator is marked in place; a grammar tag, which other applicators share, only here.
template<typename Matches>
bool TagPatterns::markWhere(Matches matches) {
	bool marked = false;
	for (auto& [hash, tag] : ga.tagsByHash) {
		// Tags that are already textual are skipped, so the result tells whether this call marked
		// something new.
		if (!tag || isTextual(*tag) || !matches(*tag)) {
			continue;
		}
		if (tag->type & TagType::Grammar) {
			markedTextual.insert(tag->hash);
		}
		else {
			tag->type |= TagType::Textual;
		}
		marked = true;
	}
	return marked;
}

bool TagPatterns::addPattern(Tag& tag, const UChar* text) {
	if (!beginsWithSlash(text)) {
		return false;
	}
	bool marked = false;
	if ((tag.type & TagType::Regexp) && tag.regexp) {
		URegularExpression* regexp = regexpOf(tag);
		// An expression that belongs to a run-time tag has not been through cloneOf, so it gets
		// its time limit here, before the first search.
		limit(regexp);
		regexps.insert(regexp);
		marked = markWhere([this](const Tag& other) {
			for (URegularExpression* regexp : regexps) {
				if (regexpFinds(regexp, other.tagString)) {
					return true;
				}
			}
			return false;
		});
	}
	if (tag.type & TagType::CaseInsensitive) {
		icaseTags.insert(&tag);
		// markWhere stands to the left of the || on purpose: with `marked` first, a success in the
		// regexp pass would short-circuit and the case-insensitive pass would never run.
		marked = markWhere([this](const Tag& other) {
			for (const Tag* icase : icaseTags) {
				if (equalIgnoringCase(other.tagString, *icase)) {
					return true;
				}
			}
			return false;
		}) || marked;
	}
	return marked;
}

uint32_t TagPatterns::parseLine() const {
	return ga.ruleEngine().currentLine();
}

const GrammarMessages& TagPatterns::tagMessages() const {
	return ga.grammar->messages;
}

const std::set<URegularExpression*>& TagPatterns::textualRegexps() const {
	return regexps;
}

const sorted_vector<Tag*, compare_Tag>& TagPatterns::textualIcaseTags() const {
	return icaseTags;
}

Set* TagPatterns::varstringSet(const U16String& name) {
	return ga.grammar->lookupSet(name.c_str(), parseLine());
}

uint32_t TagPatterns::relationName(const UChar* name) {
	ga.grammar->checkTagStart(name, parseLine());
	return ga.addTag(name)->hash;
}

}  // namespace TRX
