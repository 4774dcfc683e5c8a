// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace TRX {

// A set of unsigned numbers held as sorted closed intervals that never overlap or touch.
template<typename T = uint32_t>
class interval_vector {
public:
	// Both ends are included, so a single number 5 is held as {5, 5}.
	struct interval {
		T lo;
		T hi;
		bool operator==(const interval&) const = default;
	};
	using container = std::vector<interval>;

	// Walks the contained numbers in ascending order.
	class const_iterator {
	public:
		using iterator_category = std::forward_iterator_tag;
		using value_type = T;
		using difference_type = std::ptrdiff_t;
		using pointer = const T*;
		using reference = T;

		const container* ranges = nullptr;
		size_t index = 0;
		T value = 0;

		const_iterator() = default;
		const_iterator(const container* r, size_t i, T v)
		  : ranges(r)
		  , index(i)
		  , value(v) {
		}

		T operator*() const {
			return value;
		}

		const_iterator& operator++() {
			// Comparing before the increment keeps value from wrapping when hi is the largest T.
			if (value < (*ranges)[index].hi) {
				++value;
				return *this;
			}
			++index;
			// Past the last interval value becomes 0 to match end(), since equality compares both
			// fields.
			value = index < ranges->size() ? (*ranges)[index].lo : 0;
			return *this;
		}

		const_iterator operator++(int) {
			const_iterator old = *this;
			++*this;
			return old;
		}

		bool operator==(const const_iterator& o) const {
			return index == o.index && value == o.value;
		}
	};
	using iterator = const_iterator;
	using value_type = T;

	container elements;
	// Counts numbers, not intervals: {1, 3} and {7, 7} give 4.
	size_t _size = 0;

	// Returns false if v is already contained. Otherwise v extends a neighbour, joins two, or
	// becomes its own interval: adding 4 to {1, 3} and {5, 6} leaves {1, 6}.
	bool insert(T v) {
		auto p = lower(v);
		if (p != elements.end() && p->lo <= v) {
			return false;
		}
		if (p != elements.begin()) {
			auto q = std::prev(p);
			if (q->hi + 1 == v) {
				q->hi = v;
				if (p != elements.end() && p->lo == v + 1) {
					// The upper end must be taken over before erase() invalidates p.
					q->hi = p->hi;
					elements.erase(p);
				}
				++_size;
				return true;
			}
		}
		// Here p->lo is greater than v, so v + 1 cannot wrap.
		if (p != elements.end() && p->lo == v + 1) {
			p->lo = v;
			++_size;
			return true;
		}
		elements.insert(p, interval{v, v});
		++_size;
		return true;
	}

	template<typename It>
	void insert(It first, It last) {
		for (; first != last; ++first) {
			insert(*first);
		}
	}

	// The iterator may start inside an interval and walks on from v.
	const_iterator find(T v) const {
		auto p = std::lower_bound(elements.begin(), elements.end(), v, [](const interval& i, T x) { return i.hi < x; });
		if (p != elements.end() && p->lo <= v) {
			return const_iterator(&elements, static_cast<size_t>(p - elements.begin()), v);
		}
		return end();
	}

	bool contains(T v) const {
		return find(v) != end();
	}

	// Walks both sorted lists once, in step. {1, 5}, {8, 9} against {4, 8} gives {4, 5} and {8,
	// 8}, with size 3.
	interval_vector intersect(const interval_vector& other) const {
		interval_vector r;
		auto a = elements.begin();
		auto b = other.elements.begin();
		while (a != elements.end() && b != other.elements.end()) {
			if (a->hi < b->lo) {
				++a;
				continue;
			}
			if (b->hi < a->lo) {
				++b;
				continue;
			}
			T lo = std::max(a->lo, b->lo);
			T hi = std::min(a->hi, b->hi);
			if (!r.elements.empty() && r.elements.back().hi + 1 == lo) {
				r.elements.back().hi = hi;
			}
			else {
				r.elements.push_back(interval{lo, hi});
			}
			// Widened before the subtraction, so that adding 1 is done in size_t rather than in a
			// narrower T.
			r._size += static_cast<size_t>(hi) - lo + 1;
			// The interval that ends first can meet nothing further; the other may still overlap
			// its successor.
			if (a->hi < b->hi) {
				++a;
			}
			else {
				++b;
			}
		}
		return r;
	}

	const container& intervals() const {
		return elements;
	}

	size_t size() const {
		return _size;
	}

	bool empty() const {
		return _size == 0;
	}

	void clear() {
		elements.clear();
		_size = 0;
	}

	const_iterator begin() const {
		if (elements.empty()) {
			return end();
		}
		return const_iterator(&elements, 0, elements.front().lo);
	}

	// The index is the current interval count, so an end() taken before an insertion may no longer
	// match.
	const_iterator end() const {
		return const_iterator(&elements, elements.size(), 0);
	}

	// Sorted intervals that never touch give each set one form, so equal lists mean equal sets.
	bool operator==(const interval_vector& o) const {
		return elements == o.elements;
	}

private:
	// The first interval ending at or after v; it contains v only if its lo is not above v.
	typename container::iterator lower(T v) {
		return std::lower_bound(elements.begin(), elements.end(), v, [](const interval& i, T x) { return i.hi < x; });
	}
};

}
