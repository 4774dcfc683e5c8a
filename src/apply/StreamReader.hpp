// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <unicode/ustdio.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/formats/CohortSink.hpp"
#include "apply/formats/FormatParser.hpp"
#include "apply/istream.hpp"
#include "base/flat_unordered_set.hpp"
#include "base/sorted_vector.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/ReadingTagBatch.hpp"
#include "runtime/Window.hpp"

namespace TRX {

class Reading;
class SingleWindow;

// Reads one cohort stream into the applicator's window queue and drives it: cohort and reading
// lines become cohorts of the last window, a delimiter (or a limit) starts the next window, and
// once more than numWindows windows wait, the first of them is handed to the rule engine and the
// oldest processed one is written and freed. One reader serves one run; its state dies with it.
//
// depLastSelf is kept by the reader: every cohort it finishes with an input dependency number
// leaves that number in the applicator's depLastSelf (a host value only seeds it), so depDelimit
// compares each new cohort with the one read before it. Cohorts appended by rules or window
// splits do not touch it, because by then their numbers are global cohort numbers.
//
// Other input formats are read by a FormatParser, which builds the cohorts through this reader's
// CohortSink side; the windows are then cut, run and written as for the cohort stream.
class StreamReader : public CohortSink {
public:
	// Without a parser the input is the cohort stream.
	StreamReader(GrammarApplicator& applicator, istream& input, UFILE* output,
	             std::unique_ptr<FormatParser> parser = nullptr);
	StreamReader(const StreamReader&) = delete;
	StreamReader& operator=(const StreamReader&) = delete;

	// Reads the input to its end (or to EXIT), writing every window on the output.
	void run();

	Cohort& beginCohort(U16StringView wordform) override;
	void addReading(const std::vector<U16String>& tags, uint32_t depth) override;
	void addText(U16StringView text) override;
	void endWindow() override;
	void flush(U16StringView text) override;
	uint32_t lineNumber() const override;

private:
	// What one line handler tells the main loop.
	enum LineResult : uint32_t { LINE_DONE = 0, LINE_AS_TEXT, LINE_EXIT };

	GrammarApplicator& ga;
	istream& input;
	UFILE* output;
	std::unique_ptr<FormatParser> parser;
	std::vector<UChar> lineRaw;
	std::vector<UChar> lineNorm;
	size_t lineRawLength = 0;
	SingleWindow* readerWindow = nullptr;
	// The cohort being read; it belongs to no window until it is finished.
	std::unique_ptr<Cohort> readerCohort;
	// Capacity for the next cohort's possibleSets: enough for as many sets as the last cohort had.
	size_t possibleSetsHint = 0;
	// Where text lines go: after the last cohort read, else into the last window.
	SingleWindow* lastWindow = nullptr;
	Cohort* lastCohort = nullptr;
	std::vector<std::pair<uint32_t, Reading*>> depthStack;
	ReadingMappings pendingMappings;
	TagVector lineMappings;
	// The tags of the reading being read; its storage is kept from line to line.
	ReadingTagBatch lineTags;
	// Variable commands read since the last window began; the next window carries them.
	VariableMap pendingVariablesSet;
	flat_unordered_set<uint32_t> pendingVariablesRemoved;
	sorted_vector<uint32_t> pendingVariablesOutput;
	// A parser ended the window: the next cohort starts a new one, and text waits for it.
	bool windowEnded = false;
	U16String pendingWindowText;
	bool ignoringInput = false;
	bool softLookbackFailed = false;
	uint32_t progressLines = 0;
	// Every this many windows the match caches are emptied, so that they stay small.
	uint32_t resetPeriod = 0;
	uint64_t startTicks = 0;

	void checkStart();
	bool readStreamLine();
	bool readStreamPiece();
	void readParsedLine();
	void endParsedInput();
	void normaliseLine();
	LineResult handleLine();
	LineResult handleCohortLine();
	LineResult handleReadingLine();
	Cohort& startCohort(const UChar* wordformTag);
	Reading* startReading(uint32_t indent);
	void endReading(Reading* reading, uint32_t depth);
	void flushAll(U16StringView text);
	void writePendingText();
	LineResult handleStreamCommand();
	void handleTextLine();
	void softLookback();
	bool cohortEndsWindow(Cohort& cohort);
	void finishCohort();
	void finishLastCohort();
	void addEndTag(Cohort& cohort);
	void startWindow();
	void processWindow(bool allowReset);
	void writeOutPrevious(size_t keep);
	void flushQueue();
	void finishInput();
	void discardQueue();
	void readTags(Reading& reading, UChar* tokens, TagVector* mappings);
	void readTag(Reading& reading, Tag* tag, TagVector* mappings);
	void applySubReadingMappings(Cohort& cohort, Reading& reading);
	bool dependencyBreak(Cohort& cohort);
	void streamSetVariables(UChar* list);
	void streamRemoveVariables(UChar* list);
	void reportEnd();
};

}  // namespace TRX
