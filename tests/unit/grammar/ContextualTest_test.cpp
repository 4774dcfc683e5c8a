// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "base/Strings.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "test_helpers.hpp"

namespace TRX {
namespace {

// Pins the position bits, hash, equality, used marks and statistics reset of ContextualTest.
// rehash() folds the fields into one number and stores it in hash, and operator== then compares
// that stored hash as well as the fields. A linked test enters both through its own hash, so it is
// hashed before the test that refers to it. markUsed() and resetStatistics() follow the links,
// templates and alternatives, and must end even where these lead back to a test already visited.
TEST(TestPosBits, WideAndDerivedBitsHaveTheirValues) {
	EXPECT_EQ(TestPos::DepGlob, 0x40000000u);
	EXPECT_EQ(TestPos::Wide, 0x80000000u);
	// Leftward is bit 32 and Rightmost bit 35, so a position mask cut to 32 bits would lose them.
	EXPECT_EQ(TestPos::Leftward, 0x100000000ull);
	EXPECT_EQ(TestPos::Rightmost, 0x800000000ull);
	EXPECT_EQ(TestPos::Attach, 0x8000000u);
}

TEST(ContextualTestHash, FirstStepIsHashOfPosUnits) {
	ContextualTest t;
	t.pos = 0x0000000400050006ull;
	// The position is hashed as four 16-bit units, lowest first: 0x0000000400050006 gives 6, 5, 4,
	// 0.
	const UChar units[4] = {6, 5, 4, 0};
	uint32_t h = hash_value(units, 0, 4);
	// Fields left at zero are still folded in, one step each: four for the sets and two for the
	// offsets.
	for (int i = 0; i < 6; ++i) {
		h = hash_uint(h, 0);
	}
	EXPECT_EQ(t.rehash(), h);
}

TEST(ContextualTestHash, KnownAnswerPinsTheStoredHash) {
	// Computed outside this code base; binary grammars store this value.
	ContextualTest t;
	// Leftward lies above the low 32 bits and the offset is negative, so this one value also
	// covers the wide position and the sign.
	t.pos = TestPos::ScanAll | TestPos::Leftward;
	t.target = 5;
	t.offset = -2;
	t.offsetSub = 1;
	EXPECT_EQ(t.rehash(), 0x1B076277u);
}

TEST(ContextualTestHash, EveryFieldAndSignChangesTheHash) {
	// Each variant starts from a new test, because rehash() would return the stored hash of one
	// already hashed. The offset starts at 1 so that -1 differs from it in sign alone.
	auto hashOf = [](auto change) {
		ContextualTest t;
		t.offset = 1;
		change(t);
		return t.rehash();
	};
	uint32_t base = hashOf([](ContextualTest&) {});
	EXPECT_NE(base, hashOf([](ContextualTest& t) { t.offset = -1; }));
	EXPECT_NE(base, hashOf([](ContextualTest& t) { t.offsetSub = 1; }));
	EXPECT_NE(hashOf([](ContextualTest& t) { t.offsetSub = 1; }), hashOf([](ContextualTest& t) { t.offsetSub = -1; }));
	EXPECT_NE(base, hashOf([](ContextualTest& t) { t.pos = TestPos::Careful; }));
	EXPECT_NE(base, hashOf([](ContextualTest& t) { t.pos = TestPos::Leftmost; }));
	EXPECT_NE(base, hashOf([](ContextualTest& t) { t.target = 5; }));
}

TEST(ContextualTestHash, FieldsAreFoldedAdditivelySoEqualityDecides) {
	// Each field adds field x 65599 to the running hash, so moving a value between fields keeps the hash;
	// operator== tells such tests apart.
	ContextualTest byTarget;
	byTarget.target = 5;
	ContextualTest byBarrier;
	byBarrier.barrier = 5;
	ContextualTest byRelation;
	byRelation.relation = 5;
	EXPECT_EQ(byTarget.rehash(), byBarrier.rehash());
	EXPECT_EQ(byTarget.rehash(), byRelation.rehash());
	EXPECT_FALSE(byTarget == byBarrier);
	EXPECT_FALSE(byTarget == byRelation);
}

TEST(ContextualTestHash, NegativeOffsetAddsConstant) {
	ContextualTest plus;
	plus.offset = 2;
	ContextualTest minus;
	minus.offset = -2;
	ContextualTest base;
	uint32_t h = base.rehash();
	// Rebuild the two hashes from the shared prefix: pos 0 and zero sets, then the offsets.
	const UChar units[4] = {0, 0, 0, 0};
	uint32_t prefix = hash_value(units, 0, 4);
	// The four set fields come before the offsets and are zero here, so plus and minus share
	// everything up to this point.
	for (int i = 0; i < 4; ++i) {
		prefix = hash_uint(prefix, 0);
	}
	uint32_t withPlus = hash_uint(hash_uint(prefix, 2), 0);
	// A negative offset is hashed by its size, with a constant added to mark the sign. The
	// constant is 5000 x 65599, so -2 lands where an offset of 5002 would.
	uint32_t withMinus = hash_uint(hash_uint(prefix, 2) + 327995000u, 0);
	EXPECT_EQ(plus.rehash(), withPlus);
	EXPECT_EQ(minus.rehash(), withMinus);
	EXPECT_NE(h, withPlus);
}

TEST(ContextualTestHash, StoredHashIsKeptAndSeedIsAdded) {
	ContextualTest t;
	t.offset = 3;
	uint32_t h = t.rehash();
	t.offset = 4;
	// The second call returns the stored hash and does not see the new offset, so the fields have
	// to be final before the first call.
	EXPECT_EQ(t.rehash(), h);

	ContextualTest seeded;
	seeded.offset = 3;
	seeded.seed = 2;
	// The seed is added to the finished hash as it is, without the factor the fields get: h + 2.
	EXPECT_EQ(seeded.rehash(), h + 2);
}

TEST(ContextualTestHash, LinkTemplateAndOrsEnter) {
	ContextualTest link;
	link.offset = 1;
	ContextualTest plain;
	ContextualTest linked;
	linked.linked = &link;
	// Hashing linked also fills in link.hash, which the checks on ors below build on.
	EXPECT_NE(plain.rehash(), linked.rehash());
	EXPECT_NE(link.hash, 0u) << "the link is hashed first";

	ContextualTest tmplA;
	ContextualTest tmplB;
	ContextualTest refA;
	refA.tmpl = &tmplA;
	ContextualTest refB;
	refB.tmpl = &tmplB;
	// The two templates have the same fields, so only which of them is referred to can set the
	// hashes apart.
	EXPECT_NE(refA.rehash(), refB.rehash());

	ContextualTest withOrs;
	withOrs.ors = {&link, &plain};
	ContextualTest oneOr;
	oneOr.ors = {&link};
	EXPECT_NE(withOrs.rehash(), oneOr.rehash());
	// The own fields of oneOr are all at their defaults, so its hash before the alternatives
	// equals plain.hash, and one more step folds in link.hash.
	EXPECT_EQ(oneOr.hash, hash_uint(plain.hash, link.hash));
}

TEST(ContextualTestEquality, ComparesFieldsLinkHashTemplateAndOrs) {
	ContextualTest linkA;
	// The link hashes are set by hand: linkA and linkB share 100 although their offsets differ,
	// which shows whether equality looks further than the hash.
	linkA.hash = 100;
	linkA.offset = 1;
	ContextualTest linkB;
	linkB.hash = 100;
	linkB.offset = 2;
	ContextualTest linkC;
	linkC.hash = 101;
	ContextualTest tmpl;
	ContextualTest orX;
	ContextualTest orY;

	// Gives every test the same fields and the preset hash 7, then applies one change, so that a
	// result of false can come only from that change.
	auto make = [&](auto change) {
		ContextualTest t;
		t.hash = 7;
		t.pos = TestPos::Scan;
		t.target = 9;
		t.offset = -1;
		t.linked = &linkA;
		t.tmpl = &tmpl;
		t.ors = {&orX};
		change(t);
		return t;
	};
	ContextualTest base = make([](ContextualTest&) {});
	EXPECT_TRUE(base == make([](ContextualTest&) {}));
	EXPECT_TRUE(base == make([&](ContextualTest& t) { t.linked = &linkB; })) << "only the link hashes are compared";
	// The line says where a test was written and plays no part in equality.
	EXPECT_TRUE(base == make([&](ContextualTest& t) { t.line = 99; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.linked = &linkC; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.linked = nullptr; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.tmpl = nullptr; }));
	// orX and orY have the same fields but are different objects, so the alternatives are compared
	// by identity.
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.ors = {&orY}; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.ors = {&orX, &orX}; }));
	// A different stored hash is enough to make tests unequal even when all fields agree.
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.hash = 8; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.pos = 0; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.target = 0; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.barrier = 1; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.cbarrier = 1; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.relation = 1; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.offset = 1; }));
	EXPECT_FALSE(base == make([&](ContextualTest& t) { t.offsetSub = 1; }));
}

