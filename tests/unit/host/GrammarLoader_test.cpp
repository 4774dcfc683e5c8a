// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/GrammarLoader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply/GrammarApplicator.hpp"
#include "expect_fatal.hpp"
#include "grammar_io/parse_helpers.hpp"
#include "host/GrammarLoadError.hpp"
#include "host/MessageLines.hpp"
#include "host/StringInput.hpp"
#include "host/StringOutput.hpp"
#include "host/host_helpers.hpp"

namespace TRX::test {
namespace {

// Exercises GrammarLoader on grammars held in memory and in files, both textual and binary. Equal
// results are judged by writing the loaded grammar out again, or by running it on a small text and
// comparing the annotated output. Most tests give the loader a StringOutput as its message file,
// so what it prints can be compared exactly; files go into a ParseHarness directory that lasts as
// long as the test needs it. The remaining tests cover failures, collected messages, INCLUDE
// lookup and the unused-set report.
const std::string GRAMMAR = "DELIMITERS = \"<.>\" ;\nLIST N = N ;\nLIST V = V \"été\" ;\nSECTION\nREMOVE V IF (-1 N) ;\n";

struct MagicCase {
	std::string bytes;
	bool binary;
};

TEST(GrammarLoader, TellsBinaryFromTextByTheFirstFourBytes) {
	// The second row gives its length because the bytes include zeros, at which a plain literal
	// would end. The rows that fail show that the four bytes must be complete, in capitals and at
	// the very start.
	const MagicCase cases[] = {
		{"TRXB", true},
		{std::string("TRXB\0\0\x27\x2b", 8), true},
		{"TRX", false},
		{"", false},
		{"trxb", false},
		{" TRXB", false},
		{"DELIMITERS = \"<.>\" ;", false},
	};
	for (const MagicCase& c : cases) {
		EXPECT_EQ(isBinaryGrammar(c.bytes), c.binary) << '"' << c.bytes << '"';
	}
}

// What loading from memory must match: the same bytes read from a file by the same loader.
std::string loadedFromFile(const std::string& bytes, const GrammarLoader& loader) {
	ParseHarness files;
	Grammar grammar;
	// EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
	// only work in functions returning void.
	EXPECT_EQ(loader.loadFile(grammar, files.writeFile("grammar.trx", bytes).c_str()), 0);
	return writtenGrammar(grammar);
}

struct TextCase {
	const char* name;
	std::string bytes;
	const char* codepage;
};

TEST(GrammarLoader, ReadsTextFromMemoryAsFromAFile) {
	const TextCase cases[] = {
		{"UTF-8", GRAMMAR, "UTF-8"},
		{"byte-order mark", "\xEF\xBB\xBF" + GRAMMAR, "UTF-8"},
		{"Latin-1", "LIST V = \"\xE9t\xE9\" ;\nSECTION\nSELECT V ;\n", "ISO-8859-1"},
		{"CRLF lines", "LIST N = N ;\r\nSECTION\r\nSELECT N ;\r\n", "UTF-8"},
	};
	for (const TextCase& c : cases) {
		StringOutput messages;
		GrammarLoader loader(messages.file());
		// Must be set before loading; the same loader then reads the file copy, so both sides
		// decode the bytes alike.
		loader.codepage = c.codepage;
		Grammar grammar;
		EXPECT_EQ(loader.loadString(grammar, c.bytes), 0) << c.name << ": " << messages.str();
		EXPECT_EQ(writtenGrammar(grammar), loadedFromFile(c.bytes, loader)) << c.name;
		// Covers both loads, since the file copy went through the same loader and message file.
		EXPECT_EQ(messages.str(), "") << c.name;
	}
}

TEST(GrammarLoader, ReadsTheCodePageItIsTold) {
	StringOutput messages;
	GrammarLoader loader(messages.file());
	loader.codepage = "ISO-8859-1";
	Grammar grammar;
	ASSERT_EQ(loader.loadString(grammar, "LIST V = \"\xE9t\xE9\" ;\nSECTION\nSELECT V ;\n"), 0);
	// Byte E9 is é in ISO-8859-1, and the grammar is written back as UTF-8. Comparing memory with
	// file would miss a wrong decoding shared by both; this pins the actual letters.
	EXPECT_TRUE(contains(writtenGrammar(grammar), "\"été\"")) << writtenGrammar(grammar);
}

// Rule 5 removes the verb reading after a noun.
std::string annotated(Grammar& grammar) {
	StringOutput messages;
	StringOutput output;
	GrammarApplicator applicator(messages.file());
	// Tracing keeps the removed reading in the output with the rule that removed it, so the text
	// shows that the rule ran and on which line it stands.
	applicator.trace = true;
	applicator.setGrammar(&grammar);
	StringInput input(std::string("\"<a>\"\n\t\"a\" N\n\"<b>\"\n\t\"b\" N\n\t\"b\" V\n"));
	applicator.runGrammarOnText(input, output.file());
	return output.str();
}

TEST(GrammarLoader, ReadsBinaryFromMemoryAndFromAFileOfAnyName) {
	StringOutput messages;
	GrammarLoader loader(messages.file());
	Grammar text;
	ASSERT_EQ(loader.loadString(text, GRAMMAR), 0);
	const std::string compiled = compiledGrammar(text);
	const std::string expected = annotated(text);
	ASSERT_TRUE(contains(expected, ";\t\"b\" V REMOVE:5")) << expected;

	Grammar fromMemory;
	EXPECT_EQ(loader.loadString(fromMemory, compiled), 0);
	EXPECT_TRUE(fromMemory.isBinary);
	EXPECT_EQ(annotated(fromMemory), expected);

	ParseHarness files;
	Grammar fromFile;
	// The file name suggests text, but the content is binary; the loader has to go by the bytes.
	EXPECT_EQ(loader.loadFile(fromFile, files.writeFile("looks-textual.trx", compiled).c_str()), 0);
	EXPECT_TRUE(fromFile.isBinary);
	EXPECT_EQ(annotated(fromFile), expected);
	EXPECT_EQ(messages.str(), "");
}

TEST(GrammarLoader, CountsErrorsAndPrintsThemOnItsMessageFile) {
	StringOutput messages;
	GrammarLoader loader(messages.file());
	Grammar grammar;
	EXPECT_EQ(loader.loadString(grammar, "LIST A = ;\nLIST N = N ;\nDELIMITERS = ;\nSECTION\nSELECT N ;\n"), 2);
	EXPECT_EQ(grammar.uxStderr, messages.file());
	EXPECT_EQ(messages.str(), "Error: LIST A declared, but no definitions given, on line 1!\n"
	                          "Error: DELIMITERS declared, but no definitions given, on line 3!\n");
}

TEST(GrammarLoader, GivesUpOnWhatCannotBeAGrammar) {
	StringOutput messages;
	GrammarLoader loader(messages.file());
	{
		Grammar grammar;
		EXPECT_FATAL(loader.loadString(grammar, ""), "^Error: Input is empty");
	}
	{
		Grammar grammar;
		// Begins with the binary mark, so it is taken as a binary grammar and fails there, not in
		// the textual reader.
		EXPECT_FATAL(loader.loadString(grammar, "TRXB\x01"), "^Error: ");
	}
	{
		Grammar grammar;
		EXPECT_FATAL(loader.loadFile(grammar, "/nonexistent/grammar.trx"), "^Error: Cannot stat /nonexistent/grammar.trx");
	}
	{
		GrammarLoader unknown(messages.file());
		unknown.codepage = "no-such-code-page";
		Grammar grammar;
		// GRAMMAR loads under the default code page elsewhere in these tests, so the unknown name
		// alone causes this failure.
		EXPECT_FATAL(unknown.loadString(grammar, GRAMMAR), "^Error: Cannot read the grammar in code page no-such-code-page");
	}
}

// A host that cannot read standard error gets the reader's diagnostics with the failure, one by one, and the
// warnings of a grammar that loads; nothing is written to the loader's message file meanwhile.
TEST(GrammarLoader, CollectsTheReadersMessagesForTheHost) {
	struct Case {
		const char* name;
		std::string grammar;
		std::vector<std::string> messages;
		// Not a count of errors: the first case has two errors and still expects 1.
		int status;  // 0: the grammar loads
	};
	const std::vector<Case> cases = {
	    {"counted errors", "LIST A = ;\nLIST N = N ;\nDELIMITERS = ;\nSECTION\nSELECT N ;\n",
	     {"Error: LIST A declared, but no definitions given, on line 1!",
	      "Error: DELIMITERS declared, but no definitions given, on line 3!"},
	     1},
	    {"the reader gives up", "", {"Error: Input is empty - cannot continue!"}, 1},
	    {"warnings of a grammar that loads", "DELIMITERS = \"<.>\" ;\nSECTION\nSELECT (N) ;\nSELECT: (V) ;\n",
	     {"Warning: Rule on line 4 had : but no name."},
	     0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		StringOutput messages;
		GrammarLoader loader(messages.file());
		Grammar grammar;
		if (c.status == 0) {
			EXPECT_EQ(loader.loadStringCollecting(grammar, c.grammar), c.messages);
		}
		else {
			try {
				loader.loadStringCollecting(grammar, c.grammar);
				// Reached only if the load returned normally, which would otherwise let the case
				// pass unnoticed.
				ADD_FAILURE() << "no GrammarLoadError";
			}
			catch (const GrammarLoadError& error) {
				EXPECT_EQ(error.messages(), c.messages);
				EXPECT_EQ(error.status(), c.status);
				std::string text;
				for (const std::string& message : c.messages) {
					text += message + "\n";
				}
				// The exception's text is its messages in order, each ended by a newline, so a
				// host that prints only what() loses none of them.
				EXPECT_EQ(error.what(), text);
			}
		}
		EXPECT_EQ(messages.str(), "");
		// The grammar must end up pointing at the loader's own message file, after a throw as well
		// as after a successful load.
		EXPECT_EQ(grammar.uxStderr, messages.file());
	}
}

// A message that quotes a piece of grammar holding a line break stays one message.
TEST(GrammarLoader, SplitsMessagesAtTheirKindWords) {
	// "quoted" opens with no kind word, so it stays with the error before it; the blank line
	// vanishes, and a carriage return ends a message just as a newline does.
	EXPECT_EQ(splitMessages("Error: a\nquoted\nWarning: b\n\nInfo: c\rProgress: d\r"),
	          (std::vector<std::string>{"Error: a\nquoted", "Warning: b", "Info: c", "Progress: d"}));
	EXPECT_EQ(messageKind("Too many errors, giving up"), MessageKind::Error);
	EXPECT_EQ(messageKind("DEBUG: x"), MessageKind::Debug);
	// The kind word must match exactly: "Errors:" is not "Error:".
	EXPECT_EQ(messageKind("Errors: x"), MessageKind::Other);
}

// A grammar in memory may stand for a file: its INCLUDEs are then found beside that file.
TEST(GrammarLoader, FindsIncludesBesideThePathItIsGiven) {
	ParseHarness files;
	files.writeFile("sets/nouns.trx", "LIST N = N ;\n");
	const std::string main = "INCLUDE nouns.trx ;\nSECTION\nSELECT N ;\n";
	StringOutput messages;
	GrammarLoader loader(messages.file());
	Grammar grammar;
	// sets/main.trx is never written; the path only tells where to look, which leads to
	// sets/nouns.trx.
	EXPECT_EQ(loader.loadString(grammar, main, files.path("sets/main.trx").c_str()), 0) << messages.str();
	EXPECT_EQ(grammar.rules.size(), 1u);

	Grammar elsewhere;
	// Without a path the INCLUDE is looked up in the current directory, as the ./ in the message
	// shows.
	EXPECT_FATAL(loader.loadString(elsewhere, main), "^Error: Cannot stat \\./nouns\\.trx");
}

TEST(GrammarLoader, ReportsUnusedSetsOnlyWhenAsked) {
	const std::string grammarText = "LIST N = N ;\nLIST Spare = X ;\nSECTION\nSELECT N ;\n";
	for (bool report : {false, true}) {
		StringOutput messages;
		StringOutput unused;
		GrammarLoader loader(messages.file());
		loader.reportUnusedSets = report;
		Grammar grammar;
		// Set before loading, since the report is written during the load, and to this stream
		// instead of the message file.
		grammar.uxStdout = unused.file();
		ASSERT_EQ(loader.loadString(grammar, grammarText), 0);
		// Spare is used by no rule, so its name must appear exactly when the report is switched
		// on.
		EXPECT_EQ(contains(unused.str(), "Spare"), report) << unused.str();
	}
}

}  // namespace
}  // namespace TRX::test
