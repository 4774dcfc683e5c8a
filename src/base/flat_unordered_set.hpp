// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "base/flat_slots.hpp"

namespace TRX {

// Open-addressing set of unsigned numbers; the key is its own hash.
// insert() does not look for an equal value first: callers test with find() where needed.
template<typename T = uint32_t>
class flat_unordered_set {
	using slots = flat_slots<T>;

public:
	static constexpr T res_empty = slots::res_empty;
	static constexpr T res_del = slots::res_del;
	static constexpr size_t probe_step = slots::probe_step;
	static constexpr size_t min_capacity = slots::min_capacity;

	// Walks live slots in slot order, passing over empty slots and tombstones.
	class const_iterator {
	public:
		using iterator_category = std::forward_iterator_tag;
		using value_type = T;
		using difference_type = std::ptrdiff_t;
		using pointer = const T*;
		using reference = const T&;

		const T* cur = nullptr;
		const T* last = nullptr;

		const_iterator() = default;
		const_iterator(const T* c, const T* l)
		  : cur(c)
		  , last(l) {
			skip();
		}

		const T& operator*() const {
			return *cur;
		}

		const T* operator->() const {
			return cur;
		}

		const_iterator& operator++() {
			++cur;
			skip();
			return *this;
		}

		const_iterator operator++(int) {
			const_iterator old = *this;
			++*this;
			return old;
		}

		bool operator==(const const_iterator& o) const {
			return cur == o.cur;
		}

	private:
		void skip() {
			while (cur != last && !slots::is_live(*cur)) {
				++cur;
			}
		}
	};
	using iterator = const_iterator;
	using value_type = T;
	using size_type = size_t;

	std::vector<T> elements;
	// Slots in use, tombstones included until the next rebuild.
	size_t _size = 0;

	void insert(T v) {
		slots::grow_if_needed(elements, _size);
		place(v);
		++_size;
	}

	template<typename It>
	void insert(It first, It last) {
		for (; first != last; ++first) {
			insert(*first);
		}
	}

	const_iterator find(T v) const {
		size_t i = slot_of(v);
		if (i == npos) {
			return end();
		}
		return const_iterator(elements.data() + i, elements.data() + elements.size());
	}

	size_t count(T v) const {
		return slot_of(v) != npos ? 1 : 0;
	}

	bool contains(T v) const {
		return slot_of(v) != npos;
	}

	void erase(T v) {
		size_t i = slot_of(v);
		if (i != npos) {
			elements[i] = res_del;
		}
	}

	void erase(const_iterator it) {
		if (it != end()) {
			elements[static_cast<size_t>(it.cur - elements.data())] = res_del;
		}
	}

	// Never shrinks; a non-zero n is rounded up to a power of two of at least 16.
	void clear(size_t n = 0) {
		slots::clear(elements, _size, n);
	}

	size_t size() const {
		return _size;
	}

	bool empty() const {
		return _size == 0;
	}

	size_t capacity() const {
		return elements.size();
	}

	const_iterator begin() const {
		return const_iterator(elements.data(), elements.data() + elements.size());
	}

	const_iterator end() const {
		const T* e = elements.data() + elements.size();
		return const_iterator(e, e);
	}

private:
	static constexpr size_t npos = slots::npos;

	size_t slot_of(T v) const {
		return slots::find(elements, _size, v);
	}

	void place(T v) {
		elements[slots::first_empty(elements, v)] = v;
	}
};

// Copies every stored value of src into dst (with duplicates, as insert() does).
template<typename T>
inline void insert_if_exists(flat_unordered_set<T>& dst, const flat_unordered_set<T>* src) {
	if (src == nullptr || src->empty()) {
		return;
	}
	dst.insert(src->begin(), src->end());
}

}
