// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Text.hpp"

#include <unicode/ustring.h>

namespace trxpy {

// ICU is called twice: the first call has no buffer and only measures, the second fills a string
// of exactly that size. An unpaired surrogate becomes U+FFFD instead of failing the conversion.
std::string toUtf8(std::u16string_view text) {
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	const auto size = static_cast<int32_t>(text.size());
	u_strToUTF8WithSub(nullptr, 0, &length, text.data(), size, 0xFFFD, nullptr, &status);
	std::string out(static_cast<size_t>(length), '\0');
	// Measuring leaves a buffer overflow error in status, and ICU does nothing when called with a
	// failure already set, so without this reset the string would stay all zeros.
	status = U_ZERO_ERROR;
	u_strToUTF8WithSub(out.data(), length, nullptr, text.data(), size, 0xFFFD, nullptr, &status);
	return out;
}

std::u16string fromUtf8(std::string_view text) {
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	const auto size = static_cast<int32_t>(text.size());
	u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), size, 0xFFFD, nullptr, &status);
	std::u16string out(static_cast<size_t>(length), u'\0');
	status = U_ZERO_ERROR;
	u_strFromUTF8WithSub(out.data(), length, nullptr, text.data(), size, 0xFFFD, nullptr, &status);
	return out;
}

py::str pyText(std::string_view utf8) {
	PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
	if (!text) {
		throw py::error_already_set();
	}
	// The decoder returns a new reference, which the str takes over without raising the count
	// again.
	return py::reinterpret_steal<py::str>(text);
}

// Bytes are copied unchecked, while a str holding a lone surrogate raises Python's encoding error.
// The what argument only names the value in the TypeError.
std::string utf8Of(const py::handle& text, const char* what) {
	if (py::isinstance<py::bytes>(text)) {
		return text.cast<std::string>();
	}
	if (!py::isinstance<py::str>(text)) {
		throw py::type_error(std::string(what) + " must be str or bytes, not " +
		                     py::str(py::type::handle_of(text).attr("__name__")).cast<std::string>());
	}
	Py_ssize_t size = 0;
	const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
	if (!bytes) {
		throw py::error_already_set();
	}
	return std::string(bytes, static_cast<size_t>(size));
}

}  // namespace trxpy
