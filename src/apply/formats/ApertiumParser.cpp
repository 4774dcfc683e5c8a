// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/ApertiumParser.hpp"

#include "apply/formats/ApertiumText.hpp"
#include "apply/formats/CohortSink.hpp"
#include "apply/formats/TagText.hpp"
#include "apply/istream.hpp"
#include "base/Error.hpp"
#include "runtime/Cohort.hpp"

namespace TRX {

namespace {

// What a base form keeps escaped: # marks where a multiword's invariable part begins.
constexpr U16StringView BASE_KEEPS = u"#\\";

}  // namespace

// Columns are counted from 1, in UTF-16 units of the string given to readLine. Callers rely on
// this not returning: the code after a failed check assumes that the check passed.
void ApertiumParser::fail(uint32_t line, uint32_t column, const char* problem) const {
	throw Error("Error: Apertium input line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
	            problem + "\n");
}

// Sends each character to the reader of the current mode. Mode, escape flag and bracket depth
// outlive the call, so a unit or superblank may run over several calls. Text goes to the sink at
// the end of each call, even inside an open superblank, while an unfinished unit waits in unit for
// its $.
void ApertiumParser::readLine(U16StringView line, CohortSink& sink) {
	for (size_t i = 0; i < line.size(); ++i) {
		const UChar c = line[i];
		const auto column = static_cast<uint32_t>(i + 1);
		if (mode == Mode::Unit) {
			readUnit(c, column, sink);
		}
		else {
			readText(c, column, sink);
		}
	}
	if (mode != Mode::Unit) {
		passText(sink);
	}
}

// Keeps backslashes and brackets in the text, so that it can be written back as it was read. Only
// a bare ^ outside brackets begins a unit.
void ApertiumParser::readText(UChar c, uint32_t column, CohortSink& sink) {
	if (escaped) {
		escaped = false;
		text.push_back(c);
		return;
	}
	// The text before the NUL must reach the sink ahead of the flush. The explicit length of 1 is
	// needed because a view made from the literal alone would end at the NUL and be empty.
	if (c == STREAM_FLUSH_MARK) {
		passText(sink);
		sink.flush(U16StringView(u"\0", 1));
		return;
	}
	if (c == u'\\') {
		escaped = true;
	}
	else if (c == u'[') {
		// Only the outermost [ sets the position an error reports. For [[x]] the depth goes 1, 2,
		// 1, 0, and text mode returns at the last ].
		if (mode == Mode::Text) {
			openLine = sink.lineNumber();
			openColumn = column;
		}
		++bracketDepth;
		mode = Mode::Superblank;
	}
	else if (c == u']' && mode == Mode::Superblank && --bracketDepth == 0) {
		mode = Mode::Text;
	}
	else if (c == u'^' && mode == Mode::Text) {
		passText(sink);
		mode = Mode::Unit;
		unit.assign(1, c);
		openLine = sink.lineNumber();
		openColumn = column;
		return;
	}
	text.push_back(c);
}

// Collects the unit raw, from ^ to $, and takes it apart only at the bare $. An escaped character
// is stored before the checks and passes them by, so \$ does not end the unit.
void ApertiumParser::readUnit(UChar c, uint32_t column, CohortSink& sink) {
	unit.push_back(c);
	if (escaped) {
		escaped = false;
		return;
	}
	if (c == u'\\') {
		escaped = true;
	}
	else if (c == u'^') {
		fail(sink.lineNumber(), column, "a unit begins inside the unit that began before it; a ^ in text is written \\^");
	}
	else if (c == STREAM_FLUSH_MARK) {
		fail(sink.lineNumber(), column, "a NUL inside a unit");
	}
	else if (c == u'$') {
		readUnitText(sink);
		mode = Mode::Text;
	}
}

void ApertiumParser::endInput(CohortSink& sink) {
	if (mode == Mode::Unit) {
		fail(openLine, openColumn, "a unit without its closing $");
	}
	if (mode == Mode::Superblank) {
		fail(openLine, openColumn, "a [ without its closing ]; a [ in text is written \\[");
	}
	passText(sink);
}

void ApertiumParser::passText(CohortSink& sink) {
	if (!text.empty()) {
		sink.addText(text);
		text.clear();
	}
}

void ApertiumParser::readUnitText(CohortSink& sink) {
	// For ^dogs/dog<n><pl>$ the inner text gives the fields dogs and dog<n><pl>. An empty unit ^$
	// still gives one field, an empty one, and is refused below for want of a surface.
	const U16StringView inner = U16StringView(unit).substr(1, unit.size() - 2);
	const std::vector<U16StringView> fields = apertium::splitBare(inner, u'/');
	// A unit of one analysis and no surface, as disambiguated streams write it: its lemma is the word.
	const bool bare = fields.size() == 1;
	const U16StringView surface = bare ? fields[0].substr(0, apertium::findBare(fields[0], u'<')) : fields[0];
	if (surface.empty()) {
		fail(openLine, openColumn, "the unit here has no surface form");
	}
	Cohort& cohort = sink.beginCohort(apertium::unescape(surface));
	// The raw unit, escapes included, is what ApertiumWriter writes back when the cohort's unit
	// has not changed.
	cohort.sourceText = unit;
	// A bare unit such as ^dog<n>$ has its only field read twice: up to the < as the surface, and
	// here whole as the analysis.
	for (size_t i = bare ? 0 : 1; i < fields.size(); ++i) {
		readAnalysis(fields[i], sink);
	}
}

void ApertiumParser::readAnalysis(U16StringView analysis, CohortSink& sink) {
	// *surface: the analyser did not know the word.
	if (analysis.empty() || analysis[0] == u'*') {
		return;
	}
	// A # within a tag, as in the dependency tags ApertiumWriter writes, is no multiword mark. In
	// take<vblex>+it<prn># out the invariable part is " out", and the parts are take<vblex> at
	// depth 0 and it<prn> at depth 1.
	const size_t hash = apertium::findBareOutsideTags(analysis, u'#');
	const U16StringView invariable = hash == U16StringView::npos ? U16StringView() : analysis.substr(hash + 1);
	const std::vector<U16StringView> parts = apertium::splitBare(analysis.substr(0, hash), u'+');
	for (size_t i = 0; i < parts.size(); ++i) {
		// A null pointer means that there was no #; an invariable part that is empty still puts
		// the # into the base form.
		const bool carries = i == 0 && hash != U16StringView::npos;
		readPart(parts[i], carries ? &invariable : nullptr, static_cast<uint32_t>(i), sink);
	}
}

// The invariable part of a multiword follows a # in the base form of the first part.
void ApertiumParser::readPart(U16StringView part, const U16StringView* invariable, uint32_t depth,
                              CohortSink& sink) {
	size_t at = apertium::findBare(part, u'<');
	// A # that belongs to the lemma keeps its backslash, so the bare # added below stays the only
	// mark the writer finds when it splits the base form again.
	U16String base = apertium::unescape(part.substr(0, at), BASE_KEEPS);
	if (invariable) {
		base.push_back(u'#');
		base.append(apertium::unescape(*invariable, BASE_KEEPS));
	}
	tags.clear();
	tags.push_back(baseformTag(base));
	// Tags must follow one another directly. In dog<n><pl> the first < is at 3 and its > at 5,
	// which gives n and moves on to the < at 6.
	while (at != U16StringView::npos && at < part.size()) {
		if (part[at] != u'<') {
			fail(openLine, openColumn, "the unit here has text after the tags of an analysis");
		}
		const size_t close = apertium::findBare(part, u'>', at);
		if (close == U16StringView::npos) {
			fail(openLine, openColumn, "the unit here has a tag without its closing >");
		}
		tags.push_back(apertium::unescape(part.substr(at + 1, close - at - 1)));
		at = close + 1;
	}
	sink.addReading(tags, depth);
}

}  // namespace TRX
