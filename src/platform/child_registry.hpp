// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <sys/types.h>

namespace TRX {

// The children the process kit has started and not yet reaped, listed so that a signal handler can
// end them before the process dies: a handler may neither lock nor allocate, so the list is a fixed
// table of atomic slots. A child beyond the table's size is not listed; it still sees its input
// close when this process ends.
void child_registry_add(pid_t child) noexcept;
void child_registry_remove(pid_t child) noexcept;

// Async-signal-safe. Asks every listed child of this process to end (SIGTERM), waits up to grace_ms
// for them, then kills (SIGKILL) the ones left; every child is reaped, as far as another grace_ms
// allows. Children listed by the process this one was forked from are left alone.
void child_registry_end_all(unsigned grace_ms) noexcept;

}  // namespace TRX
