// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/ContextualTest.hpp"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "base/hash.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "grammar/set_usage.hpp"

namespace TRX {

namespace {

// Folds the sign of an offset into the running hash.
uint32_t addNegative(uint32_t h) {
	h += 327995000u;
	return (h == 0 || h == 1) ? TRX_HASH_SEED : h;
}

// Widening before the negation keeps the lowest value defined: -2147483648 gives 2147483648.
uint32_t magnitude(int32_t v) {
	return v < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : static_cast<uint32_t>(v);
}

}  // namespace

// The result is cached: a non-zero hash is returned as it stands, so fields changed after the
// first call no longer affect it.
uint32_t ContextualTest::rehash() {
	if (hash != 0) {
		return hash;
	}
	const UChar units[4] = {
		static_cast<UChar>(pos & 0xFFFF),
		static_cast<UChar>((pos >> 16) & 0xFFFF),
		static_cast<UChar>((pos >> 32) & 0xFFFF),
		static_cast<UChar>((pos >> 48) & 0xFFFF),
	};
	uint32_t h = hash_value(units, 0, 4);
	h = hash_uint(h, target);
	h = hash_uint(h, barrier);
	h = hash_uint(h, cbarrier);
	h = hash_uint(h, relation);
	h = hash_uint(h, magnitude(offset));
	if (offset < 0) {
		h = addNegative(h);
	}
	h = hash_uint(h, magnitude(offsetSub));
	if (offsetSub < 0) {
		h = addNegative(h);
	}
	if (linked) {
		h = hash_uint(h, linked->rehash());
	}
	if (tmpl) {
		// The template counts by its address, not its contents. Following it here could recurse
		// without end, since a template may reach itself again.
		h = hash_uint(h, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tmpl)));
	}
	for (ContextualTest* t : ors) {
		h = hash_uint(h, t->rehash());
	}
	hash = h + seed;
	return hash;
}

// Both hashes must be computed beforehand. Linked tests are compared by hash, but templates and
// alternatives by pointer, so equal alternatives match only once addContextualTest has replaced
// them with their shared copies.
bool ContextualTest::operator==(const ContextualTest& other) const {
	if (hash != other.hash || pos != other.pos || target != other.target || barrier != other.barrier ||
	    cbarrier != other.cbarrier || relation != other.relation || offset != other.offset ||
	    offsetSub != other.offsetSub) {
		return false;
	}
	if ((linked == nullptr) != (other.linked == nullptr)) {
		return false;
	}
	if (linked && linked->hash != other.linked->hash) {
		return false;
	}
	return tmpl == other.tmpl && ors == other.ors;
}

void ContextualTest::markUsed(Grammar& grammar) {
	// Without recursion: templates may refer to templates in chains of any length.
	std::vector<ContextualTest*> pending{this};
	while (!pending.empty()) {
		ContextualTest* t = pending.back();
		pending.pop_back();
		// The isUsed flag doubles as the visited mark, which ends cycles. It also means that a
		// test marked earlier is not walked again, so whatever hangs from it must be attached
		// before the first call.
		if (t == nullptr || t->isUsed) {
			continue;
		}
		t->isUsed = true;
		markSetUsed(grammar, t->target);
		markSetUsed(grammar, t->barrier);
		markSetUsed(grammar, t->cbarrier);
		pending.push_back(t->linked);
		pending.push_back(t->tmpl);
		pending.insert(pending.end(), t->ors.begin(), t->ors.end());
	}
}

void ContextualTest::resetStatistics() {
	// A template may reach itself again through its alternatives or links, so each test is visited once.
	std::vector<ContextualTest*> pending{this};
	// A separate record of visits is needed because isUsed may already be set by markUsed, and
	// would stop the walk at once.
	std::unordered_set<const ContextualTest*> seen;
	while (!pending.empty()) {
		ContextualTest* t = pending.back();
		pending.pop_back();
		if (t == nullptr || !seen.insert(t).second) {
			continue;
		}
		t->numFail = 0;
		t->numMatch = 0;
		t->totalTime = 0;
		pending.push_back(t->linked);
		pending.push_back(t->tmpl);
		pending.insert(pending.end(), t->ors.begin(), t->ors.end());
	}
}

}  // namespace TRX
