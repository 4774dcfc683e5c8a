// SPDX-License-Identifier: LGPL-3.0-or-later
#include "MessageOutput.hpp"

#include <unistd.h>

#include <cerrno>

#include "TextOutput.hpp"

namespace trxcmd {

namespace {

FILE* cookieFile(void* cookie, cookie_write_function_t* write) {
	cookie_io_functions_t io{};
	io.write = write;
	FILE* file = fopencookie(cookie, "w", io);
	// Messages are written whole and at once, as on standard error.
	if (file) std::setvbuf(file, nullptr, _IONBF, 0);
	return file;
}

}  // namespace

MessageOutput::MessageOutput()
  : file(cookieFile(this, &MessageOutput::writeCookie))
  , messages(file ? u_finit(file, NUMBER_LOCALE, "UTF-8") : nullptr)
  , nowhere(cookieFile(nullptr, &MessageOutput::discardCookie))
  , discarded(nowhere ? u_finit(nowhere, NUMBER_LOCALE, "UTF-8") : nullptr) {
}

MessageOutput::~MessageOutput() {
	clearStatus();
	if (discarded) u_fclose(discarded);
	if (nowhere) std::fclose(nowhere);
	if (messages) u_fclose(messages);
	if (file) std::fclose(file);
}

ssize_t MessageOutput::writeCookie(void* cookie, const char* data, size_t size) {
	auto* self = static_cast<MessageOutput*>(cookie);
	self->clearStatus();
	self->writeRaw(std::string(data, size));
	return static_cast<ssize_t>(size);
}

ssize_t MessageOutput::discardCookie(void*, const char*, size_t size) {
	return static_cast<ssize_t>(size);
}

// Nothing can be reported about standard error itself, so its failures end the writing silently.
void MessageOutput::writeRaw(const std::string& bytes) {
	const char* data = bytes.data();
	size_t left = bytes.size();
	while (left > 0) {
		const ssize_t written = ::write(STDERR_FILENO, data, left);
		if (written < 0 && errno == EINTR) continue;
		if (written <= 0) return;
		data += written;
		left -= static_cast<size_t>(written);
	}
}

// The line ends in a carriage return and is padded over a longer one before it, so no terminal
// control sequences are needed and a log file only gets the updates.
void MessageOutput::showStatus(const std::string& line) {
	u_fflush(messages);
	std::string text = "\r" + line;
	if (line.size() < statusWidth) text.append(statusWidth - line.size(), ' ');
	writeRaw(text + "\r");
	statusWidth = line.size();
}

void MessageOutput::clearStatus() {
	if (statusWidth == 0) return;
	writeRaw("\r" + std::string(statusWidth, ' ') + "\r");
	statusWidth = 0;
}

void MessageOutput::print(const std::string& text) {
	u_fflush(messages);
	clearStatus();
	writeRaw(text);
}

}  // namespace trxcmd
