// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

namespace TRX {

// Thrown by the fuzz build's TRXQuit, so a fatal grammar or stream error ends one input, not the fuzzer.
struct FuzzQuit {
	int status = 1;
};

}  // namespace TRX
