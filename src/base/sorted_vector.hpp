// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace TRX {

// A sorted, duplicate-free array; two elements are equal when neither is less under Comp.
template<typename T, typename Comp = std::less<T>>
class sorted_vector {
public:
	using container = std::vector<T>;
	using value_type = T;
	using iterator = typename container::iterator;
	using const_iterator = typename container::const_iterator;
	using size_type = size_t;

	container elements;
	Comp comp{};

	sorted_vector() = default;

	template<typename It>
	sorted_vector(It first, It last) {
		insert(first, last);
	}

	std::pair<iterator, bool> insert(const T& v) {
		auto it = std::lower_bound(elements.begin(), elements.end(), v, comp);
		if (it != elements.end() && !comp(v, *it)) {
			return {it, false};
		}
		it = elements.insert(it, v);
		return {it, true};
	}

	// A few elements go in one by one; more are sorted and merged in one pass, since inserting each
	// moves the tail and costs time quadratic in their number. Either way an element already there,
	// or the first of equal ones in the range, is the one kept.
	template<typename It>
	void insert(It first, It last) {
		if (static_cast<size_t>(std::distance(first, last)) <= BULK_INSERT_FROM) {
			for (; first != last; ++first) {
				insert(*first);
			}
			return;
		}
		const size_t before = elements.size();
		elements.insert(elements.end(), first, last);
		const auto middle = elements.begin() + static_cast<std::ptrdiff_t>(before);
		std::stable_sort(middle, elements.end(), comp);
		std::inplace_merge(elements.begin(), middle, elements.end(), comp);
		const auto equal = [this](const T& a, const T& b) { return !comp(a, b) && !comp(b, a); };
		elements.erase(std::unique(elements.begin(), elements.end(), equal), elements.end());
	}

	template<typename It>
	void assign(It first, It last) {
		elements.clear();
		insert(first, last);
	}

	iterator find(const T& v) {
		if (elements.empty() || comp(elements.back(), v) || comp(v, elements.front())) {
			return elements.end();
		}
		auto it = std::lower_bound(elements.begin(), elements.end(), v, comp);
		if (it != elements.end() && !comp(v, *it)) {
			return it;
		}
		return elements.end();
	}

	const_iterator find(const T& v) const {
		return const_cast<sorted_vector*>(this)->find(v);
	}

	size_t count(const T& v) const {
		return find(v) != end() ? 1 : 0;
	}

	iterator erase(const_iterator it) {
		return elements.erase(it);
	}

	size_t erase(const T& v) {
		auto it = find(v);
		if (it == elements.end()) {
			return 0;
		}
		elements.erase(it);
		return 1;
	}

	void clear() {
		elements.clear();
	}

	void reserve(size_t n) {
		elements.reserve(n);
	}

	size_t size() const {
		return elements.size();
	}

	bool empty() const {
		return elements.empty();
	}

	iterator begin() {
		return elements.begin();
	}

	iterator end() {
		return elements.end();
	}

	const_iterator begin() const {
		return elements.begin();
	}

	const_iterator end() const {
		return elements.end();
	}

	T& operator[](size_t i) {
		return elements[i];
	}

	const T& operator[](size_t i) const {
		return elements[i];
	}

	T& front() {
		return elements.front();
	}

	const T& front() const {
		return elements.front();
	}

	T& back() {
		return elements.back();
	}

	const T& back() const {
		return elements.back();
	}

	bool operator==(const sorted_vector& o) const {
		return elements == o.elements;
	}

private:
	static constexpr size_t BULK_INSERT_FROM = 8;
};

}
