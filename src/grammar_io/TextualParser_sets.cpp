// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/TextualParser.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/Error.hpp"
#include "base/scan.hpp"
#include "grammar_io/KeywordHint.hpp"
#include "grammar/TagTrie.hpp"

namespace TRX {

namespace {

using TagCounts = std::unordered_map<Tag*, uint32_t>;

// Tags shared by more entries go first, so entries share trie prefixes.
struct freq_sorter {
	const TagCounts& counts;
	bool operator()(Tag* a, Tag* b) const {
		return counts.at(a) > counts.at(b);
	}
};

bool endsExpression(UChar c) {
	return c == 0 || c == u')' || c == u';';
}

// Operator code (a stringbits index) of the token [from, to), or 0 when it is no operator.
uint32_t setOperatorCode(const UChar* from, const UChar* to) {
	ptrdiff_t len = to - from;
	if (len == 1) {
		switch (from[0]) {
		case u'|':
			return S_OR;
		case u'+':
			return S_PLUS;
		case u'-':
			return S_MINUS;
		case u'^':
			return S_CARET;
		case 0x2229:
			return S_ISECT;
		case 0x2206:
			return S_SYMDIFF;
		case u'\\':
			return S_BACKSLASH;
		default:
			return 0;
		}
	}
	if (len == 2 && (from[0] == u'O' || from[0] == u'o') && (from[1] == u'R' || from[1] == u'r')) {
		return S_OR;
	}
	return 0;
}

// The operators computed while the grammar is read, from the tag lists of their operands.
bool isImmediateOperator(uint32_t code) {
	return code == S_ISECT || code == S_SYMDIFF || code == S_BACKSLASH;
}

// Where the operator token at p ends. A lone backslash before a blank is the difference operator, not a blank
// escaped into a name.
UChar* operatorEnd(UChar* p, uint32_t& lines) {
	UChar* end = p;
	if (p[0] == u'\\' && (ISSPACE(p[1]) || p[1] == 0)) {
		lines = 0;
		return p + 1;
	}
	lines = SKIPTOWS(end, 0, true);
	return end;
}

bool isAnyTag(const TagVector& tags) {
	return tags.size() == 1 && (tags[0]->type & (TagType::Any | TagType::Bang)) == TagType::Any;
}

void sortByIdentity(TagVector& tags) {
	std::sort(tags.begin(), tags.end(), compare_TagNumber());
}

// Entries in trie order, tag by tag, so that each lands at the end of its trie level instead of
// moving every entry after it: a long LIST is then built in linear time.
void sortForTrie(std::vector<TagVector>& entries) {
	std::sort(entries.begin(), entries.end(), [](const TagVector& a, const TagVector& b) {
		return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), compare_Tag());
	});
}

void collectCombinations(const Set* set, TagVectorSet& out) {
	TagVector path;
	trie_getTags(set->trie, out, path);
	trie_getTags(set->trieSpecial, out, path);
}

}  // namespace

static_assert(S_OR == 3 && S_PLUS == 4 && S_MINUS == 5 && S_CARET == 8 && S_BACKSLASH == 9 && S_ISECT == 63 &&
              S_SYMDIFF == 64);

Tag* TextualParser::readTag(UChar*& p, bool inParens) {
	UChar* start = p;
	if (*p == u'"') {
		skipQuoted(p);
	}
	result->lines += SKIPTOWS(p, inParens ? u')' : 0, true);
	if (p == start) {
		return nullptr;
	}
	return result->allocateTag(copyToken(start, p), false);
}

void TextualParser::readTagsInParens(UChar*& p, TagVector& tags) {
	for (;;) {
		skipWS(p, u';', u')');
		if (*p == 0 || *p == u';') {
			reportError("Error: Missing closing ) on line %u!\n", result->lines);
		}
		if (*p == u')') {
			++p;
			return;
		}
		if (Tag* tag = readTag(p, true)) {
			tags.push_back(tag);
		}
	}
}

Set* TextualParser::namedSet(const UChar* name) {
	try {
		return result->parseSet(name);
	}
	catch (const Error& error) {
		// An undefined name is most likely a keyword written wrong (TAGRET, NEARST) when it is near one.
		U16String written(name);
		if (keywordHint().nearest(written) != nullptr) {
			suspectWord = written;
		}
		rethrowWithHint(error);
	}
}

void TextualParser::addTagCombinations(Set* set, std::vector<TagVector>& combinations) {
	TagCounts counts;
	for (const TagVector& tags : combinations) {
		for (Tag* tag : tags) {
			++counts[tag];
		}
	}
	for (TagVector& tags : combinations) {
		if (tags.size() > 1) {
			std::sort(tags.begin(), tags.end(), freq_sorter{counts});
		}
	}
	sortForTrie(combinations);
	for (TagVector& tags : combinations) {
		addTagCombination(set, tags);
	}
}

