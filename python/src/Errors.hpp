// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <pybind11/pybind11.h>

namespace trxpy {

namespace py = pybind11;

// Defines trx.Error and trx.GrammarError, and makes every TRX::Error that reaches Python a
// trx.Error with the message and the status, and every TRX::GrammarLoadError a trx.GrammarError
// with the messages too.
void bindErrors(py::module_& module);

}  // namespace trxpy
