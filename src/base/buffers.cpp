// SPDX-License-Identifier: LGPL-3.0-or-later
#include "base/buffers.hpp"

namespace TRX {

// Both start with one zero-filled row, so element 0 exists without resizing.
std::vector<std::vector<UChar>> gbuffers(1, std::vector<UChar>(SCRATCH_SIZE, 0));
std::vector<std::vector<char>> cbuffers(1, std::vector<char>(SCRATCH_SIZE, 0));

}
