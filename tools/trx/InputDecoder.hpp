// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <string>

#include <unicode/ucnv.h>

namespace trxcmd {

// Turns the bytes of one input file after another into UTF-16. Without a named code page a file
// is UTF-8, or UTF-16 or UTF-32 when it starts with their byte-order mark; a mark at the start of
// a file is never part of the text. A byte sequence the code page does not allow stops the
// decoding, unless it is to be read as U+FFFD.
class InputDecoder {
public:
	InputDecoder(const std::string& codepage, bool replaceInvalid);
	~InputDecoder();
	InputDecoder(const InputDecoder&) = delete;
	InputDecoder& operator=(const InputDecoder&) = delete;

	// Starts on a new file.
	void restart();
	// Appends the text of the next size bytes of the file to out; `last` when they end the file.
	// False on a sequence the code page does not allow: out then has the text before it, and
	// problem() says what the sequence was.
	bool decode(const char* bytes, size_t size, bool last, std::u16string& out);
	const std::string& problem() const {
		return trouble;
	}

private:
	bool decodeHead(bool last, std::u16string& out);
	bool convert(const char* bytes, size_t size, bool last, std::u16string& out);
	void open(const std::string& name);
	void describe(UErrorCode status);

	std::string named;       // the code page the user named, empty for none
	bool replaceInvalid;
	std::string codepage;    // the code page of the current file
	UConverter* converter = nullptr;
	std::string head;        // the first bytes of a file, held until a mark can be told from text
	bool sniffing = false;   // the head is still being collected
	bool atStart = true;     // no text of the current file has been produced yet
	std::string trouble;
};

}  // namespace trxcmd
