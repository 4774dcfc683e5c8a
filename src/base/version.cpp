// SPDX-License-Identifier: LGPL-3.0-or-later
#include "base/version.hpp"

namespace TRX {

const char* version() noexcept {
	return TRX_VERSION_STRING;
}

}  // namespace TRX