void TextualParser::addTagCombination(Set* set, std::vector<Tag*>& tags) {
	if (tags.size() > TRIE_MAX_DEPTH) {
		reportError("Error: More than %u tags combined in one entry on line %u!\n", static_cast<uint32_t>(TRIE_MAX_DEPTH),
		            result->lines);
	}
	if (tags.size() == 1) {
		result->addTagToSet(tags[0], set);
		return;
	}
	bool special = std::any_of(tags.begin(), tags.end(), [](const Tag* t) { return (t->type & TagType::Special) != 0; });
	trie_insert(special ? set->trieSpecial : set->trie, tags);
}

void TextualParser::parseTagList(UChar*& p, Set* set) {
	std::vector<TagVector> entries;
	TagVectorSet seen;
	for (;;) {
		if (endsExpression(*p)) {
			break;
		}
		skipWS(p, u';', u')');
		if (endsExpression(*p)) {
			break;
		}
		TagVector entry;
		if (*p == u'(') {
			++p;
			readTagsInParens(p, entry);
		}
		else if (Tag* tag = readTag(p, false)) {
			entry.push_back(tag);
		}
		sortByIdentity(entry);
		entry.erase(std::unique(entry.begin(), entry.end()), entry.end());
		if (seen.insert(entry).second) {
			entries.push_back(std::move(entry));
		}
	}
	addTagCombinations(set, entries);
}

void TextualParser::evaluateImmediateOp(std::vector<uint32_t>& operands, std::vector<uint32_t>& operators) {
	uint32_t op = operators.back();
	Set* left = result->getSet(operands[operands.size() - 2]);
	Set* right = result->getSet(operands.back());

	TagVectorSet a;
	TagVectorSet b;
	collectCombinations(left, a);
	collectCombinations(right, b);

	std::vector<TagVector> combined;
	if (op == S_ISECT) {
		std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(combined));
	}
	else if (op == S_BACKSLASH) {
		std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(combined));
	}
	else {
		std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(combined));
	}

	operators.pop_back();
	operands.pop_back();
	operands.pop_back();

	Set* set = result->allocateSet();
	set->line = result->lines;
	set->setName(inlineSetCounter++);
	addTagCombinations(set, combined);
	result->addSet(set);
	operands.push_back(set->hash);
}

Set* TextualParser::parseSetInline(UChar*& p, Set* set) {
	std::vector<uint32_t> operands;
	std::vector<uint32_t> operators;
	bool wantOperator = false;
	for (;;) {
		// An operator right before the end would leave one operand too few for it, which the
		// matcher would read past; report it like a missing set after whitespace.
		if (endsExpression(*p) && (wantOperator || operators.empty())) {
			break;
		}
		skipWS(p, u';', u')');
		if (endsExpression(*p)) {
			if (wantOperator) {
				break;
			}
			reportError("Error: Missing set on line %u!\n", result->lines);
		}

		if (wantOperator) {
			uint32_t lines = 0;
			UChar* end = operatorEnd(p, lines);
			uint32_t code = setOperatorCode(p, end);
			if (code == 0) {
				break;
			}
			operators.push_back(code);
			result->lines += lines;
			p = end;
			wantOperator = false;
			continue;
		}

		if (*p == u'(') {
			++p;
			Set* inlineSet = result->allocateSet();
			inlineSet->line = result->lines;
			inlineSet->setName(inlineSetCounter++);
			TagVector tags;
			readTagsInParens(p, tags);
			// Only rules and tests (no set given) have inline sets; (*) is the set of every reading, never refused.
			if (set == nullptr && noInlineSets && !isAnyTag(tags)) {
				reportError("Error: Inline set on line %u, but OPTIONS say no-inline-sets!\n", result->lines);
			}
			addTagCombination(inlineSet, tags);
			result->addSet(inlineSet);
			operands.push_back(inlineSet->hash);
		}
		else {
			UChar* start = p;
			result->lines += SKIPTOWS(p, u')', true);
			Set* named = namedSet(copySetName(start, p));
			operands.push_back(named->hash);
		}

		if (!operators.empty() && isImmediateOperator(operators.back())) {
			evaluateImmediateOp(operands, operators);
		}
		wantOperator = true;
	}

	if (set == nullptr) {
		if (operands.size() == 1) {
			return result->getSet(operands[0]);
		}
		set = result->allocateSet();
	}
	set->sets = std::move(operands);
	set->setOps = std::move(operators);
	return set;
}

Set* TextualParser::parseSetInlineWrapper(UChar*& p) {
	uint32_t line = result->lines;
	Set* set = parseSetInline(p, nullptr);
	if (set->line == 0) {
		set->line = line;
	}
	if (set->name.empty()) {
		set->setName(inlineSetCounter++);
	}
	result->addSet(set);
	return set;
}

}  // namespace TRX
