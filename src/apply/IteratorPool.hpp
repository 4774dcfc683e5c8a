// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/CohortIterator.hpp"

namespace TRX {

// The cohort iterators contextual tests walk with, kept per kind and nesting level: a test takes
// the next iterator of its kind, and start() hands them all out again for the next top-level
// test, so evaluating tests allocates nothing once the pool has grown to the deepest nesting.
class IteratorPool {
public:
	enum Kind : uint32_t {
		ITER_PLAIN = 0,
		ITER_TOPOLOGY_LEFT,
		ITER_TOPOLOGY_RIGHT,
		ITER_DEP_PARENT,
		ITER_DEP_DESCENDENT,
		ITER_DEP_ANCESTOR,
		ITER_KINDS_COUNT,
	};

	template<typename Iter>
	Iter& take(Kind kind) {
		const uint32_t level = taken[kind]++;
		auto& pool = pools[kind];
		if (level >= pool.size()) {
			pool.push_back(std::make_unique<Iter>());
		}
		return static_cast<Iter&>(*pool[level]);
	}

	void start() {
		taken.fill(0);
	}

	uint32_t takenOf(Kind kind) const {
		return taken[kind];
	}

	size_t pooledOf(Kind kind) const {
		return pools[kind].size();
	}

private:
	std::array<uint32_t, ITER_KINDS_COUNT> taken = {};
	// Per kind, the iterator of each nesting level.
	std::array<std::vector<std::unique_ptr<CohortIterator>>, ITER_KINDS_COUNT> pools;
};

}  // namespace TRX
