// SPDX-License-Identifier: LGPL-3.0-or-later
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply/apply_fixture.hpp"
#include "base/Strings.hpp"
#include "grammar/Rule.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX::test {
namespace {

// Builds windows by hand, outside the queue, and prints them.
class PrintFixture : public ::testing::Test {
public:
	ApplyFixture h{"DELIMITERS = \"<.>\" ;\nLIST N = N ;\n"
	               "SELECT:named (N) ;\nADDRELATION (obj) (N) TO (1 (N)) ;\nSETRELATIONS (subj) (obj) (N) TO (1 (N)) ;\n"};
	std::vector<SingleWindow*> windows;

	// These windows never enter the queue, so the fixture has to delete them. The destructor body
	// runs before the members are destroyed, so the applicator still exists at that point.
	~PrintFixture() override {
		for (SingleWindow* sw : windows) {
			delete sw;
		}
	}

	GrammarApplicator& app() {
		return *h.app;
	}

	// The new window already holds a start cohort, so cohorts.front() is valid before a test adds
	// its own.
	SingleWindow* window() {
		SingleWindow* sw = app().window->allocSingleWindow();
		app().initEmptySingleWindow(sw);
		windows.push_back(sw);
		return sw;
	}

	// A reading from "base tag tag ...".
	Reading* reading(Cohort* c, const std::string& text) {
		// The word form goes in first, then the tokens in order. They must be separated by exactly
		// one space, since a second one would produce an empty tag.
		Reading* r = allocateReading(c);
		app().addTagToReading(*r, c->wordform);
		size_t start = 0;
		while (start < text.size()) {
			size_t end = text.find(' ', start);
			if (end == std::string::npos) {
				end = text.size();
			}
			app().addTagToReading(*r, app().addTag(u16(text.substr(start, end - start))));
			start = end + 1;
		}
		return r;
	}

	// With append set to false the cohort gets its number and readings but stays out of the
	// window's list, so a test can hang it on another cohort as removed.
	Cohort* cohort(SingleWindow* sw, const std::string& word, std::initializer_list<std::string> readings,
	               bool append = true) {
		Cohort* c = new Cohort(sw);
		c->globalNumber = app().window->cohortCounter++;
		c->wordform = app().addTag(u16("\"<" + word + ">\""));
		for (const std::string& text : readings) {
			c->appendReading(reading(c, text));
		}
		if (append) {
			sw->appendCohort(c);
		}
		return c;
	}

	std::string print(SingleWindow* sw) {
		Capture out;
		app().printSingleWindow(sw, out.ufile);
		return out.text();
	}

