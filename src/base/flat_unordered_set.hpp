#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace TRX {

// Open-addressing set of unsigned numbers; the key is its own hash.
// insert() does not look for an equal value first: callers test with find() where needed.
template<typename T = uint32_t>
class flat_unordered_set {
public:
	static constexpr T res_empty = std::numeric_limits<T>::max();
	static constexpr T res_del = std::numeric_limits<T>::max() - 1;
	static constexpr size_t probe_step = 5;
	static constexpr size_t min_capacity = 16;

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
			while (cur != last && (*cur == res_empty || *cur == res_del)) {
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
		grow_if_needed();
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
		if (n) {
			n = std::bit_ceil(std::max(n, min_capacity));
		}
		// With no slot in use every slot is already empty; hot callers clear far more often than they fill.
		if (_size == 0 && n <= elements.size()) {
			return;
		}
		elements.assign(std::max(elements.size(), n), res_empty);
		_size = 0;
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
	static constexpr size_t npos = std::numeric_limits<size_t>::max();

	size_t slot_of(T v) const {
		if (_size == 0 || v == res_empty || v == res_del) {
			return npos;
		}
		const size_t mask = elements.size() - 1;
		for (size_t i = static_cast<size_t>(v) & mask;; i = (i + probe_step) & mask) {
			if (elements[i] == res_empty) {
				return npos;
			}
			if (elements[i] == v) {
				return i;
			}
		}
	}

	// Takes the first empty slot of the probe sequence; tombstones are not reused.
	void place(T v) {
		const size_t mask = elements.size() - 1;
		size_t i = static_cast<size_t>(v) & mask;
		while (elements[i] != res_empty) {
			i = (i + probe_step) & mask;
		}
		elements[i] = v;
	}

	void grow_if_needed() {
		const size_t cap = elements.size();
		if (_size + 1 < cap / 2) {
			return;
		}
		const size_t ncap = cap < 8 ? min_capacity : cap * 2;
		if (_size == 0) {
			elements.assign(ncap, res_empty);
			return;
		}
		// The old slots are re-placed in slot order straight from the old array, with no copy in between.
		std::vector<T> old(ncap, res_empty);
		old.swap(elements);
		_size = 0;
		for (T v : old) {
			if (v != res_empty && v != res_del) {
				place(v);
				++_size;
			}
		}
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
