// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

namespace trxcmd {

// On a signal that ends the command (interrupt, termination, hang-up, quit, a closed standard
// output), the programs of EXTERNAL rules are ended first, then the command dies of the same
// signal, so that its caller sees the usual status and no child is left running.
void endChildrenOnFatalSignals();

}  // namespace trxcmd
