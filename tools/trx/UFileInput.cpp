// SPDX-License-Identifier: LGPL-3.0-or-later
#include "UFileInput.hpp"

namespace trxcmd {

UFileInput::~UFileInput() {
	if (file) u_fclose(file);
}

// The end is only known after a read attempt fails, so peek one character.
bool UFileInput::isEnd() {
	if (!file) return true;
	UChar32 c = u_fgetcx(file);
	if (c == U_EOF && u_feof(file)) return true;
	u_fungetc(c, file);
	return false;
}

UChar* UFileInput::readLine(UChar* buffer, int32_t count) {
	if (!file || count < 2) return nullptr;
	return u_fgets(buffer, count, file);
}

}  // namespace trxcmd
