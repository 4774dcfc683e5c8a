// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "grammar/TagTrie.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

using Combos = std::set<std::set<std::string>>;

// Every tag list of both tries, as sets of tag texts.
Combos combos(const Set* s) {
	// The tag order within an entry, repeats, and which of the two tries an entry came from are
	// lost in the result. Tests that depend on any of these look into the tries themselves
	// instead. One path buffer serves both calls as scratch space for the walk.
	TagVectorSet all;
	TagVector path;
	trie_getTags(s->trie, all, path);
	trie_getTags(s->trieSpecial, all, path);
	Combos out;
	for (const TagVector& v : all) {
		std::set<std::string> texts;
		for (const Tag* t : v) {
			texts.insert(toUtf8(t->tagString));
		}
		out.insert(texts);
	}
	return out;
}

// --- tag lists ---

TEST(TextualParserTagList, EntriesAreDeduplicatedAndSorted) {
	struct Case {
		const char* list;
		Combos expected;
	};
	// In the first row (a b) and (b a) collapse into one entry {a, b}, and (c c) shrinks to the
	// single tag c. A quoted tag keeps its quotes and inner space, so "b c" counts as one tag
	// beside d.
	const std::vector<Case> cases = {
		{"x y (a b) (b a) (c c)", {{"x"}, {"y"}, {"a", "b"}, {"c"}}},
		{"a a (a)", {{"a"}}},
		{"(p q r) (r q p) (q p r) s", {{"p", "q", "r"}, {"s"}}},
		{"e (\"b c\" d)", {{"e"}, {"\"b c\"", "d"}}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.list);
		auto out = parseGrammar(std::string("LIST L = ") + c.list + " ;\n");
		EXPECT_EQ(out.errors, 0) << out.messages;
		Set* s = setNamed(*out.grammar, u"L");
		// This has to be an ASSERT: combos() dereferences the set, so a null here must end the
		// test.
		ASSERT_NE(s, nullptr);
		EXPECT_EQ(combos(s), c.expected);
	}
}

