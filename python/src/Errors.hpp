// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace trxpy {

namespace py = pybind11;

// A grammar that did not load: the reader's messages, all of its text (as the command prints it)
// and the status the command ends with. It reaches Python as trx.GrammarError.
class GrammarLoadFailure : public std::runtime_error {
public:
	GrammarLoadFailure(std::string text, std::vector<std::string> messages, int status);

	const std::vector<std::string>& messages() const {
		return messages_;
	}
	int status() const {
		return status_;
	}

private:
	std::vector<std::string> messages_;
	int status_;
};

// Defines trx.Error and trx.GrammarError, and makes every TRX::Error that reaches Python a
// trx.Error with the message and the status.
void bindErrors(py::module_& module);

}  // namespace trxpy
