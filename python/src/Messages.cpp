// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Messages.hpp"

#include <pybind11/pybind11.h>

#include "Text.hpp"

namespace trxpy {

namespace {

// The logging level of each kind of diagnostic.
const char* levelOf(std::string_view message) {
	switch (TRX::messageKind(message)) {
	case TRX::MessageKind::Error:
		return "error";
	case TRX::MessageKind::Warning:
		return "warning";
	case TRX::MessageKind::Progress:
	case TRX::MessageKind::Debug:
		return "debug";
	case TRX::MessageKind::Info:
	case TRX::MessageKind::Other:
		break;
	}
	return "info";
}

}  // namespace

void logMessages(const std::vector<std::string>& messages) {
	// Leaves before importing logging, so a load without messages makes no Python call.
	if (messages.empty()) {
		return;
	}
	py::object logger = py::module_::import("logging").attr("getLogger")("trx");
	for (const std::string& message : messages) {
		// The level doubles as the name of the logger's method: a warning calls
		// logger.warning(text). As no arguments follow the text, logging does no % formatting, and
		// a '%' in a message stays as it is.
		logger.attr(levelOf(message))(pyText(message));
	}
}

}  // namespace trxpy