TEST(TextualParserTagList, SameEntryWrittenDifferentlyIsTheSameSet) {
	auto out = parseGrammar("LIST A = (a) (b c);\nLIST B = a (c b) a;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	// B turns (b c) around and repeats a, which leaves the same two entries as A. Pointers are
	// compared rather than contents, so both names must lead to one Set object, not to two equal
	// ones.
	EXPECT_EQ(setNamed(*out.grammar, u"A"), setNamed(*out.grammar, u"B"));
}

TEST(TextualParserTagList, EntryOrderDoesNotChangeTheSet) {
	// Entries are added in trie order, whatever order they are written in. (Tags that as many entries
	// hold may come in either order within an entry, so these have none.)
	const char* lists[] = {"x (a b) y (a c) (a b d) z", "(a b d) z (a c) x (a b) y", "z y x (a c) (a b) (a b d)"};
	// The first list serves as the reference and is parsed again inside the loop, so the
	// comparison also covers two separate parses of identical text.
	auto first = parseGrammar(std::string("LIST L = ") + lists[0] + " ;\n");
	const Set* a = setNamed(*first.grammar, u"L");
	ASSERT_NE(a, nullptr);
	for (const char* list : lists) {
		SCOPED_TRACE(list);
		auto out = parseGrammar(std::string("LIST L = ") + list + " ;\n");
		const Set* b = setNamed(*out.grammar, u"L");
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(b->hash, a->hash);
		EXPECT_EQ(combos(b), combos(a));
		// combos() flattens the paths and would hide a different branching. The top-level size
		// shows it: with the most shared tag first there are four roots, x, y, z and a, the last
		// carrying the three combinations.
		EXPECT_EQ(b->trie.size(), a->trie.size());
	}
}

TEST(TextualParserTagList, CombinationOfMoreThanTheTrieDepthIsAnError) {
	// Builds an entry of distinct tags, for example "( t0 t1)" for 2. They must differ, because
	// repeated tags in an entry are dropped and would not count towards the depth.
	auto entry = [](size_t tags) {
		std::string text = "(";
		for (size_t i = 0; i < tags; ++i) {
			text += " t" + std::to_string(i);
		}
		return text + ")";
	};
	// The same limit is checked for a LIST entry and for a combination written inline in a SET.
	// The %s is only a marker that the lambda below replaces; no printf formatting takes place.
	for (const char* form : {"LIST L = %s ;\n", "LIST A = a ;\nSET L = A OR %s ;\n"}) {
		SCOPED_TRACE(form);
		auto grammar = [&](size_t tags) {
			std::string text = form;
			return text.replace(text.find("%s"), 2, entry(tags));
		};
		auto fits = parseGrammar(grammar(TRIE_MAX_DEPTH));
		EXPECT_EQ(fits.errors, 0) << fits.messages;
		// One tag above the limit gives a counted error, not a fatal one, so parseGrammar() still
		// returns normally. The expected message spells out 1024 and must change together with
		// TRIE_MAX_DEPTH.
		auto over = parseGrammar(grammar(TRIE_MAX_DEPTH + 1));
		EXPECT_EQ(over.errors, 1) << over.messages;
		EXPECT_TRUE(contains(over.messages, "Error: More than 1024 tags combined in one entry on line ")) << over.messages;
	}
}

TEST(TextualParserTagList, SharedTagsComeFirstInTheTrie) {
	auto out = parseGrammar("LIST F = (a b) (c b) (b d);\n");
	Set* s = setNamed(*out.grammar, u"F");
	ASSERT_NE(s, nullptr);
	// Tag b is in three entries while a, c and d are in one each, so b becomes the single root and
	// the other three hang below it. Storing the entries as written would give the roots a, c and
	// b.
	ASSERT_EQ(s->trie.size(), 1u);
	EXPECT_EQ(s->trie.begin()->first->tagString, u"b");
	ASSERT_NE(s->trie.begin()->second.trie, nullptr);
	EXPECT_EQ(s->trie.begin()->second.trie->size(), 3u);
}

TEST(TextualParserTagList, CombinationsWithSpecialTagsGoToTheSpecialTrie) {
	auto out = parseGrammar("LIST S = (a *) (b c);\n");
	Set* s = setNamed(*out.grammar, u"S");
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(combos(s), (Combos{{"a", "*"}, {"b", "c"}}));
	// combos() merges both tries and cannot tell where an entry went, so the special trie is read
	// alone here. It must hold one entry of two tags: the ordinary tag a moves there along with
	// the *.
	TagVectorSet special;
	TagVector path;
	trie_getTags(s->trieSpecial, special, path);
	ASSERT_EQ(special.size(), 1u);
	EXPECT_EQ(special.begin()->size(), 2u);
}

// --- set expressions ---

const char* const TWO_LISTS = "LIST X = x1 x2;\nLIST Y = y1 y2;\n";

TEST(TextualParserSetInline, OperatorCodes) {
	struct Case {
		const char* op;
		uint32_t code;
	};
	// The codes are literal numbers, so renumbering the operators makes this test fail. The word
	// OR is accepted in any mix of case and shares code 3 with the bar.
	const std::vector<Case> cases = {
		{"OR", 3}, {"or", 3}, {"oR", 3}, {"|", 3}, {"+", 4}, {"-", 5}, {"^", 8},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.op);
		// The spaces around the operator matter: without them X+Y would be read as one set name.
		auto out = parseGrammar(std::string(TWO_LISTS) + "SET S = X " + c.op + " Y;\n");
		EXPECT_EQ(out.errors, 0) << out.messages;
		Grammar& g = *out.grammar;
		Set* s = setNamed(g, u"S");
		ASSERT_NE(s, nullptr);
		// Operands are stored as hashes of the sets, in written order, with the operators in a
		// parallel list that is one shorter.
		EXPECT_EQ(s->sets, (std::vector<uint32_t>{setNamed(g, u"X")->hash, setNamed(g, u"Y")->hash}));
		EXPECT_EQ(s->setOps, (std::vector<uint32_t>{c.code}));
		EXPECT_EQ(s->line, 3u);
	}
}

