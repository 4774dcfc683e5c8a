// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/ConlluParser.hpp"

#include <string>

#include "apply/formats/CohortSink.hpp"
#include "apply/formats/ConlluLine.hpp"
#include "apply/formats/TagText.hpp"
#include "base/Error.hpp"
#include "runtime/Cohort.hpp"

namespace TRX {

namespace {

[[noreturn]] void fail(uint32_t line, const std::string& problem) {
	throw Error("Error: CoNLL-U input line " + std::to_string(line) + ": " + problem + "\n");
}

// The underscore is how CoNLL-U writes an empty column; a missing value counts the same.
bool given(U16StringView value) {
	return !value.empty() && value != u"_";
}

}  // namespace

ConlluParser::ConlluParser(UChar mappingPrefix)
  : mappingPrefix(mappingPrefix) {
}

// Passes kept lines on as text and each word line as a cohort, with a window for each sentence.
// The two flags last between calls: started lets the first call open with a window end, and
// inSentence tells whether a word has been read since the last one.
void ConlluParser::readLine(U16StringView line, CohortSink& sink) {
	// The text before the first sentence belongs to it.
	if (!started) {
		sink.endWindow();
		started = true;
	}
	const bool blank = conllu::withoutBreak(line).find_first_not_of(u" \t") == U16StringView::npos;
	// Kept lines are sorted out before the column check, so a comment need not have ten columns.
	if (blank || conllu::isKeptLine(line)) {
		sink.addText(line);
		// The blank line is added before the window ends, so it stays with the sentence it closes.
		// Further blank lines and the comments after them go before the next sentence, and end no
		// empty windows.
		if (blank && inSentence) {
			sink.endWindow();
			inSentence = false;
		}
		return;
	}
	const std::vector<U16StringView> columns = conllu::columns(line);
	if (columns.size() != conllu::COLUMNS) {
		fail(sink.lineNumber(), "a word line has " + std::to_string(columns.size()) + " columns, not 10");
	}
	if (!conllu::isWordId(columns[conllu::ID])) {
		fail(sink.lineNumber(), "column 1: the ID '" + toUtf8(columns[conllu::ID]) + "' is not a number");
	}
	readWord(line, columns, sink);
	inSentence = true;
}

// Nothing is held back between lines, so there is nothing to hand over, even when the last
// sentence has no blank line after it.
void ConlluParser::endInput(CohortSink& sink) {
	static_cast<void>(sink);
}

// Checks HEAD and FORM before beginning the cohort, so a bad line leaves no half-built one. The
// line is kept unsplit in sourceText, and its columns become a single reading.
void ConlluParser::readWord(U16StringView line, const std::vector<U16StringView>& columns, CohortSink& sink) {
	const U16StringView head = columns[conllu::HEAD];
	if (given(head) && !conllu::isWordId(head)) {
		fail(sink.lineNumber(), "column 7: the HEAD '" + toUtf8(head) + "' is not a number");
	}
	if (columns[conllu::FORM].empty()) {
		fail(sink.lineNumber(), "column 2: the FORM is empty");
	}
	Cohort& cohort = sink.beginCohort(columns[conllu::FORM]);
	cohort.sourceText = line;
	tags.clear();
	// The base form must come first in a reading, so LEMMA is taken even when it is an underscore.
	tags.push_back(baseformTag(columns[conllu::LEMMA]));
	for (size_t column : {conllu::UPOS, conllu::XPOS}) {
		if (given(columns[column])) {
			tags.emplace_back(columns[column]);
		}
	}
	if (given(columns[conllu::FEATS])) {
		U16StringView feats = columns[conllu::FEATS];
		// Number=Sing|Case=Nom becomes two tags, one for each feature with its name and value
		// together.
		for (;;) {
			const size_t bar = feats.find(u'|');
			tags.emplace_back(feats.substr(0, bar));
			if (bar == U16StringView::npos) {
				break;
			}
			feats.remove_prefix(bar + 1);
		}
	}
	// Word 3 with head 1 gets the tag #3->1. A HEAD of 0, the root, counts as given and is written
	// the same way.
	if (given(head)) {
		U16String dependency(u"#");
		dependency.append(columns[conllu::ID]);
		dependency.append(u"->");
		dependency.append(head);
		tags.push_back(std::move(dependency));
	}
	if (given(columns[conllu::DEPREL])) {
		// The prefix makes the relation a mapping tag: with @ as prefix, nsubj becomes @nsubj.
		U16String mapping(1, mappingPrefix);
		mapping.append(columns[conllu::DEPREL]);
		tags.push_back(std::move(mapping));
	}
	sink.addReading(tags, 0);
}

}  // namespace TRX
