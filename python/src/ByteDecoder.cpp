// SPDX-License-Identifier: LGPL-3.0-or-later
#include "ByteDecoder.hpp"

#include <stdexcept>

namespace trxpy {

// Decodes bytes through an ICU converter that lives as long as the object and keeps the start of a
// split character between calls to decode.
ByteDecoder::ByteDecoder(const std::string& codepage) {
	UErrorCode status = U_ZERO_ERROR;
	converter = ucnv_open(codepage.c_str(), &status);
	if (U_FAILURE(status)) {
		throw std::invalid_argument("unknown code page '" + codepage + "'");
	}
}

ByteDecoder::~ByteDecoder() {
	ucnv_close(converter);
}

void ByteDecoder::decode(std::string_view bytes, bool last, std::u16string& out) {
	const char* source = bytes.data();
	const char* sourceEnd = source + bytes.size();
	UChar buffer[4096];
	// Each round moves the buffer into out and goes on where source stopped: 5000 ASCII bytes give
	// 4096 units, then 904. The status starts afresh because ICU does nothing when handed a
	// failure.
	for (;;) {
		UChar* target = buffer;
		UErrorCode status = U_ZERO_ERROR;
		ucnv_toUnicode(converter, &target, buffer + sizeof(buffer) / sizeof(buffer[0]), &source, sourceEnd, nullptr,
		               last, &status);
		out.append(buffer, static_cast<size_t>(target - buffer));
		if (status != U_BUFFER_OVERFLOW_ERROR) {
			return;
		}
	}
}

}  // namespace trxpy
