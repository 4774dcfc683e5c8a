// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "base/flat_unordered_set.hpp"
#include "base/sorted_vector.hpp"
#include "base/types.hpp"
#include "runtime/Reading.hpp"

namespace TRX {

class SingleWindow;
class Tag;

// Bits of Cohort.flags.
namespace CohortFlag {
constexpr uint8_t Enclosed = 0x01;
constexpr uint8_t Related = 0x02;
constexpr uint8_t Removed = 0x04;
constexpr uint8_t NumCacheValid = 0x08;
constexpr uint8_t DepDone = 0x10;
}  // namespace CohortFlag

// Cohort.depParent when the cohort has no dependency parent.
constexpr uint32_t DEP_NO_PARENT = 0xFFFFFFFF;

using RelationMap = boost::container::flat_map<uint32_t, sorted_vector<uint32_t>>;

class Cohort {
public:
	uint8_t flags = 0;
	uint32_t globalNumber = 0;
	uint32_t localNumber = 0;
	Tag* wordform = nullptr;
	uint32_t depSelf = 0;
	uint32_t depParent = DEP_NO_PARENT;
	uint32_t leftParen = 0;
	uint32_t rightParen = 0;
	SingleWindow* parent = nullptr;
	U16String text;
	// The cohort as the input wrote it, and as the writer of that format would write it then: a
	// cohort that the rules left so that it still writes the same is written as it was read.
	U16String sourceText;
	U16String sourceForm;
	Cohort* prev = nullptr;
	Cohort* next = nullptr;
	Reading* wordformReading = nullptr;
	ReadingList readings;
	ReadingList deleted;
	ReadingList delayed;
	boost::container::flat_map<uint32_t, int32_t> numMax;
	boost::container::flat_map<uint32_t, int32_t> numMin;
	sorted_vector<uint32_t> depChildren;
	flat_unordered_set<uint32_t> possibleSets;
	std::vector<Cohort*> enclosed;
	std::vector<Cohort*> removed;
	RelationMap relations;
	RelationMap relationsInput;

	explicit Cohort(SingleWindow* parent);
	Cohort(const Cohort&) = delete;
	Cohort& operator=(const Cohort&) = delete;
	~Cohort();

	void detach();
	void appendReading(Reading* reading);
	Reading* allocateAppendReading();
	void addChild(uint32_t child);
	void remChild(uint32_t child);
	bool addRelation(uint32_t name, uint32_t target);
	bool setRelation(uint32_t name, uint32_t target);
	bool remRelation(uint32_t name, uint32_t target);
	void updateMinMax();
	int32_t getMin(uint32_t key);
	int32_t getMax(uint32_t key);
};

// Orders cohorts by global number, which is stream order.
struct compare_Cohort {
	bool operator()(const Cohort* a, const Cohort* b) const {
		return a->globalNumber < b->globalNumber;
	}
};

using CohortVector = std::vector<Cohort*>;
using CohortSet = sorted_vector<Cohort*, compare_Cohort>;

}  // namespace TRX
