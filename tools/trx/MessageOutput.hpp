// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <cstdio>
#include <string>

#include <unicode/ustdio.h>

namespace trxcmd {

// Standard error: the messages of the library and the command, and the progress line. A message
// first wipes the progress line, so that it starts on a clean line and the progress is drawn again
// below it.
class MessageOutput {
public:
	MessageOutput();
	~MessageOutput();
	MessageOutput(const MessageOutput&) = delete;
	MessageOutput& operator=(const MessageOutput&) = delete;

	// Where messages go, UTF-8 with ASCII digits.
	UFILE* get() const {
		return messages;
	}
	// Where the messages of a quiet run go: nowhere.
	UFILE* discard() const {
		return discarded;
	}
	// Draws the status line over the one drawn before.
	void showStatus(const std::string& line);
	void clearStatus();
	// Writes a message that is already text, after what the UFILE holds.
	void print(const std::string& text);

private:
	static ssize_t writeCookie(void* cookie, const char* data, size_t size);
	static ssize_t discardCookie(void* cookie, const char* data, size_t size);
	void writeRaw(const std::string& bytes);

	FILE* file = nullptr;
	UFILE* messages = nullptr;
	FILE* nowhere = nullptr;
	UFILE* discarded = nullptr;
	size_t statusWidth = 0;  // columns of the status line on screen, 0 when none is
};

}  // namespace trxcmd
