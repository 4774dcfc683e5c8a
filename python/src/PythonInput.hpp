// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <pybind11/pybind11.h>

#include "ByteDecoder.hpp"
#include "apply/istream.hpp"

namespace trxpy {

namespace py = pybind11;

// A cohort stream that the engine pulls from Python as it reads: from a file object's read(), or
// item by item from any other iterable of lines (a line without a line break is followed by one). str is
// taken as it is, bytes in the stream's code page. Made and destroyed with the GIL; the engine's
// calls take the GIL themselves, and give up the engine lock meanwhile, so that the Python code
// they run may use the module.
class PythonInput : public TRX::istream {
public:
	PythonInput(const py::handle& source, const std::string& codepage);
	~PythonInput() override;
	PythonInput(const PythonInput&) = delete;
	PythonInput& operator=(const PythonInput&) = delete;

	// Called before the engine waits for Python.
	std::function<void()> beforePull;

	bool isOpen() override {
		return true;
	}
	bool isEnd() override;
	UChar* readLine(UChar* buffer, int32_t count) override;

	// What reading raised, if it did: the stream ended there.
	std::optional<py::error_already_set> error;

private:
	// True when there is text to hand out; pulls more when there is none.
	bool available();
	void pull();
	void take(const py::handle& item);

	py::object read;      // the file object's read, or
	py::object iterator;  // the iterator over the lines
	ByteDecoder decoder;
	std::u16string text;
	size_t position = 0;
	bool ended = false;
	bool breakPending = false;  // the last line taken has no line break
};

}  // namespace trxpy
