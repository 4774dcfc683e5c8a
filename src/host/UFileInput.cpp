// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/UFileInput.hpp"

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace TRX {

// Reads lines through an ICU file that the object owns and closes, opened from a path or a
// duplicated descriptor; a null file marks a failed open and reads as the end of input.
UFileInput::UFileInput(UFILE* file)
  : file(file) {
}

UFileInput::~UFileInput() {
	if (file) {
		u_fclose(file);
	}
}

UFileInput::UFileInput(UFileInput&& other) noexcept
  : file(std::exchange(other.file, nullptr)) {
}

UFileInput& UFileInput::operator=(UFileInput&& other) noexcept {
	// The file held until now passes to other, whose destructor closes it.
	std::swap(file, other.file);
	return *this;
}

UFileInput UFileInput::open(const std::string& path, const char* codepage) {
	return UFileInput(u_fopen(path.c_str(), "rb", nullptr, codepage));
}

UFileInput UFileInput::fromDescriptor(int fd, const char* codepage) {
	const int copy = dup(fd);
	FILE* stream = copy >= 0 ? fdopen(copy, "rb") : nullptr;
	if (stream == nullptr) {
		// When fdopen fails, no stream owns the duplicate, so it is closed here.
		if (copy >= 0) {
			close(copy);
		}
		return UFileInput(nullptr);
	}
	UFILE* adopted = u_fadopt(stream, nullptr, codepage);
	if (adopted == nullptr) {
		// Closing the stream also closes the duplicate beneath it, while fd stays open.
		std::fclose(stream);
	}
	return UFileInput(adopted);
}

bool UFileInput::isOpen() {
	return file != nullptr;
}

// The end is only known after a read attempt fails, so peek one character.
bool UFileInput::isEnd() {
	if (!file) {
		return true;
	}
	UChar32 c = u_fgetcx(file);
	if (c == U_EOF && u_feof(file)) {
		return true;
	}
	u_fungetc(c, file);
	return false;
}

UChar* UFileInput::readLine(UChar* buffer, int32_t count) {
	// A single unit could hold only the NUL.
	if (!file || count < 2) {
		return nullptr;
	}
	return u_fgets(buffer, count, file);
}

}  // namespace TRX
