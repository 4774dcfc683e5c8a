// SPDX-License-Identifier: LGPL-3.0-or-later
// The extension module trx._trx; the package trx re-exports it.
#include <pybind11/pybind11.h>

#include "Bindings.hpp"
#include "Errors.hpp"
#include "WindowStream.hpp"
#include "base/version.hpp"

PYBIND11_MODULE(_trx, module) {
	namespace py = pybind11;
	module.doc() = "Rule-based annotation of tokenised, morphologically analysed text: the TRX engine.";
	module.attr("__version__") = TRX::version();
	trxpy::bindErrors(module);
	trxpy::bindViews(module);
	trxpy::bindGrammar(module);
	trxpy::bindApplicator(module);
	// Runs still going at exit end first, while their threads can still call into Python.
	py::module_::import("atexit").attr("register")(py::cpp_function(&trxpy::WindowStream::closeAll));
}
