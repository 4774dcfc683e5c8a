// SPDX-License-Identifier: LGPL-3.0-or-later
#include "StreamInput.hpp"

#include <algorithm>

#include "trx.hpp"

namespace trxcmd {

namespace {

constexpr size_t BLOCK_BYTES = 64 * 1024;
constexpr const char* BYTES_HINT = "; --replace-invalid reads them as U+FFFD";
constexpr const char* NUL_HINT = "; --replace-invalid reads it as U+FFFD";

// The characters after which ICU's u_fgets, and with it the library's line reader, ends a line.
bool isLineBreak(UChar c) {
	return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

StreamInput::StreamInput(std::vector<std::string> paths, const std::string& codepage, bool replaceInvalid)
  : paths(std::move(paths))
  , decoder(codepage, replaceInvalid)
  , replaceInvalid(replaceInvalid)
  , bytes(BLOCK_BYTES) {
}

bool StreamInput::isEnd() {
	return !available();
}

void StreamInput::check() const {
	if (!failure.empty()) {
		throw TRX::Error(failure);
	}
}

void StreamInput::openNext() {
	file = std::make_unique<InputFile>(paths[nextPath++]);
	fileName = file->name();
	line = 1;
	decoder.restart();
}

bool StreamInput::refill() {
	text.clear();
	position = 0;
	if (ended) return false;
	try {
		while (text.empty()) {
			if (!pendingProblem.empty()) {
				throw TRX::Error("Error: cannot read " + fileName + ": line " + std::to_string(line) + " " +
				                 pendingProblem + "\n");
			}
			if (!file) {
				if (nextPath == paths.size()) return false;
				openNext();
			}
			readBlock();
		}
	}
	catch (const TRX::Error& error) {
		failure = error.what();
		ended = true;
		text.clear();
		return false;
	}
	return true;
}

// A block ends anywhere, so its last, unfinished line waits for the next one: a line is handed on
// only when it is known whole or known to be the last, and an error never cuts one short.
// What was unfinished before the block holds no line break and was checked already, so only the new
// text is looked at: a line of many blocks would otherwise be scanned again for every block.
void StreamInput::readBlock() {
	const size_t checked = unfinished.size();
	const size_t got = file->read(bytes.data(), bytes.size());
	const bool last = got == 0;
	if (!decoder.decode(bytes.data(), got, last, unfinished)) {
		stopAt(unfinished.size(), "has " + decoder.problem() + BYTES_HINT);
	}
	checkNul(std::min(checked, unfinished.size()));
	size_t whole = unfinished.size();
	if (!last && pendingProblem.empty() && wholeLines) {
		whole = lineStart(whole, checked);
	}
	text.append(unfinished, 0, whole);
	unfinished.erase(0, whole);
	if (last || !pendingProblem.empty()) {
		file.reset();
	}
}

bool StreamInput::endsLine(UChar c) const {
	return isLineBreak(c) || (nulFlushes && c == TRX::STREAM_FLUSH_MARK);
}

void StreamInput::checkNul(size_t from) {
	if (nulFlushes) {
		std::replace(unfinished.begin() + static_cast<std::ptrdiff_t>(from), unfinished.end(), u'\0',
		             TRX::STREAM_FLUSH_MARK);
		return;
	}
	if (replaceInvalid) {
		std::replace(unfinished.begin() + static_cast<std::ptrdiff_t>(from), unfinished.end(), u'\0', u'\uFFFD');
		return;
	}
	const size_t nul = unfinished.find(u'\0', from);
	if (nul != std::u16string::npos) {
		stopAt(nul, std::string("has a NUL character, which a line cannot hold") + NUL_HINT);
	}
}

size_t StreamInput::lineStart(size_t at, size_t floor) const {
	while (at > floor && !endsLine(unfinished[at - 1])) {
		--at;
	}
	return at > floor ? at : 0;
}

void StreamInput::stopAt(size_t at, const std::string& problem) {
	unfinished.resize(lineStart(at));
	pendingProblem = problem;
}

// Lines end where ICU's u_fgets ends them, a CR LF pair being one break.
UChar* StreamInput::readLine(UChar* buffer, int32_t count) {
	if (beforeLine && !ended && !beforeLine()) {
		ended = true;
		text.clear();
	}
	if (count < 2 || !available()) return nullptr;
	const size_t room = static_cast<size_t>(count) - 1;
	size_t n = 0;
	while (n < room && available()) {
		const size_t limit = std::min(text.size(), position + room - n);
		const size_t start = position;
		while (position < limit && !endsLine(text[position])) {
			++position;
		}
		std::copy(text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(position),
		          buffer + n);
		n += position - start;
		if (position < limit) {
			const UChar c = text[position++];
			buffer[n++] = c;
			if (c == u'\r' && n < room && available() && text[position] == u'\n') {
				buffer[n++] = text[position++];
			}
			if (c != TRX::STREAM_FLUSH_MARK) {
				++line;
			}
			break;
		}
	}
	buffer[n] = 0;
	return buffer;
}

}  // namespace trxcmd
