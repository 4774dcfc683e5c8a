// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>

#include "base/flat_unordered_set.hpp"

namespace TRX {

// The remembered outcomes of one kind of match, keyed by a combined hash of what was matched
// against what: a reading or tag against a set or pattern. Failures are looked up first, as
// most lookups fail.
class MatchCache {
public:
	enum Outcome : uint8_t { UNKNOWN, MATCHED, FAILED };

	flat_unordered_set<uint32_t> matched;
	flat_unordered_set<uint32_t> failed;

	Outcome find(uint32_t key) const {
		if (failed.contains(key)) {
			return FAILED;
		}
		return matched.contains(key) ? MATCHED : UNKNOWN;
	}

	void remember(uint32_t key, bool match) {
		insertOnce(match ? matched : failed, key);
	}

	// Empties both, keeping their capacity.
	void clear() {
		matched.clear(0);
		failed.clear(0);
	}

private:
	// A combined key can land on one of the set's two reserved values; storing it would only count
	// a phantom entry on every call and grow the cache without bound, so such a result stays uncached.
	static void insertOnce(flat_unordered_set<uint32_t>& into, uint32_t key) {
		if (key == flat_unordered_set<uint32_t>::res_empty || key == flat_unordered_set<uint32_t>::res_del) {
			return;
		}
		if (!into.contains(key)) {
			into.insert(key);
		}
	}
};

}  // namespace TRX
