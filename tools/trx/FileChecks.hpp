// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "Options.hpp"

namespace trxcmd {

// Refuses, before anything is read or written, a run that would empty one of its own inputs or
// write two outputs into one file, and names unreadable stream inputs with the system's reason.
// Throws the message.
void checkFiles(const Options& opts);

}  // namespace trxcmd
