// SPDX-License-Identifier: LGPL-3.0-or-later
#include <string>

#include <gtest/gtest.h>

#include "apply/apply_fixture.hpp"

namespace TRX::test {
namespace {

size_t count(const std::string& text, const std::string& what) {
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
		++n;
	}
	return n;
}

// The added cohorts are targets of the rule too, but their test fails, so they add nothing: a window with
// more cohorts than the chain limit is still served whole.
TEST(RuleLoops, AddedCohortsThatAddNothingDoNotStopTheRule) {
	ApplyFixture h("DELIMITERS = \"<.>\" ;\nSECTION\nADDCOHORT (\"<new>\" \"new\" ADJ) BEFORE (*) IF (NOT 0 (ADJ)) ;\n");
	h.app->hardLimit = 5000;
	std::string input;
	for (int i = 0; i < 1500; ++i) {
		input += R"("<w>"
	"w" N
)";
	}
	const std::string out = h.run(input);
	EXPECT_EQ(count(out, "\"<new>\""), 1500u);
	EXPECT_EQ(count(out, "\"<w>\""), 1500u);
	EXPECT_EQ(h.messages().find("Warning"), std::string::npos) << h.messages();
}

// Every cohort added before an X is an X again, so the chain goes on until the limit; a rule after it in
// the same section no longer runs on that window, but runs on the next one.
TEST(RuleLoops, AddCohortChainStopsItsWindow) {
	ApplyFixture h("DELIMITERS = \"<.>\" ;\nSECTION\nADDCOHORT (\"<new>\" \"new\" X) BEFORE (X) ;\n"
	               "MAP (@seen) TARGET (Y) ;\n");
	const std::string out = h.run(R"("<a>"
	"a" X
"<b>"
	"b" Y
"<.>"
	"." PUNCT
"<c>"
	"c" Y
)");
	EXPECT_EQ(count(out, "\"<new>\""), 1001u);
	EXPECT_NE(out.find(R"("<b>"
	"b" Y
)"), std::string::npos);
	EXPECT_NE(out.find(R"("<c>"
	"c" Y @seen
)"), std::string::npos);
	EXPECT_EQ(count(h.messages(), "Warning: Rule on line 3 added 1000 cohorts next to cohorts it had added on window 1"),
	          1u)
	    << h.messages();
}

// Each REMOVE makes the section run again (three more runs), and each run tries COPY on "<a>" again. The
// copies of the first run are not made again, nor are copies of copies: the applicator ends up with as
// many readings as when COPY runs once.
TEST(RuleLoops, CopyOnARerunDoesNotRepeatItsCopies) {
	const std::string copy = "DELIMITERS = \"<.>\" ;\nSECTION\nCOPY (CP) EXCEPT (SG) TARGET (X) ;\n";
	const std::string removes = "REMOVE (B) IF (NOT 0 (C)) ;\nREMOVE (C) IF (NOT 0 (D)) ;\nREMOVE (D) ;\n";
	const std::string input = R"("<a>"
	"a" X SG
	"a" X PL
"<b>"
	"b" A
	"b" B
	"b" C
	"b" D
)";

	ApplyFixture once(copy);
	const std::string onceOut = once.run(input);
	ApplyFixture rerun(copy + removes);
	rerun.app->trace = true;
	EXPECT_EQ(rerun.run(input), R"("<a>"
	"a" X SG
	"a" X PL
	"a" X CP COPY:3
	"a" X PL CP COPY:3
"<b>"
	"b" A
;	"b" B REMOVE:4
;	"b" C REMOVE:5
;	"b" D REMOVE:6

)");
	EXPECT_EQ(onceOut, R"("<a>"
	"a" X SG
	"a" X PL
	"a" X CP
	"a" X PL CP
"<b>"
	"b" A
	"b" B
	"b" C
	"b" D

)");
	EXPECT_EQ(rerun.app->readingCount, once.app->readingCount);
}

}  // namespace
}  // namespace TRX::test
