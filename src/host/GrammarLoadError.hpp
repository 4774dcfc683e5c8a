// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/Error.hpp"

namespace TRX {

// A grammar that did not load: what() is all the reader wrote, as the command prints it, and
// messages() the same diagnostics one by one ("Error: ...", "Warning: ...").
class GrammarLoadError : public Error {
public:
	GrammarLoadError(const std::string& text, std::vector<std::string> messages, int status)
	  : Error(text, status)
	  , messages_(std::move(messages)) {
	}

	const std::vector<std::string>& messages() const noexcept {
		return messages_;
	}

private:
	std::vector<std::string> messages_;
};

}  // namespace TRX
