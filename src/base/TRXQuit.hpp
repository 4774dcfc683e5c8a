// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

namespace TRX {

// With the default file and line it exits without printing anything.
[[noreturn]] void TRXQuit(int status = 1, const char* file = nullptr, unsigned line = 0);

}
