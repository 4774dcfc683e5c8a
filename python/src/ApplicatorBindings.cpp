// SPDX-License-Identifier: LGPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <pybind11/stl.h>

#include "Applicator.hpp"
#include "Bindings.hpp"
#include "ByteDecoder.hpp"
#include "Messages.hpp"
#include "PythonInput.hpp"
#include "Text.hpp"
#include "WindowStream.hpp"
#include "host/StringInput.hpp"
#include "host/UFileInput.hpp"

namespace trxpy {

namespace {

// rules= names grammar lines; one that starts no rule is a warning, a list without any an error,
// as trx --rules has it.
void checkRuleLines(const Settings& settings, const LoadedGrammar& grammar) {
	const auto& lines = settings.applying.rules;
	const std::vector<uint32_t> missing = settings.applying.linesWithoutRules(grammar.grammar());
	// With no lines given both counts are 0, hence the test for empty. For rules=[12, 40], two
	// missing lines raise ValueError, while one missing line only warns below.
	if (!lines.empty() && missing.size() == lines.size()) {
		throw py::value_error("rules: no rule starts on any of the lines given");
	}
	for (uint32_t line : missing) {
		const std::string message = "rules: no rule starts on line " + std::to_string(line);
		// A negative result means the warnings filter turned the warning into an exception, which
		// is already set and is passed on to Python.
		if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 2) < 0) {
			throw py::error_already_set();
		}
	}
}

// Gathers the named arguments and the remaining keywords in one dict, so that
// Settings::fromKeywords sees them all alike. Python binds trace, sections and rules to their own
// parameters, so more cannot overwrite them.
std::shared_ptr<Applicator> makeApplicator(std::shared_ptr<LoadedGrammar> grammar, const py::object& trace,
                                           const py::object& sections, const py::object& rules,
                                           const py::kwargs& more) {
	py::dict keywords;
	keywords["trace"] = trace;
	keywords["sections"] = sections;
	keywords["rules"] = rules;
	for (const auto& [key, value] : more) {
		keywords[key] = value;
	}
	Settings settings = Settings::fromKeywords(keywords);
	checkRuleLines(settings, *grammar);
	// The constructor takes the engine lock, which must not happen under the GIL; the steps above
	// work on Python objects and may warn or raise, so they come first.
	py::gil_scoped_release noGil;
	return std::make_shared<Applicator>(std::move(grammar), std::move(settings));
}

// After the run, also a failed one, what it said goes to the logger.
template <typename Run>
auto runLogged(Applicator& applicator, Run run) {
	// Declared before noGil and so destroyed after it: the GIL is held again by the time the
	// messages reach Python's logging. The catch also keeps a Python exception from leaving the
	// destructor, which would end the process.
	struct Logger {
		Applicator& applicator;
		~Logger() {
			try {
				logMessages(splitMessages(applicator.takeLastMessages()));
			}
			catch (const py::error_already_set&) {
				// A logging handler that fails must not hide the result or the error of the run.
			}
		}
	} logger{applicator};
	py::gil_scoped_release noGil;
	return run();
}

std::string apply(Applicator& applicator, const py::str& text) {
	// The text is copied out while the GIL is held, so the run works on plain C++ memory.
	const std::string utf8 = utf8Of(text, "text");
	return runLogged(applicator, [&] { return applicator.apply(utf8); });
}

void applyDescriptors(Applicator& applicator, int source, int destination) {
	runLogged(applicator, [&] {
		applicator.applyDescriptors(source, destination);
		return 0;
	});
}

// A file named by a path object, opened here so that a missing one raises what Python raises.
std::unique_ptr<TRX::istream> openFile(const py::handle& path, const Settings& settings) {
	// Any object with __fspath__ can name the file, and an exception raised by that method passes
	// through.
	const std::string name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
	FILE* file = nullptr;
	{
		// A pipe opens only once something writes into it.
		py::gil_scoped_release noGil;
		file = std::fopen(name.c_str(), "rb");
	}
	if (!file) {
		// Builds the OSError subclass that fits errno, such as FileNotFoundError for ENOENT, with
		// the file name in it.
		PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
		throw py::error_already_set();
	}
	auto input = std::make_unique<TRX::UFileInput>(
	    TRX::UFileInput::fromDescriptor(fileno(file), settings.stream.inputCodepage.c_str()));
	// The input reads from a duplicate of the descriptor, so the FILE that supplied it is no
	// longer needed.
	std::fclose(file);
	return input;
}

std::unique_ptr<TRX::istream> bytesInput(const py::bytes& bytes, const Settings& settings) {
	std::u16string text;
	// All the bytes are here at once, so last is true and an incomplete character at the end is
	// not held back for a later piece.
	ByteDecoder(settings.stream.inputCodepage).decode(bytes.cast<std::string_view>(), true, text);
	return std::make_unique<TRX::StringInput>(TRX::U16String(text.begin(), text.end()));
}

