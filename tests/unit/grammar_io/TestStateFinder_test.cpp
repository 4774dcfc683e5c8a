// SPDX-License-Identifier: LGPL-3.0-or-later
// TestStateFinder is a grammar class; its cases are read from grammar text, hence this folder.
#include <gtest/gtest.h>

#include "grammar/Rule.hpp"
#include "grammar/TestStateFinder.hpp"
#include "parse_helpers.hpp"

namespace TRX {
namespace {

using test::parseGrammar;

// Which rules' tests hand state on to each other, and so must run in the written order.
TEST(TestStateFinder, RulesWhoseTestsShareState) {
	const std::string sets =
	  "DELIMITERS = \"<.>\" ;\n"
	  "LIST NUM = n1 n2 ;\n"
	  "LIST K = k ;\n"
	  "LIST CAP = \"<(.*)>\"r ;\n"
	  "LIST PLAIN = \"<a.*>\"r ;\n"
	  "SET WRAPPED = K OR $$NUM ;\n"
	  "SET ALTS = NUM OR K ;\n"
	  "TEMPLATE BINDS = 1 $$NUM ;\n"
	  "TEMPLATE PURE = 1 K ;\n"
	  "SECTION\n";
	struct Case {
		const char* rule;
		bool shares;
	};
	const Case cases[] = {
	  {"REMOVE (x) IF (0 (a)) (1 (b)) ;", false},
	  {"REMOVE (x) IF (0 (a) + $$NUM) (1 (b) + $$NUM) ;", true},
	  {"REMOVE (x) IF (1 &&ALTS) ;", true},
	  {"REMOVE (x) IF (1 WRAPPED) ;", true},
	  {"REMOVE (x) IF (*1 K BARRIER $$NUM) ;", true},
	  {"REMOVE (x) IF (*1 K CBARRIER $$NUM) ;", true},
	  {"REMOVE (x) IF (1 K LINK 1 $$NUM) ;", true},
	  {"REMOVE (x) IF ((1 K) OR (2 $$NUM)) ;", true},
	  {"REMOVE (x) IF (T:BINDS) ;", true},
	  {"REMOVE (x) IF (T:PURE) (-1 K) ;", false},
	  {"REMOVE (x) IF (1 CAP) ;", true},
	  {"REMOVE (x) IF (1 PLAIN) ;", false},
	  {"REMOVE (x) IF (1X K) (-1 K) ;", true},
	  {"REMOVE (x) IF (1A K) ;", true},
	  {"REMOVE (x) IF (1 _MARK_) ;", true},
	  {"REMOVE (x) IF (1 _ATTACHTO_) ;", true},
	  {"REMOVE (x) IF (1 _TARGET_) ;", false},
	  {"REMOVE $$NUM IF (1 K) (2 K) ;", false},
	};
	for (const Case& c : cases) {
		auto out = parseGrammar(sets + c.rule + "\n");
		ASSERT_TRUE(out.grammar) << c.rule << "\n" << out.messages;
		ASSERT_EQ(out.errors, 0) << c.rule << "\n" << out.messages;
		const Rule* rule = out.grammar->ruleByNumber.back();
		TestStateFinder finder(*out.grammar);
		EXPECT_EQ(finder.testsShareState(*rule), c.shares) << c.rule;
	}
}

}  // namespace
}  // namespace TRX
