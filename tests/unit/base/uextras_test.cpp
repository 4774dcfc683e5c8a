// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>
#include "base/uextras.hpp"

namespace TRX {
namespace {

// Pins that ux_dirname returns a directory ending in a slash, "./" when the path names none, and
// leaves its argument unchanged. A trailing slash is not a level of its own: "a/b/" gives "a/".
TEST(uextras, DirnameEndsInSeparator) {
	const struct {
		const char* path;
		const char* dir;
	} cases[] = {
		{"a/b/c.txt", "a/b/"},
		{"c.txt", "./"},
		{"/c.txt", "/"},
		{"/usr/share/g.rle", "/usr/share/"},
		{"a/b/", "a/"},
		{"", "./"},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(ux_dirname(c.path), c.dir) << c.path;
	}
}

TEST(uextras, DirnameLeavesArgumentAlone) {
	char path[] = "x/y/z";
	ux_dirname(path);
	EXPECT_STREQ(path, "x/y/z");
}

}
}
