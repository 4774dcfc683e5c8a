// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/GrammarApplicator.hpp"

#include <algorithm>
#include <cstdio>

#include <unicode/ustring.h>

#include "apply/StreamWriter.hpp"
#include "base/Strings.hpp"
#include "base/messages.hpp"
#include "base/Error.hpp"
#include "base/scan.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

constexpr size_t LINE_BUFFER_SIZE = 1024;
constexpr size_t READING_TAGS_RESERVE = 8;

// The end of the token that starts at p: a token opening with a quotation mark first runs to its
// closing unescaped quotation mark, so quoted text may hold spaces; then every token runs to the
// next whitespace.
UChar* tokenEnd(UChar* p) {
	if (*p == u'"') {
		++p;
		SKIPTO_NOSPAN(p, u'"');
	}
	SKIPTOWS(p, 0, true, true);
	return p;
}

// Cuts the token at p off the line in place and moves p to the token after it.
UChar* takeToken(UChar*& p) {
	UChar* start = p;
	UChar* end = tokenEnd(p);
	p = end;
	if (*end) {
		*end = 0;
		++p;
	}
	return start;
}

bool beginsWith(const UChar* text, const U16String& prefix) {
	return u_strncmp(text, prefix.c_str(), static_cast<int32_t>(prefix.size())) == 0;
}

[[noreturn]] void fatal(const char* message) {
	throw Error(message);
}

}  // namespace

// A line is read raw, normalised and dispatched; one that comes back as LINE_AS_TEXT is kept in
// its raw form. Windows are built up as lines arrive, and one is run only when enough of them are
// queued, on a FLUSH or at the end of the input.
void GrammarApplicator::runGrammarOnText(istream& input, UFILE* output) {
	checkStart(input, output);
	index();
	noteRuleKinds();
	resetReader(output);
	statisticsTicks = getTicks();

	for (;;) {
		if (input.isEnd() || !readStreamLine(input)) {
			finishInput();
			break;
		}
		normaliseLine();
		++progressLines;
		const LineResult result = handleLine();
		if (result == LINE_AS_TEXT) {
			handleTextLine();
		}
		++lineCount;
		lineRawLength = 0;
		lineRaw[0] = 0;
		lineNorm[0] = 0;
		if (result == LINE_EXIT) {
			discardQueue();
			u_fflush(output);
			break;
		}
	}
	reportEnd();
}

// Missing input, output or grammar throws. Missing delimiters only warn, because cohortEndsWindow
// still breaks windows at the hard limit.
void GrammarApplicator::checkStart(istream& input, UFILE* output) {
	if (!input.isOpen()) {
		fatal("Error: Input is null - nothing to parse!\n");
	}
	if (input.isEnd()) {
		fatal("Error: Input is empty - nothing to parse!\n");
	}
	if (!output) {
		fatal("Error: Output is null - cannot write to nothing!\n");
	}
	if (!grammar) {
		fatal("Error: No grammar provided - cannot continue! Hint: call setGrammar() first.\n");
	}
	if (grammar->delimiters && !grammar->delimiters->empty()) {
		return;
	}
	if (grammar->softDelimiters && !grammar->softDelimiters->empty()) {
		printFlushedTo(errorOutput,
		               "Warning: No hard delimiters defined in grammar. Soft limit of %u cohorts may break windows in "
		               "unintended places.\n",
		               softLimit);
		return;
	}
	printFlushedTo(errorOutput,
	               "Warning: No soft or hard delimiters defined in grammar. Hard limit of %u cohorts may break windows "
	               "in unintended places.\n",
	               hardLimit);
}

// Drops what an earlier run left behind, so that no pointer to its windows or cohorts and no
// pending variable carries over.
void GrammarApplicator::resetReader(UFILE* output) {
	streamOutput = output;
	lineRaw.assign(LINE_BUFFER_SIZE, 0);
	lineNorm.assign(LINE_BUFFER_SIZE, 0);
	lineRawLength = 0;
	readerWindow = nullptr;
	readerCohort = nullptr;
	lastWindow = nullptr;
	lastCohort = nullptr;
	depthStack.clear();
	pendingMappings.clear();
	pendingVariablesSet.clear();
	pendingVariablesRemoved.clear();
	pendingVariablesOutput.clear();
	ignoringInput = false;
	softLookbackFailed = false;
	inputEnded = false;
	progressLines = 0;
	// With numWindows 2 this is 13, so processWindow resets the indexes when the window count is a
	// multiple of 13.
	resetPeriod = 2 * numWindows + 9;
}

