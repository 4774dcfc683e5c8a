// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Errors.hpp"

#include <exception>
#include <string>
#include <vector>

#include "Text.hpp"
#include "base/Error.hpp"
#include "host/GrammarLoadError.hpp"

namespace trxpy {

namespace {

// The module holds the types; these are borrowed from it.
py::handle errorType;
// Set by bindErrors before translate is registered, so a translated exception finds both types in
// place.
py::handle grammarErrorType;

// The message as Python shows it: the library ends every message with a line break.
std::string withoutFinalBreak(std::string text) {
	// The whole run of trailing breaks goes, not just one: "bad\r\n" becomes "bad", and a text of
	// breaks alone becomes empty.
	while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
		text.pop_back();
	}
	return text;
}

// Makes the exception instance first, so that status and messages can be set on it as attributes,
// then leaves it as the pending Python error. It returns normally; the error surfaces once
// pybind11 is back in the interpreter.
void raise(py::handle type, const std::string& text, int status, const std::vector<std::string>* messages) {
	py::object error = type(pyText(withoutFinalBreak(text)));
	error.attr("status") = status;
	if (messages) {
		py::list list;
		for (const std::string& message : *messages) {
			list.append(pyText(message));
		}
		error.attr("messages") = list;
	}
	PyErr_SetObject(type.ptr(), error.ptr());
}

py::handle defineType(py::module_& module, const char* name, const char* doc, py::handle base) {
	const std::string qualified = std::string("trx.") + name;
	PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base.ptr(), nullptr);
	// A failed creation leaves a Python error set, which error_already_set picks up and carries
	// on.
	if (!type) {
		throw py::error_already_set();
	}
	module.add_object(name, py::handle(type));
	return type;
}

// An exception of another type leaves through the rethrow, which tells pybind11 to try the next
// translator.
void translate(std::exception_ptr error) {
	try {
		std::rethrow_exception(error);
	}
	catch (const TRX::GrammarLoadError& failure) {
		raise(grammarErrorType, failure.what(), failure.status(), &failure.messages());
	}
	catch (const TRX::Error& failure) {
		raise(errorType, failure.what(), failure.status(), nullptr);
	}
}

}  // namespace

void bindErrors(py::module_& module) {
	errorType = defineType(module, "Error",
	                       "A fatal error of the engine: str(error) is its message, error.status the exit status "
	                       "the trx command ends with.",
	                       PyExc_Exception);
	// A default on the class, so an instance made by Python code rather than by raise still has a
	// status.
	errorType.attr("status") = 1;
	grammarErrorType = defineType(module, "GrammarError",
	                              "A grammar that did not load: error.messages lists the reader's messages, "
	                              "str(error) is all of their text.",
	                              errorType);
	// The same kind of default; raise puts a list of its own on each instance it makes for a
	// failed load.
	grammarErrorType.attr("messages") = py::tuple();
	py::register_exception_translator(&translate);
}

}  // namespace trxpy
