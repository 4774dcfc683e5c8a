// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/JsonLinesWriter.hpp"

#include "apply/formats/TagText.hpp"

namespace TRX {

// Writes each window, built by WindowJson, and each outside text as one JSON line, flushed at
// once.
JsonLinesWriter::JsonLinesWriter(GrammarApplicator& applicator)
  : builder(applicator) {
}

void JsonLinesWriter::writeWindow(SingleWindow& window, UFILE* output) {
	writeLine(builder.build(window), output);
}

void JsonLinesWriter::writeText(const UChar* text, size_t length, UFILE* output) {
	writeLine({{"text", toUtf8(U16StringView(text, length))}}, output);
}

void JsonLinesWriter::writeLine(const nlohmann::ordered_json& object, UFILE* output) {
	// Without indentation dump puts no line breaks in the output, and those inside strings are
	// escaped. Invalid UTF-8 is replaced instead of raising an exception.
	U16String line = fromUtf8(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
	line.push_back(u'\n');
	u_file_write(line.data(), static_cast<int32_t>(line.size()), output);
	u_fflush(output);
}

}  // namespace TRX
