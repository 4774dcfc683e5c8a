// SPDX-License-Identifier: LGPL-3.0-or-later
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include "base/Strings.hpp"
#include "base/hash.hpp"
#include "grammar/TagTrie.hpp"
#include "grammar_io/GrammarWriter.hpp"
#include "grammar_io/parse_helpers.hpp"
#include "grammar/test_helpers.hpp"

using namespace TRX;
using namespace TRX::test;

namespace {

const std::string kDelimiterNote =
	"# DELIMITERS and SOFT-DELIMITERS do not exist. Instead, look for the sets _S_DELIMITERS_ and "
	"_S_SOFT_DELIMITERS_.\n";
const std::string kDefaultHeader = kDelimiterNote + "MAPPING-PREFIX = @ ;\nSUBREADINGS = RTL ;\n";

// Runs fn against a UTF-8 output file and returns what it wrote.
std::string captured(const std::function<void(UFILE*)>& fn) {
	ParseHarness files;
	UFILE* out = u_fopen(files.path("out.txt").c_str(), "wb", nullptr, "UTF-8");
	fn(out);
	u_fclose(out);
	std::ifstream in(files.path("out.txt"), std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string written(GrammarWriter& writer) {
	return captured([&](UFILE* out) { EXPECT_EQ(writer.writeGrammar(out), 0); });
}

std::string written(Grammar& grammar, bool statistics = false) {
	GrammarWriter writer(grammar, nullptr);
	writer.statistics = statistics;
	return written(writer);
}

// Parses, requires a clean load, and indexes (the writer writes used sets only).
ParseOutput loaded(const std::string& text) {
	ParseOutput parsed = parseGrammar(text);
	EXPECT_EQ(parsed.errors, 0) << parsed.messages << "\nin:\n" << text;
	parsed.grammar->reindex();
	return parsed;
}

std::string afterLast(const std::string& text, const std::string& marker) {
	size_t at = text.rfind(marker);
	return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

Set* addList(Grammar& g, const char16_t* name, std::vector<std::vector<const char16_t*>> entries) {
	Set* set = g.allocateSet();
	set->setName(name);
	for (const auto& entry : entries) {
		TagVector tags;
		for (const char16_t* text : entry) {
			tags.push_back(g.allocateTag(text));
		}
		if (tags.size() == 1) {
			g.addTagToSet(tags.front(), set);
		}
		else {
			trie_insert(set->trie, tags);
		}
	}
	return g.addSet(set);
}

// A SET kept as written: not registered, so addSet cannot turn an all-OR set into a LIST.
Set* rawSetOf(Grammar& g, const char16_t* name, std::vector<const Set*> operands, std::vector<uint32_t> ops) {
	Set* set = g.allocateSet();
	set->setName(name);
	for (const Set* operand : operands) {
		set->sets.push_back(operand->hash);
	}
	set->setOps = std::move(ops);
	set->rehash();
	return set;
}

Rule* addRule(Grammar& g, KEYWORDS type, const Set& target, int32_t section) {
	Rule* rule = g.allocateRule();
	rule->type = type;
	rule->target = target.hash;
	rule->section = section;
	rule->number = static_cast<uint32_t>(g.ruleByNumber.size());
	g.ruleByNumber.push_back(rule);
	return rule;
}

ContextualTest* addTest(Grammar& g, int32_t offset, const Set& target) {
	ContextualTest* test = g.allocateContextualTest();
	test->offset = offset;
	test->target = target.hash;
	g.contextsList.push_back(test);
	return test;
}

TEST(GrammarWriter, HeaderStatementsOfAGrammarWithoutSetsOrRules) {
	struct Case {
		const char* what;
		std::function<void(Grammar&)> setup;
		bool statistics;
		std::string expected;
	};
	const std::vector<Case> cases = {
		{"defaults: three empty lines end it", [](Grammar&) {}, false, kDefaultHeader + "\n\n\n"},
		{"prefix and LTR",
		 [](Grammar& g) {
			 g.mappingPrefix = u'%';
			 g.subReadingsLtr = true;
		 },
		 false, kDelimiterNote + "MAPPING-PREFIX = % ;\nSUBREADINGS = LTR ;\n\n\n\n"},
		{"static sets and preferred targets",
		 [](Grammar& g) {
			 g.staticSets = {u"A", u"B"};
			 g.preferredTargets = {g.allocateTag(u"N")->hash, g.allocateTag(u"\"x;y\"")->hash};
		 },
		 false,
		 kDefaultHeader + "STATIC-SETS = A B ;\nPREFERRED-TARGETS = N \"x\\;y\"  ;\n\n\n\n"},
		{"command args, as one statement",
		 [](Grammar& g) { g.commandArgs = {{u"--unsafe", 1}, {u"--num-windows", 2}, {u"3", 2}}; }, false,
		 kDefaultHeader + "CMDARGS += --unsafe --num-windows 3 ;\n\n\n\n"},
		{"whole total time", [](Grammar& g) { g.totalTime = 12; }, true,
		 "# Total ticks spent applying grammar: 12\n" + kDefaultHeader + "\n\n\n"},
		{"fractional total time", [](Grammar& g) { g.totalTime = 12.5; }, true,
		 "# Total ticks spent applying grammar: 12.500000\n" + kDefaultHeader + "\n\n\n"},
	};
	for (const Case& c : cases) {
		Grammar g;
		c.setup(g);
		EXPECT_EQ(written(g, c.statistics), c.expected) << c.what;
	}
}

// Every statistics line, in place, for whole and fractional times; the operands of the only
// used set are written before it although they are not used themselves.
TEST(GrammarWriter, StatisticsLinesInBothNumberForms) {
	const std::vector<std::pair<double, std::string>> times = {
		{12, "12"}, {12.5, "12.500000"}, {0, "0"}, {-3, "-3"}, {0.125, "0.125000"}};
	for (const auto& [time, shown] : times) {
		Grammar g;
		g.totalTime = time;
		Set* a = addList(g, u"A", {{u"a"}});
		Set* b = addList(g, u"B", {{u"b"}});
		Set* s = rawSetOf(g, u"S", {a, b}, {S_PLUS});
		g.addSet(s);
		s->type |= SetType::Used;
		for (Set* set : {a, b, s}) {
			set->numMatch = 1;
			set->numFail = 2;
			set->totalTime = time;
		}
		Rule* rule = addRule(g, K_SELECT, *s, 0);
		g.sections = {0};
		rule->numMatch = 5;
		rule->numFail = 6;
		rule->totalTime = time;
		ContextualTest* test = addTest(g, 1, *a);
		test->numMatch = 7;
		test->numFail = 8;
		test->totalTime = time;
		rule->tests.push_back(test);

		const std::string counts = "Matched: 1 ; NoMatch: 2 ; TotalTime: " + shown + "\n";
		const std::string expected = "# Total ticks spent applying grammar: " + shown + "\n" + kDefaultHeader + "\n" +
		                             "#List " + counts + "LIST A = a  ;\n" + "#List " + counts + "LIST B = b  ;\n" +
		                             "#Set " + counts + "SET S = A + B  ;\n\n" + "\n" + "\n" + "\nSECTION\n" +
		                             "\n#Rule Matched: 5 ; NoMatch: 6 ; TotalTime: " + shown + "\nSELECT S (" +
		                             "\n#Test Matched: 7 ; NoMatch: 8 ; TotalTime: " + shown + "\n1 A )  ;\n";
		EXPECT_EQ(written(g, true), expected) << "time " << time;
	}
}

TEST(GrammarWriter, NanTimeUsesTheDecimalForm) {
	Grammar g;
	g.totalTime = std::nan("");
	std::string text = written(g, true);
	std::string nanText = captured([](UFILE* out) { u_fprintf(out, "%f", std::nan("")); });
	EXPECT_EQ(text.substr(0, text.find('\n')), "# Total ticks spent applying grammar: " + nanText);
}

// A LIST would sort the tags of a combination, so a set with combinations is written as parenthesised
// alternatives, which keep the order of the trie path.
TEST(GrammarWriter, ListsOfSingleTagsAndSetsOfCombinations) {
	Grammar g;
	// Trie levels are ordered by tag hash; the expected texts below rely on this order.
	ASSERT_LT(g.allocateTag(u"a")->hash, g.allocateTag(u"b")->hash);
	struct Case {
		std::vector<std::vector<const char16_t*>> entries;
		std::string expected;
	};
	const std::vector<Case> cases = {
		{{{u"a"}}, "LIST L = a  ;\n"},
		{{{u"a"}, {u"b", u"c"}}, "SET L = (a) OR (b c) ;\n"},
		{{{u"b", u"c"}, {u"b", u"d"}}, "SET L = (b c) OR (b d) ;\n"},
		// The path order, not the order of the tags' hashes.
		{{{u"c", u"b"}}, "SET L = (c b) ;\n"},
		// Special tags live in their own trie, written after the plain one.
		{{{u"*"}, {u"x"}}, "LIST L = x *  ;\n"},
		{{{u"a(b)"}}, "LIST L = a\\(b\\)  ;\n"},
	};
	for (const Case& c : cases) {
		Grammar grammar;
		Set* set = addList(grammar, u"L", c.entries);
		GrammarWriter writer(grammar, nullptr);
		EXPECT_EQ(captured([&](UFILE* out) { writer.printSet(out, *set); }), c.expected);
	}
}

TEST(GrammarWriter, SetOperandsComeFirstAndOperatorsAreSpelledOut) {
	struct Case {
		std::vector<uint32_t> ops;
		std::string expected;
	};
	const std::string lists = "LIST A = a  ;\nLIST B = b  ;\nLIST C = c  ;\n";
	const std::vector<Case> cases = {
		{{S_OR, S_OR}, lists + "SET S = A OR B OR C  ;\n\n"},
		{{S_PLUS, S_MINUS}, lists + "SET S = A + B - C  ;\n\n"},
		{{S_CARET, S_OR}, lists + "SET S = A ^ B OR C  ;\n\n"},
	};
	for (const Case& c : cases) {
		Grammar g;
		Set* a = addList(g, u"A", {{u"a"}});
		Set* b = addList(g, u"B", {{u"b"}});
		Set* cs = addList(g, u"C", {{u"c"}});
		Set* s = rawSetOf(g, u"S", {a, b, cs}, c.ops);
		GrammarWriter writer(g, nullptr);
		EXPECT_EQ(captured([&](UFILE* out) { writer.printSet(out, *s); }), c.expected);
	}
}

TEST(GrammarWriter, SetsAreWrittenOncePerWriteGrammar) {
	ParseOutput parsed = parseGrammar("LIST A = a ;\nLIST B = b ;\nSET S = A + B ;\nSELECT S ;\n");
	Grammar& g = *parsed.grammar;
	// Names are looked up before reindex, which drops the name table.
	Set* s = g.parseSet(u"S");
	Set* a = g.parseSet(u"A");
	g.reindex();
	GrammarWriter writer(g, nullptr);
	EXPECT_EQ(captured([&](UFILE* out) { writer.printSet(out, *a); }), "LIST A = a  ;\n");
	// A is already out, so only B and then S follow; a second call writes nothing.
	EXPECT_EQ(captured([&](UFILE* out) { writer.printSet(out, *s); }), "LIST B = b  ;\nSET S = A + B  ;\n\n");
	EXPECT_EQ(captured([&](UFILE* out) { writer.printSet(out, *s); }), "");
	// writeGrammar starts afresh.
	EXPECT_NE(written(writer).find("LIST A = a  ;\nLIST B = b  ;\nSET S = A + B  ;\n\n"), std::string::npos);
}

TEST(GrammarWriter, UnificationSetsAreWrittenAsComments) {
	ParseOutput parsed = loaded("LIST X = x ;\nLIST Y = y ;\nSELECT $$X (1 &&Y) ;\n");
	std::string text = written(*parsed.grammar);
	EXPECT_NE(text.find("LIST X = x  ;\n# SET $$X = X  ;\n\n"), std::string::npos) << text;
	EXPECT_NE(text.find("LIST Y = y  ;\n# SET &&Y = Y  ;\n\n"), std::string::npos) << text;
	EXPECT_NE(text.find("SELECT $$X (1 &&Y )  ;\n"), std::string::npos) << text;
}

TEST(GrammarWriter, RuleParts) {
	const std::string sets = "LIST N = n ;\nLIST V = v ;\nLIST M = @m ;\nLIST S = s ;\nLIST R = rel ;\n";
	struct Case {
		std::string rule;
		std::string expected;
	};
	const std::vector<Case> cases = {
		{"SELECT N ;", "SELECT N "},
		{"SELECT:r1 N ;", "SELECT:r1 N "},
		{"SELECT:_R_7 N ;", "SELECT:_R_7 N "},
		{"\"<w>\" SELECT N ;", "\"<w>\" SELECT N "},
		{"select unsafe nearest N (1 V) ;", "SELECT NEAREST UNSAFE N (1 V ) "},
		{"MAP M N ;", "MAP NOITERATE M N "},
		{"SUBSTITUTE S M N ;", "SUBSTITUTE NOITERATE S M N "},
		{"SELECT N (1 V) (2 N) (-3 V) ;", "SELECT N (1 V ) (2 N ) (-3 V ) "},
		{"SETPARENT N (1 V) TO (p V) (-1 N) ;", "SETPARENT NOITERATE N (1 V ) TO (p V ) (-1 N ) "},
		{"SETCHILD N FROM (c V) ;", "SETCHILD NOITERATE N FROM (c V ) "},
		{"SETCHILD REVERSE N TO (c V) ;", "SETCHILD NOITERATE N FROM (c V ) "},
		{"ADDRELATION R N TO (s V) ;", "ADDRELATION NOITERATE R N TO (s V ) "},
		{"MOVE N AFTER (1 V) ;", "MOVE N AFTER (1 V ) "},
		{"MOVE WITHCHILD (*) N BEFORE WITHCHILD V (-1 V) ;", "MOVE WITHCHILD _G_6_100_ N BEFORE WITHCHILD V (-1 V ) "},
		{"ADDCOHORT (\"<w>\" \"w\" N) AFTER N ;", "ADDCOHORT NOITERATE _G_6_100_ AFTER N "},
		{"SELECT SUB:2 N ;", "SELECT SUB:2 N "},
		{"SELECT SUB:-1 N ;", "SELECT SUB:-1 N "},
		{"EXTERNAL ONCE /bin/x N ;", "EXTERNAL ONCE \"/bin/x\" NOITERATE N "},
		{"EXTERNAL ALWAYS \"/bin/x y\" N ;", "EXTERNAL ALWAYS \"/bin/x y\" NOITERATE N "},
		{"COPY (c) EXCEPT S N ;", "COPY NOITERATE _G_6_100_ EXCEPT S N "},
		{"SWITCH N WITH (1 V) ;", "SWITCH N WITH (1 V ) "},
		{"REMOVE LOOKDELETED N (1 V) ;", "REMOVE LOOKDELETED N (1D V ) "},
		{"ADD (a) AFTER V N ;", "ADD NOITERATE _G_6_100_ AFTER V N "},
		{"COPY (c) EXCEPT S BEFORE V N ;", "COPY NOITERATE _G_6_100_ EXCEPT S BEFORE V N "},
		{"PROTECT N (0t V) ;", "PROTECT N (0t V ) "},
		{"UNPROTECT N ;", "UNPROTECT N "},
	};
	for (const Case& c : cases) {
		ParseOutput parsed = loaded(sets + c.rule + "\n");
		ASSERT_FALSE(parsed.grammar->ruleByNumber.empty()) << c.rule;
		GrammarWriter writer(*parsed.grammar, nullptr);
		const Rule& rule = *parsed.grammar->ruleByNumber.back();
		EXPECT_EQ(captured([&](UFILE* out) { writer.printRule(out, rule); }), c.expected) << c.rule;
	}
}

TEST(GrammarWriter, TestPositionsWordsBarriersLinksAndAlternatives) {
	const std::string sets = "LIST N = n ;\nLIST V = v ;\nLIST B = b ;\nLIST C = c ;\n";
	struct Case {
		std::string test;
		std::string expected;
	};
	const std::vector<Case> cases = {
		{"1 V", "1 V "},
		{"0 V", "0 V "},
		{"-2C V", "-2C V "},
		{"NEGATE ALL @-1 V", "NEGATE ALL @-1 V "},
		{"NONE 1 V", "NONE 1 V "},
		{"NOT *1 V BARRIER B", "NOT *1 V BARRIER B "},
		{"**-1 V CBARRIER C BARRIER B", "**-1 V CBARRIER C BARRIER B "},
		// Letters after the offset come in one fixed order, whatever order they were written in.
		{"*1>Co V", "*1C>o V "},
		{"*-1<W V", "*-1W< V "},
		{"*1O V", "*1O V "},
		{"1X V", "1X V "},
		{"1x V", "1x V "},
		{"1dD V", "1Dd V "},
		// Dependency, enclosure and relation positions carry no offset.
		{"c V", "c V "},
		{"p V", "p V "},
		{"s V", "s V "},
		{"L V", "L V "},
		{"R V", "R V "},
		{"r:rel V", "r:rel V "},
		{"(1 V) OR (-1 N LINK 1 V)", "(1 V ) OR (-1 N LINK 1 V ) "},
		{"[N, V]", "1 N LINK 1 V "},
		{"1 V LINK NOT 2 N LINK *3 V BARRIER B", "1 V LINK NOT 2 N LINK *3 V BARRIER B "},
	};
	for (const Case& c : cases) {
		ParseOutput parsed = loaded(sets + "SELECT N (" + c.test + ") ;\n");
		ASSERT_FALSE(parsed.grammar->ruleByNumber.empty()) << c.test;
		GrammarWriter writer(*parsed.grammar, nullptr);
		const Rule& rule = *parsed.grammar->ruleByNumber.back();
		EXPECT_EQ(captured([&](UFILE* out) { writer.printRule(out, rule); }), "SELECT N (" + c.expected + ") ")
			<< c.test;
	}
}

TEST(GrammarWriter, TemplatesAreWrittenByNameWithTheReferencesOwnPositionAndBarriers) {
	ParseOutput parsed = loaded(
		"LIST N = n ;\nLIST B = b ;\nTEMPLATE t = (1 N) OR (-1 N) ;\nTEMPLATE u = ? N ;\n"
		"SELECT N (T:t) (-1 T:u LINK 1 N) (*1 T:t BARRIER B) ;\n");
	std::string text = written(*parsed.grammar);
	EXPECT_NE(text.find("\n\nTEMPLATE t = (1 N ) OR (-1 N )  ;\nTEMPLATE u = ? N  ;\n\n"), std::string::npos) << text;
	EXPECT_NE(text.find("SELECT N (T:t ) (-1 T:u LINK 1 N ) (*1 T:t BARRIER B )  ;\n"), std::string::npos) << text;
}

// Rules keep the order they were read in, which is their number, so a section header stands wherever the
// section changes; every SECTION is written, even one without rules, so that later rules keep their section.
TEST(GrammarWriter, RulesInReadOrderWithAHeaderWhereTheSectionChanges) {
	ParseOutput parsed = loaded(
		"LIST N = n ;\nLIST V = v ;\nLIST M = @m ;\n"
		"SECTION\nSELECT N ;\nNULL-SECTION\nREMOVE N ;\nAFTER-SECTIONS\nREMOVE V ;\n"
		"BEFORE-SECTIONS\nSELECT V ;\nSECTION\nMAP M N ;\nSELECT V (1 N) ;\n");
	std::string text = written(*parsed.grammar);
	EXPECT_EQ(afterLast(text, "LIST V = v  ;\n\n\n"),
	          "\nSECTION\nSELECT N  ;\n"
	          "\nNULL-SECTION\nREMOVE N  ;\n"
	          "\nAFTER-SECTIONS\nREMOVE V  ;\n"
	          "\nBEFORE-SECTIONS\nSELECT V  ;\n"
	          "\nSECTION\nMAP NOITERATE M N  ;\nSELECT V (1 N )  ;\n");

	ParseOutput afterOnly = loaded("LIST N = n ;\nAFTER-SECTIONS\nSELECT N ;\n");
	EXPECT_EQ(afterLast(written(*afterOnly.grammar), "LIST N = n  ;\n\n\n"), "\nAFTER-SECTIONS\nSELECT N  ;\n");

	ParseOutput emptyFirst = loaded("LIST N = n ;\nSECTION\nSECTION\nSELECT N ;\n");
	const Grammar& g = *emptyFirst.grammar;
	EXPECT_EQ(g.ruleByNumber.back()->section, 1);
	EXPECT_EQ(afterLast(written(*emptyFirst.grammar), "LIST N = n  ;\n\n\n"), "\nSECTION\n\nSECTION\nSELECT N  ;\n");
}

TEST(GrammarWriter, GeneratedNamesAreRenamedOnceWithoutBreakingLookupsOrTestOrder) {
	ParseOutput parsed = loaded("LIST N = n ;\nSELECT (q) (1 N) (-1 (r s)) (2 N) ;\n");
	Grammar& g = *parsed.grammar;
	const Rule& rule = *g.ruleByNumber.back();
	const std::vector<ContextualTest*> testsBefore(rule.tests.begin(), rule.tests.end());
	Set* target = g.getSet(rule.target);
	ASSERT_NE(target, nullptr);
	ASSERT_EQ(target->name, u"_G_2_100_");

	GrammarWriter writer(g, nullptr);
	std::string first = written(writer);
	EXPECT_NE(first.find("LIST TRX_G_2_100_ = q  ;\n"), std::string::npos) << first;
	EXPECT_NE(first.find("SELECT TRX_G_2_100_ (1 N ) (-1 TRX_G_2_101_ ) (2 N )  ;\n"), std::string::npos) << first;
	EXPECT_EQ(target->name, u"TRX_G_2_100_");

	// Writing leaves nothing behind that changes the next write, by this writer or another.
	EXPECT_EQ(written(writer), first);
	EXPECT_EQ(written(g), first);
	EXPECT_EQ(std::vector<ContextualTest*>(rule.tests.begin(), rule.tests.end()), testsBefore);
	EXPECT_EQ(g.getSet(rule.target), target);
}

// Name lookups only exist until reindex; renaming while they do must leave them working.
TEST(GrammarWriter, RenamingKeepsNameLookupsOfAnUnindexedGrammar) {
	ParseOutput parsed = parseGrammar("LIST N = n ;\nSET S = N + (q) ;\nSELECT S ;\n");
	ASSERT_EQ(parsed.errors, 0) << parsed.messages;
	Grammar& g = *parsed.grammar;
	Set* n = g.parseSet(u"N");
	Set* s = g.parseSet(u"S");
	Set* generated = g.getSet(s->sets.back());
	ASSERT_NE(generated, nullptr);
	ASSERT_EQ(generated->name, u"_G_2_100_");

	// Nothing is used before reindex, so no set is written, but the rename is done.
	EXPECT_EQ(written(g), kDefaultHeader + "\n\n\n\nBEFORE-SECTIONS\nSELECT S  ;\n");
	EXPECT_EQ(generated->name, u"TRX_G_2_100_");
	EXPECT_EQ(g.parseSet(u"N"), n);
	EXPECT_EQ(g.parseSet(u"S"), s);
	EXPECT_EQ(g.getSet(s->sets.back()), generated);
}

// Every part the reader reads, so the text must reproduce itself exactly. Set names are chosen so that
// sorting by name would put a set before the sets it refers to (A0 uses Z1, the combination set Zc is
// written by name inside Combos, whose entries are sorted by frequency: (b a) (b c) d).
const char* const kRoundTripGrammar = R"(DELIMITERS = "<.>" ;
SOFT-DELIMITERS = "<,>" ;
MAPPING-PREFIX = @ ;
SUBREADINGS = LTR ;
PREFERRED-TARGETS = N V ;
LIST N = (n sg) (n pl) x ;
LIST V = v ;
LIST A = adj "a" "<a b>" ;
LIST Bar = b ;
LIST CBar = c ;
LIST M = @x ;
LIST Rel = rel ;
LIST F = ^f g ;
LIST Star = * ;
SET NV = N - V ;
SET NA = N + A ^ Bar ;
STATIC-SETS = Bar ;
PARENTHESES = ("<(>" "<)>") ;
LIST Z1 = z ;
SET A0 = Z1 - V ;
SET Zc = (b a) ;
LIST Combos = (a b) (c b) d ;
TEMPLATE tp = (1 N) OR (-1 V) ;
BEFORE-SECTIONS
SELECT A ;
SECTION
"<w>" SELECT:r1 UNSAFE NEAREST N IF (NEGATE ALL @-1C N) (NOT *1W V BARRIER Bar) (NONE *-1 A CBARRIER CBar BARRIER Bar) ;
REMOVE (q) (1 (w) LINK 1 A) ((1 N) OR (2 V)) ([N, V]) ;
MAP M NA (c N) (p V) (s A) ;
SETPARENT N TO (p V) (1 A) ;
ADDRELATION Rel N TO (r:rel V) ;
REMOVE LOOKDELETED N (*1o N) (*1O V) (1< N) (1> V) (1X N) (1D V) (1d N) ;
SELECT $$N (L V) (R N) (1 &&V) ;
REMOVE F (-1 Star) (1 N OR V - A) ;
SECTION
ADD (@y) TARGET (q) IF (0 N) ;
AFTER-SECTIONS
REMOVE V (0 N) ;
NULL-SECTION
REMOVE A (**1 V) ;
SECTION
SELECT SUB:2 N (0/3 V) (1/* N) (-1/-1 V) (cS V) (*cc V) (*pp N) (ll N) (rr V) (1A V) ;
SELECT SUB:-1 N (*1 T:tp BARRIER Bar) (-1 T:tp) (T:tp) ;
EXTERNAL ONCE "/bin/cat" N ;
EXTERNAL ALWAYS /bin/cat V ;
SETPARENT N FROM (*-1 V) ;
SETCHILD REVERSE N TO (*-1 V) ;
MOVE N AFTER WITHCHILD (*) (1 V) ;
MOVE WITHCHILD (*) N BEFORE NOCHILD (-1 V) ;
COPY (x) EXCEPT (n) N ;
ADDCOHORT ("<new>" "new" N) BEFORE N ;
ADDRELATIONS (r1) (r2) N TO (1 V) ;
ANCHOR there ;
JUMP (there) A0 (1 Combos) ;
SETVARIABLE (x) (y) Zc ;
)";

TEST(GrammarWriter, WrittenTextReadsBackAndReproducesItself) {
	ParseOutput original = loaded(kRoundTripGrammar);
	std::string first = written(*original.grammar);

	ParseOutput reread = loaded(first);
	EXPECT_EQ(reread.messages, "");
	std::string second = written(*reread.grammar);
	EXPECT_EQ(second, first);
	EXPECT_EQ(reread.grammar->ruleByNumber.size(), original.grammar->ruleByNumber.size());
	EXPECT_NE(reread.grammar->delimiters, nullptr);
	EXPECT_NE(reread.grammar->softDelimiters, nullptr);

	// With statistics the extra lines are comments, so the text reads back to the same grammar.
	ParseOutput withStatistics = loaded(written(*original.grammar, true));
	EXPECT_EQ(written(*withStatistics.grammar), first);
}

// Small grammars whose printed text once read back as another grammar, or not at all.
TEST(GrammarWriter, PrintedTextReadsBackAsTheSameGrammar) {
	const std::vector<std::string> grammars = {
		// The unification set of an alias: the alias name is not written, the set's own name is.
		"LIST S1 = a ;\nSET S2 = S1 OR S1 ;\nSECTION\nSELECT $$S2 ;\nREMOVE (b) (1 &&S2) ;\n",
		// The same tags combined in two orders, which read back as one combination.
		"LIST S1 = (n \"<w>\" <t>) (\"<w>\" x) (n b) ;\nLIST S4 = (n <t> \"<w>\") (\"<w>\" a) a ;\n"
		"SECTION\nSELECT S1 ;\nSELECT S4 ;\n",
		// '?' takes no other letter, not even the D that LOOKDELETED gives every test.
		"LIST N = n ;\nSECTION\nMAP LOOKDELETED (@m) TARGET N (? N) ;\n",
	};
	for (const std::string& text : grammars) {
		SCOPED_TRACE(text);
		ParseOutput original = loaded(text);
		const std::string first = written(*original.grammar);
		ParseOutput reread = loaded(first);
		EXPECT_EQ(written(*reread.grammar), first);
	}
}

TEST(GrammarWriter, TemplatesReadBackUnderTheirOwnName) {
	ParseOutput original = loaded("LIST N = n ;\nTEMPLATE t = (1 N) OR (-1 N) ;\nSELECT N (T:t) ;\n");
	std::string first = written(*original.grammar);
	ParseOutput reread = loaded(first);
	EXPECT_EQ(written(*reread.grammar), first);
	EXPECT_NE(first.find("SELECT N (T:t )  ;"), std::string::npos) << first;
}

void writeWith(Grammar* grammar, bool nullOutput) {
	Grammar empty;
	GrammarWriter writer(empty, nullptr);
	writer.grammar = grammar;
	Capture out;
	writer.writeGrammar(nullOutput ? nullptr : out.ufile);
}

TEST(GrammarWriterFatal, RefusesWhatCannotBeWritten) {
	Grammar binary;
	binary.isBinary = true;
	Grammar plain;
	EXPECT_FATAL(writeWith(&plain, true),
	            "Error: Output is null - cannot write to nothing!");
	EXPECT_FATAL(writeWith(nullptr, false),
	            "Error: No grammar provided - cannot continue!");
	EXPECT_FATAL(writeWith(&binary, false),
	            "Error: Grammar is binary and cannot be output in textual form!");
}

}  // namespace
