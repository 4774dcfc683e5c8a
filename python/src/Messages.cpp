// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Messages.hpp"

#include <array>

#include <pybind11/pybind11.h>

#include "Text.hpp"

namespace trxpy {

namespace {

// The beginnings of the library's diagnostics and the logging level of each.
struct Kind {
	std::string_view prefix;
	const char* level;
};
constexpr std::array<Kind, 6> KINDS = {{
	{"Error:", "error"},
	{"Warning:", "warning"},
	{"Info:", "info"},
	{"Too many errors", "error"},
	{"Progress:", "debug"},
	{"DEBUG:", "debug"},
}};

const Kind* kindOf(std::string_view line) {
	for (const Kind& kind : KINDS) {
		if (line.substr(0, kind.prefix.size()) == kind.prefix) {
			return &kind;
		}
	}
	return nullptr;
}

// Progress lines end in a carriage return, to be overwritten on a terminal.
bool isLineEnd(char c) {
	return c == '\n' || c == '\r';
}

}  // namespace

std::vector<std::string> splitMessages(std::string_view text) {
	std::vector<std::string> messages;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = start;
		while (end < text.size() && !isLineEnd(text[end])) {
			++end;
		}
		const std::string_view line = text.substr(start, end - start);
		start = end + 1;
		if (line.empty()) {
			continue;
		}
		if (messages.empty() || kindOf(line)) {
			messages.emplace_back(line);
		}
		else {
			messages.back().append("\n").append(line);
		}
	}
	return messages;
}

void logMessages(const std::vector<std::string>& messages) {
	if (messages.empty()) {
		return;
	}
	py::object logger = py::module_::import("logging").attr("getLogger")("trx");
	for (const std::string& message : messages) {
		const Kind* kind = kindOf(message);
		logger.attr(kind ? kind->level : "info")(pyText(message));
	}
}

}  // namespace trxpy
