// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include <unicode/utypes.h>

#include "base/Strings.hpp"

namespace TRX {

class ContextualTest;
class Set;
class Tag;

// Rule option bits: bit i is the option flags[i].
namespace RuleFlag {
constexpr uint32_t Nearest = 1u << FL_NEAREST;
constexpr uint32_t AllowLoop = 1u << FL_ALLOWLOOP;
constexpr uint32_t Delayed = 1u << FL_DELAYED;
constexpr uint32_t Immediate = 1u << FL_IMMEDIATE;
constexpr uint32_t LookDeleted = 1u << FL_LOOKDELETED;
constexpr uint32_t LookDelayed = 1u << FL_LOOKDELAYED;
constexpr uint32_t Unsafe = 1u << FL_UNSAFE;
constexpr uint32_t Safe = 1u << FL_SAFE;
constexpr uint32_t RememberX = 1u << FL_REMEMBERX;
constexpr uint32_t ResetX = 1u << FL_RESETX;
constexpr uint32_t KeepOrder = 1u << FL_KEEPORDER;
constexpr uint32_t VaryOrder = 1u << FL_VARYORDER;
constexpr uint32_t EnclInner = 1u << FL_ENCL_INNER;
constexpr uint32_t EnclOuter = 1u << FL_ENCL_OUTER;
constexpr uint32_t EnclFinal = 1u << FL_ENCL_FINAL;
constexpr uint32_t EnclAny = 1u << FL_ENCL_ANY;
constexpr uint32_t AllowCross = 1u << FL_ALLOWCROSS;
constexpr uint32_t WithChild = 1u << FL_WITHCHILD;
constexpr uint32_t NoChild = 1u << FL_NOCHILD;
constexpr uint32_t Iterate = 1u << FL_ITERATE;
constexpr uint32_t NoIterate = 1u << FL_NOITERATE;
constexpr uint32_t UnmapLast = 1u << FL_UNMAPLAST;
constexpr uint32_t Reverse = 1u << FL_REVERSE;
constexpr uint32_t Sub = 1u << FL_SUB;
constexpr uint32_t Output = 1u << FL_OUTPUT;
static_assert(Nearest == 0x1 && EnclInner == 0x1000 && EnclAny == 0x8000 && Output == 0x1000000);
}  // namespace RuleFlag

using ContextList = std::list<ContextualTest*>;

class Rule {
public:
	// `block` of a rule that stands in no WITH block.
	static constexpr uint32_t NO_BLOCK = 0xFFFFFFFF;

	UChar* name = nullptr;
	Tag* wordform = nullptr;
	uint32_t target = 0;
	uint32_t childset1 = 0;
	uint32_t childset2 = 0;
	// ADD, MAP, COPY: the added tags go right after (AFTER) or before (BEFORE) the reading's first tag in this set.
	uint32_t addAfter = 0;
	uint32_t addBefore = 0;
	uint32_t line = 0;
	uint32_t number = 0;
	// The file the rule was read from, as an index into Grammar::sourceFiles; a binary grammar
	// knows none.
	uint32_t sourceFile = 0;
	uint32_t varname = 0;
	uint32_t varvalue = 0;
	uint32_t flags = 0;
	int32_t section = 0;
	int32_t subReading = 0;
	KEYWORDS type = K_PLACEHOLDER;
	Set* maplist = nullptr;
	Set* sublist = nullptr;
	ContextList tests;
	ContextList depTests;
	uint32_t numFail = 0;
	uint32_t numMatch = 0;
	double totalTime = 0;
	ContextualTest* depTarget = nullptr;
	// The number of the WITH rule whose block holds this rule; such a rule runs only from its block.
	uint32_t block = NO_BLOCK;
	// Of a WITH rule: the rules of its block in written order, filled when the grammar is indexed.
	std::vector<Rule*> blockRules;

	Rule() = default;
	Rule(const Rule&) = delete;
	Rule& operator=(const Rule&) = delete;
	~Rule();

	void setName(const UChar* text);
	void addContextualTest(ContextualTest* test, ContextList& list);
	void reverseContextualTests();
	void resetStatistics();
	static bool cmp_quality(const Rule* a, const Rule* b);
};

}  // namespace TRX