// Gathers one whole line in lineRaw, with its line break if it has one, over as many reads as it
// takes. False means that nothing at all was read.
bool GrammarApplicator::readStreamLine(istream& input) {
	lineRawLength = 0;
	lineRaw[0] = 0;
	for (;;) {
		if (lineRaw.size() - lineRawLength < 2) {
			lineRaw.resize(lineRaw.size() * 2, 0);
			// lineNorm grows along with lineRaw, since normaliseLine writes at most as many units
			// as it reads and checks no bounds.
			lineNorm.resize(lineRaw.size(), 0);
		}
		const auto count = static_cast<int32_t>(lineRaw.size() - lineRawLength - 1);
		UChar* at = lineRaw.data() + lineRawLength;
		// The last unit stays a terminator whatever the host stores, so the length below is bounded.
		lineRaw.back() = 0;
		UChar* got = input.readLine(at, count);
		lineRaw.back() = 0;
		if (!got) {
			// A host that reports more input but delivers none would otherwise keep the loop going forever.
			return lineRawLength > 0;
		}
		const size_t n = u_strlen(at);
		lineRawLength += n;
		if (n == 0) {
			return lineRawLength > 0;
		}
		if (ISNL(lineRaw[lineRawLength - 1])) {
			return true;
		}
		// A host in the manner of fgets counts the terminator in count and so fills at most count - 1
		// units; either way a full buffer means the line goes on.
		if (n + 1 >= static_cast<size_t>(count)) {
			lineRaw.resize(lineRaw.size() * 2, 0);
			lineNorm.resize(lineRaw.size(), 0);
			continue;
		}
		// Less than was offered and no line break: the input ends here, or the host hands over lines
		// in pieces; either way the rest of the line, if any, comes with the next call.
		if (input.isEnd()) {
			return true;
		}
	}
}

// Turns each run of whitespace into one space and drops trailing ones. A leading run survives as a
// single space, which is how handleLine tells a reading from a cohort; its width is lost here, so
// handleReadingLine measures the indentation in lineRaw.
void GrammarApplicator::normaliseLine() {
	const UChar* raw = lineRaw.data();
	UChar* norm = lineNorm.data();
	size_t n = 0;
	for (size_t i = 0; i < lineRawLength; ++i) {
		const UChar c = raw[i];
		if (ISNL(c)) {
			break;
		}
		if (ISSPACE(c)) {
			if (n == 0 || norm[n - 1] != u' ') {
				norm[n++] = u' ';
			}
			continue;
		}
		norm[n++] = c;
	}
	while (n > 0 && norm[n - 1] == u' ') {
		--n;
	}
	norm[n] = 0;
}

// While input is being ignored, only the command check is reached, so that RESUME can still end
// that state.
GrammarApplicator::LineResult GrammarApplicator::handleLine() {
	const UChar* norm = lineNorm.data();
	if (!ignoringInput && norm[0] == u'"' && norm[1] == u'<') {
		return handleCohortLine();
	}
	if (!ignoringInput && norm[0] == u' ' && norm[1] == u'"') {
		if (readerCohort) {
			return handleReadingLine();
		}
		if (verbosityLevel) {
			printFlushedTo(errorOutput,
			               "Warning: %S on line %u looked like a reading but there was no containing cohort - treated as "
			               "plain text.\n",
			               norm, lineCount);
		}
		return LINE_AS_TEXT;
	}
	return handleStreamCommand();
}

