// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>

#include "apply/formats/ConlluLine.hpp"
#include "apply/formats/ConlluMap.hpp"
#include "expect_fatal.hpp"

namespace TRX {
namespace {

// Checks the CoNLL-U helpers: classifying ids, choosing the lines to keep, and looking up values
// in a tab-separated table. The table is parsed from a literal and queried through a callback that
// says whether a tag is present, so a plain set of tags can take the place of a reading. Bad rows
// and unreadable files must end in a fatal error that names the place.
struct IdCase {
	const char16_t* id;
	bool word;
	// Also true for ranges such as 1-2 and empty nodes such as 5.1, where word is false.
	bool any;
};

TEST(ConlluLine, TellsWordsFromRangesAndEmptyNodes) {
	const IdCase cases[] = {
	    {u"1", true, true},   {u"12", true, true},  {u"1-2", false, true}, {u"5.1", false, true},
	    {u"", false, false},  {u"x", false, false}, {u"1-", false, false}, {u"-1", false, false},
	    {u"1.2.3", false, false}, {u"1-2x", false, false},
	};
	for (const IdCase& c : cases) {
		EXPECT_EQ(conllu::isWordId(c.id), c.word) << "word id";
		EXPECT_EQ(conllu::isId(c.id), c.any) << "id";
	}
}

TEST(ConlluLine, KeepsCommentsRangesEmptyNodesAndBlankLines) {
	EXPECT_TRUE(conllu::isKeptLine(u"# sent_id = 1\n"));
	EXPECT_TRUE(conllu::isKeptLine(u"1-2\tdu\t_\t_\t_\t_\t_\t_\t_\t_\r\n"));
	EXPECT_TRUE(conllu::isKeptLine(u"5.1\tx\t_\t_\t_\t_\t_\t_\t1:conj\t_\n"));
	EXPECT_TRUE(conllu::isKeptLine(u"\n"));
	EXPECT_FALSE(conllu::isKeptLine(u"1\tdog\tdog\tNOUN\t_\t_\t0\troot\t_\t_\n"));
	// Adjacent tabs enclose an empty column that still counts: a, b, empty, c.
	EXPECT_EQ(conllu::columns(u"a\tb\t\tc\r\n").size(), 4u);
}

std::set<U16String> has(std::initializer_list<U16String> tags) {
	return tags;
}

// Rows apply in the table's order, a row of several tags only to readings with all of them.
TEST(ConlluMap, TakesTheFirstMatchingRowAndEveryMatchingFeature) {
	// The "n pl" row must stand before the plain "n" row for XPOS: the other way round, a plural
	// noun would match "n" first and get NN.
	const ConlluMap map = ConlluMap::parse("# comment\n\nn\tUPOS\tNOUN\nn pl\tXPOS\tNNS\nn\tXPOS\tNN\n"
	                                       "pl\tFEATS\tNumber=Plur\ndef\tFEATS\tDefinite=Def\r\n",
	                                       "map.tsv");
	const std::set<U16String> tags = has({u"n", u"pl", u"def"});
	auto reading = [&](const U16String& tag) { return tags.count(tag) > 0; };
	// Asserted, not expected, because the next line dereferences the result.
	ASSERT_NE(map.first(ConlluMap::Column::Upos, reading), nullptr);
	EXPECT_EQ(*map.first(ConlluMap::Column::Upos, reading), u"NOUN");
	EXPECT_EQ(*map.first(ConlluMap::Column::Xpos, reading), u"NNS");
	// Values follow the rows, not the sorted set, where def comes before pl. The last row ends in
	// \r\n, and its value must come without the \r.
	EXPECT_EQ(map.all(ConlluMap::Column::Feats, reading), (std::vector<U16String>{u"Number=Plur", u"Definite=Def"}));
	EXPECT_EQ(map.first(ConlluMap::Column::Deprel, reading), nullptr);

	const std::set<U16String> singular = has({u"n"});
	auto other = [&](const U16String& tag) { return singular.count(tag) > 0; };
	// Without pl the "n pl" row is passed over, and the later "n" row gives NN.
	EXPECT_EQ(*map.first(ConlluMap::Column::Xpos, other), u"NN");
	EXPECT_TRUE(map.all(ConlluMap::Column::Feats, other).empty());
}

TEST(ConlluMap, ABadRowNamesItsLine) {
	EXPECT_FATAL_TEXT(ConlluMap::parse("n\tUPOS\tNOUN\nv\tPOS\tVERB\n", "map.tsv"),
	                  "Error: map.tsv line 2: a row is TAGS, then UPOS, XPOS, FEATS or DEPREL, then the value, "
	                  "separated by tabs.\n");
	EXPECT_FATAL(ConlluMap::parse("n\tUPOS\n", "map.tsv"), "^Error: map.tsv line 1: ");
	EXPECT_FATAL_TEXT(ConlluMap::loadFile("/nonexistent/map.tsv"),
	                  "Error: Cannot read the CoNLL-U table /nonexistent/map.tsv.\n");
}

}  // namespace
}  // namespace TRX
