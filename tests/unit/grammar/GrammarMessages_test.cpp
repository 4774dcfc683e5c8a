// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "base/Error.hpp"
#include "grammar/GrammarMessages.hpp"
#include "test_helpers.hpp"

namespace TRX {
namespace {

// Pins how GrammarMessages marks a message with its file and line, prints it, and throws it as an
// Error. The format and file are set on the object first; prefix() builds the mark from them and
// the given line, and the same mark then stands before printed and thrown text.
struct PrefixCase {
	const char* name;
	MessageFormat format;
	// Empty while no file is being read; the Gnu format then gives no prefix at all, whatever the
	// line.
	const char* file;
	// 0 means that no line is known: the file is still named, but without a number.
	uint32_t line;
	const char* prefix;
};

TEST(GrammarMessages, PrefixNamesFileAndLineOnlyInTheGnuFormat) {
	const PrefixCase cases[] = {
		{"plain leaves messages alone", MessageFormat::Plain, "g.trx", 3, ""},
		{"gnu names file and line", MessageFormat::Gnu, "dir/g.trx", 12, "dir/g.trx:12: "},
		{"gnu without a line names the file", MessageFormat::Gnu, "g.trx", 0, "g.trx: "},
		{"gnu with no file being read", MessageFormat::Gnu, "", 4, ""},
	};
	for (const PrefixCase& c : cases) {
		SCOPED_TRACE(c.name);
		GrammarMessages messages;
		messages.format = c.format;
		messages.file = c.file;
		EXPECT_EQ(messages.prefix(c.line), c.prefix);
	}
}

TEST(GrammarMessages, PrintsMarkedAndFlushedAndToleratesNoFile) {
	GrammarMessages messages;
	messages.format = MessageFormat::Gnu;
	messages.file = "g\u00e9.trx";
	test::Capture out;
	// The 7 goes into the prefix and 7u into the text; the two are independent. %S takes a UTF-16
	// string.
	messages.print(out.ufile, 7, "Error: %S on line %u!\n", u"x\u00e9", 7u);
	const std::string expected = "g\u00e9.trx:7: Error: x\u00e9 on line 7!\n";
	// Already handed on to the file underneath: nobody has to flush for the message to be seen.
	EXPECT_EQ(ftell(out.file), static_cast<long>(expected.size()));
	EXPECT_EQ(out.text(), expected);
	messages.print(nullptr, 1, "Error: nowhere\n");
}

TEST(GrammarMessages, FailThrowsTheMarkedMessageAndKeepsTheStatus) {
	GrammarMessages messages;
	messages.format = MessageFormat::Gnu;
	messages.file = "g.trx";
	try {
		messages.fail(5, "Error: Missing set on line %u!\n", 5u);
		// Reached only if fail() returns, which it must not.
		ADD_FAILURE() << "fail returned";
	}
	catch (const Error& error) {
		EXPECT_STREQ(error.what(), "g.trx:5: Error: Missing set on line 5!\n");
		EXPECT_EQ(error.status(), 1);
	}
	try {
		messages.failWith(0, Error("Error: damaged\n", 3));
		ADD_FAILURE() << "failWith returned";
	}
	catch (const Error& error) {
		EXPECT_STREQ(error.what(), "g.trx: Error: damaged\n");
		EXPECT_EQ(error.status(), 3);
	}
}

}  // namespace
}  // namespace TRX
