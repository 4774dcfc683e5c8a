// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "apply/formats/WindowJson.hpp"
#include "apply/formats/WindowWriter.hpp"

namespace TRX {

class GrammarApplicator;

// JSON Lines: each window one object on one line; text outside the windows an object of its own.
class JsonLinesWriter : public WindowWriter {
public:
	explicit JsonLinesWriter(GrammarApplicator& applicator);

	void writeWindow(SingleWindow& window, UFILE* output) override;
	void writeText(const UChar* text, size_t length, UFILE* output) override;

private:
	WindowJson builder;

	void writeLine(const nlohmann::ordered_json& object, UFILE* output);
};

}  // namespace TRX
