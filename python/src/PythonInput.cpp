// SPDX-License-Identifier: LGPL-3.0-or-later
#include "PythonInput.hpp"

#include <algorithm>

#include "Text.hpp"

namespace trxpy {

namespace {

// Large enough that the calls into Python cost little, small enough to keep memory flat.
constexpr Py_ssize_t READ_SIZE = 1 << 16;

}  // namespace

PythonInput::PythonInput(const py::handle& source, const std::string& codepage)
  : decoder(codepage) {
	if (py::hasattr(source, "read")) {
		read = source.attr("read");
	}
	else {
		iterator = py::iter(source);
	}
}

PythonInput::~PythonInput() = default;

bool PythonInput::isEnd() {
	return !available();
}

UChar* PythonInput::readLine(UChar* buffer, int32_t count) {
	if (count < 2 || !available()) {
		return nullptr;
	}
	// One unit stays free for the NUL; the rest of a longer line comes with the next call.
	size_t end = text.find(u'\n', position);
	end = end == std::u16string::npos ? text.size() : end + 1;
	const size_t n = std::min(end - position, static_cast<size_t>(count) - 1);
	text.copy(buffer, n, position);
	buffer[n] = 0;
	position += n;
	return buffer;
}

bool PythonInput::available() {
	while (position >= text.size() && !ended) {
		text.clear();
		position = 0;
		if (beforePull) {
			beforePull();
		}
		pull();
	}
	return position < text.size();
}

void PythonInput::pull() {
	py::gil_scoped_acquire gil;
	try {
		py::object item;
		if (read) {
			item = read(READ_SIZE);
			if (py::len(item) == 0) {
				item = py::object();
			}
		}
		else if (PyObject* next = PyIter_Next(iterator.ptr())) {
			item = py::reinterpret_steal<py::object>(next);
		}
		else if (PyErr_Occurred()) {
			throw py::error_already_set();
		}
		if (!item) {
			ended = true;
			decoder.decode({}, true, text);
			return;
		}
		take(item);
	}
	catch (py::error_already_set& raised) {
		error = std::move(raised);
		ended = true;
	}
	catch (const py::builtin_exception& raised) {
		raised.set_error();
		error = py::error_already_set();
		ended = true;
	}
}

void PythonInput::take(const py::handle& item) {
	// Lines are joined by line breaks where they have none; the last keeps what it has, as a
	// file's last line does.
	if (breakPending) {
		text.push_back(u'\n');
	}
	const size_t start = text.size();
	if (py::isinstance<py::bytes>(item)) {
		decoder.decode(item.cast<std::string_view>(), false, text);
	}
	else {
		text += fromUtf8(utf8Of(item, read ? "read() of the input" : "each line of the input"));
	}
	breakPending = !read && (text.size() == start || text.back() != u'\n');
}

}  // namespace trxpy
