// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trxpy {

// The diagnostics in text the library wrote, one item each, without their line breaks. Each
// begins with its kind ("Error: ", "Warning: ", ...); a line that does not is the rest of the one
// before, as when a message quotes a piece of grammar that holds a line break.
std::vector<std::string> splitMessages(std::string_view text);

// Passes each diagnostic to the Python logger "trx", at the level its kind says. Needs the GIL.
void logMessages(const std::vector<std::string>& messages);

}  // namespace trxpy
