// SPDX-License-Identifier: LGPL-3.0-or-later
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "Bindings.hpp"
#include "LoadedGrammar.hpp"
#include "Messages.hpp"
#include "Text.hpp"

namespace trxpy {

namespace {

// Exposes loading, compiling and inspecting a grammar to Python as the class Grammar. Loading
// turns the Python arguments into C++ values while the GIL is held, gives the GIL up for the read
// itself, then takes it back to log the reader's warnings. Writing a grammar out follows the same
// pattern, because loading and writing wait for a process-wide lock that must not be waited for
// with the GIL held. The rules, sets and messages shown are those gathered when the grammar was
// loaded.
std::string fsPath(const py::handle& path) {
	py::object given = py::module_::import("os").attr("fspath")(path);
	return given.cast<std::string>();
}

ReadSettings readSettings(const std::string& codepage, const std::optional<std::string>& locale, bool compat,
                          uint32_t verbose) {
	return ReadSettings{codepage, locale, compat, verbose};
}

// The reader's warnings go where the module's diagnostics go, as trx prints them on standard error.
std::shared_ptr<LoadedGrammar> announced(std::shared_ptr<LoadedGrammar> grammar) {
	// Logging calls into Python, so the loaders get here only after their gil_scoped_release has
	// ended.
	logMessages(grammar->messages());
	return grammar;
}

std::shared_ptr<LoadedGrammar> loadFile(const py::handle& path, const std::string& codepage,
                                        const std::optional<std::string>& locale, bool compat, uint32_t verbose) {
	const std::string file = fsPath(path);
	const ReadSettings settings = readSettings(codepage, locale, compat, verbose);
	std::shared_ptr<LoadedGrammar> grammar;
	{
		// The inner block ends the release before announced runs. A load error thrown inside it
		// also takes the GIL back on its way out, before the Python exception is built.
		py::gil_scoped_release noGil;
		grammar = LoadedGrammar::fromFile(file, settings);
	}
	return announced(std::move(grammar));
}

std::shared_ptr<LoadedGrammar> loadText(const py::handle& text, const py::handle& filename,
                                        const std::string& codepage, const std::optional<std::string>& locale,
                                        bool compat, uint32_t verbose) {
	// str is text, so it is read as UTF-8 whatever codepage says of bytes.
	const bool isStr = py::isinstance<py::str>(text);
	const std::string bytes = utf8Of(text, "text");
	// Without a filename the path stays unset, and fromBytes then gives the loader a null name.
	const std::optional<std::string> path = filename.is_none() ? std::nullopt : std::optional(fsPath(filename));
	const ReadSettings settings = readSettings(isStr ? "UTF-8" : codepage, locale, compat, verbose);
	std::shared_ptr<LoadedGrammar> grammar;
	{
		py::gil_scoped_release noGil;
		grammar = LoadedGrammar::fromBytes(bytes, path, settings);
	}
	return announced(std::move(grammar));
}

// Without a path the result is the bytes object; with one, the bytes go through Python's own open
// and the result is None. The whole binary form is built before the file is opened, so a failure
// while building it leaves an existing file as it was.
py::object compile(LoadedGrammar& grammar, const py::handle& path) {
	std::string bytes;
	{
		py::gil_scoped_release noGil;
		bytes = grammar.compiled();
	}
	py::bytes compiled(bytes);
	if (path.is_none()) {
		return compiled;
	}
	py::object file = py::module_::import("builtins").attr("open")(path, "wb");
	try {
		file.attr("write")(compiled);
	}
	catch (...) {
		// A write that throws skips the close further down, so the file is closed here before the
		// same exception goes on.
		file.attr("close")();
		throw;
	}
	// Closing flushes what Python still buffers, so a full disk may show only here; an explicit
	// call lets that error reach the caller.
	file.attr("close")();
	return py::none();
}

std::string writeText(LoadedGrammar& grammar) {
	// Lives until text() has returned, so the write runs without the GIL, and the conversion to a
	// Python str happens with it held again.
	py::gil_scoped_release noGil;
	return grammar.text();
}

py::tuple rules(const LoadedGrammar& grammar) {
	py::list out;
	for (const auto& rule : grammar.rulesByNumber()) {
		// Numbers without a rule are null slots and are left out: slots {r0, null, r2} give a
		// tuple of two, so an index into the tuple need not be the rule's number.
		if (rule) {
			out.append(rule);
		}
	}
	return py::tuple(out);
}

const char* GRAMMAR_DOC = R"(A grammar, loaded and indexed, ready to be applied.

Grammar(path) reads a grammar file, textual or binary (a binary grammar begins with the bytes
TRXB), as trx -g path does; Grammar.from_text(text) reads one held in memory. The keywords are
the command's grammar-reading options: codepage (of a textual grammar, 'UTF-8' by default),
locale, compat and verbose.

Raises GrammarError, with the reader's messages, when the grammar has errors. The reader's
warnings go to the logger 'trx' and stay in .messages.)";

}  // namespace

// The shared_ptr holder lets the Python object share ownership with other users of the grammar,
// and matches what both loaders return. The options after kw_only can be given by name only.
void bindGrammar(py::module_& module) {
	py::class_<LoadedGrammar, std::shared_ptr<LoadedGrammar>>(module, "Grammar", GRAMMAR_DOC)
	    .def(py::init(&loadFile), py::arg("path"), py::kw_only(), py::arg("codepage") = "UTF-8",
	         py::arg("locale") = py::none(), py::arg("compat") = false, py::arg("verbose") = 0)
	    .def_static("from_text", &loadText, py::arg("text"), py::kw_only(), py::arg("filename") = py::none(),
	                py::arg("codepage") = "UTF-8", py::arg("locale") = py::none(), py::arg("compat") = false,
	                py::arg("verbose") = 0,
	                "A grammar from the text of a grammar file (str), or from its bytes (textual in codepage, or "
	                "binary). INCLUDEs are found beside filename, or in the working directory.")
	    .def("compile", &compile, py::arg("path") = py::none(),
	         "Writes the binary form (trx --compile) to path; without a path, returns it as bytes.")
	    .def("write_text", &writeText, "The grammar as text, as trx --print writes it.")
	    .def_property_readonly("rules", &rules, "Every rule, in the order of the grammar text.")
	    .def_property_readonly(
	        "sets", [](const LoadedGrammar& grammar) { return py::tuple(py::cast(grammar.sets())); },
	        "The sets the grammar defines, in the order of their lines.")
	    .def_property_readonly("messages", &LoadedGrammar::messages, "The warnings of loading it.")
	    .def_property_readonly("is_binary", &LoadedGrammar::isBinary, "Whether it was read from the binary form.")
	    .def_property_readonly("section_count", &LoadedGrammar::sectionCount, "The number of numbered sections.")
	    .def("__repr__", [](const LoadedGrammar& grammar) {
		    // Counted through rules, so null slots do not add to the number shown.
		    return "<trx.Grammar: " + std::to_string(py::len(rules(grammar))) + " rules, " +
		           std::to_string(grammar.sectionCount()) + " sections>";
	    });
}

}  // namespace trxpy
