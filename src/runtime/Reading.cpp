// SPDX-License-Identifier: LGPL-3.0-or-later
#include "runtime/Reading.hpp"

#include <algorithm>

#include "base/hash.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"

namespace TRX {

// Creates, copies, hashes, orders and merges readings, whose sub-readings hang below them through
// `next`. A new reading is numbered from the count already in its cohort: with two there it gets
// 3000, without a parent 1000. A copy of 3000 gets 3100, so inReadOrder puts it after its source
// and before 4000. rehash stores its results in `hash` and `hashPlain`, so it has to run again
// after a change to the tags, the mapping or the chain.
Reading::Reading(Cohort* parent)
  : number(static_cast<uint32_t>(((parent ? parent->readings.size() : 0) + 1) * 1000))
  , parent(parent) {
}

// The cached hashes are taken over without a rehash, as tags, mapping and chain are equal.
// matchedTarget and matchedTests are not copied and start false.
Reading::Reading(const Reading& other)
  : mapped(other.mapped)
  , deleted(other.deleted)
  , madeUp(other.madeUp)
  , isProtected(other.isProtected)
  , baseform(other.baseform)
  , hash(other.hash)
  , hashPlain(other.hashPlain)
  , number(other.number + 100)
  , mapping(other.mapping)
  , parent(other.parent)
  , next(other.next ? new Reading(*other.next) : nullptr)
  , hitBy(other.hitBy)
  , tagsList(other.tagsList)
  , tags(other.tags)
  , tagsPlain(other.tagsPlain)
  , tagsTextual(other.tagsTextual)
  , tagsNumerical(other.tagsNumerical) {
	for (int i = 0; i < 4; ++i) {
		tagsBloom[i] = other.tagsBloom[i];
		tagsPlainBloom[i] = other.tagsPlainBloom[i];
		tagsTextualBloom[i] = other.tagsTextualBloom[i];
	}
}

// Frees the chain below recursively, so a sub-reading must hang under one owner only.
Reading::~Reading() {
	delete next;
}

// hash_uint is the integer combining step: c + h' * 65599, with h' the seed for h = 0.
uint32_t Reading::rehash() {
	uint32_t h = 0;
	for (uint32_t t : tags) {
		// The mapping tag is held back so that readings differing only in it get the same
		// hashPlain. With tags {5, 7} and mapping hash 7, hashPlain covers 5 alone and 7 enters
		// `hash` afterwards.
		if (mapping && t == mapping->hash) {
			continue;
		}
		h = hash_uint(t, h);
	}
	hashPlain = h;
	if (mapping) {
		h = hash_uint(mapping->hash, h);
	}
	if (next) {
		// The sub-reading's hash must be fresh before it is mixed in; it already covers everything
		// further down.
		next->rehash();
		h = hash_uint(next->hash, h);
	}
	hash = h;
	return hash;
}

bool samePlainTags(const Reading& a, const Reading& b) {
	const uint32_t mappingA = a.mapping ? a.mapping->hash : 0;
	const uint32_t mappingB = b.mapping ? b.mapping->hash : 0;
	auto x = a.tags.begin();
	auto y = b.tags.begin();
	// Walks both sorted blocks in step, skipping each side's own mapping tag: {3, 5, 9} with
	// mapping 5 equals {3, 9} without one. Sub-readings are not compared.
	for (;;) {
		while (x != a.tags.end() && mappingA && *x == mappingA) {
			++x;
		}
		while (y != b.tags.end() && mappingB && *y == mappingB) {
			++y;
		}
		if (x == a.tags.end() || y == b.tags.end()) {
			return x == a.tags.end() && y == b.tags.end();
		}
		if (*x != *y) {
			return false;
		}
		++x;
		++y;
	}
}

bool Reading::cmp_number(const Reading* a, const Reading* b) {
	return a->number < b->number;
}

const ReadingList& inReadOrder(const ReadingList& readings, ReadingList& scratch) {
	if (std::is_sorted(readings.begin(), readings.end(), Reading::cmp_number)) {
		return readings;
	}
	scratch.assign(readings.begin(), readings.end());
	// Two copies of one reading share a number, so the sort is stable to keep them in list order.
	// The result refers to `scratch`, which must outlive its use.
	std::stable_sort(scratch.begin(), scratch.end(), Reading::cmp_number);
	return scratch;
}

Reading* allocateReading(Cohort* parent) {
	return new Reading(parent);
}

Reading* allocateReading(const Reading& source) {
	return new Reading(source);
}

namespace {

void mergeBlock(sorted_vector<uint32_t>& into, uint32_t (&intoBloom)[4], const sorted_vector<uint32_t>& from,
                const uint32_t (&fromBloom)[4]) {
	into.insert(from.begin(), from.end());
	for (int i = 0; i < 4; ++i) {
		// The union of the words still covers every hash either side had, so a lookup gives no
		// false absence.
		intoBloom[i] |= fromBloom[i];
	}
}

// Overwrites the calling thread's merged reading with r and everything below it; reuses its storage.
Reading* mergeSubReadings(Reading* r) {
	thread_local Reading merged(nullptr);
	merged.mapped = r->mapped;
	merged.deleted = r->deleted;
	merged.madeUp = r->madeUp;
	merged.matchedTarget = r->matchedTarget;
	merged.matchedTests = r->matchedTests;
	merged.baseform = r->baseform;
	merged.number = r->number;
	for (int i = 0; i < 4; ++i) {
		merged.tagsBloom[i] = r->tagsBloom[i];
		merged.tagsPlainBloom[i] = r->tagsPlainBloom[i];
		merged.tagsTextualBloom[i] = r->tagsTextualBloom[i];
	}
	merged.mapping = r->mapping;
	merged.parent = r->parent;
	// The merged reading must not point into r's chain: its destructor would free sub-readings it
	// doesn't own, and rehash would count them twice.
	merged.next = nullptr;
	merged.hitBy = r->hitBy;
	merged.tagsList = r->tagsList;
	merged.tags = r->tags;
	merged.tagsPlain = r->tagsPlain;
	merged.tagsTextual = r->tagsTextual;
	merged.tagsNumerical = r->tagsNumerical;
	for (const Reading* s = r->next; s; s = s->next) {
		// A 0 marks where the next sub-reading's tags begin in the list.
		merged.tagsList.push_back(0);
		merged.tagsList.insert(merged.tagsList.end(), s->tagsList.begin(), s->tagsList.end());
		mergeBlock(merged.tags, merged.tagsBloom, s->tags, s->tagsBloom);
		mergeBlock(merged.tagsPlain, merged.tagsPlainBloom, s->tagsPlain, s->tagsPlainBloom);
		mergeBlock(merged.tagsTextual, merged.tagsTextualBloom, s->tagsTextual, s->tagsTextualBloom);
		merged.tagsNumerical.insert(s->tagsNumerical.begin(), s->tagsNumerical.end());
		if (s->mapped) {
			merged.mapped = true;
		}
		if (s->mapping) {
			// The lowest sub-reading with a mapping decides.
			merged.mapping = s->mapping;
		}
	}
	merged.rehash();
	return &merged;
}

}  // namespace

Reading* get_sub_reading(Reading* r, int n) {
	if (r == nullptr || n == 0) {
		return r;
	}
	if (n == SUB_READING_MERGED) {
		return mergeSubReadings(r);
	}
	if (n > 0) {
		for (; r && n > 0; --n) {
			r = r->next;
		}
		return r;
	}
	int length = 0;
	for (Reading* s = r; s; s = s->next) {
		++length;
	}
	// Widened before negation, as the lowest int has no positive counterpart. Counting back past
	// the top yields r, while counting down past the end yields null.
	if (-static_cast<int64_t>(n) > length) {
		return r;
	}
	// In a chain of three, -1 takes two steps to the last sub-reading and -3 takes none.
	for (int i = length + n; i > 0; --i) {
		r = r->next;
	}
	return r;
}

}  // namespace TRX
