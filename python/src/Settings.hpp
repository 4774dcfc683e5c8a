// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "host/ApplicatorSettings.hpp"

namespace trxpy {

namespace py = pybind11;

// The code pages of streams read from and written to files, as --input-codepage and
// --output-codepage name them.
struct StreamSettings {
	std::string inputCodepage = "UTF-8";
	std::string outputCodepage = "UTF-8";
};

// Everything an Applicator is made with: the command's applying and stream options, as keyword
// arguments named like the options (no_mappings=True is --no-mappings).
struct Settings {
	TRX::ApplicatorSettings applying;
	StreamSettings stream;

	// TypeError for a keyword no option has or a value of the wrong type, ValueError for a value
	// out of range or a code page ICU does not know.
	static Settings fromKeywords(const py::dict& keywords);
	// Every setting by its keyword, with its value.
	py::dict toDict() const;
};

}  // namespace trxpy