	std::string trace(unsigned rule) {
		Capture out;
		app().printTrace(out.ufile, rule);
		return out.text();
	}
};

TEST_F(PrintFixture, WindowStartsWithVariablesAndText) {
	SingleWindow* sw = window();
	cohort(sw, "a", {"\"a\" N"});
	const uint32_t x = app().addTag(u"x")->hash;
	const uint32_t y = app().addTag(u"y")->hash;
	const uint32_t z = app().addTag(u"z")->hash;
	const uint32_t v = app().addTag(u"v")->hash;
	sw->variablesSet[x] = h.grammar.tagAny;
	sw->variablesSet[y] = v;
	// The list is unsorted and names y twice, yet each variable is expected once, in ascending
	// hash order. z has no entry in variablesSet and is therefore written as REMVAR.
	sw->variablesOutput = {z, y, x, y};
	sw->text = u"lead";

	std::vector<std::pair<uint32_t, std::string>> echo = {
	  {x, "<STREAMCMD:SETVAR:x>\n"}, {y, "<STREAMCMD:SETVAR:y=v>\n"}, {z, "<STREAMCMD:REMVAR:z>\n"}};
	std::sort(echo.begin(), echo.end());
	std::string expected;
	for (const auto& e : echo) {
		expected += e.second;
	}
	EXPECT_EQ(print(sw), expected + R"(lead
"<a>"
	"a" N

)");
}

TEST_F(PrintFixture, TextOfEveryCohortFollowsIt) {
	SingleWindow* sw = window();
	sw->text = u"lead\n";
	sw->cohorts.front()->text = u"after start\n";
	Cohort* a = cohort(sw, "a", {"\"a\" N"});
	a->text = u"x\n\ny";
	Cohort* b = cohort(sw, "b", {"\"b\" N"});
	// Text made only of blanks is dropped. The text of "a" keeps its inner empty line and is given
	// the line break it lacks at the end.
	b->text = u" \t ";
	EXPECT_EQ(print(sw), R"(lead
after start
"<a>"
	"a" N
x

y
"<b>"
	"b" N

)");
}

TEST_F(PrintFixture, WordformTagsAndHiddenTags) {
	SingleWindow* sw = window();
	Cohort* a = cohort(sw, "a", {"\"a\" N >>> <<< \"a\" N"});
	a->wordformReading = allocateReading(a);
	app().addTagToReading(*a->wordformReading, a->wordform);
	app().addTagToReading(*a->wordformReading, app().addTag(u"<W>"));
	// >>> and <<< are both hidden, and the repeated base form is printed once while the repeated N
	// stays.
	EXPECT_EQ(print(sw), R"("<a>" <W>
	"a" N N

)");

	// Now <<< appears but >>> does not, and uniqueTags reduces the two N to one.
	app().showEndTags = true;
	app().uniqueTags = true;
	EXPECT_EQ(print(sw), R"("<a>" <W>
	"a" N <<<

)");
}

TEST_F(PrintFixture, MadeUpReadingsAreNotPrinted) {
	SingleWindow* sw = window();
	Cohort* a = cohort(sw, "a", {});
	app().initEmptyCohort(*a);
	EXPECT_EQ(print(sw), R"("<a>"

)");
}

TEST_F(PrintFixture, DeletedAndDelayedReadingsOnlyInTrace) {
	SingleWindow* sw = window();
	Cohort* a = cohort(sw, "a", {"\"a\" N"});
	Reading* gone = reading(a, "\"a\" V");
	gone->deleted = true;
	gone->next = reading(a, "\"s\" S");
	// 0 is the index of the SELECT rule, which the trace prints as SELECT:3:named.
	gone->hitBy.push_back(0);
	a->deleted.push_back(gone);
	Reading* later = reading(a, "\"a\" D");
	later->deleted = true;
	a->delayed.push_back(later);

	EXPECT_EQ(print(sw), R"("<a>"
	"a" N

)");
	app().trace = true;
	// Delayed readings come before deleted ones. The sub-reading of a deleted reading is marked
	// with a semicolon too and keeps its deeper indentation.
	EXPECT_EQ(print(sw), R"("<a>"
	"a" N
;	"a" D
;	"a" V SELECT:3:named
;		"s" S

)");
	// This switch wins over trace, which is still on.
	app().traceNoRemoved = true;
	EXPECT_EQ(print(sw), R"("<a>"
	"a" N

)");
}

TEST_F(PrintFixture, RemovedCohortsFollowTheirPredecessorInTrace) {
	SingleWindow* sw = window();
	Cohort* a = cohort(sw, "a", {"\"a\" N"});
	Cohort* b = cohort(sw, "b", {"\"b\" N"}, false);
	b->flags |= CohortFlag::Removed;
	b->readings.front()->deleted = true;
	b->text = u"btext\n";
	b->parent = nullptr;
	a->removed.push_back(b);
	cohort(sw, "c", {"\"c\" N"});

	// Without trace the removed cohort vanishes, but its text must still be written in its old
	// place.
	EXPECT_EQ(print(sw), R"("<a>"
	"a" N
btext
"<c>"
	"c" N

)");
	app().trace = true;
	EXPECT_EQ(print(sw), R"("<a>"
	"a" N
; "<b>"
;	"b" N
btext
"<c>"
	"c" N

)");
}

TEST_F(PrintFixture, MappingVariantsAreMergedForOutput) {
	SingleWindow* sw = window();
	Cohort* a = cohort(sw, "a", {"\"a\" N @x", "\"a\" N @y", "\"a\" V @z"});
	EXPECT_EQ(print(sw), R"("<a>"
	"a" N @x @y
	"a" V @z

)");
	// Printing changes the cohort: the readings with @x and @y differ only in their mapping and
	// are now one, so three have become two.
	EXPECT_EQ(a->readings.size(), 2u);
}

TEST_F(PrintFixture, DependenciesInLocalAndGlobalNumbers) {
	SingleWindow* sw = window();
	Cohort* a = cohort(sw, "a", {"\"a\" N #9->9"});
	Cohort* b = cohort(sw, "b", {"\"b\" N"});
	Cohort* c = cohort(sw, "c", {"\"c\" N"});
	a->depParent = 0;
	// Parents are stored as global numbers and printed as positions in the window. "c" is given no
	// parent and is expected to point to itself. The #9->9 from the input gives way to the
	// computed pair.
	b->depParent = a->globalNumber;
	app().hasDependencies = true;
	const std::string local = R"("<a>"
	"a" N #1->0
"<b>"
	"b" N #2->1
"<c>"
	"c" N #3->3

)";
	EXPECT_EQ(print(sw), local);
	// Printing also fills in depSelf for cohorts that had no number of their own.
	EXPECT_EQ(c->depSelf, c->globalNumber);

