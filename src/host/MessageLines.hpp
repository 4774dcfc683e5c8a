// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TRX {

// What a diagnostic of the library is, by the word it begins with.
enum class MessageKind { Other, Error, Warning, Info, Progress, Debug };

MessageKind messageKind(std::string_view message);

// The diagnostics in text the library wrote, one item each, without their line breaks. Each
// begins with its kind ("Error: ", "Warning: ", ...); a line that does not is the rest of the one
// before, as when a message quotes a piece of grammar that holds a line break.
std::vector<std::string> splitMessages(std::string_view text);

}  // namespace TRX
