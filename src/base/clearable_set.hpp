// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/flat_unordered_set.hpp"

namespace TRX {

// A flat_unordered_set that remembers what went in since the last clear(), so that clearing a large but
// sparsely filled set resets only those slots instead of the whole slot array. The set is left exactly as
// flat_unordered_set::clear() leaves it.
template<typename T = uint32_t>
class clearable_set {
public:
	flat_unordered_set<T> set;
	std::vector<T> inserted;
	// The slot count at the last clear().
	size_t clearedCapacity = 0;

	bool contains(T v) const {
		return set.contains(v);
	}

	// Values already present, and the two reserved values, which are never members, are not entered.
	void insert(T v) {
		if (v >= flat_unordered_set<T>::res_del || set.contains(v)) {
			return;
		}
		set.insert(v);
		inserted.push_back(v);
	}

	void clear() {
		// A rebuild since the last clear() placed the values in another order than they came, so the
		// slot-by-slot reset below would not be sound; a rebuild also means the set is not sparse.
		if (inserted.size() * 8 >= set.capacity() || set.capacity() != clearedCapacity) {
			set.clear();
			inserted.clear();
			clearedCapacity = set.capacity();
			return;
		}
		// Latest first: a value's probe sequence passes only slots taken before it, which are still taken.
		for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
			auto slot = set.find(*it);
			if (slot != set.end()) {
				const auto at = static_cast<size_t>(slot.cur - set.elements.data());
				set.elements[at] = flat_unordered_set<T>::res_empty;
			}
		}
		set._size = 0;
		inserted.clear();
	}

	size_t size() const {
		return set.size();
	}

	bool empty() const {
		return set.empty();
	}
};

}  // namespace TRX
