// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"

namespace TRX {
namespace {

// The combining step written out on its own, so that the reading hash is checked against the formula.
uint32_t combine(uint32_t c, uint32_t h) {
	// A zero running hash is replaced by the fixed seed, so combine(a, 0) begins a chain. The
	// shifts amount to hp * 65599, since 64 + 65536 - 1 = 65599, and the sum wraps at 32 bits.
	const uint32_t hp = h ? h : 705577479u;
	const uint32_t r = c + (hp << 6) + (hp << 16) - hp;
	// A result of 0 or 1 is replaced too, so a combined hash never equals the 0 of a reading
	// without tags.
	return (r == 0 || r == 1) ? 705577479u : r;
}

// Keeps the list, both sets and both bloom arrays in step. It also puts a mapping tag into the
// plain set, leaves the textual and numerical containers alone, and does not update the hash, so
// the caller runs rehash when the hash matters.
void addTag(Reading& r, uint32_t h) {
	r.tagsList.push_back(h);
	r.tags.insert(h);
	r.tagsPlain.insert(h);
	bloomInsert(r.tagsBloom, h);
	bloomInsert(r.tagsPlainBloom, h);
}

TEST(Reading, NewReadingIsNumberedAfterTheLiveReadings) {
	// Without a parent there are no readings to count, so the number is (0 + 1) * 1000.
	Reading alone(nullptr);
	EXPECT_EQ(alone.number, 1000u);

	Cohort c(nullptr);
	c.readings.push_back(new Reading(&c));
	c.readings.push_back(new Reading(&c));
	c.deleted.push_back(new Reading(&c));
	Reading r(&c);
	EXPECT_EQ(r.number, 3000u);  // two live readings; the deleted one does not count
	EXPECT_EQ(r.parent, &c);
	EXPECT_FALSE(r.mapped || r.deleted || r.madeUp || r.matchedTarget || r.matchedTests);
	EXPECT_EQ(r.hash, 0u);
	EXPECT_EQ(r.next, nullptr);
}

TEST(Reading, CopyIsDeepAndNumberedAHundredAbove) {
	Cohort c(nullptr);
	Tag mapping;
	mapping.hash = 77;
	// The readings made here never enter the cohort's lists, so the test deletes them itself at
	// the end; each delete takes the sub-reading along.
	Reading* r = allocateReading(&c);
	addTag(*r, 5);
	r->mapping = &mapping;
	r->mapped = true;
	r->madeUp = true;
	r->matchedTarget = true;
	r->matchedTests = true;
	r->baseform = 5;
	r->hitBy = {3, 4};
	r->tagsTextual.insert(5);
	r->tagsTextualBloom[1] = 5;
	r->next = allocateReading(&c);
	// A number unlike the head's shows that the sub-reading's copy is numbered from its own
	// source: 1500 becomes 1600.
	r->next->number = 1500;
	addTag(*r->next, 9);
	// Without this, the hash comparisons below would only compare zeros.
	r->rehash();

	Reading* copy = allocateReading(*r);
	EXPECT_EQ(copy->number, r->number + 100);
	// The match flags belong to the matching of one reading and start false in a copy, whereas
	// mapped and madeUp are carried over.
	EXPECT_FALSE(copy->matchedTarget);
	EXPECT_FALSE(copy->matchedTests);
	EXPECT_TRUE(copy->mapped);
	EXPECT_TRUE(copy->madeUp);
	EXPECT_EQ(copy->mapping, &mapping);
	EXPECT_EQ(copy->parent, &c);
	EXPECT_EQ(copy->baseform, 5u);
	EXPECT_EQ(copy->hash, r->hash);
	EXPECT_EQ(copy->hashPlain, r->hashPlain);
	EXPECT_EQ(copy->hitBy, r->hitBy);
	EXPECT_EQ(copy->tagsList, r->tagsList);
	EXPECT_EQ(copy->tags, r->tags);
	EXPECT_EQ(copy->tagsTextual, r->tagsTextual);
	EXPECT_EQ(copy->tagsTextualBloom[1], 5u);
	EXPECT_EQ(copy->tagsBloom[bloomIndex(5)], r->tagsBloom[bloomIndex(5)]);
	ASSERT_NE(copy->next, nullptr);
	EXPECT_NE(copy->next, r->next);
	EXPECT_EQ(copy->next->number, 1600u);
	EXPECT_EQ(copy->next->tagsList, std::vector<uint32_t>{9});

	// A copy of the copy counts from the copy, not from the first reading.
	Reading* again = allocateReading(*copy);
	// The head goes 1000, 1100, 1200 and the sub-reading 1500, 1600, 1700.
	EXPECT_EQ(again->number, r->number + 200);
	EXPECT_EQ(again->next->number, 1700u);

	delete again;
	delete copy;
	delete r;
}

TEST(Reading, Rehash) {
	Tag m;
	// This value lies between the two ordinary tags used below, so folding the mapping tag in at
	// its sorted place would give a different hash from adding it last.
	m.hash = 1234567;
	struct Case {
		const char* what;
		std::vector<uint32_t> tags;
		bool withMapping;
		uint32_t plain;
		uint32_t full;
	};
	const uint32_t a = 1000003, b = 2000029;
	const Case cases[] = {
	    {"no tags", {}, false, 0, 0},
	    {"one tag", {a}, false, combine(a, 0), combine(a, 0)},
	    {"tags in ascending order whatever the order added", {b, a}, false, combine(b, combine(a, 0)),
	     combine(b, combine(a, 0))},
	    {"only the mapping tag", {m.hash}, true, 0, combine(m.hash, 0)},
	    {"mapping tag is left out of the plain hash and added last", {b, m.hash, a}, true,
	     combine(b, combine(a, 0)), combine(m.hash, combine(b, combine(a, 0)))},
	};
	for (const Case& c : cases) {
		Reading r(nullptr);
		for (uint32_t t : c.tags) {
			addTag(r, t);
		}
		// addTag has put the mapping hash into tagsPlain as well, so what keeps it out of
		// hashPlain is this pointer, not the contents of the sets.
		if (c.withMapping) {
			r.mapping = &m;
		}
		EXPECT_EQ(r.rehash(), c.full) << c.what;
		EXPECT_EQ(r.hash, c.full) << c.what;
		EXPECT_EQ(r.hashPlain, c.plain) << c.what;
	}
}

TEST(Reading, RehashFoldsInTheSubReadingChain) {
	Reading r(nullptr);
	addTag(r, 11);
	r.next = new Reading(nullptr);
	addTag(*r.next, 22);
	r.next->next = new Reading(nullptr);
	addTag(*r.next->next, 33);

	// Each reading folds its own tags first and then the finished hash of its sub-reading, so the
	// expected values are built from the deepest reading upwards.
	const uint32_t deepest = combine(33, 0);
	const uint32_t middle = combine(deepest, combine(22, 0));
	EXPECT_EQ(r.rehash(), combine(middle, combine(11, 0)));
	// The plain hash covers the reading's own tags and leaves the chain out.
	EXPECT_EQ(r.hashPlain, combine(11, 0));
	EXPECT_EQ(r.next->hash, middle);
	EXPECT_EQ(r.next->next->hash, deepest);
}

TEST(Reading, CmpNumberIsUnsigned) {
	Reading a(nullptr), b(nullptr);
	a.number = 900;
	// Read as signed this would be negative and sort before 900.
	b.number = 0x80000000u;
	EXPECT_TRUE(Reading::cmp_number(&a, &b));
	EXPECT_FALSE(Reading::cmp_number(&b, &a));
	// A reading is not less than itself, which standard sorting requires of a comparison.
	EXPECT_FALSE(Reading::cmp_number(&a, &a));
}

// The written order is by number; readings of equal number (a copy numbered like a reading read) keep the
// list's order, and a list already in order is used as it is.
TEST(Reading, InReadOrder) {
	const struct {
		std::vector<uint32_t> numbers;
		std::vector<size_t> written;  // positions in the list
	} cases[] = {
	  {{}, {}},
	  {{1000, 2000, 3000}, {0, 1, 2}},
	  {{1000, 4000, 3000}, {0, 2, 1}},
	  {{3000, 2000, 3000, 999}, {3, 1, 0, 2}},
	  {{2000, 2000, 1000}, {2, 0, 1}},
	};
	for (const auto& c : cases) {
		std::vector<std::unique_ptr<Reading>> readings;
		ReadingList list;
		for (uint32_t number : c.numbers) {
			readings.push_back(std::make_unique<Reading>(nullptr));
			readings.back()->number = number;
			list.push_back(readings.back().get());
		}
		// The result is a reference, so the list and this buffer must both stay alive and
		// unchanged while it is read.
		ReadingList scratch;
		const ReadingList& written = inReadOrder(list, scratch);
		ReadingList expected;
		for (size_t at : c.written) {
			expected.push_back(list[at]);
		}
		EXPECT_EQ(written, expected) << c.numbers.size() << " readings";
		// Ascending positions mean nothing had to move, and then the very same list object must
		// come back. For 2000, 2000, 1000 the positions are 2, 0, 1, so another list is returned.
		EXPECT_EQ(&written == &list, std::is_sorted(c.written.begin(), c.written.end()));
	}
}

TEST(Reading, BloomWordChoice) {
	// The highest set bit among the lowest three picks the word: 0x4 gives 3, 0x2 gives 2, 0x1
	// gives 1, and none of them gives 0. So 0x3 goes to word 2, and 0x8 to word 0 because its low
	// three bits are clear.
	const struct {
		uint32_t hash;
		uint32_t word;
	} cases[] = {{0x4, 3}, {0x7, 3}, {0xFFFFFFFF, 3}, {0x2, 2}, {0x3, 2}, {0x1, 1}, {0x9, 1}, {0x8, 0}, {0x10, 0}};
	for (const auto& c : cases) {
		EXPECT_EQ(bloomIndex(c.hash), c.word) << c.hash;
		uint32_t bloom[4] = {};
		bloomInsert(bloom, c.hash);
		for (uint32_t w = 0; w < 4; ++w) {
			EXPECT_EQ(bloom[w], w == c.word ? c.hash : 0u) << c.hash;
		}
		EXPECT_TRUE(bloomMayContain(bloom, c.hash));
	}
	uint32_t bloom[4] = {};
	bloomInsert(bloom, 0x18);
	// Word 0 now holds 0x18. All bits of 0x10 are in it, so the answer is yes although 0x10 was
	// never inserted: a positive is only a maybe. 0x28 needs the missing bit 0x20, and 0x11 looks
	// in word 1, which is empty.
	EXPECT_TRUE(bloomMayContain(bloom, 0x10));
	EXPECT_FALSE(bloomMayContain(bloom, 0x28));
	EXPECT_FALSE(bloomMayContain(bloom, 0x11));
}

TEST(Reading, GetSubReadingByPosition) {
	Reading r(nullptr);
	Reading* s = new Reading(nullptr);
	r.next = s;
	Reading lone(nullptr);
	// Zero is the reading itself and positive positions count forward, with null past the end.
	// Negative ones count back from the last reading and stop at the head: in the chain r, s, -1
	// is s, -2 is r, and -5 is still r. INT32_MIN is included because negating it overflows.
	const struct {
		Reading* from;
		int n;
		Reading* expected;
	} cases[] = {
	    {&r, 0, &r},       {&r, 1, s},        {&r, 2, nullptr},  {&r, -1, s},       {&r, -2, &r},
	    {&r, -3, &r},      {&r, -5, &r},      {&lone, -1, &lone}, {&lone, 1, nullptr}, {&lone, 0, &lone},
	    {&r, INT32_MIN, &r},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(get_sub_reading(c.from, c.n), c.expected) << c.n;
	}
	EXPECT_EQ(get_sub_reading(nullptr, 1), nullptr);
}

TEST(Reading, MergedSubReadingsGatherTheWholeChain) {
	Cohort c(nullptr);
	Tag num1, num1Other, num2, m2;
	num1.hash = 501;
	// The same hash as num1 but a different object, to show which pointer wins when two readings
	// of the chain hold the same numerical tag.
	num1Other.hash = 501;
	num2.hash = 502;
	m2.hash = 600;

	Reading r(&c);
	r.baseform = 10;
	r.hitBy = {7};
	addTag(r, 10);
	addTag(r, 501);
	r.tagsTextual.insert(10);
	r.tagsNumerical[501] = &num1;
	Reading* s = new Reading(&c);
	r.next = s;
	addTag(*s, 20);
	addTag(*s, 600);
	addTag(*s, 502);
	s->tagsTextual.insert(20);
	bloomInsert(s->tagsTextualBloom, 20);
	s->tagsNumerical[501] = &num1Other;
	s->tagsNumerical[502] = &num2;
	s->mapped = true;
	s->mapping = &m2;
	Reading* t = new Reading(&c);
	s->next = t;
	addTag(*t, 30);

	// The merged reading is a shared object that the caller does not delete. The next merged
	// request overwrites it, so its contents must be used before then.
	Reading* merged = get_sub_reading(&r, SUB_READING_MERGED);
	ASSERT_NE(merged, nullptr);
	EXPECT_NE(merged, &r);
	EXPECT_EQ(merged->next, nullptr);
	EXPECT_EQ(merged->parent, &c);
	EXPECT_EQ(merged->baseform, 10u);
	EXPECT_EQ(merged->hitBy, std::vector<uint32_t>{7});
	// A 0 in the list separates the readings of the chain; the sets hold no such marker.
	EXPECT_EQ(merged->tagsList, (std::vector<uint32_t>{10, 501, 0, 20, 600, 502, 0, 30}));
	EXPECT_EQ(merged->tags.elements, (std::vector<uint32_t>{10, 20, 30, 501, 502, 600}));
	EXPECT_EQ(merged->tagsTextual.size(), 2u);
	for (uint32_t h : {10u, 20u, 30u, 501u, 502u, 600u}) {
		EXPECT_TRUE(bloomMayContain(merged->tagsBloom, h)) << h;
		EXPECT_TRUE(bloomMayContain(merged->tagsPlainBloom, h)) << h;
	}
	EXPECT_TRUE(bloomMayContain(merged->tagsTextualBloom, 20));
	ASSERT_EQ(merged->tagsNumerical.size(), 2u);
	// The reading nearest the head wins for a repeated hash.
	EXPECT_EQ(merged->tagsNumerical.at(501), &num1);
	EXPECT_EQ(merged->tagsNumerical.at(502), &num2);
	EXPECT_TRUE(merged->mapped);
	EXPECT_EQ(merged->mapping, &m2);

	// Tags of the whole chain are folded in ascending order, with the mapping tag 600 held back
	// for the full hash.
	uint32_t plain = 0;
	for (uint32_t h : {10u, 20u, 30u, 501u, 502u}) {
		plain = combine(h, plain);
	}
	EXPECT_EQ(merged->hashPlain, plain);
	EXPECT_EQ(merged->hash, combine(600, plain));

	// The same object is handed out again and holds only the latest reading.
	Reading other(&c);
	addTag(other, 40);
	Reading* again = get_sub_reading(&other, SUB_READING_MERGED);
	EXPECT_EQ(again, merged);
	EXPECT_EQ(again->tagsList, std::vector<uint32_t>{40});
	EXPECT_EQ(again->tags.size(), 1u);
	EXPECT_EQ(again->tagsNumerical.size(), 0u);
	EXPECT_FALSE(again->mapped);
	EXPECT_EQ(again->mapping, nullptr);
	EXPECT_EQ(again->hash, combine(40, 0));
}

}  // namespace
}  // namespace TRX