// Completes the cohort before this one, decides whether the window ends with it, and then opens
// the new cohort. That one stays outside its window until the next cohort line, a FLUSH or the end
// of input appends it, since its readings are still to come.
GrammarApplicator::LineResult GrammarApplicator::handleCohortLine() {
	UChar* norm = lineNorm.data();
	UChar* end = tokenEnd(norm);
	if (end - norm < 4 || end[-2] != u'>' || end[-1] != u'"') {
		printFlushedTo(errorOutput, "Warning: %S on line %u looked like a cohort but wasn't - treated as text.\n", norm,
		               lineCount);
		return LINE_AS_TEXT;
	}

	// A cohort that got no reading lines receives one now, before the delimiter tests and the
	// mapping split look at it.
	if (readerCohort && readerCohort->readings.empty()) {
		initEmptyCohort(*readerCohort);
	}
	// Runs before the size test in cohortEndsWindow, because a split moves the reader to a smaller
	// window.
	softLookback();
	bool ended = false;
	if (readerCohort) {
		ended = cohortEndsWindow(*readerCohort);
		if (ended) {
			addEndTag(*readerCohort);
		}
		finishCohort(*readerCohort);
		readerCohort = nullptr;
	}
	if (ended || !readerWindow) {
		startWindow();
	}
	// The window being filled is never processed: with no look-ahead it would run before its cohorts arrive.
	if (window->next.size() > std::max<uint32_t>(numWindows, 1)) {
		processWindow(true);
	}

	UChar* rest = end;
	if (*rest) {
		*rest = 0;
		++rest;
	}
	Cohort* cohort = new Cohort(readerWindow);
	cohort->globalNumber = window->cohortCounter++;
	// Sized like the last cohort's, so that filling it seldom has to grow it.
	cohort->possibleSets.clear(possibleSetsHint);
	cohort->wordform = addTag(norm);
	depthStack.clear();
	// With no list to collect them in, readTags keeps mapping tags among the ordinary ones here.
	if (*rest) {
		cohort->wordformReading = allocateReading(cohort);
		addTagToReading(*cohort->wordformReading, cohort->wordform);
		readTags(*cohort->wordformReading, rest, nullptr);
	}
	readerCohort = cohort;
	lastCohort = cohort;
	return LINE_DONE;
}

// Indentation decides the nesting. With widths 1, 2, 1 the second line becomes the sub-reading of
// the first, and the third a reading of its own; with 1, 2, 2 the third finds that the first
// already has a sub-reading and is dropped with a warning.
GrammarApplicator::LineResult GrammarApplicator::handleReadingLine() {
	UChar* norm = lineNorm.data();
	UChar* base = norm + 1;
	UChar* end = tokenEnd(base);
	if (end - base < 2 || end[-1] != u'"') {
		printFlushedTo(errorOutput, "Warning: %S on line %u looked like a reading but wasn't - treated as text.\n", norm,
		               lineCount);
		return LINE_AS_TEXT;
	}

	uint32_t depth = 0;
	while (depth < lineRawLength && ISSPACE(lineRaw[depth])) {
		++depth;
	}
	while (!depthStack.empty() && depthStack.back().first >= depth) {
		depthStack.pop_back();
	}
	Cohort& cohort = *readerCohort;
	Reading* above = depthStack.empty() ? nullptr : depthStack.back().second;
	if (above && above->next) {
		printFlushedTo(errorOutput,
		               "Warning: Sub-reading %S on line %u will be ignored and lost as each reading currently only can "
		               "have one sub-reading.\n",
		               norm, lineCount);
		return LINE_DONE;
	}
	Reading* reading = allocateReading(&cohort);
	if (above) {
		above->next = reading;
	}
	// Room for a typical reading's tags up front, instead of growing each list from one element.
	reading->tags.elements.reserve(READING_TAGS_RESERVE);
	reading->tagsPlain.elements.reserve(READING_TAGS_RESERVE);
	reading->tagsList.reserve(READING_TAGS_RESERVE);

	insert_if_exists(cohort.possibleSets, grammar->setsAny);
	addTagToReading(*reading, cohort.wordform);
	lineMappings.clear();
	readTags(*reading, base, &lineMappings);
	if (reading->baseform == 0) {
		printFlushedTo(errorOutput, "Warning: Line %u had no valid baseform.\n", lineCount);
	}
	// Mappings of a top-level reading wait until finishCohort splits them; those of a sub-reading
	// are applied at once.
	if (!above) {
		cohort.appendReading(reading);
		if (!lineMappings.empty()) {
			pendingMappings[reading] = lineMappings;
		}
	}
	else {
		applySubReadingMappings(cohort, *reading);
		if (!cohort.readings.empty()) {
			cohort.readings.back()->rehash();
		}
	}
	depthStack.emplace_back(depth, reading);
	++readingCount;
	dependencyBreak(cohort);
	return LINE_DONE;
}

