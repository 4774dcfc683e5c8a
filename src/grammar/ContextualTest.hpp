// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace TRX {

class Grammar;

// Position bits of a contextual test.
namespace TestPos {
constexpr uint64_t Careful = 0x1;
constexpr uint64_t Negate = 0x2;
constexpr uint64_t Not = 0x4;
constexpr uint64_t Scan = 0x8;
constexpr uint64_t ScanAll = 0x10;
constexpr uint64_t Absolute = 0x20;
constexpr uint64_t SpanRight = 0x40;
constexpr uint64_t SpanLeft = 0x80;
constexpr uint64_t SpanBoth = 0x100;
constexpr uint64_t DepParent = 0x200;
constexpr uint64_t DepSibling = 0x400;
constexpr uint64_t DepChild = 0x800;
constexpr uint64_t PassOrigin = 0x1000;
constexpr uint64_t NoPassOrigin = 0x2000;
constexpr uint64_t EnclLeft = 0x4000;
constexpr uint64_t EnclRight = 0x8000;
constexpr uint64_t Self = 0x10000;
constexpr uint64_t None = 0x20000;
constexpr uint64_t All = 0x40000;
constexpr uint64_t DepDeep = 0x80000;
constexpr uint64_t MarkSet = 0x100000;
constexpr uint64_t MarkJump = 0x200000;
constexpr uint64_t LookDeleted = 0x400000;
constexpr uint64_t LookDelayed = 0x800000;
constexpr uint64_t TmplOverride = 0x1000000;
constexpr uint64_t Unknown = 0x2000000;
constexpr uint64_t Relation = 0x4000000;
constexpr uint64_t Attach = 0x8000000;
// t or T: only the reading the rule is trying, in the rule's own cohort.
constexpr uint64_t TriedReading = 0x10000000;
constexpr uint64_t DepGlob = 0x40000000;
constexpr uint64_t Wide = 0x80000000;
constexpr uint64_t Leftward = 0x100000000;
constexpr uint64_t Rightward = 0x200000000;
constexpr uint64_t Leftmost = 0x400000000;
constexpr uint64_t Rightmost = 0x800000000;
// jC1 ... jC9: the test starts at the cohort that test n of the WITH rule being run found; n is kept in these bits.
constexpr uint64_t ContextCohort = 0xF00000000000000;
constexpr uint32_t ContextCohortShift = 56;

inline uint32_t contextCohortOf(uint64_t pos) {
	return static_cast<uint32_t>((pos & ContextCohort) >> ContextCohortShift);
}
}  // namespace TestPos

// The sub-reading offset of a test that looks at any sub-reading (written /*).
constexpr int32_t SUB_READING_ANY = 32767;

class ContextualTest {
public:
	bool isUsed = false;
	int32_t offset = 0;
	int32_t offsetSub = 0;
	uint32_t line = 0;
	uint32_t name = 0;
	uint32_t hash = 0;
	uint32_t seed = 0;
	uint32_t number = 0;
	uint64_t pos = 0;
	uint32_t target = 0;
	uint32_t relation = 0;
	uint32_t barrier = 0;
	uint32_t cbarrier = 0;
	uint32_t numFail = 0;
	uint32_t numMatch = 0;
	double totalTime = 0;
	ContextualTest* tmpl = nullptr;
	ContextualTest* linked = nullptr;
	std::vector<ContextualTest*> ors;

	uint32_t rehash();
	bool operator==(const ContextualTest& other) const;
	void markUsed(Grammar& grammar);
	void resetStatistics();
};

}  // namespace TRX
