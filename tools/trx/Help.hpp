// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
#include <string>

namespace trxcmd {

// The text of trx --help, made from the option table.
std::string helpText();

// The manual page, in roff, made from the same table (docs/trx.1 is its copy).
std::string manPage(const char* version);

}  // namespace trxcmd
