// SPDX-License-Identifier: LGPL-3.0-or-later
#include "base/uextras.hpp"
#include <cstring>
#include <libgen.h>
#include <vector>

namespace TRX {

std::string ux_dirname(const char* path) {
	// POSIX dirname may write into its argument, so it works on a private copy;
	// a path longer than the buffer is cut to fit.
	std::vector<char> buf(32768, 0);
	if (path != nullptr) {
		strncpy(buf.data(), path, buf.size() - 1);
	}
	std::string dir(dirname(buf.data()));
	if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) {
		dir += '/';
	}
	return dir;
}

}
