// SPDX-License-Identifier: LGPL-3.0-or-later
#include "TextOutput.hpp"

#include <cstdio>

#include "trx.hpp"

namespace trxcmd {

TextOutput::TextOutput(OutputFile& file, const std::string& codepage, bool replaceInvalid)
  : file(file)
  , codepage(codepage) {
	ufile = u_finit(file.stream(), NUMBER_LOCALE, codepage.c_str());
	if (!ufile) {
		throw TRX::Error("Error: cannot write " + file.name() + ": ICU cannot write the code page " + codepage + "\n");
	}
	if (!replaceInvalid) {
		UErrorCode status = U_ZERO_ERROR;
		ucnv_setFromUCallBack(u_fgetConverter(ufile), &TextOutput::onUnwritable, this, nullptr, nullptr, &status);
	}
}

TextOutput::~TextOutput() {
	u_fclose(ufile);
}

void TextOutput::flush() {
	u_fflush(ufile);
	file.flush();
}

// ICU stops converting on an error that a callback leaves standing, and its file loops on that, so
// the character is recorded as the file's failure and a substitute lets the run reach its end.
void TextOutput::onUnwritable(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                              UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status) {
	if (reason <= UCNV_IRREGULAR) {
		const auto* self = static_cast<const TextOutput*>(context);
		char text[96];
		std::snprintf(text, sizeof(text), "U+%04X cannot be written in %s (--replace-invalid writes a substitute)",
		              static_cast<unsigned>(codePoint), self->codepage.c_str());
		self->file.fail(text);
	}
	UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, status);
}

}  // namespace trxcmd
