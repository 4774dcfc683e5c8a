// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <unicode/uregex.h>

#include "base/sorted_vector.hpp"
#include "grammar/Tag.hpp"
#include "grammar/TagParseContext.hpp"

namespace TRX {

class Grammar;
class GrammarApplicator;

// An applicator's side of the patterns that make tags textual (only textual tags are tried against
// regular-expression and case-insensitive tags), and what parsing the tags it makes consults. The
// grammar's lists are shared by every applicator using it and never change here: this applicator
// keeps its own clones of the grammar's regular expressions (an ICU expression holds the text it
// last matched, so two threads cannot share one), adds the patterns of the tags it makes, and
// notes the grammar tags those patterns match as textual here rather than in the grammar.
class TagPatterns : public TagParseContext {
public:
	explicit TagPatterns(GrammarApplicator& applicator);

	// Takes the grammar's patterns, forgetting those of the grammar bound before.
	void bind(const Grammar& grammar);
	// The expression to match a pattern tag with: its own for a tag of this applicator, else this
	// applicator's clone of the grammar tag's.
	URegularExpression* regexpOf(const Tag& tag);
	// Gives every expression of this applicator, and those it takes later, a time limit in steps of
	// ICU's matching engine (0: none), so that one that backtracks without end on a tag stops.
	void limitTime(uint32_t steps);
	bool isTextual(const Tag& tag) const {
		return (tag.type & TagType::Textual) || (!markedTextual.empty() && markedTextual.contains(tag.hash));
	}
	// Takes the pattern of a tag this applicator made from text, if it is one (a slash-delimited
	// regular expression or case-insensitive tag), and marks every tag it knows that the patterns
	// match textual; true when it marked any, so that readings must be brought up to date.
	bool addPattern(Tag& tag, const UChar* text);

	uint32_t parseLine() const override;
	const GrammarMessages& tagMessages() const override;
	const std::set<URegularExpression*>& textualRegexps() const override;
	const sorted_vector<Tag*, compare_Tag>& textualIcaseTags() const override;
	// Warns once for each expression and text, naming the rule on `ruleLine` when one was matching
	// (0: the tag was being read).
	void reportTimeOut(const URegularExpression* regexp, const U16String& text, uint32_t ruleLine) const;
	void regexpTimedOut(const URegularExpression* regexp, const U16String& text) const override;
	Set* varstringSet(const U16String& name) override;
	uint32_t relationName(const UChar* name) override;

private:
	struct RegexpCloser {
		void operator()(URegularExpression* regexp) const {
			uregex_close(regexp);
		}
	};

	GrammarApplicator& ga;
	// The grammar's expressions -> this applicator's clones of them, made on first use.
	std::unordered_map<const URegularExpression*, std::unique_ptr<URegularExpression, RegexpCloser>> clones;
	std::set<URegularExpression*> regexps;
	sorted_vector<Tag*, compare_Tag> icaseTags;
	// Hashes of the grammar tags this applicator's own patterns made textual.
	std::unordered_set<uint32_t> markedTextual;
	int32_t timeLimit = 0;
	// The expressions and the hashes of the texts they ran out of time on, each warned about once.
	mutable std::set<std::pair<const URegularExpression*, uint32_t>> timedOut;

	void limit(URegularExpression* regexp) const;
	URegularExpression* cloneOf(const URegularExpression* shared);
	// Whether the expression finds a match in the text within the time limit.
	bool regexpFinds(URegularExpression* regexp, const U16String& text) const;
	template<typename Matches>
	bool markWhere(Matches matches);
};

}  // namespace TRX