// Cuts the tokens in place, so the text is used up afterwards. A tag counts as a mapping by its
// type or by starting with the grammar's prefix; when there is no list for mappings, they are
// added like other tags.
void GrammarApplicator::readTags(Reading& reading, UChar* tokens, TagVector* mappings) {
	UChar* p = tokens;
	while (*p) {
		Tag* tag = addTag(takeToken(p));
		const bool mapping = (tag->type & TagType::Mapping) ||
		                     (!tag->tagString.empty() && tag->tagString[0] == grammar->mappingPrefix);
		if (mappings && mapping) {
			mappings->push_back(tag);
			continue;
		}
		addTagToReading(reading, tag, true);
	}
}

// A sub-reading takes a single mapping, the last on the line: of three, the first two are
// discarded with a warning each.
void GrammarApplicator::applySubReadingMappings(Cohort& cohort, Reading& reading) {
	if (lineMappings.empty()) {
		return;
	}
	for (size_t i = 0; i + 1 < lineMappings.size(); ++i) {
		printFlushedTo(errorOutput, "Warning: Sub-reading mapping %S on line %u will be discarded.\n",
		               lineMappings[i]->tagString.c_str(), lineCount);
	}
	lineMappings.erase(lineMappings.begin(), lineMappings.end() - 1);
	splitMappings(lineMappings, cohort, reading, true);
}

// Starts a new window when the input numbering restarts or jumps. With depDelimit 10 and a last
// number of 5, the numbers 6 to 15 go on, while 3, 5 or 16 cut. The last number is that of an
// earlier, finished cohort, since finishCohort is what records it.
bool GrammarApplicator::dependencyBreak(Cohort& cohort) {
	// A reading without a dependency tag says nothing about the numbering, so it never cuts the window.
	if (!depDelimit || !depLastSelf || !cohort.depSelf) {
		return false;
	}
	// A window that holds only its start cohort is already fresh; the cohort's further readings must not
	// cut it again.
	if (readerWindow->cohorts.size() <= 1) {
		return false;
	}
	if (cohort.depSelf > depLastSelf && cohort.depSelf - depLastSelf <= depDelimit) {
		return false;
	}
	// The old window's numbers must be resolved before the maps are cleared. The limit leaves out
	// the current cohort, which belongs to the new numbering.
	reflowDependencyWindow(cohort.globalNumber);
	window->depMap.clear();
	window->depWindow.clear();
	// The window ends here, so its last cohort carries the end tag as at any other window break.
	addEndTag(*readerWindow->cohorts.back());
	startWindow();
	cohort.parent = readerWindow;
	return true;
}

// When the window has reached the soft limit, searches back from its newest cohort for a soft
// delimiter and splits there, so the first half stays as long as possible.
void GrammarApplicator::softLookback() {
	if (!readerWindow || softLookbackFailed || !grammar->softDelimiters) {
		return;
	}
	if (readerWindow->cohorts.size() < softLimit) {
		return;
	}
	// Cohort 0 is the window start; splitting right after it would leave an empty window.
	for (size_t i = readerWindow->cohorts.size() - 1; i >= 1; --i) {
		Cohort* cohort = readerWindow->cohorts[i];
		if (!doesSetMatchCohortNormal(*cohort, grammar->softDelimiters->hash)) {
			continue;
		}
		SingleWindow* old = readerWindow;
		delimitAt(*old, cohort);
		auto& queue = window->next;
		auto it = std::find(queue.begin(), queue.end(), old);
		// The second half follows the old window in the queue; if the old window is not queued,
		// its next link is used instead.
		readerWindow = (it != queue.end() && it + 1 != queue.end()) ? *(it + 1) : old->next;
		lastWindow = readerWindow;
		if (readerCohort) {
			readerCohort->parent = readerWindow;
		}
		if (verbosityLevel) {
			printFlushedTo(errorOutput,
			               "Warning: Soft limit of %u cohorts reached at line %u but found suitable soft delimiter in "
			               "buffer.\n",
			               softLimit, lineCount);
		}
		return;
	}
	// No cohort so far matches, and later ones are tested by cohortEndsWindow as they finish, so
	// the search is not repeated until startWindow clears the flag.
	softLookbackFailed = true;
}