// Picks the input by the type of source and hands it to a new WindowStream. The order matters: str
// and bytes are iterable too, so they must be caught before the last branch, which takes whatever
// the others leave.
std::unique_ptr<WindowStream> stream(const std::shared_ptr<Applicator>& applicator, const py::handle& source,
                                     WindowStream::Mode mode) {
	const Settings& settings = applicator->settings();
	std::unique_ptr<TRX::istream> input;
	PythonInput* python = nullptr;
	if (py::isinstance<py::str>(source)) {
		input = std::make_unique<TRX::StringInput>(utf8Of(source, "text"));
	}
	else if (py::isinstance<py::bytes>(source)) {
		input = bytesInput(py::reinterpret_borrow<py::bytes>(source), settings);
	}
	else if (py::hasattr(source, "__fspath__")) {
		input = openFile(source, settings);
	}
	else {
		auto pulled = std::make_unique<PythonInput>(source, settings.stream.inputCodepage);
		// A second, non-owning pointer to the same object, taken before the move empties pulled;
		// for the other kinds of source it stays null. It is valid only as long as the input
		// itself lives.
		python = pulled.get();
		input = std::move(pulled);
	}
	return std::make_unique<WindowStream>(applicator, std::move(input), python, mode);
}

// Shows only the settings that differ from a default-constructed Settings, compared with Python
// equality. With num_windows=3 as the one change, the text holds just that keyword after the class
// name.
std::string applicatorRepr(const Applicator& applicator) {
	const py::dict defaults = Settings().toDict();
	std::string out = "<trx.Applicator";
	for (const auto& [key, value] : applicator.settings().toDict()) {
		if (!value.equal(defaults[key])) {
			out += " " + py::str(key).cast<std::string>() + "=" + py::repr(value).cast<std::string>();
		}
	}
	return out + ">";
}

const char* APPLICATOR_DOC = R"(Applies a grammar to cohort streams, as the trx command does.

Applicator(grammar, trace=False, sections=None, rules=None, **settings): the keywords are the
command's applying and stream options, spelt in Python: no_mappings=True is --no-mappings,
num_windows=3 is --num-windows 3, sections=[1, 3] is -s 1,3, rules=[12] is --rules 12,
verbose=1 is -v, debug=1 is --debug, input_codepage='latin1' is --input-codepage latin1.
An unknown keyword raises TypeError.

One applicator runs one stream at a time, and keeps the stream variables of one run for the
next, as in one long stream. The engine's warnings go to the logger 'trx'.)";

const char* WINDOWS_DOC = R"(The windows of the stream, as the engine finishes them.

source is the stream's text (str, or bytes in input_codepage), a path object naming a file, a
file object, or any iterable of lines. A file or an iterable is read as the engine goes, so a
stream of any length passes through in little memory. The engine works on a thread of its own,
without the GIL, a few windows ahead. Breaking off the loop or calling close() ends the run.)";

}  // namespace

// Registers WindowStream first, so that pybind11 knows its Python name when it writes the
// signatures of the Applicator methods that return it.
void bindApplicator(py::module_& module) {
	py::class_<WindowStream>(module, "WindowStream", "The windows of one run, as the engine finishes them.")
	    .def("__iter__", [](py::object self) { return self; })
	    .def("__next__",
	         [](WindowStream& stream) {
		         py::object next = stream.next();
		         // A null object marks the end of the windows, which Python's iterator protocol
		         // expects as StopIteration.
		         if (!next) {
			         throw py::stop_iteration();
		         }
		         return next;
	         })
	    .def("close", &WindowStream::close, "Ends the run; the windows not yet read are dropped.")
	    .def("__enter__", [](py::object self) { return self; })
	    .def("__exit__", [](WindowStream& stream, const py::args&) { stream.close(); });

	// Held by shared_ptr, so windows and _written can pass a share of the applicator to the
	// WindowStream they return.
	py::class_<Applicator, std::shared_ptr<Applicator>>(module, "Applicator", APPLICATOR_DOC)
	    .def(py::init(&makeApplicator), py::arg("grammar"), py::arg("trace") = false,
	         py::arg("sections") = py::none(), py::arg("rules") = py::none())
	    .def("apply", &apply, py::arg("text"),
	         "The annotated stream: what trx writes for the same input. The GIL is released meanwhile.")
	    .def(
	        "windows",
	        [](const std::shared_ptr<Applicator>& applicator, const py::handle& source) {
		        return stream(applicator, source, WindowStream::Mode::Windows);
	        },
	        py::arg("source"), WINDOWS_DOC)
	    .def(
	        "_written",
	        [](const std::shared_ptr<Applicator>& applicator, const py::handle& source, bool asBytes) {
		        // Goes the same way as windows and differs only in the mode, chosen by as_bytes.
		        return stream(applicator, source, asBytes ? WindowStream::Mode::Bytes : WindowStream::Mode::Text);
	        },
	        py::arg("source"), py::arg("as_bytes"))
	    .def("_apply_descriptors", &applyDescriptors, py::arg("source"), py::arg("destination"))
	    .def("statistics", &Applicator::statistics,
	         "The figures behind trx --profile, one dict per rule in grammar order: line, name, keyword, section, "
	         "matched, failed, time (processor ticks; measured only with statistics=True) and tests (the same "
	         "figures for each of its contextual tests).")
	    .def_property_readonly(
	        "settings", [](const Applicator& applicator) { return applicator.settings().toDict(); },
	        "Every setting by its keyword.")
	    .def_property_readonly(
	        "grammar", [](const Applicator& applicator) { return applicator.grammarHandle(); },
	        "The grammar it applies.")
	    .def("__repr__", &applicatorRepr);
}

}  // namespace trxpy
