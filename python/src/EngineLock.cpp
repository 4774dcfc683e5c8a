// SPDX-License-Identifier: LGPL-3.0-or-later
#include "EngineLock.hpp"

namespace trxpy {

std::unique_lock<std::mutex> lockEngine() {
	static std::mutex engine;
	return std::unique_lock<std::mutex>(engine);
}

}  // namespace trxpy
