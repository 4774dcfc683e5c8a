// SPDX-License-Identifier: LGPL-3.0-or-later
#include "runtime/Cohort.hpp"

#include <limits>

#include "grammar/Tag.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

// Owns a cohort's readings and the cohorts nested in it, and keeps its links to neighbours,
// dependency children and named relations. Numeric bounds are computed lazily: getMin and getMax
// go through updateMinMax, which rescans the readings unless a flag marks the cache as current,
// and appendReading clears that flag. Destruction frees what is owned, then takes the cohort out
// of the shared maps and the linked list.
Cohort::Cohort(SingleWindow* parent)
  : parent(parent) {
}

namespace {

// Only the entry that still points at this cohort goes: number 0 is shared by every window-start cohort.
void eraseIfSelf(std::map<uint32_t, Cohort*>& map, uint32_t key, const Cohort* self) {
	auto it = map.find(key);
	if (it != map.end() && it->second == self) {
		map.erase(it);
	}
}

}  // namespace

// A reading or cohort must sit in just one of these lists, since each list deletes its entries.
Cohort::~Cohort() {
	for (Reading* r : readings) {
		delete r;
	}
	for (Reading* r : deleted) {
		delete r;
	}
	for (Reading* r : delayed) {
		delete r;
	}
	for (Cohort* c : removed) {
		delete c;
	}
	// Cohorts cut out of the window between parentheses are still here when the window ends early.
	for (Cohort* c : enclosed) {
		delete c;
	}
	if (parent && parent->parent) {
		eraseIfSelf(parent->parent->cohortMap, globalNumber, this);
		eraseIfSelf(parent->parent->depWindow, globalNumber, this);
	}
	detach();
	delete wordformReading;
}

void Cohort::detach() {
	if (prev) {
		prev->next = next;
	}
	if (next) {
		next->prev = prev;
	}
	// Clearing both links makes a second call harmless, as when the destructor runs after an
	// explicit detach.
	prev = nullptr;
	next = nullptr;
}

void Cohort::appendReading(Reading* reading) {
	readings.push_back(reading);
	if (reading->number == 0) {
		// The size already counts the new reading, so the first gets 2000 and the second 3000.
		reading->number = static_cast<uint32_t>((readings.size() + 1) * 1000);
	}
	flags &= static_cast<uint8_t>(~CohortFlag::NumCacheValid);
}

Reading* Cohort::allocateAppendReading() {
	Reading* reading = allocateReading(this);
	appendReading(reading);
	return reading;
}

void Cohort::addChild(uint32_t child) {
	depChildren.insert(child);
}

void Cohort::remChild(uint32_t child) {
	depChildren.erase(child);
}

bool Cohort::addRelation(uint32_t name, uint32_t target) {
	return relations[name].insert(target).second;
}

bool Cohort::setRelation(uint32_t name, uint32_t target) {
	sorted_vector<uint32_t>& targets = relations[name];
	// With targets {5, 7}, setting 5 still clears the set and returns true; only exactly {5}
	// counts as unchanged.
	if (targets.size() == 1 && targets.front() == target) {
		return false;
	}
	targets.clear();
	targets.insert(target);
	return true;
}

bool Cohort::remRelation(uint32_t name, uint32_t target) {
	auto it = relations.find(name);
	if (it == relations.end()) {
		return false;
	}
	// The name stays in the map even when its last target goes.
	return it->second.erase(target) != 0;
}

void Cohort::updateMinMax() {
	// Code that changes readings without appendReading must clear this flag, or stale bounds are
	// returned.
	if (flags & CohortFlag::NumCacheValid) {
		return;
	}
	numMin.clear();
	numMax.clear();
	for (const Reading* r : readings) {
		for (const auto& kv : r->tagsNumerical) {
			const Tag* t = kv.second;
			auto lo = numMin.find(t->comparisonHash);
			if (lo == numMin.end()) {
				numMin.emplace(t->comparisonHash, t->comparisonValue);
			}
			else if (t->comparisonValue < lo->second) {
				lo->second = t->comparisonValue;
			}
			auto hi = numMax.find(t->comparisonHash);
			if (hi == numMax.end()) {
				numMax.emplace(t->comparisonHash, t->comparisonValue);
			}
			else if (t->comparisonValue > hi->second) {
				hi->second = t->comparisonValue;
			}
		}
	}
	flags |= CohortFlag::NumCacheValid;
}

int32_t Cohort::getMin(uint32_t key) {
	updateMinMax();
	auto it = numMin.find(key);
	// A key that no reading carries gives the lowest int32_t here and the highest in getMax, so
	// the range is unbounded.
	return it == numMin.end() ? std::numeric_limits<int32_t>::min() : it->second;
}

int32_t Cohort::getMax(uint32_t key) {
	updateMinMax();
	auto it = numMax.find(key);
	return it == numMax.end() ? std::numeric_limits<int32_t>::max() : it->second;
}

}  // namespace TRX
