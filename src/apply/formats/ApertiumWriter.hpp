// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <optional>

#include "apply/formats/WindowWriter.hpp"
#include "base/types.hpp"

namespace TRX {

class GrammarApplicator;
class Reading;
class StreamWriter;

// Writes windows as the Apertium stream: each cohort a unit ^surface/analysis/…$ of its remaining
// readings, sub-readings joined with +, tags in <>, mapping, dependency and relation tags among
// them; the text between cohorts as it was read. A unit the rules left as it was is written as
// it was read, escapes and all.
class ApertiumWriter : public WindowWriter {
public:
	explicit ApertiumWriter(GrammarApplicator& applicator);

	void writeWindow(SingleWindow& window, UFILE* output) override;
	void writeText(const UChar* text, size_t length, UFILE* output) override;
	void noteRead(Cohort& cohort) override;

private:
	GrammarApplicator& ga;
	StreamWriter& tags;

	void writeCohort(Cohort& cohort, UFILE* output);
	U16String unitText(Cohort& cohort);
	void appendReading(U16String& out, Cohort& cohort, const Reading& reading);
	void appendPart(U16String& out, const Reading& part, std::optional<U16String>* invariable);
	void appendLinks(U16String& out, Cohort& cohort);
	static void appendTag(U16String& out, U16StringView tag);
};

}  // namespace TRX
