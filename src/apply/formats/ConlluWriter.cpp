// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/ConlluWriter.hpp"

#include <algorithm>
#include <string>

#include "apply/GrammarApplicator.hpp"
#include "apply/StreamWriter.hpp"
#include "apply/formats/ConlluLine.hpp"
#include "apply/formats/ConlluMap.hpp"
#include "apply/formats/TagText.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"

namespace TRX {

namespace {

// The universal part-of-speech tags: without a table, the tag that is one of them is the UPOS.
constexpr const char16_t* UNIVERSAL_POS[] = {u"ADJ",  u"ADP", u"ADV",  u"AUX",   u"CCONJ", u"DET",
                                             u"INTJ", u"NOUN", u"NUM", u"PART", u"PRON",  u"PROPN",
                                             u"PUNCT", u"SCONJ", u"SYM", u"VERB", u"X"};

// Turns finished windows into CoNLL-U sentences. noteRead stores a key of the columns a cohort
// would print before any rule runs; writeCohort builds the columns again on output and compares,
// so an untouched word can go out as its source line. columnsOf and fillTagColumns serve both
// moments, so both keys are made the same way. writeWindow sets the per-sentence state (wordId,
// endedBlank, readAsConllu) before it writes anything, because writeCohort and writeKept depend on
// it.
bool isUniversalPos(const U16String& tag) {
	return std::any_of(std::begin(UNIVERSAL_POS), std::end(UNIVERSAL_POS), [&](const char16_t* pos) { return tag == pos; });
}

// Copying char by char into UTF-16 works because decimal digits are ASCII.
U16String number(uint32_t n) {
	const std::string digits = std::to_string(n);
	return U16String(digits.begin(), digits.end());
}

void write(U16StringView text, UFILE* output) {
	if (!text.empty()) {
		u_file_write(text.data(), static_cast<int32_t>(text.size()), output);
	}
}

// Local number 0 is the window's start cohort, which is no word.
bool isLive(const Cohort& cohort) {
	return cohort.localNumber != 0 && !(cohort.flags & CohortFlag::Removed);
}

bool isBlank(UChar c) {
	return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The final line break is taken off first, then the last line left is tested: "a\n\n" leaves
// "a\n", whose last line is empty, so true; "a\n" leaves "a", so false. A lone "\n" is true as
// well, since the word line before it has its own break.
bool endsWithBlankLine(U16StringView text) {
	if (text.empty() || text.back() != u'\n') {
		return false;
	}
	text.remove_suffix(1);
	if (!text.empty() && text.back() == u'\r') {
		text.remove_suffix(1);
	}
	const size_t start = text.rfind(u'\n');
	const U16StringView last = start == U16StringView::npos ? text : text.substr(start + 1);
	return last.find_first_not_of(u" \t") == U16StringView::npos;
}

// Compares only at line starts, so "# sent_id" is found in "# sent_id = 3" but not in the middle
// of a line.
bool hasLine(U16StringView text, U16StringView start) {
	for (size_t at = 0; at < text.size();) {
		if (text.substr(at, start.size()) == start) {
			return true;
		}
		const size_t next = text.find(u'\n', at);
		at = next == U16StringView::npos ? text.size() : next + 1;
	}
	return false;
}

// No values give "_", the CoNLL-U mark for an empty column.
U16String joined(const std::vector<U16String>& values, UChar separator) {
	U16String out;
	for (const U16String& value : values) {
		if (!out.empty()) {
			out.push_back(separator);
		}
		out += value;
	}
	return out.empty() ? U16String(u"_") : out;
}

}  // namespace

bool ConlluWriter::blanksRead() const {
	return ga.inputFormat == StreamFormat::Apertium;
}

ConlluWriter::ConlluWriter(GrammarApplicator& applicator)
  : ga(applicator)
  , tags(applicator.streamWriter()) {
}

// Only the columns the rules can change are compared; ID and HEAD are checked as numbers on output.
U16String ConlluWriter::changeKey(const Columns& columns) {
	// The tab after each value keeps neighbours apart: without it "ab", "c" and "a", "bc" would
	// give the same key. DEPS and MISC lie outside the loop's range.
	U16String key;
	for (size_t i = conllu::FORM; i <= conllu::DEPREL; ++i) {
		if (i != conllu::HEAD) {
			key += columns[i];
			key.push_back(u'\t');
		}
	}
	return key;
}

// The key is never empty, as it holds the tabs even when the columns are bare. A filled sourceForm
// therefore also marks the cohort as read from a source line, which writeWindow and writeCohort
// test.
void ConlluWriter::noteRead(Cohort& cohort) {
	if (!cohort.sourceText.empty()) {
		cohort.sourceForm = changeKey(columnsOf(cohort));
	}
}

void ConlluWriter::writeWindow(SingleWindow& window, UFILE* output) {
	++sentences;
	wordId = 0;
	endedBlank = false;
	readAsConllu = std::any_of(window.cohorts.begin(), window.cohorts.end(),
	                           [](const Cohort* cohort) { return !cohort->sourceForm.empty(); });
	writeKept(window.text, readAsConllu, output);
	if (!readAsConllu) {
		writeHeader(window, output);
	}
	for (Cohort* cohort : window.cohorts) {
		writeCohort(*cohort, output);
	}
	// Text read as CoNLL-U has the blank line that ends the sentence, where the input had it.
	if (!readAsConllu && !endedBlank) {
		// writeKept drops blank lines from converted text, so the break that ends the sentence has
		// to come from here.
		u_fputc(u'\n', output);
	}
	u_fflush(output);
}

// No window is at hand, so the input format decides; readAsConllu still describes the last window
// written.
void ConlluWriter::writeText(const UChar* text, size_t length, UFILE* output) {
	writeKept(U16StringView(text, length), ga.inputFormat == StreamFormat::Conllu, output);
}

// Runs after writeKept has put out the window's text, where lines starting with # pass unchanged;
// a header found there is already in the output.
void ConlluWriter::writeHeader(SingleWindow& window, UFILE* output) {
	if (!hasLine(window.text, u"# sent_id")) {
		write(u"# sent_id = " + number(sentences) + u"\n", output);
	}
	if (!hasLine(window.text, u"# text")) {
		write(u"# text = " + rebuiltText(window) + u"\n", output);
	}
}

// The words and the text between them, each run of blanks and line breaks one space. Only the
// Apertium stream has the blanks between words; the words of other formats are spaced.
U16String ConlluWriter::rebuiltText(const SingleWindow& window) const {
	U16String text;
	for (const Cohort* cohort : window.cohorts) {
		if (!isLive(*cohort)) {
			continue;
		}
		text += wordformText(*cohort->wordform);
		if (!blanksRead()) {
			text.push_back(u' ');
			continue;
		}
		// After "the", the text " \n" adds one space: the line break finds a space at the end and
		// adds nothing. Characters that are not blank stay in the text.
		for (UChar c : cohort->text) {
			if (!isBlank(c)) {
				text.push_back(c);
			}
			else if (!text.empty() && text.back() != u' ') {
				text.push_back(u' ');
			}
		}
	}
	while (!text.empty() && text.back() == u' ') {
		text.pop_back();
	}
	return text;
}

// Text read as CoNLL-U is written as it was; other text lines become comment lines, while text
// within a line (between the words of one) is only in the rebuilt text.
void ConlluWriter::writeKept(U16StringView text, bool asRead, UFILE* output) {
	if (asRead) {
		write(text, output);
		// Empty text writes nothing, so it must leave endedBlank as the last output set it.
		if (!text.empty()) {
			endedBlank = endsWithBlankLine(text);
		}
		return;
	}
	while (!text.empty()) {
		const size_t end = text.find(u'\n');
		// What follows the last line break is no whole line: "foo\nbar" gives the comment "# foo",
		// and "bar" is left out.
		if (end == U16StringView::npos) {
			return;
		}
		const U16StringView line = conllu::withoutBreak(text.substr(0, end));
		text.remove_prefix(end + 1);
		// A blank line would end the sentence in CoNLL-U, so it is dropped. Past this test the
		// line has at least one character, which line[0] needs.
		if (line.find_first_not_of(u" \t\r") == U16StringView::npos) {
			continue;
		}
		write(line[0] == u'#' ? U16String() : U16String(u"# "), output);
		write(line, output);
		u_fputc(u'\n', output);
		endedBlank = false;
	}
}

void ConlluWriter::writeCohort(Cohort& cohort, UFILE* output) {
	// A start or removed cohort gets no word line, but its text and its removed cohorts are still
	// written below.
	if (isLive(cohort)) {
		++wordId;
		// Has to come before columnsOf, which picks from the cohort's readings.
		ga.mergeMappings(cohort);
		Columns columns = columnsOf(cohort);
		// IDs count the words written, so they have no gaps: when the second of three words is
		// removed, the third gets ID 2. That also makes its source ID differ, and its line is
		// built anew.
		columns[conllu::ID] = number(wordId);
		const std::vector<U16StringView> source = conllu::columns(cohort.sourceText);
		const bool unchanged = !cohort.sourceForm.empty() && changeKey(columns) == cohort.sourceForm &&
		                       source.size() == conllu::COLUMNS && source[conllu::ID] == columns[conllu::ID] &&
		                       source[conllu::HEAD] == columns[conllu::HEAD];
		if (unchanged) {
			write(cohort.sourceText, output);
		}
		else {
			// columnsOf has nothing from the source line for DEPS and MISC, so a changed word
			// would lose them without this copy.
			if (!cohort.sourceForm.empty() && source.size() == conllu::COLUMNS) {
				columns[conllu::DEPS] = source[conllu::DEPS];
				columns[conllu::MISC] = source[conllu::MISC];
			}
			U16String line;
			for (const U16String& column : columns) {
				line += column;
				line.push_back(u'\t');
			}
			// Each column was followed by a tab; the last tab becomes the line break.
			line.back() = u'\n';
			write(line, output);
		}
		endedBlank = false;
	}
	writeKept(cohort.text, readAsConllu, output);
	for (Cohort* gone : cohort.removed) {
		writeCohort(*gone, output);
	}
}

ConlluWriter::Columns ConlluWriter::columnsOf(Cohort& cohort) {
	Columns columns;
	columns.fill(u"_");
	columns[conllu::ID] = number(cohort.localNumber);
	columns[conllu::FORM] = wordformText(*cohort.wordform);
	const Reading* reading = nullptr;
	// The first reading that is neither made up nor deleted supplies the columns; without one,
	// LEMMA and the tag columns stay "_".
	for (const Reading* r : cohort.readings) {
		if (!r->madeUp && !r->deleted) {
			reading = r;
			break;
		}
	}
	if (reading) {
		if (const Tag* base = reading->baseform ? tags.tagByHash(reading->baseform) : nullptr) {
			columns[conllu::LEMMA] = baseformText(*base);
		}
		fillTagColumns(*reading, columns);
	}
	// In a run with dependencies a word without a head is a root.
	if (ga.hasDependencies && !(cohort.flags & CohortFlag::Removed)) {
		// Comes after fillTagColumns so that the dependency in force replaces a HEAD taken from an
		// input tag.
		const uint32_t head = tags.dependencyNumbers(cohort).second;
		columns[conllu::HEAD] = number(cohort.depParent == DEP_NO_PARENT ? 0 : head);
	}
	// Empty text after a word means the next one follows directly, as in "dog" and ",". The last
	// cohort has no next and gets no mark.
	if (blanksRead() && cohort.next && (cohort.text.empty() || !isBlank(cohort.text[0]))) {
		columns[conllu::MISC] = u"SpaceAfter=No";
	}
	return columns;
}

void ConlluWriter::fillTagColumns(const Reading& reading, Columns& columns) {
	std::vector<U16String> plain;
	U16String mapping;
	for (uint32_t hash : tags.outputTags(reading)) {
		const Tag* tag = tags.tagByHash(hash);
		// A run without dependency rules leaves the input's dependency tags among the tags.
		if (tag->type & TagType::Dependency) {
			columns[conllu::HEAD] = number(tag->depParent);
			continue;
		}
		const bool isMapping = (tag->type & TagType::Mapping) || tag->tagString[0] == ga.grammar->mappingPrefix;
		if (!isMapping) {
			plain.push_back(tag->tagString);
		}
		else if (mapping.empty()) {
			// Drops the prefix, so "@nsubj" becomes "nsubj". Only the first mapping tag is used.
			mapping = tag->tagString.substr(1);
		}
	}
	if (const ConlluMap* map = ga.conlluMap.get()) {
		// A table entry matches a plain tag exactly, or the mapping tag with its first character
		// ignored: "@subj" matches the mapping "subj" whatever the prefix is.
		auto has = [&](const U16String& text) {
			return std::find(plain.begin(), plain.end(), text) != plain.end() ||
			       (!mapping.empty() && text.size() == mapping.size() + 1 && U16StringView(text).substr(1) == mapping);
		};
		const U16String* upos = map->first(ConlluMap::Column::Upos, has);
		const U16String* xpos = map->first(ConlluMap::Column::Xpos, has);
		const U16String* deprel = map->first(ConlluMap::Column::Deprel, has);
		std::vector<U16String> feats = map->all(ConlluMap::Column::Feats, has);
		// Sorting makes the order of FEATS independent of the order in which the table gives them.
		std::sort(feats.begin(), feats.end());
		columns[conllu::UPOS] = upos ? *upos : U16String(u"_");
		columns[conllu::XPOS] = xpos ? *xpos : U16String(u"_");
		columns[conllu::FEATS] = joined(feats, u'|');
		// With a table, tags it does not match are left out; only DEPREL falls back to the mapping
		// tag itself.
		columns[conllu::DEPREL] = deprel ? *deprel : (mapping.empty() ? U16String(u"_") : mapping);
		return;
	}
	std::vector<U16String> feats;
	// The tags NOUN, NN, Case=Nom give UPOS NOUN, XPOS NN and FEATS Case=Nom. A second universal
	// tag goes to XPOS if that is still free; further tags without "=" are left out.
	for (const U16String& tag : plain) {
		if (tag.find(u'=') != U16String::npos) {
			feats.push_back(tag);
		}
		else if (isUniversalPos(tag) && columns[conllu::UPOS] == u"_") {
			columns[conllu::UPOS] = tag;
		}
		else if (columns[conllu::XPOS] == u"_") {
			columns[conllu::XPOS] = tag;
		}
	}
	columns[conllu::FEATS] = joined(feats, u'|');
	if (!mapping.empty()) {
		columns[conllu::DEPREL] = mapping;
	}
}

}  // namespace TRX
