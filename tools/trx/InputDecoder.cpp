// SPDX-License-Identifier: LGPL-3.0-or-later
#include "InputDecoder.hpp"

#include <cstdio>

#include "trx.hpp"

namespace trxcmd {

namespace {

// Decodes one file at a time through an ICU converter that is kept from file to file. restart()
// prepares the state for a file; decode() then either gathers bytes in head until a byte-order
// mark can be told, or passes them straight to convert(). decodeHead() ends the gathering, may
// switch the converter, and sends the held bytes on to convert(), which has describe() word any
// failure.
constexpr const char* DEFAULT_CODEPAGE = "UTF-8";
// The longest byte-order mark, that of UTF-32.
constexpr size_t MARK_BYTES = 4;

// The encodings a mark may announce; ICU also knows marks of encodings no stream is written in.
bool isMarkedEncoding(const char* name) {
	static constexpr const char* known[] = {"UTF-8", "UTF-16BE", "UTF-16LE", "UTF-32BE", "UTF-32LE"};
	for (const char* encoding : known) {
		if (std::string(name) == encoding) return true;
	}
	return false;
}

std::string hexBytes(const char* bytes, int8_t length) {
	std::string out;
	for (int8_t i = 0; i < length; ++i) {
		char hex[4];
		std::snprintf(hex, sizeof(hex), "%s%02X", i ? " " : "", static_cast<unsigned char>(bytes[i]));
		out += hex;
	}
	return out;
}

}  // namespace

InputDecoder::InputDecoder(const std::string& codepage, bool replaceInvalid)
  : named(codepage)
  , replaceInvalid(replaceInvalid) {
	restart();
}

InputDecoder::~InputDecoder() {
	ucnv_close(converter);
}

void InputDecoder::open(const std::string& name) {
	// The same code page again only needs its converter reset, which drops a half-read character
	// of the file before and keeps the callback set below.
	if (converter && name == codepage) {
		ucnv_reset(converter);
		return;
	}
	// ucnv_close ignores the null pointer of the first call. A failed ucnv_open returns null, so
	// nothing is left to close when this throws.
	ucnv_close(converter);
	UErrorCode status = U_ZERO_ERROR;
	converter = ucnv_open(name.c_str(), &status);
	if (U_FAILURE(status)) {
		throw TRX::Error("Error: unknown code page " + name + "\n");
	}
	codepage = name;
	// ICU's default callback substitutes U+FFFD for bad bytes; the stop callback makes them an
	// error instead.
	if (!replaceInvalid) {
		status = U_ZERO_ERROR;
		ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
	}
}

void InputDecoder::restart() {
	open(named.empty() ? DEFAULT_CODEPAGE : named);
	head.clear();
	sniffing = named.empty();
	atStart = true;
	trouble.clear();
}

bool InputDecoder::decode(const char* bytes, size_t size, bool last, std::u16string& out) {
	const size_t begin = out.size();
	bool ok = true;
	if (sniffing) {
		head.append(bytes, size);
		// Two bytes are not enough: FF FE marks UTF-16LE, but FF FE 00 00 marks UTF-32LE. Until
		// four bytes are held the call succeeds without text, unless the file ends sooner.
		ok = (head.size() < MARK_BYTES && !last) || decodeHead(last, out);
	}
	else {
		ok = convert(bytes, size, last, out);
	}
	// The caller's out may already hold text, so the mark is looked for at begin, not at 0. This
	// catches a mark that the converter passed through as U+FEFF, and atStart stays set over calls
	// that give no text.
	if (atStart && out.size() > begin) {
		if (out[begin] == 0xFEFF) out.erase(begin, 1);
		atStart = false;
	}
	return ok;
}

// Enough bytes are there to tell a mark; it chooses the code page and is skipped.
bool InputDecoder::decodeHead(bool last, std::u16string& out) {
	sniffing = false;
	UErrorCode status = U_ZERO_ERROR;
	int32_t markLength = 0;
	const char* marked =
	    ucnv_detectUnicodeSignature(head.data(), static_cast<int32_t>(head.size()), &markLength, &status);
	size_t skip = 0;
	if (U_SUCCESS(status) && marked && isMarkedEncoding(marked)) {
		open(marked);
		skip = static_cast<size_t>(markLength);
	}
	const std::string bytes = head.substr(skip);
	head.clear();
	return convert(bytes.data(), bytes.size(), last, out);
}

bool InputDecoder::convert(const char* bytes, size_t size, bool last, std::u16string& out) {
	const char* source = bytes;
	const char* end = bytes + size;
	for (;;) {
		const size_t used = out.size();
		// This is a first guess at the room needed. On overflow the loop goes round with source
		// already advanced and appends the rest.
		out.resize(used + static_cast<size_t>(end - source) + 2);
		UChar* target = reinterpret_cast<UChar*>(out.data()) + used;
		UChar* limit = reinterpret_cast<UChar*>(out.data()) + out.size();
		UErrorCode status = U_ZERO_ERROR;
		ucnv_toUnicode(converter, &target, limit, &source, end, nullptr, last, &status);
		// Cutting back to target comes before the status checks, so the text ahead of a bad
		// sequence is kept on failure too.
		out.resize(static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data())));
		if (status == U_BUFFER_OVERFLOW_ERROR) {
			continue;
		}
		if (U_FAILURE(status)) {
			describe(status);
			return false;
		}
		return true;
	}
}

void InputDecoder::describe(UErrorCode status) {
	char bytes[32];
	int8_t length = sizeof(bytes);
	UErrorCode ignored = U_ZERO_ERROR;
	// The length goes in as the size of the buffer and comes back as the number of bytes stored.
	ucnv_getInvalidChars(converter, bytes, &length, &ignored);
	const std::string shown = "bytes " + hexBytes(bytes, U_SUCCESS(ignored) ? length : 0);
	if (status == U_TRUNCATED_CHAR_FOUND) {
		trouble = shown + " that end the input inside a " + codepage + " character";
	}
	else if (status == U_INVALID_CHAR_FOUND) {
		trouble = shown + " that stand for no character in " + codepage;
	}
	else {
		trouble = shown + " that are not valid " + codepage;
	}
}

}  // namespace trxcmd