// The size counts the start cohort but not the cohort under test: with hardLimit 500 the break
// comes when 500 are in the window, and this one still joins it as the last.
bool GrammarApplicator::cohortEndsWindow(Cohort& cohort) {
	const size_t size = readerWindow->cohorts.size();
	if (size >= softLimit && grammar->softDelimiters &&
	    doesSetMatchCohortNormal(cohort, grammar->softDelimiters->hash)) {
		if (verbosityLevel) {
			printFlushedTo(errorOutput,
			               "Warning: Soft limit of %u cohorts reached at line %u but found suitable soft delimiter.\n",
			               softLimit, lineCount);
		}
		return true;
	}
	if (size >= hardLimit) {
		printFlushedTo(errorOutput, "Warning: Hard limit of %u cohorts reached at line %u - forcing break.\n", hardLimit,
		               lineCount);
		return true;
	}
	// With depDelimit set, dependency numbers cut the windows and hard delimiters are left out.
	return depDelimit == 0 && grammar->delimiters && doesSetMatchCohortNormal(cohort, grammar->delimiters->hash);
}

void GrammarApplicator::addEndTag(Cohort& cohort) {
	for (Reading* reading : cohort.readings) {
		addTagToReading(*reading, endTagHash, true);
	}
}

void GrammarApplicator::finishCohort(Cohort& cohort) {
	possibleSetsHint = 2 * cohort.possibleSets.size() + 2;
	splitAllMappings(pendingMappings, cohort, true);
	readerWindow->appendCohort(&cohort);
	++cohortCount;
	if (cohort.depSelf) {
		depLastSelf = cohort.depSelf;
	}
}

// Needs a non-null readerCohort, which both callers check. No cohort will follow in this window,
// so the end tag is added without any delimiter test.
void GrammarApplicator::finishLastCohort() {
	Cohort& cohort = *readerCohort;
	if (cohort.readings.empty()) {
		initEmptyCohort(cohort);
	}
	addEndTag(cohort);
	finishCohort(cohort);
	readerCohort = nullptr;
	depthStack.clear();
}

// Variable commands read since the last window began are handed to this one, and the pending lists
// are emptied so that they are not handed on twice.
void GrammarApplicator::startWindow() {
	readerWindow = window->allocAppendSingleWindow();
	initEmptySingleWindow(readerWindow);
	readerWindow->variablesSet = pendingVariablesSet;
	readerWindow->variablesRemoved = pendingVariablesRemoved;
	readerWindow->variablesOutput.assign(pendingVariablesOutput.begin(), pendingVariablesOutput.end());
	pendingVariablesSet.clear();
	pendingVariablesRemoved.clear();
	pendingVariablesOutput.clear();
	++windowCount;
	softLookbackFailed = false;
	lastWindow = readerWindow;
}

// Writes the windows beyond the look-back, moves the queue on by one and runs the grammar on the
// new current window. Output therefore lags, and the windows kept back are still there while the
// next one runs.
void GrammarApplicator::processWindow(bool allowReset) {
	writeOutPrevious(numWindows);
	window->shuffleWindowsDown();
	runGrammarOnWindow();
	if (allowReset && resetPeriod && windowCount % resetPeriod == 0) {
		resetIndexes();
	}
	if (verbosityLevel) {
		printFlushedTo(errorOutput, "Progress: L:%u, W:%u, C:%u, R:%u\r", progressLines, windowCount, cohortCount,
		               readingCount);
	}
}

// Works from the oldest window on, so that output keeps the input order, and frees each window
// once it is written. With keep 0 nothing is left.
void GrammarApplicator::writeOutPrevious(size_t keep) {
	auto& done = window->previous;
	while (done.size() > keep) {
		SingleWindow* oldest = done.front();
		done.erase(done.begin());
		printSingleWindow(oldest, streamOutput);
		delete oldest;
	}
}

void GrammarApplicator::flushQueue() {
	while (!window->next.empty()) {
		processWindow(true);
	}
	// The window run last is still the current one; this moves it to previous so that it is
	// written as well.
	window->shuffleWindowsDown();
	writeOutPrevious(0);
}

