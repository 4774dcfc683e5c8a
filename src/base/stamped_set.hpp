#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace TRX {

// Open-addressing set of 32-bit numbers whose clear() costs nothing: every slot carries the stamp of the
// clear() it was inserted after, and a slot with an older stamp counts as absent. Meant for sets that are
// cleared far more often than they fill, where wiping the slot array each time would dominate.
// Like flat_unordered_set, the two largest values are reserved and are never members.
class stamped_set {
public:
	static constexpr uint32_t res_empty = std::numeric_limits<uint32_t>::max();
	static constexpr uint32_t res_del = std::numeric_limits<uint32_t>::max() - 1;
	static constexpr size_t min_capacity = 16;

	struct slot {
		uint32_t value = res_empty;
		uint32_t stamp = 0;
	};

	std::vector<slot> slots;
	// Slots holding a value, current or stale.
	size_t used = 0;
	// Values inserted since the last clear().
	size_t live = 0;
	uint32_t stamp = 1;
	// The slot array before the last rebuild, kept so that rebuilding does not allocate.
	std::vector<slot> spare;

	bool contains(uint32_t v) const {
		if (live == 0 || reserved(v)) {
			return false;
		}
		const size_t i = slot_of(v);
		return slots[i].value == v && slots[i].stamp == stamp;
	}

	void insert(uint32_t v) {
		if (reserved(v)) {
			return;
		}
		if (!slots.empty()) {
			slot& s = slots[slot_of(v)];
			if (s.value == v) {
				live += s.stamp != stamp;
				s.stamp = stamp;
				return;
			}
		}
		make_room();
		slot& s = slots[slot_of(v)];
		s.value = v;
		s.stamp = stamp;
		++used;
		++live;
	}

	void clear() {
		live = 0;
		if (++stamp != 0) {
			return;
		}
		// The stamp wrapped round: old slots could look current again, so they go.
		wipe(slots.size());
		stamp = 1;
	}

	size_t size() const {
		return live;
	}

	bool empty() const {
		return live == 0;
	}

	size_t capacity() const {
		return slots.size();
	}

private:
	static bool reserved(uint32_t v) {
		return v == res_empty || v == res_del;
	}

	// The slot holding v, or the empty slot where v would go. Callers' values are often consecutive
	// numbers, so they are scattered by a multiplicative hash before the linear probe.
	size_t slot_of(uint32_t v) const {
		const size_t mask = slots.size() - 1;
		size_t i = static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> 32) & mask;
		while (slots[i].value != res_empty && slots[i].value != v) {
			i = (i + 1) & mask;
		}
		return i;
	}

	void wipe(size_t capacity) {
		slots.assign(capacity, slot{});
		used = 0;
	}

	// Keeps at least half the slots empty. Stale values are dropped on the rebuild, so the array grows only
	// when the current values alone need it.
	void make_room() {
		if (used + 1 < slots.size() / 2) {
			return;
		}
		size_t capacity = std::max(slots.size(), min_capacity);
		if ((live + 1) * 4 >= capacity) {
			capacity *= 2;
		}
		capacity = std::bit_ceil(capacity);
		spare.swap(slots);
		wipe(capacity);
		for (const slot& s : spare) {
			if (s.value != res_empty && s.stamp == stamp) {
				slots[slot_of(s.value)] = s;
				++used;
			}
		}
	}
};

}  // namespace TRX
