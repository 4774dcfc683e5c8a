// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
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

	template<typename It>
	void insert(It first, It last) {
		for (; first != last; ++first) {
			insert(*first);
		}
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
};

}
