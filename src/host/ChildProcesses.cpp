// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/ChildProcesses.hpp"

#include "platform/child_registry.hpp"

namespace TRX {

// Leaves the ending to the child registry, passing graceMs through unchanged.
void endChildProcesses(unsigned graceMs) noexcept {
	child_registry_end_all(graceMs);
}

}  // namespace TRX
