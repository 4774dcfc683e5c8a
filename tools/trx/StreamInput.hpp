// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InputDecoder.hpp"
#include "InputFile.hpp"
#include "apply/istream.hpp"

namespace trxcmd {

// The cohort stream: the input files one after another, as one stream of lines. A line holds
// no NUL (the library ends lines there), so a NUL is an error unless it is to be read as U+FFFD.
//
// An error in the input ends the stream after the last whole line before it, so that the library
// finishes the run in order (it is not made to unwind half-way through a cohort); check() then
// throws it, naming the file and the line.
class StreamInput : public TRX::istream {
public:
	StreamInput(std::vector<std::string> paths, const std::string& codepage, bool replaceInvalid);

	// Asked before each line is read; false ends the stream there. The library reads every line
	// through here, so this is where the command looks at the run while it goes.
	std::function<bool()> beforeLine;
	// The input's NUL characters are flushes (the Apertium stream's): each is handed over as the
	// library's flush mark, at the end of a line, so that what came before it is written at once.
	bool nulFlushes = false;
	// Whether lines are handed over only whole. A reader that takes pieces of lines (the Apertium
	// stream's, which may be one line) gets the text as it is decoded, so that no line is held.
	bool wholeLines = true;

	bool isOpen() override {
		return true;
	}
	bool isEnd() override;
	UChar* readLine(UChar* buffer, int32_t count) override;

	// Throws the error that ended the stream, if one did.
	void check() const;

private:
	// Makes sure there is text to take; false at the end of the stream.
	bool available() {
		return position < text.size() || refill();
	}
	bool refill();
	void openNext();
	void readBlock();
	// Looks for NUL characters in the unfinished text from `from` on.
	void checkNul(size_t from);
	bool endsLine(UChar c) const;
	// Where the line of the unfinished text that holds position `at` starts, when the text before
	// `floor` holds no line break.
	size_t lineStart(size_t at, size_t floor = 0) const;
	// Keeps the unfinished text before the line that holds position `at`; the problem ends the
	// stream there.
	void stopAt(size_t at, const std::string& problem);

	std::vector<std::string> paths;
	size_t nextPath = 0;
	std::unique_ptr<InputFile> file;  // null between files
	std::string fileName;              // of the file the text comes from
	uint32_t line = 1;                 // in that file
	InputDecoder decoder;
	bool replaceInvalid;
	std::vector<char> bytes;
	std::u16string text;        // whole lines, handed out from position on
	size_t position = 0;
	std::u16string unfinished;  // the decoded text after the last line break
	std::string pendingProblem;        // what follows the text
	std::string failure;               // the message of the error that ended the stream
	bool ended = false;
};

}  // namespace trxcmd
