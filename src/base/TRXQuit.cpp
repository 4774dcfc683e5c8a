// SPDX-License-Identifier: LGPL-3.0-or-later
#include "base/TRXQuit.hpp"
#include <cstdlib>
#include <iostream>

namespace TRX {

// Ends the process through exit(status), first naming the call site on stderr if file and line are
// given.
void TRXQuit(int status, const char* file, unsigned line) {
	if (file != nullptr && line != 0) {
		std::cerr.flush();
		std::cerr << "TRXQuit triggered from " << file << " line " << line << "." << std::endl;
	}
	exit(status);
}

}
