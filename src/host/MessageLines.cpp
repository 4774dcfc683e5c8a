// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/MessageLines.hpp"

#include <array>

namespace TRX {

namespace {

// Cuts diagnostic text into lines and regroups them into messages, with one table of opening words
// deciding both a message's kind and where a new message starts.
struct Prefix {
	std::string_view text;
	MessageKind kind;
};
constexpr std::array<Prefix, 6> PREFIXES = {{
    {"Error:", MessageKind::Error},
    {"Warning:", MessageKind::Warning},
    {"Info:", MessageKind::Info},
    {"Too many errors", MessageKind::Error},
    {"Progress:", MessageKind::Progress},
    {"DEBUG:", MessageKind::Debug},
}};

// Progress lines end in a carriage return, to be overwritten on a terminal.
bool isLineEnd(char c) {
	return c == '\n' || c == '\r';
}

}  // namespace

MessageKind messageKind(std::string_view message) {
	for (const Prefix& prefix : PREFIXES) {
		// substr shortens the count at the end of the text, so a message shorter than the prefix
		// simply compares unequal.
		if (message.substr(0, prefix.text.size()) == prefix.text) {
			return prefix.kind;
		}
	}
	return MessageKind::Other;
}

std::vector<std::string> splitMessages(std::string_view text) {
	std::vector<std::string> messages;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = start;
		while (end < text.size() && !isLineEnd(text[end])) {
			++end;
		}
		const std::string_view line = text.substr(start, end - start);
		// Steps over the terminator; "\r\n" therefore yields an empty line, dropped below.
		start = end + 1;
		if (line.empty()) {
			continue;
		}
		// The first line opens a message whatever its kind, since back() needs an element. "Error:
		// a\nb\nInfo: c" gives "Error: a\nb" and "Info: c".
		if (messages.empty() || messageKind(line) != MessageKind::Other) {
			messages.emplace_back(line);
		}
		else {
			messages.back().append("\n").append(line);
		}
	}
	return messages;
}

}  // namespace TRX
