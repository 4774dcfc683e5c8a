// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

namespace TRX {

// Ends every program that EXTERNAL rules of this process started and that is still running: each
// is asked to end, given graceMs, then killed, and reaped. Async-signal-safe, so that a host's
// handler for SIGINT, SIGTERM and the like can call it before the host dies; the library installs
// no handler itself, as the signals belong to the host. A child also sees its input close when
// this process ends by any means, which ends a well-behaved one.
void endChildProcesses(unsigned graceMs) noexcept;

}  // namespace TRX
