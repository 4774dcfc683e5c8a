// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <pybind11/pybind11.h>

namespace trxpy {

namespace py = pybind11;

// The Python classes of the module, by topic; bindErrors (Errors.hpp) comes first.
void bindViews(py::module_& module);
void bindGrammar(py::module_& module);
void bindApplicator(py::module_& module);

}  // namespace trxpy
