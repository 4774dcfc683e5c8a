// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>
#include <unicode/utypes.h>

namespace TRX {

// Process-wide scratch space; only element 0 is used, holding 8191 units plus a terminator.
constexpr size_t SCRATCH_SIZE = 8192;
extern std::vector<std::vector<UChar>> gbuffers;
extern std::vector<std::vector<char>> cbuffers;

}