TEST(ContextualTestMarkUsed, MarksSetsTemplateOrsAndStopsAtUsedLink) {
	Grammar g;
	Set* target = test::makeList(g, "T", {"t"});
	Set* barrier = test::makeList(g, "B", {"b"});
	Set* cbarrier = test::makeList(g, "CB", {"cb"});
	Set* late = test::makeList(g, "Late", {"late"});
	Set* inTemplate = test::makeList(g, "InTmpl", {"it"});

	ContextualTest tmpl;
	// Tests name their sets by hash, which is why markUsed() needs the grammar to find them.
	tmpl.target = inTemplate->hash;
	ContextualTest alternative;
	ContextualTest third;
	third.target = late->hash;
	ContextualTest second;
	// Already marked, so the walk along the links stops here and third, with its set Late, must
	// stay unmarked.
	second.isUsed = true;
	second.linked = &third;
	ContextualTest first;
	first.target = target->hash;
	first.barrier = barrier->hash;
	first.cbarrier = cbarrier->hash;
	first.tmpl = &tmpl;
	first.ors = {&alternative};
	first.linked = &second;

	first.markUsed(g);
	EXPECT_TRUE(first.isUsed);
	EXPECT_TRUE(tmpl.isUsed);
	EXPECT_TRUE(alternative.isUsed);
	EXPECT_FALSE(third.isUsed);
	for (Set* set : {target, barrier, cbarrier, inTemplate}) {
		EXPECT_TRUE(set->type & SetType::Used) << test::utf8(set->name);
	}
	EXPECT_FALSE(late->type & SetType::Used);
}

TEST(ContextualTestStatistics, ResetReachesLinksTemplateAndOrs) {
	ContextualTest tmpl;
	ContextualTest alternative;
	ContextualTest link;
	ContextualTest first;
	first.tmpl = &tmpl;
	first.ors = {&alternative};
	first.linked = &link;
	// A recursive template: its alternative and the link refer back to it and to the first test.
	tmpl.ors = {&alternative};
	// This closes a circle from tmpl to alternative and back, and link leads back to first. A walk
	// that did not notice tests it had been to would never end.
	alternative.tmpl = &tmpl;
	link.tmpl = &first;
	for (ContextualTest* t : {&tmpl, &alternative, &link, &first}) {
		// Every counter starts non-zero, so a test the reset does not reach shows up below.
		t->numFail = 1;
		t->numMatch = 2;
		t->totalTime = 3;
	}
	first.resetStatistics();
	for (ContextualTest* t : {&tmpl, &alternative, &link, &first}) {
		EXPECT_EQ(t->numFail, 0u);
		EXPECT_EQ(t->numMatch, 0u);
		EXPECT_EQ(t->totalTime, 0);
	}
}

}  // namespace
}  // namespace TRX
