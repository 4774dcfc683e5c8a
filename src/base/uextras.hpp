// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <string>

namespace TRX {

// Directory part of a path, always ending in a separator ("c.txt" gives "./").
std::string ux_dirname(const char* path);

}
