// SPDX-License-Identifier: LGPL-3.0-or-later
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "test_helpers.hpp"

namespace TRX {
namespace {

using test::Capture;
using test::u16;
using test::utf8;
namespace TT = TagType;

// Checks how grammar and stream texts become tags, largely from tables whose rows give a text and
// the fields it must yield. Grammar texts go through parseTag, which reads prefixes, suffix
// letters and escapes, while stream texts go through parseTagRaw, which keeps the text as it
// stands. Other tests follow a parsed tag into its compiled pattern, hash, written form and
// copies. The Grammar passed to a parse supplies the line number for messages, the sets named in
// variable strings and the patterns that make plain texts textual. Texts that must stop the
// program come last.
struct ParseCase {
	const char16_t* text;
	uint32_t type;
	const char16_t* tagString;
};

class TagParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TagParseTest, TypeBitsAndText) {
	const ParseCase& c = GetParam();
	Grammar g;
	// Collects warnings; the empty text expected below means that no row may cause one.
	Capture err;
	Tag tag;
	tag.parseTag(c.text, err.ufile, g);
	EXPECT_EQ(tag.type, c.type) << utf8(c.text);
	EXPECT_EQ(utf8(tag.tagString), utf8(c.tagString)) << utf8(c.text);
	EXPECT_EQ(err.text(), "") << utf8(c.text);
}

// The order of ! and ^ does not matter, but META: is not recognised after VAR:, so VAR:META:x
// keeps META:x as its text. Suffix letters need a closing delimiter before them: "fooi has no
// closing quote and stays plain with type 0, as does "a"ii, which repeats a letter. /foo/i loses
// its slashes, while /foo/r and /x/li keep them. A pattern such as <.*> sets RegexpAny in place of
// Regexp.
INSTANTIATE_TEST_SUITE_P(
  Texts, TagParseTest,
  ::testing::Values(
    ParseCase{u"N", 0, u"N"},
    ParseCase{u"!^N", TT::Bang | TT::FailFast | TT::Special, u"N"},
    ParseCase{u"^!N", TT::Bang | TT::FailFast | TT::Special, u"N"},
    ParseCase{u"\"foo\"", TT::Baseform | TT::Textual, u"\"foo\""},
    ParseCase{u"\"<foo>\"", TT::Wordform | TT::Textual, u"\"<foo>\""},
    ParseCase{u"\"<foo\"", TT::Baseform | TT::Textual, u"\"<foo\""},
    ParseCase{u"<foo>", TT::Textual, u"<foo>"},
    ParseCase{u"\"foo\"ri", TT::Baseform | TT::Textual | TT::Regexp | TT::CaseInsensitive | TT::Special, u"\"foo\""},
    ParseCase{u"\"foo\"vi", TT::Baseform | TT::Textual | TT::CaseInsensitive | TT::Varstring | TT::Special, u"\"foo\""},
    ParseCase{u"/foo/i", TT::Textual | TT::CaseInsensitive | TT::Special, u"foo"},
    ParseCase{u"/foo/r", TT::Textual | TT::Regexp | TT::Special, u"/foo/"},
    ParseCase{u"\"fooi", 0, u"\"fooi"},
    ParseCase{u"\"a\"ii", 0, u"\"a\"ii"},
    ParseCase{u"<a\"r", 0, u"<a\"r"},
    ParseCase{u"<.*>r", TT::Textual | TT::RegexpAny | TT::Special, u"<.*>"},
    ParseCase{u"\".*\"r", TT::Baseform | TT::Textual | TT::RegexpAny | TT::Special, u"\".*\""},
    ParseCase{u"\"<.*>\"r", TT::Wordform | TT::Textual | TT::RegexpAny | TT::Special, u"\"<.*>\""},
    ParseCase{u"\"x\"v", TT::Baseform | TT::Textual | TT::Varstring | TT::Special, u"\"x\""},
    ParseCase{u"VSTR:abc", TT::Varstring | TT::VarstringTag | TT::Special, u"abc"},
    ParseCase{u"VSTR:a\\b", TT::Varstring | TT::VarstringTag | TT::Special, u"a\\b"},
    ParseCase{u"META:x", TT::Meta | TT::Special, u"x"},
    ParseCase{u"VAR:x", TT::Variable | TT::Special, u"x"},
    ParseCase{u"SET:x", TT::SetRef | TT::Special, u"x"},
    ParseCase{u"META:VAR:SET:x", TT::Meta | TT::Variable | TT::SetRef | TT::Special, u"x"},
    ParseCase{u"VAR:META:x", TT::Variable | TT::Special, u"META:x"},
    ParseCase{u"*", TT::Any | TT::Special, u"*"},
    ParseCase{u"!*", TT::Any | TT::Bang | TT::Special, u"*"},
    ParseCase{u"_LEFT_", TT::PairLeft | TT::Special, u"_LEFT_"},
    ParseCase{u"_RIGHT_", TT::PairRight | TT::Special, u"_RIGHT_"},
    ParseCase{u"_ENCL_", TT::Encl | TT::Special, u"_ENCL_"},
    ParseCase{u"_TARGET_", TT::Target | TT::Special, u"_TARGET_"},
    ParseCase{u"_MARK_", TT::Mark | TT::Special, u"_MARK_"},
    ParseCase{u"_ATTACHTO_", TT::AttachTo | TT::Special, u"_ATTACHTO_"},
    ParseCase{u"<W>=MAX>", TT::Textual | TT::Numeric | TT::Special, u"<W>=MAX>"},
    ParseCase{u"<W=>", TT::Textual, u"<W=>"},
    ParseCase{u"a\\(b\\\\c", 0, u"a(b\\c"},
    ParseCase{u"\\*", TT::Any | TT::Special, u"*"},
    ParseCase{u"Gram/IV\\ Sem/x", 0, u"Gram/IV Sem/x"},
    ParseCase{u"/\"a\"\\ N/l", TT::Textual | TT::Line | TT::Special, u"/\"a\" N/"},
    ParseCase{u"Der/l", 0, u"Der/l"},
    ParseCase{u"/x/li", TT::Textual | TT::Line | TT::CaseInsensitive | TT::Special, u"/x/"}));

// comparisonHash covers just the part in front of the operator, so name is the text to hash, not
// the whole tag.
struct NumericCase {
	const char16_t* text;
	ComparisonOp op;
	int32_t value;
	const char16_t* name;
};

class TagNumericTest : public ::testing::TestWithParam<NumericCase> {};

TEST_P(TagNumericTest, OperatorValueAndName) {
	const NumericCase& c = GetParam();
	Grammar g;
	Tag tag;
	tag.parseTag(c.text, nullptr, g);
	ASSERT_TRUE(tag.type & TagType::Numeric) << utf8(c.text);
	EXPECT_EQ(tag.comparisonOp, c.op) << utf8(c.text);
	EXPECT_EQ(tag.comparisonValue, c.value) << utf8(c.text);
	EXPECT_EQ(tag.comparisonHash, hash_value(c.name)) << utf8(c.text);
}

// The characters of an operator may be swapped: => and >= both mean greater or equal, and <> and
// >< both mean not equal. A colon counts as an equals sign, and MAX and MIN give the limits of
// int32_t. The name runs up to the operator and may hold a space, as in long name.
INSTANTIATE_TEST_SUITE_P(Texts, TagNumericTest,
                         ::testing::Values(NumericCase{u"<W>=MAX>", CMP_GREATER_EQUAL, INT32_MAX, u"W"},
                                           NumericCase{u"<W<=MIN>", CMP_LESS_EQUAL, INT32_MIN, u"W"},
                                           NumericCase{u"<W=5>", CMP_EQUAL, 5, u"W"},
                                           NumericCase{u"<W:5>", CMP_EQUAL, 5, u"W"},
                                           NumericCase{u"<W<-3>", CMP_LESS, -3, u"W"},
                                           NumericCase{u"<W>12>", CMP_GREATER, 12, u"W"},
                                           NumericCase{u"<W!5>", CMP_NOT_EQUAL, 5, u"W"},
                                           NumericCase{u"<W!=5>", CMP_NOT_EQUAL, 5, u"W"},
                                           NumericCase{u"<W=>5>", CMP_GREATER_EQUAL, 5, u"W"},
                                           NumericCase{u"<W=<5>", CMP_LESS_EQUAL, 5, u"W"},
                                           NumericCase{u"<W<>5>", CMP_NOT_EQUAL, 5, u"W"},
                                           NumericCase{u"<W><5>", CMP_NOT_EQUAL, 5, u"W"},
                                           NumericCase{u"<W>==5>", CMP_GREATER_EQUAL, 5, u"W"},
                                           NumericCase{u"<long name=7>", CMP_EQUAL, 7, u"long name"}));

TEST(TagNumeric, MalformedTextsAreNotNumeric) {
	// In turn: no value, no operator, no name, a value that is no number, and no closing bracket.
	// Each falls back to a tag whose comparisonHash is the hash of its whole text.
	for (const char16_t* text : {u"<W=>", u"<W5>", u"<=5>", u"<W=x>", u"<W=5"}) {
		Grammar g;
		Tag tag;
		tag.parseTag(text, nullptr, g);
		EXPECT_FALSE(tag.type & TagType::Numeric) << utf8(text);
		EXPECT_EQ(tag.comparisonHash, hash_value(tag.tagString)) << utf8(text);
	}
}

TEST(TagRegexp, QuotedBaseformCompilesAnchoredCaseInsensitivePattern) {
	Grammar g;
	Tag tag;
	tag.parseTag(u"\"foo\"ri", nullptr, g);
	ASSERT_NE(tag.regexp, nullptr);
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	const UChar* pattern = uregex_pattern(tag.regexp, &length, &status);
	// The quotes are part of the pattern and ^ and $ enclose it, so it matches "foo" but not
	// "foobar".
	EXPECT_EQ(utf8(U16String(pattern, length)), "^\"foo\"$");
	EXPECT_EQ(uregex_flags(tag.regexp, &status), UREGEX_CASE_INSENSITIVE);
}

TEST(TagRegexp, SlashDelimitedUsesInsideWithoutFlags) {
	Grammar g;
	Tag tag;
	tag.parseTag(u"/a.c/r", nullptr, g);
	ASSERT_NE(tag.regexp, nullptr);
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	const UChar* pattern = uregex_pattern(tag.regexp, &length, &status);
	// The slashes are dropped and no anchors are added, so a.c can also be found inside a longer
	// text.
	EXPECT_EQ(utf8(U16String(pattern, length)), "a.c");
	EXPECT_EQ(uregex_flags(tag.regexp, &status), 0);
}

TEST(TagRegexp, AnyPatternsCompileNothing) {
	Grammar g;
	Tag tag;
	tag.parseTag(u"<.*>r", nullptr, g);
	EXPECT_EQ(tag.regexp, nullptr);
	// The type bit has to agree with the null pointer, so that code testing Regexp does not expect
	// a pattern here.
	EXPECT_FALSE(tag.type & TagType::Regexp);
}

TEST(TagRehash, PrefixesAndSuffixesEnterTheHashInOrder) {
	Grammar g;
	Tag tag;
	tag.parseTag(u"!^META:VAR:SET:\"x\"ir", nullptr, g);
	tag.rehash();
	// The running value starts at 0 and takes the prefixes in the order in which toUString writes
	// them, then plainHash, then the suffix letters. Each result seeds the next call, so the order
	// of the steps is part of the hash.
	uint32_t p = hash_char('!', 0);
	p = hash_char('^', p);
	p = hash_bytes("META:", p);
	p = hash_bytes("VAR:", p);
	p = hash_bytes("SET:", p);
	uint32_t plain = hash_value(u"\"x\"");
	uint32_t h = hash_uint(plain, p);
	h = hash_char('i', h);
	h = hash_char('r', h);
	EXPECT_EQ(tag.plainHash, plain);
	EXPECT_EQ(tag.hash, h);

	// The seed is added to the finished hash, so a seed of 3 gives h + 3.
	tag.seed = 3;
	EXPECT_EQ(tag.rehash(), h + 3);

	Tag varstring;
	varstring.parseTag(u"\"x\"iv", nullptr, g);
	// Without prefixes, plainHash itself is the value that the suffixes continue from, with no
	// hash_uint step in between.
	EXPECT_EQ(varstring.rehash(), hash_char('v', hash_char('i', plain)));
}

TEST(TagRehash, KnownAnswerPinsTheStoredHash) {
	// Computed outside this code base; binary grammars store this value.
	Grammar g;
	Tag tag;
	tag.parseTag(u"!^META:VAR:SET:\"x\"ir", nullptr, g);
	// Literal results also catch a change in the hash functions themselves, which the test above
	// would follow without failing.
	EXPECT_EQ(tag.rehash(), 0xCCBFB8A4u);
	EXPECT_EQ(tag.plainHash, 0x2A910AB7u);
}

TEST(TagRehash, PlainTagHashIsTextHashAndBangKeepsPlainHash) {
	Grammar g;
	Tag plain;
	plain.parseTag(u"N", nullptr, g);
	plain.rehash();
	Tag bang;
	bang.parseTag(u"!^N", nullptr, g);
	bang.rehash();
	EXPECT_EQ(plain.hash, hash_value(u"N"));
	// Prefixes go into hash but not into plainHash, so N and !^N share the latter.
	EXPECT_EQ(bang.plainHash, plain.plainHash);
	EXPECT_NE(bang.hash, plain.hash);
	EXPECT_EQ(bang.hash, hash_uint(plain.plainHash, hash_char('^', 0x857420E0u)));
}

TEST(TagRehash, DumpHashesWritesBothLines) {
	Grammar g;
	Capture dump;
	Tag::dump_hashes_out = dump.ufile;
	Tag tag;
	tag.parseTag(u"abc", nullptr, g);
	tag.rehash();
	// This static stream is shared by all tags, and dump closes its file when the test ends. A
	// pointer left in place would make a later rehash write to a closed stream.
	Tag::dump_hashes_out = nullptr;
	uint32_t h = hash_value(u"abc");
	EXPECT_EQ(dump.text(), "DEBUG: Hash " + std::to_string(h) + " with seed 0 for tag abc\nDEBUG: Plain hash " +
	                         std::to_string(h) + " with seed 0 for tag abc\n");
}

TEST(TagToUString, WritesPrefixesTextAndSuffixes) {
	struct Case {
		const char16_t* text;
		bool escape;
		const char* expected;
	};
	// The written form is normalised: suffix letters come out as i before r, so "x"ri becomes
	// "x"ir. With escape set, #, ;, parentheses, backslashes and bare spaces get a backslash,
	// while the space within the quotes of "a b" stays as it is.
	const Case cases[] = {
		{u"!^META:VAR:SET:x", false, "!^META:VAR:SET:x"},
		{u"VSTR:abc", false, "VSTR:abc"},
		{u"\"x\"v", false, "\"x\"v"},
		{u"\"x\"ri", false, "\"x\"ir"},
		{u"/x/i", false, "/x/i"},
		{u"<.*>r", false, "<.*>r"},
		{u"\"<.*>\"r", false, "\"<.*>\"r"},
		{u"a\\#b\\;c\\(\\)", true, "a\\#b\\;c\\(\\)"},
		{u"a\\#b\\\\", false, "a#b\\"},
		{u"a\\\\", true, "a\\\\"},
		{u"Gram/IV\\ Sem/x", true, "Gram/IV\\ Sem/x"},
		{u"Gram/IV\\ Sem/x", false, "Gram/IV Sem/x"},
		{u"/\"a\"\\ N/l", true, "/\"a\"\\ N/l"},
		{u"\"a b\"", true, "\"a b\""},
	};
	for (const Case& c : cases) {
		Grammar g;
		Tag tag;
		tag.parseTag(c.text, nullptr, g);
		EXPECT_EQ(utf8(tag.toUString(c.escape)), c.expected) << utf8(c.text);
		// Written with escapes, the text reads back as the same tag.
		Tag again;
		again.parseTag(tag.toUString(true).c_str(), nullptr, g);
		EXPECT_EQ(again.rehash(), tag.rehash()) << utf8(c.text);
		EXPECT_EQ(again.type, tag.type) << utf8(c.text);
	}
}

TEST(TagParse, TemplateLookalikeWarns) {
	Grammar g;
	g.lines = 7;
	Capture err;
	Tag tag;
	tag.parseTag(u"T:foo", err.ufile, g);
	// The tag is still accepted after the warning, and the 7 comes from g.lines at the time of the
	// parse.
	EXPECT_EQ(err.text(), "Warning: Tag T:foo looks like a misattempt of template usage on line 7.\n");
	EXPECT_EQ(utf8(tag.tagString), "T:foo");
}

TEST(TagParse, VarstringGroupsResolveSets) {
	Grammar g;
	test::makeList(g, "X", {"x"});
	test::makeList(g, "Y", {"y"});
	Tag tag;
	// X and Y must be registered first, because a group naming an unknown set is fatal. The set is
	// looked up by the name within the braces, while vsNames keeps the braces. Both lists follow
	// the order of the text, so index 0 belongs to X in each.
	tag.parseTag(u"\"a{X}b{Y}c\"v", nullptr, g);
	ASSERT_NE(tag.vsSets, nullptr);
	ASSERT_NE(tag.vsNames, nullptr);
	ASSERT_EQ(tag.vsSets->size(), 2u);
	EXPECT_EQ(tag.vsSets->at(0), g.getSet(hash_value(u"X")));
	EXPECT_EQ(tag.vsSets->at(1), g.getSet(hash_value(u"Y")));
	EXPECT_EQ(utf8(tag.vsNames->at(0)), "{X}");
	EXPECT_EQ(utf8(tag.vsNames->at(1)), "{Y}");
	EXPECT_EQ(utf8(tag.tagString), "\"a{X}b{Y}c\"");
}

TEST(TagParse, VarstringWithoutClosingBraceOrEscapedBraceHasNoGroups) {
	Grammar g;
	test::makeList(g, "X", {"x"});
	Tag open;
	// An unfinished group is plain text and leaves vsSets null, not empty.
	open.parseTag(u"\"a{X\"v", nullptr, g);
	EXPECT_EQ(open.vsSets, nullptr);
	Tag escaped;
	escaped.parseTag(u"VSTR:a\\{X}", nullptr, g);
	EXPECT_EQ(escaped.vsSets, nullptr);
	Tag literal;
	// The same text as above without the backslash yields one group, which shows that the escape
	// alone made the difference.
	literal.parseTag(u"VSTR:a{X}", nullptr, g);
	ASSERT_NE(literal.vsSets, nullptr);
	EXPECT_EQ(literal.vsSets->size(), 1u);
}

TEST(TagParse, TextualByGrammarPatternsNeedsWholeMatch) {
	Grammar g;
	// The grammar's own pattern b makes the text b textual, but abc merely contains a match and
	// stays plain.
	g.allocateTag(u"/b/r");
	g.reindex();
	Tag whole;
	whole.parseTag(u"b", nullptr, g);
	EXPECT_TRUE(whole.type & TagType::Textual);
	Tag partial;
	partial.parseTag(u"abc", nullptr, g);
	EXPECT_FALSE(partial.type & TagType::Textual);
}

struct RawCase {
	const char16_t* text;
	uint32_t type;
	uint32_t depSelf;
	uint32_t depParent;
};

class TagRawTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(TagRawTest, StreamTexts) {
	const RawCase& c = GetParam();
	Grammar g;
	Tag tag;
	tag.parseTagRaw(c.text, g);
	EXPECT_EQ(tag.type, c.type) << utf8(c.text);
	EXPECT_EQ(tag.depSelf, c.depSelf) << utf8(c.text);
	EXPECT_EQ(tag.depParent, c.depParent) << utf8(c.text);
	EXPECT_EQ(utf8(tag.tagString), utf8(c.text));
}

// #0->3 gets no type because its own number is 0, although depParent is still filled with 3. The
// arrow may also be the single character U+2192. ID:7 puts its number in depSelf. Suffix letters
// mean nothing in a stream, so "x"ri is just a text that does not end in a quote.
INSTANTIATE_TEST_SUITE_P(Texts, TagRawTest,
                         ::testing::Values(RawCase{u"#1->0", TT::Dependency, 1, 0},
                                           RawCase{u"#3->12", TT::Dependency, 3, 12},
                                           RawCase{u"#0->3", 0, 0, 3},
                                           RawCase{u"#2\u21925", TT::Dependency, 2, 5},
                                           RawCase{u"ID:7", TT::Relation, 7, 0},
                                           RawCase{u"ID:0", 0, 0, 0},
                                           RawCase{u"ID:x", 0, 0, 0},
                                           RawCase{u"R:foo:0", 0, 0, 0},
                                           RawCase{u"\"<w>\"", TT::Textual | TT::Wordform, 0, 0},
                                           RawCase{u"\"w\"", TT::Textual | TT::Baseform, 0, 0},
                                           RawCase{u"<a>", TT::Textual, 0, 0},
                                           RawCase{u"<n>5>", TT::Textual | TT::Numeric | TT::Special, 0, 0},
                                           RawCase{u"!x\\y", 0, 0, 0},
                                           RawCase{u"\"x\"ri", 0, 0, 0}));

TEST(TagRaw, RelationTagPointsAtNameTag) {
	Grammar g;
	Tag tag;
	tag.parseTagRaw(u"R:foo:3", g);
	EXPECT_EQ(tag.type, TagType::Relation);
	EXPECT_EQ(tag.depParent, 3u);
	Tag* name = g.allocateTag(u"foo", true);
	// The relation points at its name by hash, so a tag foo from the same grammar must have that
	// hash.
	EXPECT_EQ(tag.comparisonHash, name->hash);
}

TEST(TagUsed, MarkUsedSetsBit) {
	Tag tag;
	tag.markUsed();
	EXPECT_EQ(tag.type, TagType::Used);
}

TEST(TagCopy, CopyOwnsItsListsAndPattern) {
	Grammar g;
	test::makeList(g, "X", {"x"});
	// Allocated with new so that both originals are gone before the copies are used; a copy that
	// shared vsNames or the compiled pattern would then read freed memory.
	Tag* varstring = new Tag;
	varstring->parseTag(u"\"a{X}\"v", nullptr, g);
	Tag* pattern = new Tag;
	pattern->parseTag(u"/a.c/r", nullptr, g);
	Tag varstringCopy(*varstring);
	Tag patternCopy(*pattern);
	delete varstring;
	delete pattern;
	ASSERT_NE(varstringCopy.vsNames, nullptr);
	EXPECT_EQ(utf8(varstringCopy.vsNames->at(0)), "{X}");
	ASSERT_NE(patternCopy.regexp, nullptr);
	UErrorCode status = U_ZERO_ERROR;
	// ICU cannot match before a text is set, and it keeps a pointer to that text instead of
	// copying it, so the text must outlive the match.
	uregex_setText(patternCopy.regexp, u"abc", 3, &status);
	EXPECT_TRUE(uregex_matches(patternCopy.regexp, 0, &status));
}

using TagFatal = ::testing::Test;

// Parses text as a tag of a grammar.
void parseFatal(const char16_t* text) {
	Grammar g;
	g.lines = 3;
	g.allocateTag(text);
}

// The expected texts are regular expressions, so parentheses that belong to a message are escaped.
// The texts ! and VSTR: are empty once the prefix is taken off. The suffix v is refused together
// with VAR: and with r, though other tests combine it with i.
TEST_F(TagFatal, FatalTexts) {
	EXPECT_FATAL(parseFatal(u"!"),
	            "Error: Parsing tag ! resulted in an empty tag on line 3 - cannot continue!");
	EXPECT_FATAL(parseFatal(u"VSTR:"),
	            "Error: Parsing tag VSTR: resulted in an empty tag on line 3 - cannot continue!");
	EXPECT_FATAL(parseFatal(u"VAR:\"x\"v"),
	            "Error: Tag VAR:\"x\"v cannot mix varstring with any other special feature on line 3!");
	EXPECT_FATAL(parseFatal(u"\"x\"rv"),
	            "Error: Tag \"x\"rv cannot mix varstring with any other special feature on line 3!");
	EXPECT_FATAL(parseFatal(u"\"(\"r"),
	            "Error: uregex_open returned U_REGEX_MISMATCHED_PAREN trying to parse tag \"\\(\" on line 3 - cannot "
	            "continue!");
	EXPECT_FATAL(parseFatal(u"(x"),
	            "Error: Tag '\\(x' cannot start with \\( on line 3! Possible extra opening \\( or missing closing \\) to "
	            "the left. If you really meant it, escape it as \\\\\\(\\.");
	EXPECT_FATAL(parseFatal(u"\"a{Nope}\"v"),
	            "Error: Attempted to reference undefined set 'Nope' on line 3!");
}

}  // namespace
}  // namespace TRX