	app().keepInputDependencyTags = true;
	EXPECT_NE(print(sw).find(R"(	"a" N #9->9 #1->0
)"), std::string::npos);
	app().keepInputDependencyTags = false;

	app().unicodeTags = true;
	EXPECT_NE(print(sw).find("\t\"b\" N #2\xe2\x86\x92" "1\n"), std::string::npos);
	app().unicodeTags = false;

	// Give the cohorts global numbers that differ from their positions.
	window();
	// The earlier prints stored numbers in depSelf. They are reset so that the next print assigns
	// them again, this time from the global numbers.
	a->depSelf = 0;
	b->depSelf = 0;
	c->depSelf = 0;
	app().dependenciesSpanWindows = true;
	const std::string global = "\t\"a\" N #" + std::to_string(a->globalNumber) + "->0\n";
	EXPECT_NE(print(sw).find(global), std::string::npos) << print(sw);
	EXPECT_NE(print(sw).find("\t\"c\" N #" + std::to_string(c->globalNumber) + "->" +
	                         std::to_string(c->globalNumber) + "\n"),
	          std::string::npos);
}

TEST_F(PrintFixture, RemovedCohortPrintsNoDependency) {
	SingleWindow* sw = window();
	Cohort* a = cohort(sw, "a", {"\"a\" N"});
	Cohort* b = cohort(sw, "b", {"\"b\" N"}, false);
	b->flags |= CohortFlag::Removed;
	a->removed.push_back(b);
	app().hasDependencies = true;
	// The removed cohort is printed only with trace on, and then it has to appear without a
	// dependency pair.
	app().trace = true;
	EXPECT_EQ(print(sw), R"("<a>"
	"a" N #1->1
; "<b>"
	"b" N

)");
}

TEST_F(PrintFixture, RelationsAreWrittenAsTags) {
	SingleWindow* sw = window();
	Cohort* a = cohort(sw, "a", {"\"a\" N ID:1 R:obj:2"});
	Cohort* b = cohort(sw, "b", {"\"b\" N"});
	const uint32_t obj = app().addTag(u"obj")->hash;
	a->flags |= CohortFlag::Related;
	a->relations[obj].insert(b->globalNumber);
	// The second target belongs to no cohort in this window and is still written. ID:1 and R:obj:2
	// from the input are replaced by the current numbers, and "b", which is not marked as related,
	// gets no ID.
	a->relations[obj].insert(b->globalNumber + 5);
	app().hasRelations = true;
	const std::string g = std::to_string(b->globalNumber);
	EXPECT_EQ(print(sw), "\"<a>\"\n\t\"a\" N ID:" + std::to_string(a->globalNumber) + " R:obj:" + g + " R:obj:" +
	                       std::to_string(b->globalNumber + 5) + "\n\"<b>\"\n\t\"b\" N\n\n");
}

TEST_F(PrintFixture, TraceEntries) {
	// Rules: SELECT:named on line 3, ADDRELATION on line 4, SETRELATIONS on line 5.
	EXPECT_EQ(trace(0), "SELECT:3:named");
	EXPECT_EQ(trace(1), "ADDRELATION(obj):4");
	EXPECT_EQ(trace(2), "SETRELATIONS(subj,obj):5");
	// Values counted down from the top of the unsigned range stand for ENCL entries: -2 gives 1
	// and -4 gives 3, the negated value less one.
	EXPECT_EQ(trace(static_cast<unsigned>(-2)), "ENCL:1");
	EXPECT_EQ(trace(static_cast<unsigned>(-4)), "ENCL:3");
	// Only a rule with a name loses its line number. The unnamed ADDRELATION keeps it, as nothing
	// else would identify it.
	app().traceNameOnly = true;
	EXPECT_EQ(trace(0), "SELECT:named");
	EXPECT_EQ(trace(1), "ADDRELATION(obj):4");
}

}  // namespace
}  // namespace TRX::test
