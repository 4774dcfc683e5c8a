// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "base/sorted_vector.hpp"

namespace TRX {

class Cohort;
class Tag;

// The sub-reading position "*" of a contextual test: all sub-readings merged into one.
constexpr int32_t SUB_READING_MERGED = 32767;

class Reading {
public:
	bool mapped = false;
	bool deleted = false;
	bool madeUp = false;
	bool matchedTarget = false;
	bool matchedTests = false;
	// Set by PROTECT, lifted by UNPROTECT: no rule removes or changes the reading meanwhile.
	bool isProtected = false;
	uint32_t baseform = 0;
	uint32_t hash = 0;
	uint32_t hashPlain = 0;
	uint32_t number = 0;
	uint32_t tagsBloom[4] = {};
	uint32_t tagsPlainBloom[4] = {};
	uint32_t tagsTextualBloom[4] = {};
	Tag* mapping = nullptr;
	Cohort* parent = nullptr;
	Reading* next = nullptr;
	std::vector<uint32_t> hitBy;
	std::vector<uint32_t> tagsList;
	sorted_vector<uint32_t> tags;
	sorted_vector<uint32_t> tagsPlain;
	sorted_vector<uint32_t> tagsTextual;
	boost::container::flat_map<uint32_t, Tag*> tagsNumerical;

	explicit Reading(Cohort* parent);
	// Copies the whole sub-reading chain; every copy is numbered 100 above its source.
	Reading(const Reading& other);
	Reading& operator=(const Reading&) = delete;
	~Reading();

	uint32_t rehash();
	static bool cmp_number(const Reading* a, const Reading* b);
};

using ReadingList = std::vector<Reading*>;

// Whether rules must leave the reading alone: it or one of its sub-readings is protected.
inline bool isShielded(const Reading& reading) {
	for (const Reading* r = &reading; r; r = r->next) {
		if (r->isProtected) {
			return true;
		}
	}
	return false;
}

// The readings in the order they are written: by number, which is the order they were read in (a reading
// a rule made stands where its number puts it). Rules work on the list in another order, as removing a
// reading gives its place to the last one. Returns `readings` when it is in that order, else a sorted
// copy in `scratch`.
const ReadingList& inReadOrder(const ReadingList& readings, ReadingList& scratch);
// Whether the two readings carry the same tags, mappings aside: what equal plain hashes stand for.
bool samePlainTags(const Reading& a, const Reading& b);

Reading* allocateReading(Cohort* parent);
Reading* allocateReading(const Reading& source);

// Which of the four bloom words of a block a tag hash goes into, chosen by its three lowest bits.
inline uint32_t bloomIndex(uint32_t hash) {
	if (hash & 0x4) {
		return 3;
	}
	if (hash & 0x2) {
		return 2;
	}
	return hash & 0x1;
}

inline void bloomInsert(uint32_t (&bloom)[4], uint32_t hash) {
	bloom[bloomIndex(hash)] |= hash;
}

// False means the hash is certainly absent; true means it may be present.
inline bool bloomMayContain(const uint32_t (&bloom)[4], uint32_t hash) {
	return (bloom[bloomIndex(hash)] & hash) == hash;
}

// Sub-reading n of r: 0 is r, n > 0 counts down the chain, n < 0 counts from its end,
// SUB_READING_MERGED gives one reading per thread holding the whole chain merged, valid until the
// thread asks for another.
Reading* get_sub_reading(Reading* r, int n);

}  // namespace TRX