void GrammarApplicator::finishInput() {
	// Set before the remaining windows run, so that reflow no longer stops short of the
	// look-ahead.
	inputEnded = true;
	if (readerWindow && readerCohort) {
		finishLastCohort();
	}
	while (!window->next.empty()) {
		processWindow(false);
	}
	window->shuffleWindowsDown();
	writeOutPrevious(0);
	// Variable commands read after the last window began are meant for a window that never
	// comes; they are echoed at the end rather than lost.
	if (!pendingVariablesOutput.empty()) {
		writer->printVariableEcho(std::vector<uint32_t>(pendingVariablesOutput.begin(), pendingVariablesOutput.end()),
		                          pendingVariablesSet, streamOutput);
		pendingVariablesSet.clear();
		pendingVariablesRemoved.clear();
		pendingVariablesOutput.clear();
	}
	u_fflush(streamOutput);
}

// EXIT writes nothing more, but the queued windows and the cohort being read are still freed so that
// the applicator can run again.
void GrammarApplicator::discardQueue() {
	pendingMappings.clear();
	depthStack.clear();
	// The cohort being read is not yet in a window, so deleting the windows would not free it.
	delete readerCohort;
	readerCohort = nullptr;
	for (SingleWindow* sw : window->previous) {
		delete sw;
	}
	window->previous.clear();
	delete window->current;
	window->current = nullptr;
	for (SingleWindow* sw : window->next) {
		delete sw;
	}
	window->next.clear();
	readerWindow = nullptr;
	lastWindow = nullptr;
	lastCohort = nullptr;
}

// FLUSH, EXIT, IGNORE and RESUME must make up the whole normalised line; the variable commands
// need only match at the start, and the rest is their list. IGNORE and RESUME return as text, so
// their own lines are passed on.
GrammarApplicator::LineResult GrammarApplicator::handleStreamCommand() {
	UChar* norm = lineNorm.data();
	if (stringbits[S_CMD_FLUSH] == norm) {
		printFlushedTo(errorOutput, "Info: FLUSH encountered on line %u. Flushing...\n", lineCount);
		if (readerCohort) {
			finishLastCohort();
		}
		// The flush below deletes the windows, so the reader lets go of them first, and the next
		// cohort line opens a new one.
		readerWindow = nullptr;
		lastWindow = nullptr;
		lastCohort = nullptr;
		flushQueue();
		u_file_write(lineRaw.data(), static_cast<int32_t>(lineRawLength), streamOutput);
		variables.clear();
		u_fflush(streamOutput);
		u_fflush(errorOutput);
		std::fflush(stdout);
		std::fflush(stderr);
		return LINE_DONE;
	}
	if (stringbits[S_CMD_EXIT] == norm) {
		printFlushedTo(errorOutput, "Info: EXIT encountered on line %u. Exiting...\n", lineCount);
		u_file_write(lineRaw.data(), static_cast<int32_t>(lineRawLength), streamOutput);
		return LINE_EXIT;
	}
	if (stringbits[S_CMD_IGNORE] == norm) {
		printFlushedTo(errorOutput, "Info: IGNORE encountered on line %u. Passing through all input...\n", lineCount);
		ignoringInput = true;
		return LINE_AS_TEXT;
	}
	if (stringbits[S_CMD_RESUME] == norm) {
		printFlushedTo(errorOutput, "Info: RESUME encountered on line %u. Resuming TRX...\n", lineCount);
		ignoringInput = false;
		return LINE_AS_TEXT;
	}
	if (beginsWith(norm, stringbits[S_CMD_SETVAR])) {
		streamSetVariables(norm + stringbits[S_CMD_SETVAR].size());
		return LINE_DONE;
	}
	if (beginsWith(norm, stringbits[S_CMD_REMVAR])) {
		streamRemoveVariables(norm + stringbits[S_CMD_REMVAR].size());
		return LINE_DONE;
	}
	return LINE_AS_TEXT;
}

namespace {

// Drops the closing '>' of a command's list. Only a '>' goes: a bare prefix has nothing to drop.
void dropClosingBracket(UChar* list) {
	const int32_t length = u_strlen(list);
	if (length > 0 && list[length - 1] == u'>') {
		list[length - 1] = 0;
	}
}

// Cuts the comma-separated item at p off the list in place; p moves to the next item or becomes null.
UChar* takeItem(UChar*& p) {
	UChar* item = p;
	UChar* comma = p;
	while (*comma && *comma != u',') {
		++comma;
	}
	// A comma at the end yields one more, empty item, because p becomes null only when no comma is
	// found.
	if (*comma) {
		*comma = 0;
		p = comma + 1;
	}
	else {
		p = nullptr;
	}
	return item;
}

}  // namespace

