// SPDX-License-Identifier: LGPL-3.0-or-later
#include "EngineLock.hpp"

namespace trxpy {

// Hands back a process-wide mutex already locked; destroying the returned lock frees it.
std::unique_lock<std::mutex> lockLoading() {
	static std::mutex loading;
	return std::unique_lock<std::mutex>(loading);
}

}  // namespace trxpy
