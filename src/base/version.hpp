// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include "trx_version.hpp"

namespace TRX {

// The version of the library the program runs with, "MAJOR.MINOR.PATCH". It differs from
// TRX_VERSION_STRING when a host built against one release runs with another's shared library.
const char* version() noexcept;

}  // namespace TRX
