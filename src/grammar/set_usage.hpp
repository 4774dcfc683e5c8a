// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>

#include "grammar/Grammar.hpp"

namespace TRX {

// A hash of 0 means "no set here"; a hash that names no set is passed over.
inline void markSetUsed(Grammar& grammar, uint32_t hash) {
	if (hash == 0) {
		return;
	}
	if (Set* set = grammar.getSet(hash)) {
		set->markUsed(grammar);
	}
}

}  // namespace TRX