// The list "x=1,y" sets x to 1 and y to the any tag. A missing name or a missing value after the
// equals sign also falls back to that tag, with a warning.
void GrammarApplicator::streamSetVariables(UChar* list) {
	dropClosingBracket(list);
	for (UChar* p = list; p;) {
		UChar* item = takeItem(p);
		uint32_t name = grammar->tagAny;
		uint32_t value = grammar->tagAny;
		UChar* equals = u_strchr(item, u'=');
		if (equals) {
			*equals = 0;
			if (*item) {
				name = addTag(item)->hash;
			}
			else {
				printFlushedTo(errorOutput,
				               "Warning: SETVAR on line %u had no identifier before the =! Defaulting to identifier *.\n",
				               lineCount);
			}
			if (equals[1]) {
				value = addTag(equals + 1)->hash;
			}
			else {
				printFlushedTo(errorOutput, "Warning: SETVAR on line %u had no value after the =! Defaulting to value *.\n",
				               lineCount);
			}
		}
		else if (*item) {
			name = addTag(item)->hash;
		}
		else {
			printFlushedTo(errorOutput,
			               "Warning: SETVAR on line %u had no identifier after the ,! Defaulting to identifier *.\n",
			               lineCount);
		}
		pendingVariablesSet[name] = value;
		// The later command wins: setting a name cancels a pending removal, as removing one
		// cancels a pending value.
		pendingVariablesRemoved.erase(name);
		pendingVariablesOutput.insert(name);
	}
}

void GrammarApplicator::streamRemoveVariables(UChar* list) {
	dropClosingBracket(list);
	for (UChar* p = list; p;) {
		UChar* item = takeItem(p);
		if (!*item) {
			continue;
		}
		const uint32_t name = addTag(item)->hash;
		pendingVariablesSet.erase(name);
		pendingVariablesRemoved.insert(name);
		pendingVariablesOutput.insert(name);
	}
}

// Text hangs on the last cohort, or else on the last window, and so keeps its place among them. It
// is written straight away only when neither exists, as before the first cohort or after a FLUSH.
void GrammarApplicator::handleTextLine() {
	if (lineRawLength == 0) {
		return;
	}
	if (lastCohort) {
		lastCohort->text.append(lineRaw.data(), lineRawLength);
		return;
	}
	if (lastWindow) {
		lastWindow->text.append(lineRaw.data(), lineRawLength);
		return;
	}
	u_file_write(lineRaw.data(), static_cast<int32_t>(lineRawLength), streamOutput);
}

void GrammarApplicator::reportEnd() {
	grammar->totalTime = static_cast<double>(getTicks() - statisticsTicks);
	if (verbosityLevel) {
		printFlushedTo(errorOutput, "Did %u lines, %u windows, %u cohorts, %u readings.\n", lineCount, windowCount,
		               cohortCount, readingCount);
	}
}

// Makes the window's cohort 0, so it must run before other cohorts are appended. Its global number
// 0 is the one that dependency parent 0 refers to.
void GrammarApplicator::initEmptySingleWindow(SingleWindow* sw) {
	Cohort* cohort = new Cohort(sw);
	cohort->globalNumber = 0;
	cohort->wordform = beginTag;
	Reading* reading = allocateReading(cohort);
	reading->baseform = beginTagHash;
	insert_if_exists(cohort->possibleSets, grammar->setsAny);
	addTagToReading(*reading, beginTagHash);
	cohort->appendReading(reading);
	sw->appendCohort(cohort);
}

// Gives a cohort a reading when the input had none. The baseform comes from makeBaseFromWord or is
// the wordform itself, depending on allowMadeUpReadings, and madeUp marks the reading as not taken
// from the input.
Reading* GrammarApplicator::initEmptyCohort(Cohort& cohort) {
	Reading* reading = allocateReading(&cohort);
	if (allowMadeUpReadings) {
		reading->baseform = makeBaseFromWord(cohort.wordform)->hash;
	}
	else {
		reading->baseform = cohort.wordform->hash;
	}
	insert_if_exists(cohort.possibleSets, grammar->setsAny);
	addTagToReading(*reading, cohort.wordform);
	reading->madeUp = true;
	cohort.appendReading(reading);
	++readingCount;
	return reading;
}

}  // namespace TRX
