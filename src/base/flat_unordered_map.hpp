// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/flat_slots.hpp"

namespace TRX {

// Open-addressing map keyed by unsigned numbers; the key is its own hash.
template<typename K, typename V>
class flat_unordered_map {
	using slots = flat_slots<K>;

public:
	// These two keys mark empty and erased slots, so looking up either finds nothing. For uint32_t
	// they are 4294967295 and 4294967294.
	static constexpr K res_empty = slots::res_empty;
	static constexpr K res_del = slots::res_del;
	static constexpr size_t probe_step = slots::probe_step;
	static constexpr size_t min_capacity = slots::min_capacity;

	using slot_type = std::pair<K, V>;
	using value_type = slot_type;
	using size_type = size_t;

	// Walks live slots in slot order, passing over empty slots and tombstones.
	template<bool Const>
	class basic_iterator {
	public:
		using slot = std::conditional_t<Const, const slot_type, slot_type>;
		using iterator_category = std::forward_iterator_tag;
		using value_type = slot_type;
		using difference_type = std::ptrdiff_t;
		using pointer = slot*;
		using reference = slot&;

		slot* cur = nullptr;
		// Bounds skip(), which would otherwise run past the array when no live slot follows.
		slot* last = nullptr;

		basic_iterator() = default;
		basic_iterator(slot* c, slot* l)
		  : cur(c)
		  , last(l) {
			skip();
		}

		// Converts iterator to const_iterator but not back. No skip() is needed, as the source
		// already rests on a live slot or the end.
		template<bool C>
		    requires(Const && !C)
		basic_iterator(const basic_iterator<C>& o)
		  : cur(o.cur)
		  , last(o.last) {
		}

		slot& operator*() const {
			return *cur;
		}

		slot* operator->() const {
			return cur;
		}

		basic_iterator& operator++() {
			++cur;
			skip();
			return *this;
		}

		basic_iterator operator++(int) {
			basic_iterator old = *this;
			++*this;
			return old;
		}

		template<bool C>
		bool operator==(const basic_iterator<C>& o) const {
			return cur == o.cur;
		}

	private:
		void skip() {
			while (cur != last && !slots::is_live(cur->first)) {
				++cur;
			}
		}
	};
	using iterator = basic_iterator<false>;
	using const_iterator = basic_iterator<true>;

	// The length is zero or a power of two, because probing wraps with a mask of length - 1. A
	// rebuild replaces the array, so it invalidates iterators and references.
	std::vector<slot_type> elements;
	// Slots in use, tombstones included until the next rebuild.
	size_t _size = 0;

	V& operator[](K k) {
		size_t i = slot_of(k);
		if (i != npos) {
			return elements[i].second;
		}
		// Growth comes before place(), which needs an empty slot in the final array, and before
		// the increment, because a rebuild recounts _size. With 16 slots, the insertion that finds
		// 7 in use doubles the array to 32.
		slots::grow_if_needed(elements, _size);
		++_size;
		return elements[place(k, V{})].second;
	}

	// Stores the pair only when the key is absent, so an existing value is never shadowed.
	std::pair<iterator, bool> insert(const slot_type& kv) {
		size_t i = slot_of(kv.first);
		if (i != npos) {
			return {iter_at(i), false};
		}
		slots::grow_if_needed(elements, _size);
		++_size;
		return {iter_at(place(kv.first, kv.second)), true};
	}

	iterator find(K k) {
		size_t i = slot_of(k);
		return i == npos ? end() : iter_at(i);
	}

	const_iterator find(K k) const {
		size_t i = slot_of(k);
		if (i == npos) {
			return end();
		}
		const slot_type* d = elements.data();
		return const_iterator(d + i, d + elements.size());
	}

	size_t count(K k) const {
		return slot_of(k) != npos ? 1 : 0;
	}

	bool contains(K k) const {
		return slot_of(k) != npos;
	}

	// Leaves a tombstone instead of an empty slot, so that longer probe sequences stay intact.
	// With 16 slots, keys 3 and 19 both start at slot 3 and 19 lands in slot 8; were slot 3
	// emptied, a search for 19 would stop there.
	void erase(K k) {
		size_t i = slot_of(k);
		if (i != npos) {
			elements[i].first = res_del;
			// Releases what the old value held now, not at the next rebuild.
			elements[i].second = V{};
		}
	}

	// No slot moves, so the iterator can still be incremented afterwards.
	void erase(const_iterator it) {
		if (it != end()) {
			erase(it->first);
		}
	}

	// Never shrinks; a non-zero n is rounded up to a power of two of at least 16.
	void clear(size_t n = 0) {
		slots::clear(elements, _size, n);
	}

	// Erasing does not lower this: after two insertions and one erase it is still 2 until a
	// rebuild or clear().
	size_t size() const {
		return _size;
	}

	bool empty() const {
		return _size == 0;
	}

	size_t capacity() const {
		return elements.size();
	}

	iterator begin() {
		slot_type* d = elements.data();
		return iterator(d, d + elements.size());
	}

	iterator end() {
		slot_type* e = elements.data() + elements.size();
		return iterator(e, e);
	}

	const_iterator begin() const {
		const slot_type* d = elements.data();
		return const_iterator(d, d + elements.size());
	}

	const_iterator end() const {
		const slot_type* e = elements.data() + elements.size();
		return const_iterator(e, e);
	}

private:
	static constexpr size_t npos = slots::npos;

	iterator iter_at(size_t i) {
		slot_type* d = elements.data();
		return iterator(d + i, d + elements.size());
	}

	size_t slot_of(K k) const {
		return slots::find(elements, _size, k);
	}

	// The key must be absent and room already made: the probe looks only for an empty slot and
	// would pass an equal key.
	size_t place(K k, V v) {
		size_t i = slots::first_empty(elements, k);
		elements[i].first = k;
		elements[i].second = std::move(v);
		return i;
	}
};

}
