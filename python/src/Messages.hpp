// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "host/MessageLines.hpp"

namespace trxpy {

using TRX::splitMessages;

// Passes each diagnostic to the Python logger "trx", at the level its kind says. Needs the GIL.
void logMessages(const std::vector<std::string>& messages);

}  // namespace trxpy
