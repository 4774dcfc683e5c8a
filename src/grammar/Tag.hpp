// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include <unicode/uregex.h>
#include <unicode/ustdio.h>
#include <unicode/utypes.h>

#include "base/types.hpp"

namespace TRX {

class Set;
class TagParseContext;

// Kind bits of a tag; several may be set at once.
namespace TagType {
constexpr uint32_t Any = 0x1;
constexpr uint32_t Numeric = 0x2;
constexpr uint32_t Mapping = 0x4;
constexpr uint32_t Variable = 0x8;
constexpr uint32_t Meta = 0x10;
constexpr uint32_t Wordform = 0x20;
constexpr uint32_t Baseform = 0x40;
constexpr uint32_t Textual = 0x80;
constexpr uint32_t Dependency = 0x100;
constexpr uint32_t Bang = 0x200;
constexpr uint32_t FailFast = 0x400;
constexpr uint32_t CaseInsensitive = 0x800;
constexpr uint32_t Regexp = 0x1000;
constexpr uint32_t PairLeft = 0x2000;
constexpr uint32_t PairRight = 0x4000;
constexpr uint32_t RegexpAny = 0x8000;
constexpr uint32_t Varstring = 0x10000;
constexpr uint32_t Target = 0x20000;
constexpr uint32_t Mark = 0x40000;
constexpr uint32_t AttachTo = 0x80000;
constexpr uint32_t Special = 0x100000;
constexpr uint32_t Used = 0x200000;
constexpr uint32_t Grammar = 0x400000;
constexpr uint32_t SetRef = 0x800000;
constexpr uint32_t VarstringTag = 0x1000000;
constexpr uint32_t Encl = 0x2000000;
constexpr uint32_t Relation = 0x4000000;
// A /pattern/l tag: a regular expression matched against the whole reading written as one line.
constexpr uint32_t Line = 0x8000000;
// _C1_ ... _C9_: the cohort one of the tests of the WITH rule being run found.
constexpr uint32_t ContextCohort = 0x10000000;

// Any of these makes a tag special: it cannot be matched by hash alone.
constexpr uint32_t SpecialMask = Any | Numeric | Variable | Meta | Bang | FailFast | CaseInsensitive | Regexp |
                                 PairLeft | PairRight | RegexpAny | Varstring | Target | Mark | AttachTo | SetRef |
                                 Encl | Line | ContextCohort;
static_assert(SpecialMask == 0x1A8FFE1B);
}  // namespace TagType

// Operator of a numeric tag such as <W>=10>.
enum ComparisonOp : uint32_t {
	CMP_NONE = 0,
	CMP_EQUAL = 1,
	CMP_LESS = 2,
	CMP_GREATER = 3,
	CMP_LESS_EQUAL = 4,
	CMP_GREATER_EQUAL = 5,
	CMP_NOT_EQUAL = 6,
};

class Tag {
public:
	ComparisonOp comparisonOp = CMP_NONE;
	int32_t comparisonValue = 0;
	uint32_t type = 0;
	uint32_t comparisonHash = 0;
	uint32_t depSelf = 0;
	uint32_t depParent = 0;
	uint32_t hash = 0;
	uint32_t plainHash = 0;
	uint32_t number = 0;
	uint32_t seed = 0;
	U16String tagString;
	std::vector<Set*>* vsSets = nullptr;
	std::vector<U16String>* vsNames = nullptr;
	URegularExpression* regexp = nullptr;

	static UFILE* dump_hashes_out;

	Tag() = default;
	// Copies own their lists and a clone of the pattern, so each copy frees only its own.
	Tag(const Tag& other);
	Tag& operator=(const Tag&) = delete;
	~Tag();

	void parseTag(const UChar* text, UFILE* errorFile, TagParseContext& context);
	void parseTagRaw(const UChar* text, TagParseContext& context);
	void parseNumeric();
	uint32_t rehash();
	U16String toUString(bool escape = false) const;
	void markUsed();
	void allocateVsSets();
	void allocateVsNames();
};

// The cohorts a WITH rule's tests found are numbered from 1, as the tags and positions that name them count them.
constexpr uint32_t CONTEXT_COHORTS = 9;

// n for the text _Cn_ (1 to 9): the cohort the n-th test of the WITH rule being run found; 0 for any other text.
uint32_t contextCohortNumber(const U16String& text);

// Orders tags by hash: the order of trie levels and of sorted tag lists.
struct compare_Tag {
	bool operator()(const Tag* a, const Tag* b) const {
		return a->hash < b->hash;
	}
};

// Orders tags as the grammar first read them (by hash those it did not number), which an order by address is not:
// addresses change with the heap's layout, and with them whatever is built in that order.
struct compare_TagNumber {
	bool operator()(const Tag* a, const Tag* b) const {
		return a->number != b->number ? a->number < b->number : a->hash < b->hash;
	}
};

}  // namespace TRX
