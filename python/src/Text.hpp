// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include <pybind11/pybind11.h>

namespace trxpy {

namespace py = pybind11;

// The library's text is UTF-16 inside and UTF-8 outside; Python's str is made from the UTF-8.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// A str of UTF-8 text from the library. Bytes that are not UTF-8 (a code page the user chose for
// messages) become U+FFFD instead of an exception about the exception.
py::str pyText(std::string_view utf8);

// The text of a str or of bytes in UTF-8; TypeError for anything else.
std::string utf8Of(const py::handle& text, const char* what);

}  // namespace trxpy
