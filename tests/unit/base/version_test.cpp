// SPDX-License-Identifier: LGPL-3.0-or-later
#include "base/version.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// The run-time string and the header's numbers come from one project version; a host compares them.
TEST(version, RunTimeStringIsTheHeadersNumbers) {
	const std::string numbers = std::to_string(TRX_VERSION_MAJOR) + "." + std::to_string(TRX_VERSION_MINOR) + "." +
	                            std::to_string(TRX_VERSION_PATCH);
	EXPECT_EQ(numbers, TRX_VERSION_STRING);
	EXPECT_EQ(std::string(TRX::version()), TRX_VERSION_STRING);
}

}  // namespace
