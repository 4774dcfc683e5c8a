// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace TRX {

// Slot rules shared by flat_unordered_set (a slot is the key) and flat_unordered_map (a slot is key and value):
// the reserved keys, the probe sequence and the growth rule, so both containers lay out and walk their slots alike.
template<typename K>
class flat_slots {
public:
	static constexpr K res_empty = std::numeric_limits<K>::max();
	static constexpr K res_del = std::numeric_limits<K>::max() - 1;
	static constexpr size_t probe_step = 5;
	static constexpr size_t min_capacity = 16;
	static constexpr size_t npos = std::numeric_limits<size_t>::max();

	static K key_of(K k) {
		return k;
	}

	template<typename V>
	static K key_of(const std::pair<K, V>& kv) {
		return kv.first;
	}

	static bool is_live(K k) {
		return k != res_empty && k != res_del;
	}

	template<typename Slot>
	static Slot empty_slot() {
		if constexpr (std::is_same_v<Slot, K>) {
			return res_empty;
		}
		else {
			return Slot(res_empty, typename Slot::second_type{});
		}
	}

	// Index of the slot holding k, or npos; size counts the slots in use.
	template<typename Slot>
	static size_t find(const std::vector<Slot>& elements, size_t size, K k) {
		if (size == 0 || k == res_empty || k == res_del) {
			return npos;
		}
		const size_t mask = elements.size() - 1;
		for (size_t i = static_cast<size_t>(k) & mask;; i = (i + probe_step) & mask) {
			if (key_of(elements[i]) == res_empty) {
				return npos;
			}
			if (key_of(elements[i]) == k) {
				return i;
			}
		}
	}

	// The first empty slot of the probe sequence; tombstones are not reused.
	template<typename Slot>
	static size_t first_empty(const std::vector<Slot>& elements, K k) {
		const size_t mask = elements.size() - 1;
		size_t i = static_cast<size_t>(k) & mask;
		while (key_of(elements[i]) != res_empty) {
			i = (i + probe_step) & mask;
		}
		return i;
	}

	// Never shrinks; a non-zero n is rounded up to a power of two of at least 16.
	template<typename Slot>
	static void clear(std::vector<Slot>& elements, size_t& size, size_t n) {
		if (n) {
			n = std::bit_ceil(std::max(n, min_capacity));
		}
		// With no slot in use every slot is already empty; hot callers clear far more often than they fill.
		if (size == 0 && n <= elements.size()) {
			return;
		}
		elements.assign(std::max(elements.size(), n), empty_slot<Slot>());
		size = 0;
	}

	// Makes room for one more slot in use.
	template<typename Slot>
	static void grow_if_needed(std::vector<Slot>& elements, size_t& size) {
		const size_t cap = elements.size();
		if (size + 1 < cap / 2) {
			return;
		}
		const size_t ncap = cap < 8 ? min_capacity : cap * 2;
		if (size == 0) {
			elements.assign(ncap, empty_slot<Slot>());
			return;
		}
		// The old slots are re-placed in slot order straight from the old array, with no copy in between.
		std::vector<Slot> old(ncap, empty_slot<Slot>());
		old.swap(elements);
		size = 0;
		for (Slot& s : old) {
			if (is_live(key_of(s))) {
				elements[first_empty(elements, key_of(s))] = std::move(s);
				++size;
			}
		}
	}
};

}