TEST(TextualParserSetInline, InlineGroupKeepsWrittenOrderAndGetsAGeneratedName) {
	auto out = parseGrammar(std::string(TWO_LISTS) + "\nSET S = X + (b a a) - (c);\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	Set* s = setNamed(g, u"S");
	ASSERT_NE(s, nullptr);
	ASSERT_EQ(s->sets.size(), 3u);
	EXPECT_EQ(s->setOps, (std::vector<uint32_t>{4, 5}));
	Set* group = g.getSet(s->sets[1]);
	// A generated name holds the line and a running counter that starts at 100. The group (b a a)
	// therefore gets 4 and 100, and (c), read next on the same line, gets 4 and 101.
	EXPECT_EQ(group->name, u"_G_4_100_");
	EXPECT_EQ(group->line, 4u);
	ASSERT_EQ(group->trie.size(), 1u);
	EXPECT_EQ(group->trie.begin()->first->tagString, u"b");
	EXPECT_EQ(g.getSet(s->sets[2])->name, u"_G_4_101_");
	EXPECT_EQ(combos(g.getSet(s->sets[2])), (Combos{{"c"}}));
}

// A SET of one combination names it, so that it keeps both its name and the order its tags were written in.
TEST(TextualParserSetInline, ASetOfOneCombinationNamesIt) {
	struct Case {
		const char* grammar;
		const char16_t* name;
		std::vector<const char*> path;
	};
	const std::vector<Case> cases = {
		{"SET S = (b a) ;\n", u"S", {"b", "a"}},
		{"SET S = (c) ;\n", u"S", {"c"}},
		// The combination a rule wrote before takes the name.
		{"SECTION\nSELECT (b a) ;\nSET S = (b a) ;\n", u"S", {"b", "a"}},
		// A second name for a named combination stays an alias.
		{"SET S = (b a) ;\nSET T = (b a) ;\n", u"S", {"b", "a"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.grammar);
		auto out = parseGrammar(c.grammar);
		EXPECT_EQ(out.errors, 0) << out.messages;
		// parseSet() follows aliases, whereas setNamed() finds a set only under its own name. The
		// name check below then shows whether S itself became the name of the combination.
		Set* s = out.grammar->parseSet(u"S");
		ASSERT_NE(s, nullptr);
		EXPECT_EQ(s->name, c.name);
		std::vector<std::string> path;
		// The tags go into a vector, not through combos(), because their order is what is being
		// tested: (b a) must come back as b, a.
		for (const Tag* tag : s->onlyEntry()) {
			path.push_back(toUtf8(tag->tagString));
		}
		EXPECT_EQ(path, std::vector<std::string>(c.path.begin(), c.path.end()));
	}
	// The last row above looks only at S. Here T is resolved as well and must give the same
	// object, so the second definition made no copy.
	auto both = parseGrammar("SET S = (b a) ;\nSET T = (b a) ;\n");
	EXPECT_EQ(both.grammar->parseSet(u"T"), both.grammar->parseSet(u"S"));
}

TEST(TextualParserSetInline, ImmediateIntersectionAndDifference) {
	const std::string lists = "LIST A = a b (c d) e;\nLIST B = b (d c) f;\nLIST C = b g;\n";
	struct Case {
		const char* expr;
		Combos expected;
	};
	const std::vector<Case> cases = {
		{"A \u2229 B", {{"b"}, {"c", "d"}}},
		{"A \u2206 B", {{"a"}, {"e"}, {"f"}}},
		// Left-associative: (A cap B) delta C = {b, cd} delta {b, g}.
		{"A \u2229 B \u2206 C", {{"c", "d"}, {"g"}}},
		{"A \\ B", {{"a"}, {"e"}}},
		// Left-associative like the other immediate operators: (A minus B) minus (a), (A minus C) cap B.
		{"A \\ B \\ (a)", {{"e"}}},
		{"A \\ C \u2229 B", {{"c", "d"}}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.expr);
		auto out = parseGrammar(lists + "SET R = " + c.expr + ";\n");
		EXPECT_EQ(out.errors, 0) << out.messages;
		// One operand remains, so R names the computed set (under R itself, or as an alias of a generated
		// name when the result equals a group read before).
		Set* r = out.grammar->parseSet(u"R");
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(combos(r), c.expected);
		// rfind() with start position 0 can match only at the beginning, so this is a prefix test
		// for generated names.
		EXPECT_TRUE(toUtf8(r->name) == "R" || r->name.rfind(u"_G_", 0) == 0) << toUtf8(r->name);
	}
}

TEST(TextualParserSetInline, IntersectionBindsTighterThanOtherOperators) {
	// Grouped from the left this would be (X + A) ∩ B. Instead A ∩ B is computed first, to {b},
	// and P keeps two operands, X and that result, joined by the one remaining operator +.
	auto out = parseGrammar("LIST A = a b;\nLIST B = b c;\nLIST X = x y;\nSET P = X + A \u2229 B;\n");
	EXPECT_EQ(out.errors, 0) << out.messages;
	Grammar& g = *out.grammar;
	Set* p = setNamed(g, u"P");
	ASSERT_NE(p, nullptr);
	ASSERT_EQ(p->sets.size(), 2u);
	EXPECT_EQ(p->sets[0], setNamed(g, u"X")->hash);
	EXPECT_EQ(p->setOps, (std::vector<uint32_t>{4}));
	EXPECT_EQ(combos(g.getSet(p->sets[1])), (Combos{{"b"}}));
}

TEST(TextualParserSetInline, IntersectionWithAnOperatorSetIsEmpty) {
	// O refers to its operands through + and the immediate intersection finds no entries in it,
	// although X is one of them. The empty result is reported like a SET without a definition, and
	// that is the one error counted.
	auto out = parseGrammar(std::string(TWO_LISTS) + "SET O = X + Y;\nSET E = O \u2229 X;\n");
	EXPECT_EQ(out.errors, 1) << out.messages;
	EXPECT_TRUE(contains(out.messages, "Error: SET E declared, but no definitions given, on line 4!\n")) << out.messages;
}

TEST(TextualParserSetInline, ExpressionErrors) {
	struct Case {
		const char* name;
		std::string statement;
		int errors;
		std::string message;
	};
	// A blank before the semicolon decides between two messages: "= ;" misses a set, while "=;"
	// has no definition. An operator needs a word end after it, so ORY and \Y are taken as a
	// second operand without an operator between.
	const std::vector<Case> cases = {
		{"operator then ;", "SET S = X + ;", 1, "Error: Missing set on line 3!\n"},
		{"operator directly before ;", "SET S = X +;", 1, "Error: Missing set on line 3!\n"},
		{"space then ;", "SET S = ;", 1, "Error: Missing set on line 3!\n"},
		{"directly at ;", "SET S =;", 1, "Error: SET S declared, but no definitions given, on line 3!\n"},
		{"ORY is no operator", "SET S = X ORY;",  1,
		 "Error: Missing closing ; before line 3! Probably caused by missing set operator.\n"},
		{"two operands", "SET S = X Y;", 1,
		 "Error: Missing closing ; before line 3! Probably caused by missing set operator.\n"},
		{"backslash leaves nothing", "SET S = X \\ X;", 1, "Error: SET S declared, but no definitions given, on line 3!\n"},
		{"backslash glued to a name", "SET S = X \\Y;", 1, "Probably caused by missing set operator.\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		auto out = parseGrammar(std::string(TWO_LISTS) + c.statement + "\n");
		EXPECT_EQ(out.errors, c.errors) << out.messages;
		EXPECT_TRUE(contains(out.messages, c.message)) << out.messages;
	}
}

TEST(TextualParserSetInline, UndefinedOrGluedSetNamesAreFatal) {
	struct Case {
		const char* statement;
		std::string message;
	};
	const std::vector<Case> cases = {
		{"SET S = X+Y;", "Error: Attempted to reference undefined set 'X+Y' on line 3!"},
		{"SET S = Q;", "Error: Attempted to reference undefined set 'Q' on line 3!"},
		{"SET S = X + OR;", "Error: Found set operator 'OR' where set name expected on line 3!"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.statement);
		// These cases end the parse, so the text is read from a harness created anew for each
		// case, which keeps one case's messages out of the next.
		ParseHarness h;
		EXPECT_TRUE(h.parse(std::string(TWO_LISTS) + c.statement + "\n").fatal);
		EXPECT_TRUE(contains(h.messages(), c.message)) << h.messages();
	}
}

// Each set holds the one before it; matching and the binary form stop at Set::MAX_NESTING levels.
std::string chainOfSets(uint32_t levels) {
	std::string text = "LIST S0 = a b ;\n";
	for (uint32_t i = 1; i <= levels; ++i) {
		text += "SET S" + std::to_string(i) + " = S" + std::to_string(i - 1) + " - (t" + std::to_string(i) + ") ;\n";
	}
	return text + "SELECT S" + std::to_string(levels) + " ;\n";
}

TEST(TextualParserSetInline, SetsNestedTooDeeplyAreFatal) {
	auto fits = parseGrammar(chainOfSets(Set::MAX_NESTING));
	EXPECT_FALSE(fits.fatal) << fits.messages;
	EXPECT_EQ(fits.errors, 0) << fits.messages;
	// The deepest chain still allowed must also get through reindexing, not just through parsing.
	fits.grammar->reindex();

	for (uint32_t levels : {Set::MAX_NESTING + 1, 100000u}) {
		ParseHarness h;
		EXPECT_TRUE(h.parse(chainOfSets(levels)).fatal);
		EXPECT_TRUE(contains(h.messages(), "Error: Sets nested too deeply on line 1001: set S1000 is 1000 levels deep, "
		                                   "at most 999 are allowed!\n"))
		  << h.messages();
	}
	// A unification set is one level more.
	ParseHarness h;
	std::string text = chainOfSets(Set::MAX_NESTING);
	EXPECT_TRUE(h.parse(text.substr(0, text.rfind("SELECT")) + "SELECT $$S999 ;\n").fatal);
	EXPECT_TRUE(contains(h.messages(), "Error: Sets nested too deeply on line 1001: set $$S999 is 1000 levels deep"))
	  << h.messages();
}

TEST(TextualParserSetInline, TrailingBracketsAndCommasLeaveTheName) {
	auto out = parseGrammar(std::string(TWO_LISTS) + "SET S = X], + Y;\n");
	// The ']' and ',' stay in the text: the expression ends there and the statement misses its ';'.
	EXPECT_EQ(out.errors, 1) << out.messages;
	EXPECT_TRUE(contains(out.messages, "Probably caused by missing set operator.")) << out.messages;
}

// --- the wrapper used by rules and tests ---

UChar* paddedText(std::vector<UChar>& buffer, const std::u16string& text) {
	// Zeros surround the text, and the result points at its first character, not at the start of
	// the buffer. The pointer is valid only until the buffer is filled again, so each call with
	// the same vector replaces the text before it.
	buffer.assign(TextualParser::PAD_BEFORE, 0);
	buffer.insert(buffer.end(), text.begin(), text.end());
	buffer.resize(buffer.size() + TextualParser::PAD_AFTER, 0);
	return buffer.data() + TextualParser::PAD_BEFORE;
}

TEST(TextualParserSetInline, WrapperNamesOnlyWhatItCreates) {
	ParseHarness h;
	auto out = h.parse(TWO_LISTS);
	Grammar& g = *out.grammar;
	UFILE* ux = u_fopen(h.path("wrapper.txt").c_str(), "wb", nullptr, "UTF-8");
	g.uxStderr = ux;
	TextualParser parser(g, ux);
	// The wrapper is called without parsing a whole text, so the line is set by hand. It shows up
	// as the 7 in the generated names below.
	g.lines = 7;
	std::vector<UChar> buffer;

	UChar* p = paddedText(buffer, u"X)");
	// The wrapper advances p past what it read. A plain name yields the existing set and leaves
	// the counter at 100, so the next created set still gets the first number.
	EXPECT_EQ(parser.parseSetInlineWrapper(p), setNamed(g, u"X"));
	EXPECT_EQ(*p, u')');
	EXPECT_EQ(parser.inlineSetCounter, 100u);

	p = paddedText(buffer, u"(a b) ;");
	Set* group = parser.parseSetInlineWrapper(p);
	EXPECT_EQ(group->name, u"_G_7_100_");
	EXPECT_EQ(*p, u';');

	p = paddedText(buffer, u"X OR Y)");
	Set* both = parser.parseSetInlineWrapper(p);
	EXPECT_EQ(both->name, u"_G_7_101_");
	EXPECT_EQ(both->line, 7u);
	EXPECT_EQ(*p, u')');

	// The [N, V] form relies on ',' and ']' being left after a name.
	p = paddedText(buffer, u"X, Y]");
	EXPECT_EQ(parser.parseSetInlineWrapper(p), setNamed(g, u"X"));
	EXPECT_EQ(*p, u',');
	p = paddedText(buffer, u"Y]");
	EXPECT_EQ(parser.parseSetInlineWrapper(p), setNamed(g, u"Y"));
	EXPECT_EQ(*p, u']');
	EXPECT_EQ(parser.errorCount, 0u);
	// The grammar must let go of the stream before it is closed, or it would keep a dangling
	// pointer.
	g.uxStderr = nullptr;
	u_fclose(ux);
}

// The tags of a list all shared equally often are stored in the order they were read. In the order of their addresses
// the printed grammar, and which of two equal sets keeps its name, changed with the heap's layout.
TEST(TextualParserSets, EquallySharedTagsKeepTheirReadingOrder) {
	Grammar g;
	TextualParser parser(g, nullptr);
	parser.prepareGrammar();
	// Tags made between frees of blocks of their size; the allocator hands freed blocks out again in its own order,
	// so some tag made later lies below one made earlier.
	std::vector<Tag*> tags;
	for (int i = 0; i < 64; ++i) {
		// The block freed just before allocateTag() changes from round to round, and the other two
		// go back afterwards. In round 4, for example, block 1 is freed first, then blocks 2 and
		// 0, so each block is freed exactly once.
		void* blocks[3] = {::operator new(sizeof(Tag)), ::operator new(sizeof(Tag)), ::operator new(sizeof(Tag))};
		::operator delete(blocks[i % 3]);
		tags.push_back(g.allocateTag(fromUtf8("t" + std::to_string(i)).c_str(), false));
		::operator delete(blocks[(i + 1) % 3]);
		::operator delete(blocks[(i + 2) % 3]);
	}
	const Tag* earlier = nullptr;
	const Tag* later = nullptr;
	for (size_t i = 0; i < tags.size() && !later; ++i) {
		for (size_t j = i + 1; j < tags.size() && !later; ++j) {
			// std::less gives a total order over pointers, which a plain < does not promise for
			// unrelated objects. The first pair found ends both loops.
			if (std::less<const Tag*>()(tags[j], tags[i])) {
				earlier = tags[i];
				later = tags[j];
			}
		}
	}
	// Without such a pair, address order and reading order agree, and the checks below would pass
	// under either rule.
	if (later == nullptr) {
		GTEST_SKIP() << "this allocator handed out every tag above the one before";
	}
	const std::u16string a = earlier->tagString;
	const std::u16string b = later->tagString;
	// Both spellings expect the same root: the tags already exist, so their order was settled in
	// the loop above and not by the list that names them.
	for (const std::u16string& text : {u"LIST L1 = (" + b + u" " + a + u") ;", u"LIST L2 = (" + a + u" " + b + u") ;"}) {
		SCOPED_TRACE(toUtf8(text));
		std::vector<UChar> buffer;
		parser.parseFromUChar(paddedText(buffer, text), "inline");
		// Characters 5 and 6 of the statement are the name, L1 or L2.
		const Set* set = setNamed(g, text.substr(5, 2));
		ASSERT_NE(set, nullptr);
		ASSERT_EQ(set->trie.size(), 1u);
		const auto& root = *set->trie.begin();
		EXPECT_EQ(root.first, earlier);
		ASSERT_NE(root.second.trie, nullptr);
		EXPECT_EQ(root.second.trie->begin()->first, later);
	}
	EXPECT_EQ(parser.errorCount, 0u);
}

}  // namespace
}  // namespace TRX::test
