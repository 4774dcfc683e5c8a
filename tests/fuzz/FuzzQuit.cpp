// SPDX-License-Identifier: LGPL-3.0-or-later
// Replaces base/TRXQuit.cpp in the fuzz targets only: the library's fatal paths exit the process,
// which would end a fuzzing run at the first bad grammar; here they unwind back to the target.
#include "FuzzQuit.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/TRXQuit.hpp"

namespace TRX {

void TRXQuit(int status, const char*, unsigned) {
	// Memory held by the interrupted work is not freed on this path (the real one exits), so a leak
	// report for an input that prints this line is no finding.
	if (std::getenv("TRX_FUZZ_MESSAGES") != nullptr) {
		std::fprintf(stderr, "fuzz: TRXQuit(%d) reached\n", status);
	}
	throw FuzzQuit{status};
}

}  // namespace TRX

// Inputs that reached TRXQuit leave memory behind on purpose; the targets check the others
// themselves, so the check at process exit would only repeat what they skipped.
extern "C" const char* __asan_default_options() {
	return "leak_check_at_exit=0";
}
