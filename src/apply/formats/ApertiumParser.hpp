// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apply/formats/FormatParser.hpp"

namespace TRX {

// The Apertium stream: each unit ^surface/analysis/…$ a cohort, each analysis lemma<tag>… a
// reading, its +-joined parts sub-readings (the first part is the reading, the next its
// sub-reading, and so on), the part after # of a multiword kept in the base form, and *surface
// no reading. Everything between units (blanks, [superblanks], [[wordbound blanks]], line breaks)
// is text; a NUL flushes.
class ApertiumParser : public FormatParser {
public:
	void readLine(U16StringView line, CohortSink& sink) override;
	void endInput(CohortSink& sink) override;
	// The stream may be one line; units and text are read character by character.
	bool readsPieces() const override {
		return true;
	}

private:
	enum class Mode : uint8_t { Text, Superblank, Unit };

	Mode mode = Mode::Text;
	bool escaped = false;
	uint32_t bracketDepth = 0;
	U16String text;
	U16String unit;
	// Where the unit or superblank being read began.
	uint32_t openLine = 0;
	uint32_t openColumn = 0;
	// Scratch of one reading's tags, reused.
	std::vector<U16String> tags;

	void readText(UChar c, uint32_t column, CohortSink& sink);
	void readUnit(UChar c, uint32_t column, CohortSink& sink);
	void passText(CohortSink& sink);
	void readUnitText(CohortSink& sink);
	void readAnalysis(U16StringView analysis, CohortSink& sink);
	void readPart(U16StringView part, const U16StringView* invariable, uint32_t depth, CohortSink& sink);
	[[noreturn]] void fail(uint32_t line, uint32_t column, const char* problem) const;
};

}  // namespace TRX
