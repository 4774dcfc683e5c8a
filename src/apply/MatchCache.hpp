// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "base/flat_unordered_set.hpp"
#include "base/hash.hpp"

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#endif

namespace TRX {

// The remembered outcomes of one kind of match: what was matched (a reading's or a tag's hash)
// against what (a set's or a pattern tag's hash). An entry stands for that exact pair, so the
// outcome of one pair is never served for another. Failures are looked up first, as most lookups fail.
//
// Each call also names the inputs the first hash stands for (a reading's tags, a tag's text), as a
// callable giving them as numbers. A release build never calls it; a debug build keeps them beside
// every entry and stops on a lookup or an entry whose inputs differ from those stored, which would be
// two different inputs sharing one hash.
class MatchCache {
public:
	enum Outcome : uint8_t { UNKNOWN, MATCHED, FAILED };

	flat_unordered_set<uint64_t> matched;
	flat_unordered_set<uint64_t> failed;

	// The entry of one pair.
	static uint64_t key(uint32_t of, uint32_t against) {
		return hash_pair(of, against);
	}

	template<typename Inputs>
	Outcome find(uint32_t of, uint32_t against, const Inputs& inputs) const {
		const uint64_t key = MatchCache::key(of, against);
		const Outcome found = failed.contains(key) ? FAILED : matched.contains(key) ? MATCHED : UNKNOWN;
		if (found != UNKNOWN) {
			checkInputs(key, inputs);
		}
		return found;
	}

	template<typename Inputs>
	void remember(uint32_t of, uint32_t against, bool match, const Inputs& inputs) {
		const uint64_t key = MatchCache::key(of, against);
		if (insertOnce(match ? matched : failed, key)) {
			checkInputs(key, inputs);
		}
	}

	// Empties both, keeping their capacity.
	void clear() {
		matched.clear(0);
		failed.clear(0);
#ifndef NDEBUG
		inputsOf.clear();
#endif
	}

private:
#ifndef NDEBUG
	mutable std::unordered_map<uint64_t, std::vector<uint32_t>> inputsOf;
#endif

	template<typename Inputs>
	void checkInputs([[maybe_unused]] uint64_t key, [[maybe_unused]] const Inputs& inputs) const {
#ifndef NDEBUG
		auto [at, fresh] = inputsOf.try_emplace(key, inputs());
		if (!fresh && at->second != inputs()) {
			std::fputs("two different inputs share one match cache entry\n", stderr);
			std::abort();
		}
#endif
	}

	// A key can land on one of the set's two reserved values; storing it would only count a phantom
	// entry on every call and grow the cache without bound, so such a result stays uncached.
	static bool insertOnce(flat_unordered_set<uint64_t>& into, uint64_t key) {
		if (key == flat_unordered_set<uint64_t>::res_empty || key == flat_unordered_set<uint64_t>::res_del) {
			return false;
		}
		if (!into.contains(key)) {
			into.insert(key);
		}
		return true;
	}
};

}  // namespace TRX
