// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

#include "apply/istream.hpp"
#include "base/types.hpp"

namespace TRX {

// A cohort stream held in memory, handed to the applicator one line at a time.
class StringInput : public istream {
public:
	// The text is UTF-8; invalid sequences become U+FFFD, as a converting reader delivers them.
	explicit StringInput(std::string_view utf8);
	explicit StringInput(U16String text);

	bool isOpen() override;
	bool isEnd() override;
	UChar* readLine(UChar* buffer, int32_t count) override;

private:
	U16String text;
	size_t position = 0;
};

}  // namespace TRX
