// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/StreamReader.hpp"

#include <algorithm>
#include <cstdio>

#include <unicode/ustring.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/RunStatistics.hpp"
#include "apply/SetMatcher.hpp"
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
// next whitespace, escaped or not.
UChar* tokenEnd(UChar* p) {
	if (*p == u'"') {
		++p;
		SKIPTO_NOSPAN(p, u'"');
	}
	SKIPTOWS(p, 0, true, true, false);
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

StreamReader::StreamReader(GrammarApplicator& applicator, istream& input, UFILE* output)
  : ga(applicator)
  , input(input)
  , output(output)
  , lineRaw(LINE_BUFFER_SIZE, 0)
  , lineNorm(LINE_BUFFER_SIZE, 0)
  , resetPeriod(2 * applicator.numWindows + 9) {
}

void StreamReader::run() {
	checkStart();
	ga.index();
	ga.ruleEngine().noteRuleKinds();
	ga.inputEnded = false;
	startTicks = ga.getTicks();

	for (;;) {
		if (input.isEnd() || !readStreamLine()) {
			finishInput();
			break;
		}
		normaliseLine();
		++progressLines;
		const LineResult result = handleLine();
		if (result == LINE_AS_TEXT) {
			handleTextLine();
		}
		++ga.lineCount;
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

void StreamReader::checkStart() {
	if (!input.isOpen()) {
		fatal("Error: Input is null - nothing to parse!\n");
	}
	if (input.isEnd()) {
		fatal("Error: Input is empty - nothing to parse!\n");
	}
	if (!output) {
		fatal("Error: Output is null - cannot write to nothing!\n");
	}
	if (!ga.grammar) {
		fatal("Error: No grammar provided - cannot continue! Hint: call setGrammar() first.\n");
	}
	if (ga.grammar->delimiters && !ga.grammar->delimiters->empty()) {
		return;
	}
	if (ga.grammar->softDelimiters && !ga.grammar->softDelimiters->empty()) {
		ga.warn(
		        "Warning: No hard delimiters defined in grammar. Soft limit of %u cohorts may break windows in "
		        "unintended places.\n",
		        ga.softLimit);
		return;
	}
	ga.warn(
	        "Warning: No soft or hard delimiters defined in grammar. Hard limit of %u cohorts may break windows "
	        "in unintended places.\n",
	        ga.hardLimit);
}

bool StreamReader::readStreamLine() {
	lineRawLength = 0;
	lineRaw[0] = 0;
	for (;;) {
		if (lineRaw.size() - lineRawLength < 2) {
			lineRaw.resize(lineRaw.size() * 2, 0);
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

void StreamReader::normaliseLine() {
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

StreamReader::LineResult StreamReader::handleLine() {
	const UChar* norm = lineNorm.data();
	if (!ignoringInput && norm[0] == u'"' && norm[1] == u'<') {
		return handleCohortLine();
	}
	if (!ignoringInput && norm[0] == u' ' && norm[1] == u'"') {
		if (readerCohort) {
			return handleReadingLine();
		}
		if (ga.verbosityLevel) {
			ga.warn(
			        "Warning: %S on line %u looked like a reading but there was no containing cohort - treated as "
			        "plain text.\n",
			        norm, ga.lineCount);
		}
		return LINE_AS_TEXT;
	}
	return handleStreamCommand();
}

StreamReader::LineResult StreamReader::handleCohortLine() {
	UChar* norm = lineNorm.data();
	UChar* end = tokenEnd(norm);
	if (end - norm < 4 || end[-2] != u'>' || end[-1] != u'"') {
		ga.warn("Warning: %S on line %u looked like a cohort but wasn't - treated as text.\n", norm,
		        ga.lineCount);
		return LINE_AS_TEXT;
	}

	if (readerCohort && readerCohort->readings.empty()) {
		ga.initEmptyCohort(*readerCohort);
	}
	softLookback();
	bool ended = false;
	if (readerCohort) {
		ended = cohortEndsWindow(*readerCohort);
		if (ended) {
			addEndTag(*readerCohort);
		}
		finishCohort();
	}
	if (ended || !readerWindow) {
		startWindow();
	}
	// The window being filled is never processed: with no look-ahead it would run before its cohorts arrive.
	if (ga.window->next.size() > std::max<uint32_t>(ga.numWindows, 1)) {
		processWindow(true);
	}

	UChar* rest = end;
	if (*rest) {
		*rest = 0;
		++rest;
	}
	readerCohort = std::make_unique<Cohort>(readerWindow);
	Cohort* cohort = readerCohort.get();
	cohort->globalNumber = ga.window->cohortCounter++;
	// Sized like the last cohort's, so that filling it seldom has to grow it.
	cohort->possibleSets.clear(possibleSetsHint);
	cohort->wordform = ga.addTag(norm);
	depthStack.clear();
	if (*rest) {
		cohort->wordformReading = allocateReading(cohort);
		ga.addTagToReading(*cohort->wordformReading, cohort->wordform);
		readTags(*cohort->wordformReading, rest, nullptr);
	}
	lastCohort = cohort;
	return LINE_DONE;
}

StreamReader::LineResult StreamReader::handleReadingLine() {
	UChar* norm = lineNorm.data();
	UChar* base = norm + 1;
	UChar* end = tokenEnd(base);
	if (end - base < 2 || end[-1] != u'"') {
		ga.warn("Warning: %S on line %u looked like a reading but wasn't - treated as text.\n", norm,
		        ga.lineCount);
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
		ga.warn(
		        "Warning: Sub-reading %S on line %u will be ignored and lost as each reading currently only can "
		        "have one sub-reading.\n",
		        norm, ga.lineCount);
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

	insert_if_exists(cohort.possibleSets, ga.grammar->setsAny);
	ga.addTagToReading(*reading, cohort.wordform);
	lineMappings.clear();
	readTags(*reading, base, &lineMappings);
	if (reading->baseform == 0) {
		ga.warn("Warning: Line %u had no valid baseform.\n", ga.lineCount);
	}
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
	++ga.readingCount;
	dependencyBreak(cohort);
	return LINE_DONE;
}

void StreamReader::readTags(Reading& reading, UChar* tokens, TagVector* mappings) {
	UChar* p = tokens;
	while (*p) {
		Tag* tag = ga.addTag(takeToken(p));
		const bool mapping = (tag->type & TagType::Mapping) ||
		                     (!tag->tagString.empty() && tag->tagString[0] == ga.grammar->mappingPrefix);
		if (mappings && mapping) {
			mappings->push_back(tag);
			continue;
		}
		ga.addTagToReading(reading, tag, true);
	}
}

void StreamReader::applySubReadingMappings(Cohort& cohort, Reading& reading) {
	if (lineMappings.empty()) {
		return;
	}
	for (size_t i = 0; i + 1 < lineMappings.size(); ++i) {
		ga.warn("Warning: Sub-reading mapping %S on line %u will be discarded.\n",
		        lineMappings[i]->tagString.c_str(), ga.lineCount);
	}
	lineMappings.erase(lineMappings.begin(), lineMappings.end() - 1);
	ga.splitMappings(lineMappings, cohort, reading, true);
}

bool StreamReader::dependencyBreak(Cohort& cohort) {
	// A reading without a dependency tag says nothing about the numbering, so it never cuts the window.
	if (!ga.depDelimit || !ga.depLastSelf || !cohort.depSelf) {
		return false;
	}
	// A window that holds only its start cohort is already fresh; the cohort's further readings must not
	// cut it again.
	if (readerWindow->cohorts.size() <= 1) {
		return false;
	}
	if (cohort.depSelf > ga.depLastSelf && cohort.depSelf - ga.depLastSelf <= ga.depDelimit) {
		return false;
	}
	ga.reflowDependencyWindow(cohort.globalNumber);
	ga.window->depMap.clear();
	ga.window->depWindow.clear();
	// The window ends here, so its last cohort carries the end tag as at any other window break.
	addEndTag(*readerWindow->cohorts.back());
	startWindow();
	cohort.parent = readerWindow;
	return true;
}

void StreamReader::softLookback() {
	if (!readerWindow || softLookbackFailed || !ga.grammar->softDelimiters) {
		return;
	}
	if (readerWindow->cohorts.size() < ga.softLimit) {
		return;
	}
	// Cohort 0 is the window start; splitting right after it would leave an empty window.
	for (size_t i = readerWindow->cohorts.size() - 1; i >= 1; --i) {
		Cohort* cohort = readerWindow->cohorts[i];
		if (!ga.setMatcher().doesSetMatchCohortNormal(*cohort, ga.grammar->softDelimiters->hash)) {
			continue;
		}
		SingleWindow* old = readerWindow;
		ga.delimitAt(*old, cohort);
		auto& queue = ga.window->next;
		auto it = std::find(queue.begin(), queue.end(), old);
		readerWindow = (it != queue.end() && it + 1 != queue.end()) ? *(it + 1) : old->next;
		lastWindow = readerWindow;
		if (readerCohort) {
			readerCohort->parent = readerWindow;
		}
		if (ga.verbosityLevel) {
			ga.warn(
			        "Warning: Soft limit of %u cohorts reached at line %u but found suitable soft delimiter in "
			        "buffer.\n",
			        ga.softLimit, ga.lineCount);
		}
		return;
	}
	softLookbackFailed = true;
}

bool StreamReader::cohortEndsWindow(Cohort& cohort) {
	const size_t size = readerWindow->cohorts.size();
	if (size >= ga.softLimit && ga.grammar->softDelimiters &&
	    ga.setMatcher().doesSetMatchCohortNormal(cohort, ga.grammar->softDelimiters->hash)) {
		if (ga.verbosityLevel) {
			ga.warn(
			        "Warning: Soft limit of %u cohorts reached at line %u but found suitable soft delimiter.\n",
			        ga.softLimit, ga.lineCount);
		}
		return true;
	}
	if (size >= ga.hardLimit) {
		ga.warn("Warning: Hard limit of %u cohorts reached at line %u - forcing break.\n",
		        ga.hardLimit, ga.lineCount);
		return true;
	}
	return ga.depDelimit == 0 && ga.grammar->delimiters &&
	       ga.setMatcher().doesSetMatchCohortNormal(cohort, ga.grammar->delimiters->hash);
}

void StreamReader::addEndTag(Cohort& cohort) {
	for (Reading* reading : cohort.readings) {
		ga.addTagToReading(*reading, ga.endTagHash, true);
	}
}

// The cohort being read joins its window, which owns it from here on.
void StreamReader::finishCohort() {
	Cohort& cohort = *readerCohort;
	possibleSetsHint = 2 * cohort.possibleSets.size() + 2;
	ga.splitAllMappings(pendingMappings, cohort, true);
	readerWindow->appendCohort(readerCohort.release());
	++ga.cohortCount;
	if (cohort.depSelf) {
		ga.depLastSelf = cohort.depSelf;
	}
}

void StreamReader::finishLastCohort() {
	if (readerCohort->readings.empty()) {
		ga.initEmptyCohort(*readerCohort);
	}
	addEndTag(*readerCohort);
	finishCohort();
	depthStack.clear();
}

void StreamReader::startWindow() {
	readerWindow = ga.window->allocAppendSingleWindow();
	ga.initEmptySingleWindow(readerWindow);
	readerWindow->variablesSet = pendingVariablesSet;
	readerWindow->variablesRemoved = pendingVariablesRemoved;
	readerWindow->variablesOutput.assign(pendingVariablesOutput.begin(), pendingVariablesOutput.end());
	pendingVariablesSet.clear();
	pendingVariablesRemoved.clear();
	pendingVariablesOutput.clear();
	++ga.windowCount;
	softLookbackFailed = false;
	lastWindow = readerWindow;
}

void StreamReader::processWindow(bool allowReset) {
	writeOutPrevious(ga.numWindows);
	ga.window->shuffleWindowsDown();
	ga.ruleEngine().runGrammarOnWindow();
	if (allowReset && resetPeriod && ga.windowCount % resetPeriod == 0) {
		ga.resetIndexes();
	}
	if (ga.verbosityLevel) {
		printFlushedTo(ga.errorOutput, "Progress: L:%u, W:%u, C:%u, R:%u\r", progressLines, ga.windowCount, ga.cohortCount,
		               ga.readingCount);
	}
}

void StreamReader::writeOutPrevious(size_t keep) {
	auto& done = ga.window->previous;
	while (done.size() > keep) {
		std::unique_ptr<SingleWindow> oldest(done.front());
		done.erase(done.begin());
		ga.printSingleWindow(oldest.get(), output);
	}
}

void StreamReader::flushQueue() {
	while (!ga.window->next.empty()) {
		processWindow(true);
	}
	ga.window->shuffleWindowsDown();
	writeOutPrevious(0);
}

void StreamReader::finishInput() {
	ga.inputEnded = true;
	if (readerWindow && readerCohort) {
		finishLastCohort();
	}
	while (!ga.window->next.empty()) {
		processWindow(false);
	}
	ga.window->shuffleWindowsDown();
	writeOutPrevious(0);
	// Variable commands read after the last window began are meant for a window that never
	// comes; they are echoed at the end rather than lost.
	if (!pendingVariablesOutput.empty()) {
		std::vector<uint32_t> names(pendingVariablesOutput.begin(), pendingVariablesOutput.end());
		ga.streamWriter().printVariableEcho(std::move(names), pendingVariablesSet, output);
		pendingVariablesSet.clear();
		pendingVariablesRemoved.clear();
		pendingVariablesOutput.clear();
	}
	u_fflush(output);
}

// EXIT writes nothing more, but the queued windows and the cohort being read are still freed so that
// the applicator can run again.
void StreamReader::discardQueue() {
	pendingMappings.clear();
	depthStack.clear();
	readerCohort.reset();
	ga.window->clear();
	readerWindow = nullptr;
	lastWindow = nullptr;
	lastCohort = nullptr;
}

StreamReader::LineResult StreamReader::handleStreamCommand() {
	UChar* norm = lineNorm.data();
	if (stringbits[S_CMD_FLUSH] == norm) {
		// Pipelines send a FLUSH after every sentence, so the note is only for those who ask for detail.
		if (ga.verbosityLevel >= 2) {
			printFlushedTo(ga.errorOutput, "Info: FLUSH encountered on line %u. Flushing...\n", ga.lineCount);
		}
		if (readerCohort) {
			finishLastCohort();
		}
		readerWindow = nullptr;
		lastWindow = nullptr;
		lastCohort = nullptr;
		flushQueue();
		u_file_write(lineRaw.data(), static_cast<int32_t>(lineRawLength), output);
		ga.variables.clear();
		u_fflush(output);
		u_fflush(ga.errorOutput);
		std::fflush(stdout);
		std::fflush(stderr);
		return LINE_DONE;
	}
	if (stringbits[S_CMD_EXIT] == norm) {
		printFlushedTo(ga.errorOutput, "Info: EXIT encountered on line %u. Exiting...\n", ga.lineCount);
		u_file_write(lineRaw.data(), static_cast<int32_t>(lineRawLength), output);
		return LINE_EXIT;
	}
	if (stringbits[S_CMD_IGNORE] == norm) {
		printFlushedTo(ga.errorOutput, "Info: IGNORE encountered on line %u. Passing through all input...\n", ga.lineCount);
		ignoringInput = true;
		return LINE_AS_TEXT;
	}
	if (stringbits[S_CMD_RESUME] == norm) {
		printFlushedTo(ga.errorOutput, "Info: RESUME encountered on line %u. Resuming TRX...\n", ga.lineCount);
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

void StreamReader::streamSetVariables(UChar* list) {
	dropClosingBracket(list);
	for (UChar* p = list; p;) {
		UChar* item = takeItem(p);
		uint32_t name = ga.grammar->tagAny;
		uint32_t value = ga.grammar->tagAny;
		UChar* equals = u_strchr(item, u'=');
		if (equals) {
			*equals = 0;
			if (*item) {
				name = ga.addTag(item)->hash;
			}
			else {
				ga.warn(
				        "Warning: SETVAR on line %u had no identifier before the =! Defaulting to identifier *.\n",
				        ga.lineCount);
			}
			if (equals[1]) {
				value = ga.addTag(equals + 1)->hash;
			}
			else {
				ga.warn("Warning: SETVAR on line %u had no value after the =! Defaulting to value *.\n",
				        ga.lineCount);
			}
		}
		else if (*item) {
			name = ga.addTag(item)->hash;
		}
		else {
			ga.warn(
			        "Warning: SETVAR on line %u had no identifier after the ,! Defaulting to identifier *.\n",
			        ga.lineCount);
		}
		pendingVariablesSet[name] = value;
		pendingVariablesRemoved.erase(name);
		pendingVariablesOutput.insert(name);
	}
}

void StreamReader::streamRemoveVariables(UChar* list) {
	dropClosingBracket(list);
	for (UChar* p = list; p;) {
		UChar* item = takeItem(p);
		if (!*item) {
			continue;
		}
		const uint32_t name = ga.addTag(item)->hash;
		pendingVariablesSet.erase(name);
		pendingVariablesRemoved.insert(name);
		pendingVariablesOutput.insert(name);
	}
}

void StreamReader::handleTextLine() {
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
	u_file_write(lineRaw.data(), static_cast<int32_t>(lineRawLength), output);
}

void StreamReader::reportEnd() {
	ga.runStatistics().totalTime += static_cast<double>(ga.getTicks() - startTicks);
	if (ga.verbosityLevel) {
		printFlushedTo(ga.errorOutput, "Did %u lines, %u windows, %u cohorts, %u readings.\n", ga.lineCount, ga.windowCount,
		               ga.cohortCount, ga.readingCount);
	}
}

}  // namespace TRX
