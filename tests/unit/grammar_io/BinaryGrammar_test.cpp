// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <unicode/uregex.h>

#include "base/Strings.hpp"
#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {
namespace {

// --- helpers ---

// Big-endian file fragments, written out by hand so the layout is checked independently of the writer.
struct Bytes {
	// Grows at the end only, so its size at any point is the offset of the next field, the number
	// that the messages for damaged files quote.
	std::string s;

	Bytes& raw(const std::string& text) {
		s += text;
		return *this;
	}
	Bytes& u8(uint8_t v) {
		s.push_back(static_cast<char>(v));
		return *this;
	}
	// The highest byte goes first: 0x01020304 becomes 01 02 03 04 as shift runs through 24, 16, 8
	// and 0.
	Bytes& u32(uint32_t v) {
		for (int shift = 24; shift >= 0; shift -= 8) {
			s.push_back(static_cast<char>((v >> shift) & 0xFF));
		}
		return *this;
	}
	Bytes& str(const std::string& utf8) {
		u32(static_cast<uint32_t>(utf8.size()));
		return raw(utf8);
	}
	// Magic, revision and header flags.
	Bytes& header(uint32_t flags, uint32_t revision = BINARY_REVISION) {
		// Twelve bytes in all, so the first field after the header is at byte 12.
		return raw("TRXB").u32(revision).u32(flags);
	}
};

std::string writeBytes(Grammar& grammar) {
	FILE* file = tmpfile();
	BinaryGrammar writer(grammar, nullptr);
	EXPECT_EQ(writer.writeBinaryGrammar(file), 0);
	std::string bytes;
	// C requires a reposition between writing to a stream and reading from it, and the reading has
	// to start at the first byte anyway.
	rewind(file);
	char chunk[4096];
	size_t got = 0;
	while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
		bytes.append(chunk, got);
	}
	fclose(file);
	return bytes;
}

// After a refusal, ok stays false and the grammar may be partly filled, so tests look at it only
// when ok is true.
struct Loaded {
	std::unique_ptr<Grammar> grammar = std::make_unique<Grammar>();
	bool ok = false;
	std::string message;
};

// Reads bytes from memory; a refusal leaves its message.
Loaded readBytes(const std::string& bytes) {
	Loaded out;
	BinaryGrammar reader(*out.grammar, nullptr);
	BinaryGrammar::Input in;
	// The input points into the caller's string without copying it, so the string has to live
	// until the read returns.
	in.data = reinterpret_cast<const uint8_t*>(bytes.data());
	in.size = bytes.size();
	// Only Error counts as a refusal. Another exception passes through and fails the test.
	try {
		reader.readBinaryGrammarOrThrow(in);
		out.ok = true;
	}
	catch (const Error& error) {
		out.message = error.what();
	}
	return out;
}

// Loads a file the way a host does.
void loadFile(const std::string& path) {
	Grammar grammar;
	BinaryGrammar reader(grammar, nullptr);
	reader.parse_grammar_from_file(path.c_str(), nullptr, nullptr);
}

// Contexts of two grammars are different objects, so lists are compared by number, which also
// checks their order.
std::vector<uint32_t> numbers(const ContextList& list) {
	std::vector<uint32_t> out;
	for (const ContextualTest* t : list) {
		out.push_back(t->number);
	}
	return out;
}

std::vector<uint32_t> numbers(const std::vector<ContextualTest*>& list) {
	std::vector<uint32_t> out;
	for (const ContextualTest* t : list) {
		out.push_back(t->number);
	}
	return out;
}

// Context numbers start at 1, which leaves 0 free for a missing context.
uint32_t numberOf(const ContextualTest* t) {
	return t ? t->number : 0;
}

// A trie as tag numbers, one path per line, with "$" after terminal entries.
void trieText(const trie_t& trie, std::string& out, const std::string& prefix = "") {
	// For a trie with the lists {0} and {1, 0} this gives the lines "0$", "1" and "1 0$". Entries
	// on the way to a longer list appear without the "$", so a wrong terminal flag shows up as
	// well as a wrong tag.
	for (const auto& [tag, node] : trie) {
		std::string path = prefix + std::to_string(tag->number) + (node.terminal ? "$" : "") + " ";
		out += path + "\n";
		if (node.trie) {
			trieText(*node.trie, out, path);
		}
	}
}

std::string trieText(const trie_t& trie) {
	std::string out;
	trieText(trie, out);
	return out;
}

// Compiled patterns cannot be compared directly, so their source text is used, and a tag without a
// pattern gives an empty string.
U16String patternOf(const Tag* tag) {
	if (!tag->regexp) {
		return {};
	}
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	const UChar* p = uregex_pattern(tag->regexp, &length, &status);
	return U16String(p, static_cast<size_t>(length));
}

// Everything the file carries, compared field by field; b is a freshly loaded grammar, not yet reindexed.
void expectSameModel(const Grammar& a, const Grammar& b) {
	EXPECT_EQ(a.hasDep, b.hasDep);
	EXPECT_EQ(a.hasRelations, b.hasRelations);
	EXPECT_EQ(a.subReadingsLtr, b.subReadingsLtr);
	EXPECT_EQ(a.mappingPrefix, b.mappingPrefix);
	EXPECT_TRUE(b.isBinary);
	EXPECT_EQ(a.tagAny, b.tagAny);
	EXPECT_EQ(a.preferredTargets, b.preferredTargets);
	EXPECT_EQ(a.parentheses, b.parentheses);
	EXPECT_EQ(a.parenthesesReverse, b.parenthesesReverse);

	// Sizes are asserted and not just expected, because the loop below indexes both lists with the
	// same i.
	ASSERT_EQ(a.singleTagsList.size(), b.singleTagsList.size());
	// Equal sizes mean that no two loaded tags share a hash, since one would have replaced the
	// other in the index.
	EXPECT_EQ(b.singleTags.size(), b.singleTagsList.size());
	for (size_t i = 0; i < a.singleTagsList.size(); ++i) {
		const Tag* x = a.singleTagsList[i];
		const Tag* y = b.singleTagsList[i];
		SCOPED_TRACE("tag " + toUtf8(x->tagString));
		EXPECT_EQ(y->number, i);
		EXPECT_EQ(x->hash, y->hash);
		EXPECT_EQ(x->plainHash, y->plainHash);
		EXPECT_EQ(x->seed, y->seed);
		EXPECT_EQ(x->type, y->type);
		EXPECT_EQ(x->comparisonHash, y->comparisonHash);
		EXPECT_EQ(x->comparisonOp, y->comparisonOp);
		EXPECT_EQ(x->comparisonValue, y->comparisonValue);
		EXPECT_EQ(x->tagString, y->tagString);
		EXPECT_EQ(patternOf(x), patternOf(y));
		// Null and empty are different states in the file, so both sides must agree on null before
		// the contents are compared.
		ASSERT_EQ(x->vsSets == nullptr, y->vsSets == nullptr);
		if (x->vsSets) {
			ASSERT_EQ(x->vsSets->size(), y->vsSets->size());
			for (size_t k = 0; k < x->vsSets->size(); ++k) {
				EXPECT_EQ((*x->vsSets)[k]->number, (*y->vsSets)[k]->number);
				// Equal numbers are not enough: the pointer must lead to the loaded grammar's own
				// set of that number.
				EXPECT_EQ((*y->vsSets)[k], b.setsList[(*y->vsSets)[k]->number]);
			}
		}
		ASSERT_EQ(x->vsNames == nullptr, y->vsNames == nullptr);
		if (x->vsNames) {
			EXPECT_EQ(*x->vsNames, *y->vsNames);
		}
		auto found = b.singleTags.find(y->hash);
		ASSERT_NE(found, b.singleTags.end());
		EXPECT_EQ(found->second, y);
	}

	ASSERT_EQ(a.setsList.size(), b.setsList.size());
	for (size_t i = 0; i < a.setsList.size(); ++i) {
		const Set* x = a.setsList[i];
		const Set* y = b.setsList[i];
		SCOPED_TRACE("set " + toUtf8(x->name));
		EXPECT_EQ(y->number, i);
		EXPECT_EQ(x->hash, y->hash);
		EXPECT_EQ(x->type, y->type);
		EXPECT_EQ(trieText(x->trie), trieText(y->trie));
		EXPECT_EQ(trieText(x->trieSpecial), trieText(y->trieSpecial));
		EXPECT_EQ(x->setOps, y->setOps);
		EXPECT_EQ(x->sets, y->sets);
		// The file carries names of static sets only, so any other set comes back with an empty
		// name whatever it was called before.
		EXPECT_EQ((x->type & SetType::Static) ? x->name : U16String(), y->name);
		EXPECT_EQ(b.findSetByContents(y->hash), y);
	}
	EXPECT_EQ(a.delimiters ? a.delimiters->hash : 0, b.delimiters ? b.delimiters->hash : 0);
	EXPECT_EQ(a.softDelimiters ? a.softDelimiters->hash : 0, b.softDelimiters ? b.softDelimiters->hash : 0);

	ASSERT_EQ(a.contextsList.size(), b.contextsList.size());
	for (size_t i = 0; i < a.contextsList.size(); ++i) {
		const ContextualTest* x = a.contextsList[i];
		const ContextualTest* y = b.contextsList[i];
		SCOPED_TRACE("test " + std::to_string(i + 1) + " line " + std::to_string(x->line));
		EXPECT_EQ(x->number, y->number);
		EXPECT_EQ(x->hash, y->hash);
		EXPECT_EQ(x->pos, y->pos);
		EXPECT_EQ(x->offset, y->offset);
		EXPECT_EQ(x->offsetSub, y->offsetSub);
		EXPECT_EQ(x->line, y->line);
		EXPECT_EQ(x->name, y->name);
		EXPECT_EQ(x->target, y->target);
		EXPECT_EQ(x->relation, y->relation);
		EXPECT_EQ(x->barrier, y->barrier);
		EXPECT_EQ(x->cbarrier, y->cbarrier);
		// Links are compared by number, so a link to the wrong context or a lost one fails, while
		// the different addresses do not matter.
		EXPECT_EQ(numberOf(x->tmpl), numberOf(y->tmpl));
		EXPECT_EQ(numberOf(x->linked), numberOf(y->linked));
		EXPECT_EQ(numbers(x->ors), numbers(y->ors));
	}
	EXPECT_EQ(numbers(a.templateList), numbers(b.templateList));
	EXPECT_EQ(a.templates.size(), b.templates.size());
	for (const auto& [name, test] : a.templates) {
		auto found = b.templates.find(name);
		ASSERT_NE(found, b.templates.end());
		EXPECT_EQ(found->second->number, test->number);
	}

	ASSERT_EQ(a.ruleByNumber.size(), b.ruleByNumber.size());
	for (size_t i = 0; i < a.ruleByNumber.size(); ++i) {
		const Rule* x = a.ruleByNumber[i];
		const Rule* y = b.ruleByNumber[i];
		SCOPED_TRACE("rule on line " + std::to_string(x->line));
		EXPECT_EQ(toUtf8(x->name), toUtf8(y->name));
		// Tag and set numbers start at 0, so a missing one needs ~0u here and not 0.
		EXPECT_EQ(x->wordform ? x->wordform->number : ~0u, y->wordform ? y->wordform->number : ~0u);
		EXPECT_EQ(x->target, y->target);
		EXPECT_EQ(x->childset1, y->childset1);
		EXPECT_EQ(x->childset2, y->childset2);
		EXPECT_EQ(x->addAfter, y->addAfter);
		EXPECT_EQ(x->addBefore, y->addBefore);
		EXPECT_EQ(x->line, y->line);
		EXPECT_EQ(x->number, y->number);
		EXPECT_EQ(x->varname, y->varname);
		EXPECT_EQ(x->varvalue, y->varvalue);
		EXPECT_EQ(x->flags, y->flags);
		EXPECT_EQ(x->section, y->section);
		EXPECT_EQ(x->subReading, y->subReading);
		EXPECT_EQ(x->type, y->type);
		EXPECT_EQ(x->maplist ? x->maplist->number : ~0u, y->maplist ? y->maplist->number : ~0u);
		EXPECT_EQ(x->sublist ? x->sublist->number : ~0u, y->sublist ? y->sublist->number : ~0u);
		EXPECT_EQ(numberOf(x->depTarget), numberOf(y->depTarget));
		EXPECT_EQ(numbers(x->tests), numbers(y->tests));
		EXPECT_EQ(numbers(x->depTests), numbers(y->depTests));
		EXPECT_EQ(x->block, y->block);
	}

	EXPECT_EQ(a.anchors.size(), b.anchors.size());
	for (const auto& [name, number] : a.anchors) {
		auto found = b.anchors.find(name);
		ASSERT_NE(found, b.anchors.end());
		EXPECT_EQ(found->second, number);
	}
	// Only the textual reader fills these.
	EXPECT_TRUE(b.contexts.empty());
	EXPECT_TRUE(b.setsByName.empty());
}

// --- a small grammar built by hand, whose file is spelled out byte by byte ---

constexpr uint32_t HASH_X = 0x11223344;
constexpr uint32_t HASH_E = 0x55667788;
constexpr uint32_t HASH_S = 0xAABBCCDD;
constexpr uint32_t HASH_HIDDEN = 0x0BADF00D;
constexpr uint32_t TEMPLATE_NAME = 0x7777;

// Takes number and hash as given instead of computing them. The number must be the tag's position
// in singleTagsList, so tags have to be added in ascending order from 0.
Tag* addTag(Grammar& g, uint32_t number, uint32_t hash, const U16String& text) {
	Tag* tag = g.allocateTag();
	tag->number = number;
	tag->hash = hash;
	tag->tagString = text;
	g.singleTagsList.push_back(tag);
	g.singleTags[hash] = tag;
	return tag;
}

// The number is taken after the push, so the first context gets 1 and contextsList[number - 1] is
// the context itself.
ContextualTest* addTest(Grammar& g, uint32_t hash, uint32_t line) {
	ContextualTest* t = g.allocateContextualTest();
	t->hash = hash;
	t->line = line;
	g.contextsList.push_back(t);
	t->number = static_cast<uint32_t>(g.contextsList.size());
	return t;
}

// Fills the lists and indexes directly, with no parser or reindex involved, so every number and
// hash in the file is known beforehand. The values are chosen to cover optional fields, negative
// numbers, static and other sets, and all three kinds of reference between contexts: OR members, a
// link and a template.
std::unique_ptr<Grammar> handGrammar() {
	auto g = std::make_unique<Grammar>();
	g->hasDep = true;
	g->hasRelations = true;
	g->mappingPrefix = u'@';

	Tag* x = addTag(*g, 0, HASH_X, u"x");
	x->type = TagType::Grammar;
	Tag* e = addTag(*g, 1, HASH_E, u"\u00E9");
	// Every loaded tag has the grammar bit, so a written one must have it to load unchanged.
	e->type = TagType::Grammar;
	e->plainHash = 0x01010101;
	e->seed = 3;
	e->comparisonOp = CMP_LESS;
	e->comparisonValue = -5;
	// The list is allocated but left empty, which must reach the file as a count of 0 and not as
	// an absent field.
	e->allocateVsNames();

	g->preferredTargets.push_back(HASH_X);
	g->parentheses[HASH_X] = HASH_E;
	g->parenthesesReverse[HASH_E] = HASH_X;
	g->anchors[0x4444] = 0;

	Set* s = g->allocateSet();
	s->number = 0;
	s->hash = HASH_S;
	s->type = SetType::Static;
	s->name = u"S";
	trie_insert(s->trie, TagVector{x});
	// e is not terminal itself and leads to a second x one level down, so the file has to show
	// both flags and a nested level.
	trie_insert(s->trie, TagVector{e, x});
	Set* hidden = g->allocateSet();
	hidden->number = 1;
	hidden->hash = HASH_HIDDEN;
	hidden->name = u"Hidden";
	hidden->setOps = {S_OR};
	hidden->sets = {HASH_S};
	// The order must match the numbers given above, because the file and the comparison treat a
	// set's number as its position in this list.
	g->setsList = {s, hidden};
	g->setsByContents[HASH_S] = s;
	g->setsByContents[HASH_HIDDEN] = hidden;
	g->delimiters = s;

	ContextualTest* t1 = addTest(*g, 0x01020304, 7);
	// Wide marks a position whose bits do not fit in 32 bits, which makes the writer emit a second
	// word.
	t1->pos = TestPos::Careful | TestPos::Leftmost | TestPos::Wide;
	t1->offset = -1;
	t1->target = HASH_S;
	ContextualTest* t2 = addTest(*g, 0x0A0B0C0D, 8);
	t2->pos = TestPos::Careful;
	t2->name = TEMPLATE_NAME;
	// t2 refers to t1 and t3 to t2, each to a context with a lower number; a loader refuses
	// references to contexts it has not read yet.
	t2->ors = {t1};
	t2->linked = t1;
	g->templates[TEMPLATE_NAME] = t2;
	g->templateList.push_back(t2);
	ContextualTest* t3 = addTest(*g, 0x0E0E0E0E, 9);
	t3->tmpl = t2;
	t3->offsetSub = -3;

	Rule* r = g->allocateRule();
	r->type = K_SELECT;
	r->section = SECTION_AFTER;
	r->line = 10;
	r->flags = RuleFlag::Nearest;
	r->setName(u"R");
	r->target = HASH_S;
	r->wordform = e;
	r->subReading = -2;
	r->maplist = hidden;
	r->depTarget = t1;
	r->depTests = {t2};
	// The order differs from the numeric one, so the test can tell whether tests are stored in
	// sequence, reversed or sorted.
	r->tests = {t3, t1};
	g->addRule(r);
	return g;
}

std::string handGrammarBytes() {
	Bytes b;
	// The flags tell the reader which parts follow. 0x1 and 0x2000 stand for plain yes-or-no
	// settings without bytes of their own. 0x4 is clear because sub-readings do not run left to
	// right here.
	b.header(0x1 | 0x2 | 0x8 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x800 | 0x1000 | 0x2000);
	b.str("@");
	b.u32(2);
	// Tag number 0 stores no number field.
	b.u32(0x2 | 0x10 | 0x100).u32(HASH_X).u32(TagType::Grammar).str("x");
	// An empty name list is still stored, as a count of 0.
	b.u32(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40 | 0x80 | 0x100 | 0x800).u32(1).u32(HASH_E).u32(0x01010101).u32(3);
	b.u32(TagType::Grammar);
	// Negative values are stored in two's complement, so -5 becomes 0xFFFFFFFB.
	b.u32(CMP_LESS).u32(0xFFFFFFFB).str("\xC3\xA9").u32(0);
	b.u32(1).u32(HASH_X);
	// Only the forward map is stored; the loader has to rebuild parenthesesReverse from it.
	b.u32(1).u32(HASH_X).u32(HASH_E);
	b.u32(1).u32(0x4444).u32(0);
	b.u32(2);
	// Root level: x (terminal), then e with a child level holding x; trieSpecial empty; the static name.
	b.u32(0x2 | 0x4 | 0x8 | 0x40).u32(HASH_S).u8(SetType::Static);
	// A trie level is a count followed by a tag number, a terminal byte and the child level for
	// each entry, so a leaf ends with a count of 0.
	b.u32(2).u32(0).u8(1).u32(0).u32(1).u8(0).u32(1).u32(0).u8(1).u32(0).u32(0).str("S");
	// Not static: no name.
	b.u32(0x1 | 0x2 | 0x10 | 0x20).u32(1).u32(HASH_HIDDEN).u32(1).u32(S_OR).u32(1).u32(HASH_S);
	b.u32(HASH_S);
	b.u32(3);
	// Position with bit 31 set: a second word with the high half follows.
	b.u32(0x1 | 0x2 | 0x4 | 0x10 | 0x20).u32(0x01020304).u32(0x80000001).u32(0x4).u32(0xFFFFFFFF).u32(HASH_S).u32(7);
	// Fields do not always follow the order of their bits: the name, 0x1000, comes before the OR
	// members, 0x400, and the link, 0x800.
	b.u32(0x1 | 0x2 | 0x20 | 0x1000 | 0x400 | 0x800).u32(0x0A0B0C0D).u32(1).u32(8).u32(TEMPLATE_NAME);
	b.u32(1).u32(1).u32(1);
	// The template is named by its hash value, while links and OR members use context numbers. The
	// line stands between it and the sub-reading offset of -3.
	b.u32(0x1 | 0x8 | 0x20 | 0x200).u32(0x0E0E0E0E).u32(TEMPLATE_NAME).u32(9).u32(0xFFFFFFFD);
	b.u32(1);
	b.u32(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200 | 0x1000);
	b.u32(0xFFFFFFFE).u32(K_SELECT).u32(10).u32(RuleFlag::Nearest).str("R").u32(HASH_S).u32(1);
	// The sub-reading is stored as a sign bit with a magnitude, so -2 is 0x80000002 and not
	// 0xFFFFFFFE as an offset would be. The 1 after it is the number of the set used as maplist.
	b.u32(0x80000002).u32(1);
	// depTarget, depTests, then tests last first.
	b.u32(1).u32(1).u32(2).u32(2).u32(1).u32(3);
	return b.s;
}

TEST(BinaryGrammarWrite, SmallGrammarByteForByte) {
	auto g = handGrammar();
	std::string bytes = writeBytes(*g);
	EXPECT_EQ(bytes, handGrammarBytes());
	// Spells the revision out as 0x273C, which is 10044. The helper takes it from BINARY_REVISION,
	// so the comparison above would not notice a changed constant.
	EXPECT_EQ(bytes.substr(0, 8), std::string("TRXB\x00\x00\x27\x3C", 8));
	// The rule evaluates its tests in the same order after being written.
	EXPECT_EQ(numbers(g->ruleByNumber[0]->tests), (std::vector<uint32_t>{3, 1}));
	EXPECT_EQ(numbers(g->ruleByNumber[0]->depTests), (std::vector<uint32_t>{2}));
}

TEST(BinaryGrammarRead, SmallGrammarLoadsEveryField) {
	auto g = handGrammar();
	Loaded loaded = readBytes(handGrammarBytes());
	ASSERT_TRUE(loaded.ok) << loaded.message;
	expectSameModel(*g, *loaded.grammar);
	const Grammar& b = *loaded.grammar;
	EXPECT_EQ(b.ruleByNumber[0]->subReading, -2);
	EXPECT_EQ(b.ruleByNumber[0]->section, SECTION_AFTER);
	EXPECT_EQ(b.contextsList[0]->pos, TestPos::Careful | TestPos::Leftmost | TestPos::Wide);
	EXPECT_EQ(b.contextsList[0]->offset, -1);
	// The file holds a template name here, so this shows that the loader turned it into a pointer
	// to the right context.
	EXPECT_EQ(b.contextsList[2]->tmpl, b.contextsList[1]);
	EXPECT_EQ(b.singleTagsList[1]->comparisonValue, -5);
	EXPECT_EQ(b.singleTagsList[1]->tagString, u"\u00E9");
	EXPECT_EQ(b.setsList[1]->name, U16String());
	EXPECT_EQ(b.setsList[0]->name, u"S");
	EXPECT_EQ(b.delimiters, b.setsList[0]);
	EXPECT_EQ(b.softDelimiters, nullptr);
	// A loaded grammar writes the same file again.
	EXPECT_EQ(writeBytes(*loaded.grammar), handGrammarBytes());
}

// A file of the previous revision has none of the fields added since, and reads as it did.
TEST(BinaryGrammarRead, ThePreviousRevisionStillLoads) {
	auto g = handGrammar();
	std::string bytes = handGrammarBytes();
	// Bytes 4 to 7 hold the revision, and 0x273B is 10043, one less than the current one.
	bytes.replace(4, 4, std::string("\x00\x00\x27\x3B", 4));
	Loaded loaded = readBytes(bytes);
	ASSERT_TRUE(loaded.ok) << loaded.message;
	expectSameModel(*g, *loaded.grammar);
}

TEST(BinaryGrammarRead, TagsBelongToTheGrammarWhateverTheirStoredType) {
	// An applicator frees every tag it holds that lacks the bit, so such a file led to a double free.
	Bytes b;
	b.header(BinaryFlag::Tags);
	b.u32(1);
	b.u32(0x2 | 0x10 | 0x100).u32(HASH_X).u32(TagType::CaseInsensitive).str("x");
	Loaded loaded = readBytes(b.s);
	ASSERT_TRUE(loaded.ok) << loaded.message;
	ASSERT_EQ(loaded.grammar->singleTagsList.size(), 1u);
	EXPECT_EQ(loaded.grammar->singleTagsList[0]->type, TagType::CaseInsensitive | TagType::Grammar);
}

TEST(BinaryGrammarWrite, PositionBitsAboveWordKeepTheirMarker) {
	Grammar g;
	ContextualTest* t = addTest(g, 0x99, 1);
	// High bits without the marker bit: the marker is added so that they survive.
	t->pos = TestPos::Rightmost;
	Bytes expected;
	// The low word holds nothing but the marker, 0x80000000, and the high word holds the 0x8 of
	// Rightmost. The marker stays set after loading, so the position comes back as Rightmost with
	// Wide.
	expected.header(0x2 | 0x800).str("@").u32(1).u32(0x1 | 0x2 | 0x20).u32(0x99).u32(0x80000000).u32(0x8).u32(1);
	EXPECT_EQ(writeBytes(g), expected.s);
	Loaded loaded = readBytes(expected.s);
	ASSERT_TRUE(loaded.ok) << loaded.message;
	EXPECT_EQ(loaded.grammar->contextsList[0]->pos, TestPos::Rightmost | TestPos::Wide);
}

TEST(BinaryGrammarWrite, EmptyGrammarHasOnlyTheHeader) {
	Grammar g;
	// A new grammar has a mapping prefix, which would add a string to the file, so it is cleared
	// to leave the twelve header bytes alone.
	g.mappingPrefix = 0;
	g.subReadingsLtr = true;
	Bytes expected;
	expected.header(0x4);
	EXPECT_EQ(writeBytes(g), expected.s);
	Loaded loaded = readBytes(expected.s);
	ASSERT_TRUE(loaded.ok) << loaded.message;
	EXPECT_TRUE(loaded.grammar->subReadingsLtr);
	EXPECT_TRUE(loaded.grammar->ruleByNumber.empty());
	EXPECT_TRUE(loaded.grammar->singleTagsList.empty());
}

TEST(BinaryGrammarWriteFatal, TestWithHashZeroIsRefused) {
	Grammar g;
	// A context without a hash cannot be identified, so the writer stops and names its line
	// instead of producing a file.
	addTest(g, 0, 42);
	BinaryGrammar writer(g, nullptr);
	std::unique_ptr<FILE, int (*)(FILE*)> f(tmpfile(), &fclose);
	EXPECT_FATAL_TEXT(writer.writeBinaryGrammar(f.get()), "Error: Context on line 42 had hash 0!\n");
}

TEST(BinaryGrammarWrite, StreamFailureThrows) {
	std::ostringstream out;
	// Puts the stream in a failed state by hand, so the check does not depend on a real write
	// error.
	out.setstate(std::ios::badbit);
	try {
		writeSwapped(out, 1);
		FAIL() << "no exception";
	}
	catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Stream was in bad state in writeSwapped()");
	}
}

// --- text -> binary -> model ---

const char* const richGrammar = R"(DELIMITERS = "<.>" ;
SOFT-DELIMITERS = "<,>" ;
PREFERRED-TARGETS = N V ;
PARENTHESES = ("<(>" "<)>") ;
STATIC-SETS = Nom ;
SUBREADINGS = LTR ;
LIST N = N ;
LIST V = V ;
LIST Nom = (N nom) (N acc) "<x>"i /re.*/r <W>5> <W<-3> ;
SET NV = N OR V ;
SET Minus = NV - V ;
TEMPLATE tpl = (1 N) ;
BEFORE-SECTIONS
MAP:m1 (@x) TARGET N IF (0 V) ;
SECTION
SELECT:r1 (N) IF (*-1 V CBARRIER V BARRIER Nom) (T:tpl) ((1 N) OR (2 V)) (1* N LINK 1 V) ;
REMOVE (V) IF (NOT 0 N) (NEGATE *-1 Nom LINK 0 V) (**1 N) ;
ADD SUB:-2 (@y) TARGET Minus ;
SUBSTITUTE (N) (V) TARGET NV ;
MAP ("<x{N}>"v) TARGET N ;
SETPARENT N TO (p N) ;
ADDRELATION (rel) N TO (c V) ;
SETVARIABLE (name) (value) TARGET N ;
"<word>" SELECT (N) ;
SELECT WITHCHILD V (N) IF (ccr V) ;
ADD (a) AFTER NV TARGET N ;
COPY (c) EXCEPT (N) BEFORE (V) TARGET N IF (NEGATE 0t/1 V) ;
PROTECT (N) IF (-1 V) ;
WITH N IF (1 V) { SELECT (N) IF (jC1-1 V) ; WITH _C1_ { REMOVE (V) ; } ; } ;
AFTER-SECTIONS
REMOVE NEAREST (N) IF (@1 V) ;
)";

// Returns the grammar already reindexed. A loaded copy is compared before its own reindex, so what
// matches at that point came from the file.
std::unique_ptr<Grammar> parseRich() {
	auto out = parseGrammar(richGrammar);
	EXPECT_EQ(out.errors, 0) << out.messages;
	out.grammar->reindex();
	return std::move(out.grammar);
}

TEST(BinaryGrammarRoundTrip, TextualGrammarKeepsWholeModel) {
	auto original = parseRich();
	const Grammar& a = *original;
	// The grammar must exercise what the comparison covers.
	ASSERT_FALSE(a.ruleByNumber.empty());
	ASSERT_NE(a.delimiters, nullptr);
	ASSERT_NE(a.softDelimiters, nullptr);
	ASSERT_FALSE(a.templates.empty());
	ASSERT_FALSE(a.parentheses.empty());
	ASSERT_FALSE(a.anchors.empty());
	// Each flag records whether some context has the feature. Without them, an edit to the grammar
	// text could remove a feature and the comparison would go on passing without covering it.
	bool wide = false, linked = false, ors = false, tmpl = false, barrier = false;
	for (const ContextualTest* t : a.contextsList) {
		wide = wide || (t->pos & TestPos::Wide);
		linked = linked || t->linked;
		ors = ors || !t->ors.empty();
		tmpl = tmpl || t->tmpl;
		barrier = barrier || (t->barrier && t->cbarrier);
	}
	EXPECT_TRUE(wide);
	EXPECT_TRUE(linked);
	EXPECT_TRUE(ors);
	EXPECT_TRUE(tmpl);
	EXPECT_TRUE(barrier);
	bool regexp = false, vsSets = false, numeric = false;
	for (const Tag* t : a.singleTagsList) {
		regexp = regexp || t->regexp;
		vsSets = vsSets || (t->vsSets && !t->vsSets->empty());
		// Comes from <W<-3> in the list Nom, whose value of -3 also tests the sign.
		numeric = numeric || t->comparisonValue < 0;
	}
	EXPECT_TRUE(regexp);
	EXPECT_TRUE(vsSets);
	EXPECT_TRUE(numeric);
	bool subReading = false, wordform = false, sublist = false, childset = false, after = false, before = false;
	for (const Rule* r : a.ruleByNumber) {
		// Comes from SUB:-2 in the ADD rule, the negative case that needs the sign bit in the
		// file.
		subReading = subReading || r->subReading == -2;
		wordform = wordform || r->wordform;
		sublist = sublist || r->sublist;
		childset = childset || r->childset1;
		after = after || r->addAfter;
		before = before || r->addBefore;
	}
	EXPECT_TRUE(subReading);
	EXPECT_TRUE(wordform);
	EXPECT_TRUE(sublist);
	EXPECT_TRUE(childset);
	EXPECT_TRUE(after);
	EXPECT_TRUE(before);

	std::string bytes = writeBytes(*original);
	Loaded loaded = readBytes(bytes);
	ASSERT_TRUE(loaded.ok) << loaded.message;
	expectSameModel(a, *loaded.grammar);
	// Writing the loaded grammar gives the same bytes, so nothing was lost that the field
	// comparison might have overlooked.
	EXPECT_EQ(writeBytes(*loaded.grammar), bytes);

	// After the host's reindex the loaded grammar sorts its rules like the original.
	loaded.grammar->reindex();
	const Grammar& b = *loaded.grammar;
	// These lists are compared only now because the loaded grammar's reindex has to sort the rules
	// into them first.
	EXPECT_EQ(a.sections, b.sections);
	auto ruleNumbers = [](const std::vector<Rule*>& rules) {
		std::vector<uint32_t> out;
		for (const Rule* r : rules) {
			out.push_back(r->number);
		}
		return out;
	};
	EXPECT_EQ(ruleNumbers(a.rules), ruleNumbers(b.rules));
	EXPECT_EQ(ruleNumbers(a.beforeSections), ruleNumbers(b.beforeSections));
	EXPECT_EQ(ruleNumbers(a.afterSections), ruleNumbers(b.afterSections));
	EXPECT_EQ(ruleNumbers(a.wfRules), ruleNumbers(b.wfRules));
	// Guards the loop against comparing nothing but empty blocks; the nested WITH rules supply the
	// filled ones.
	bool blocks = false;
	for (size_t i = 0; i < a.ruleByNumber.size(); ++i) {
		blocks = blocks || !a.ruleByNumber[i]->blockRules.empty();
		EXPECT_EQ(ruleNumbers(a.ruleByNumber[i]->blockRules), ruleNumbers(b.ruleByNumber[i]->blockRules));
	}
	EXPECT_TRUE(blocks);
	EXPECT_EQ(a.setsList.size(), b.setsList.size());
}

TEST(BinaryGrammarRoundTrip, SeedsAndEmptyListsSurvive) {
	auto g = parseRich();
	// Seeds only arise from hash collisions, so they are planted here.
	g->singleTagsList.back()->seed = 9999;
	g->contextsList.front()->seed = 5;
	Tag* plain = g->singleTagsList.front();
	// The list is empty but not null, a difference that must survive the file.
	plain->allocateVsSets();
	std::string bytes = writeBytes(*g);
	Loaded loaded = readBytes(bytes);
	ASSERT_TRUE(loaded.ok) << loaded.message;
	expectSameModel(*g, *loaded.grammar);
	EXPECT_EQ(loaded.grammar->singleTagsList.back()->seed, 9999u);
	ASSERT_NE(loaded.grammar->singleTagsList.front()->vsSets, nullptr);
	EXPECT_TRUE(loaded.grammar->singleTagsList.front()->vsSets->empty());
}

TEST(BinaryGrammarRoundTrip, CommandArgsAndLinePatternsSurvive) {
	auto out = parseGrammar("CMDARGS += --unsafe\n--num-windows=3 ;\nLIST L = /\"a\"\\ b/l ;\nSELECT L ;\n");
	ASSERT_EQ(out.errors, 0) << out.messages;
	out.grammar->reindex();
	Loaded loaded = readBytes(writeBytes(*out.grammar));
	ASSERT_TRUE(loaded.ok) << loaded.message;
	const Grammar& g = *loaded.grammar;
	ASSERT_EQ(g.commandArgs.size(), 2u);
	EXPECT_EQ(g.commandArgs[0].word, u"--unsafe");
	EXPECT_EQ(g.commandArgs[0].line, 1u);
	EXPECT_EQ(g.commandArgs[1].word, u"--num-windows=3");
	EXPECT_EQ(g.commandArgs[1].line, 2u);
	const Set* list = g.getSet(g.ruleByNumber[0]->target);
	ASSERT_NE(list, nullptr);
	// The line pattern is a special tag, so it is found in trieSpecial and not in trie.
	ASSERT_EQ(list->trieSpecial.size(), 1u);
	const Tag& tag = *list->trieSpecial.begin()->first;
	EXPECT_TRUE(tag.type & TagType::Line);
	EXPECT_NE(tag.regexp, nullptr);
}

TEST(BinaryGrammarRoundTrip, CollidingTemplateNamesStayApart) {
	auto out = parseGrammar(COLLIDING_TEMPLATES);
	ASSERT_EQ(out.errors, 0) << out.messages;
	out.grammar->reindex();
	Loaded loaded = readBytes(writeBytes(*out.grammar));
	ASSERT_TRUE(loaded.ok) << loaded.message;
	const Grammar& g = *loaded.grammar;
	EXPECT_EQ(g.templates.size(), 2u);
	// The two templates differ in their offsets, -1 and 1. If the file mixed them up, both rules
	// would end up with the same one.
	EXPECT_EQ(g.ruleByNumber[0]->tests.front()->tmpl->offset, -1);
	EXPECT_EQ(g.ruleByNumber[1]->tests.front()->tmpl->offset, 1);
}

// --- loading through a file ---

TEST(BinaryGrammarFile, LoadsAndRecordsFileSize) {
	ParseHarness h;
	std::string bytes = handGrammarBytes();
	std::string path = h.writeFile("g.bin", bytes);
	Grammar g;
	BinaryGrammar reader(g, nullptr);
	EXPECT_EQ(reader.parse_grammar_from_file(path.c_str(), nullptr, nullptr), 0);
	// The size recorded is that of the whole file, header included.
	EXPECT_EQ(g.grammarSize, bytes.size());
	EXPECT_TRUE(g.isBinary);
	EXPECT_EQ(g.ruleByNumber.size(), 1u);
}

TEST(BinaryGrammarFileFatal, RefusalsAreFatal) {
	struct Case {
		const char* name;
		std::string bytes;
		std::string message;
	};
	// The revisions lie one below and one above the accepted range of 10043 to 10044. The last
	// file keeps 14 bytes: the 12 of the header and 2 of a count that needs 4, so the message
	// names byte 12, where the count starts.
	const std::vector<Case> cases = {
		{"other magic", Bytes().header(0).s.replace(0, 4, "XQZW"),
		 "Error: Grammar does not begin with magic bytes - cannot load as binary!\n"},
		{"revision 10042", Bytes().header(0, 10042).s,
		 "Error: Grammar revision is 10042, but this loader requires 10043 or later!\n"},
		{"revision 10045", Bytes().header(0, 10045).s,
		 "Error: Grammar revision is 10045, but this loader only knows up to revision 10044!\n"},
		{"cut in a count", Bytes().header(0x8).u32(1).s.substr(0, 14),
		 "Error: Binary grammar ends early: 4 bytes needed at byte 12, but the file has 14!\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		ParseHarness h;
		std::string path = h.writeFile("g.bin", c.bytes);
		EXPECT_FATAL_TEXT(loadFile(path), c.message);
	}
}

TEST(BinaryGrammarFileFatal, ShortFileAndMissingFile) {
	ParseHarness h;
	// Three bytes cannot hold the four of the magic, so this gets a message of its own and not the
	// one about other magic bytes.
	std::string shortFile = h.writeFile("short.bin", "TRX");
	EXPECT_FATAL_TEXT(loadFile(shortFile), "Error: Error reading first 4 bytes from grammar!\n");
	EXPECT_FATAL_TEXT(loadFile(h.path("missing.bin")),
	                  "Error: Cannot stat " + h.path("missing.bin") + ": No such file or directory - bailing out!\n");
}

// A binary grammar has no lines, so in the GNU format its messages name the file alone.
TEST(BinaryGrammarFileFatal, GnuMessagesNameTheFile) {
	ParseHarness h;
	std::string shortFile = h.writeFile("short.bin", "TRX");
	Grammar grammar;
	BinaryGrammar reader(grammar, nullptr);
	// Has to be set before the load, because the failure happens inside the next call.
	reader.setMessageFormat(MessageFormat::Gnu);
	EXPECT_FATAL_TEXT(reader.parse_grammar_from_file(shortFile.c_str(), nullptr, nullptr),
	                  shortFile + ": Error: Error reading first 4 bytes from grammar!\n");
}

// --- damaged files ---

TEST(BinaryGrammarRead, DamagedFilesAreRefused) {
	// A valid tag record: number 0, hash 0x100, text "a".
	auto tag = [](Bytes& b, uint32_t number, uint32_t hash) -> Bytes& {
		// The record takes 17 bytes: four words and one letter. After the header and the tag
		// count, the next field is therefore at byte 33.
		return b.u32(0x1 | 0x2 | 0x100).u32(number).u32(hash).str("a");
	};
	auto oneTag = [&] {
		Bytes b;
		// Announces tags, sets, contexts and rules, so whoever appends to this must supply the
		// counts of the last three in that order.
		b.header(0x8 | 0x100 | 0x800 | 0x1000).u32(1);
		return tag(b, 0, 0x100);
	};
	// One tag and one empty set, then whatever follows.
	auto withSet = [&] {
		Bytes b = oneTag();
		// Ends at byte 45. A context count there, a rule count at 49 and a rule's flags at 53 put
		// the first field of a rule at byte 57, as some messages below say.
		return b.u32(1).u32(0x2).u32(0x200);
	};
	struct Case {
		const char* name;
		std::string bytes;
		std::string message;
	};
	std::vector<Case> cases;
	{
		Bytes b;
		// Far more tags than the file has bytes for, so the count itself must be refused.
		b.header(0x8).u32(0xFFFFFFFF);
		cases.push_back({"tag count", b.s, "claims 4294967295 tags at byte 12"});
	}
	{
		Bytes b;
		b.header(0x8).u32(1);
		// With one tag only number 0 is valid. The message names byte 16, where the record starts,
		// and not the place of the number within it.
		tag(b, 5, 0x100);
		cases.push_back({"tag number", b.s, "tag number 5 at byte 16, but only 1 tags"});
	}
	{
		Bytes b;
		b.header(0x8).u32(2);
		tag(tag(b, 0, 0x100), 0, 0x101);
		cases.push_back({"tag numbered twice", b.s, "two tags numbered 0"});
	}
	{
		Bytes b;
		b.header(0x8).u32(2);
		tag(tag(b, 0, 0x100), 1, 0x100);
		cases.push_back({"tag hash twice", b.s, "two tags with hash 256"});
	}
	{
		Bytes b;
		b.header(0x8).u32(1);
		tag(b, 0, 0xFFFFFFFF);
		cases.push_back({"reserved hash", b.s, "tag hash 4294967295 at byte 16, which cannot be stored"});
	}
	{
		Bytes b;
		// The text would begin at byte 24, right where the file ends.
		b.header(0x8).u32(1).u32(0x100).u32(0xFFFF);
		cases.push_back({"string past the end", b.s, "a string of 65535 bytes at byte 24, but only 0 bytes are left"});
	}
	{
		Bytes b;
		b.header(0x8).u32(1).u32(0x40).u32(7);
		cases.push_back({"comparison operator", b.s, "comparison operator 7 at byte 20"});
	}
	{
		Bytes b;
		// The record has a pattern but no text, which is why the message has nothing between its
		// two spaces.
		b.header(0x8).u32(1).u32(0x200).str("(");
		cases.push_back({"bad pattern", b.s, "Error: uregex_open returned U_REGEX_MISMATCHED_PAREN trying to parse tag "
		                                     " - cannot continue!\n"});
	}
	{
		Bytes b;
		// Sets follow tags in the file, so the number 2 can only be checked once the set count is
		// known.
		b.header(0x8).u32(1).u32(0x400).u32(1).u32(2);
		cases.push_back({"variable string set", b.s, "gives tag 0 the set 2, but only 0 sets exist"});
	}
	{
		Bytes b = oneTag();
		b.u32(1).u32(0x8).u32(1).u32(3).u8(1).u32(0).u32(0);
		cases.push_back({"trie tag", b.s, "refers to tag 3 at byte 45, but only 1 tags exist"});
	}
	{
		Bytes b = oneTag();
		// Tag 0 appears twice beside itself. Below itself it would be allowed, as the next case
		// relies on.
		b.u32(1).u32(0x8).u32(2).u32(0).u8(1).u32(0).u32(0).u8(1).u32(0).u32(0);
		cases.push_back({"trie tag twice", b.s, "lists tag 0 twice in one trie level"});
	}
	{
		Bytes b = oneTag();
		b.u32(1).u32(0x8);
		// Each round opens one more level holding the single tag 0, and 1100 rounds go past the
		// limit of 1024. The limit keeps a small file from driving the reader into endless depth.
		for (int i = 0; i < 1100; ++i) {
			b.u32(1).u32(0).u8(0);
		}
		b.u32(0);
		cases.push_back({"deep trie", b.s, "nests a tag trie deeper than 1024 levels"});
	}
	{
		Bytes b = oneTag();
		// STRINGS_COUNT is the first value past the valid operators.
		b.u32(1).u32(0x10).u32(1).u32(STRINGS_COUNT);
		cases.push_back({"set operator", b.s, "set operator 70 at byte 45"});
	}
	{
		Bytes b = oneTag();
		// Neither record has a number field, and a missing number means 0, so the two collide.
		b.u32(2).u32(0x2).u32(0x200).u32(0x2).u32(0x201);
		cases.push_back({"set numbered twice", b.s, "two sets numbered 0"});
	}
	{
		Bytes b = withSet();
		// The only context links to number 1, which is itself. Allowing just earlier contexts
		// rules out loops.
		b.u32(1).u32(0x800).u32(1);
		cases.push_back({"link to itself", b.s, "refers to context 1 before byte 57, which is not read yet"});
	}
	{
		Bytes b = withSet();
		// 0 means no context elsewhere, but a member of an OR has to exist.
		b.u32(1).u32(0x400).u32(1).u32(0);
		cases.push_back({"OR member 0", b.s, "refers to context 0"});
	}
	{
		Bytes b = withSet();
		b.u32(1).u32(0x8).u32(0x1234).u32(0);
		cases.push_back({"unknown template", b.s, "refers to template 4660 from the context on line 0"});
	}
	{
		Bytes b = withSet();
		// The three zeros at the end close a rule: no dependency target, no dependency tests and
		// no tests.
		b.u32(0).u32(1).u32(0x2).u32(KEYWORDS_COUNT).u32(0).u32(0).u32(0);
		cases.push_back({"rule type", b.s,
		                 "rule type " + std::to_string(KEYWORDS_COUNT) + " at byte 57, which is not a keyword"});
	}
	{
		Bytes b = withSet();
		b.u32(0).u32(1).u32(0x1000).u32(1).u32(0).u32(0).u32(0);
		cases.push_back({"maplist", b.s, "refers to set 1 at byte 57, but only 1 sets exist"});
	}
	{
		Bytes b = withSet();
		b.u32(0).u32(1).u32(0x40).u32(1).u32(0).u32(0).u32(0);
		cases.push_back({"word form tag", b.s, "refers to tag 1 at byte 57, but only 1 tags exist"});
	}
	{
		Bytes b = withSet();
		b.u32(1).u32(0x1).u32(0x55).u32(1).u32(0).u32(0).u32(0).u32(1).u32(2);
		cases.push_back({"rule test", b.s, "refers to context 2"});
	}
	{
		Bytes b = withSet();
		b.u32(0).u32(2).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
		cases.push_back({"rule numbered twice", b.s, "two rules numbered 0"});
	}
	{
		Bytes b = withSet();
		b.u32(0).u32(1000);
		cases.push_back({"rule count", b.s, "claims 1000 rules at byte 49"});
	}
	{
		Bytes b = oneTag();
		// The member hash equals the set's own, the shortest possible loop between sets.
		b.u32(1).u32(0x2 | 0x20).u32(0x200).u32(1).u32(0x200);
		cases.push_back({"set inside itself", b.s, "has set 0 among its own members"});
	}
	{
		Bytes b;
		// Context 1 has no link and every later one links to the context before it. Each reference
		// is valid alone, and only the chain of 1100 breaks the limit of 1000.
		b.header(0x800).u32(1100).u32(0x1).u32(1);
		for (uint32_t i = 1; i < 1100; ++i) {
			b.u32(0x1 | 0x800).u32(i + 1).u32(i);
		}
		cases.push_back({"long link chain", b.s, "nests contexts deeper than 1000 levels"});
	}
	{
		Bytes b;
		b.header(0x80).u32(1).u32(0x4444).u32(1);
		cases.push_back({"anchor past the rules", b.s, "anchors 17476 at rule 1, but only 0 rules exist"});
	}
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Loaded loaded = readBytes(c.bytes);
		EXPECT_FALSE(loaded.ok);
		// Searching backwards from position 0 can match only there, so this checks that the
		// message begins with "Error: ".
		EXPECT_EQ(loaded.message.rfind("Error: ", 0), 0u) << loaded.message;
		EXPECT_NE(loaded.message.find(c.message), std::string::npos) << loaded.message;
	}
}

TEST(BinaryGrammarRead, PreviousRevisionStillLoads) {
	std::string bytes = handGrammarBytes();
	bytes.replace(4, 4, std::string("\x00\x00\x27\x3B", 4));
	Loaded loaded = readBytes(bytes);
	ASSERT_TRUE(loaded.ok) << loaded.message;
	expectSameModel(*handGrammar(), *loaded.grammar);
}

// A rule may only stand in the block of a WITH rule before it: anything else could make blocks hold each other.
TEST(BinaryGrammarRead, BlocksOfNoWithRuleBeforeAreRefused) {
	struct Case {
		const char* name;
		uint32_t rule;
		uint32_t block;
	};
	// The WITH rule is number 0 and the two rules in its block are 1 and 2, so each row points a
	// rule at a place where no earlier WITH rule stands.
	const Case cases[] = {
		{"its own block", 1, 1},
		{"a later rule's block", 0, 1},
		{"a block of a rule that is no WITH", 2, 1},
		{"a rule that does not exist", 1, 7},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		auto out = parseGrammar("WITH (a) { SELECT (b) ; REMOVE (c) ; } ;\n");
		ASSERT_EQ(out.errors, 0) << out.messages;
		// Changed in the parsed grammar and then written. The writer accepts it, so the refusal
		// has to come from the reader.
		out.grammar->ruleByNumber[c.rule]->block = c.block;
		Loaded loaded = readBytes(writeBytes(*out.grammar));
		EXPECT_FALSE(loaded.ok);
		EXPECT_NE(loaded.message.find("Error: Binary grammar puts rule " + std::to_string(c.rule) +
		                              " in the block of rule " + std::to_string(c.block) +
		                              ", which is no WITH rule before it!"),
		          std::string::npos)
		  << loaded.message;
	}
}

TEST(BinaryGrammarRead, AnchorMayPointJustPastTheLastRule) {
	Bytes b;
	// The file has no rules, so 0 equals the rule count and is the largest number allowed. The
	// case above with 1 is refused.
	b.header(0x80).u32(1).u32(0x4444).u32(0);
	Loaded loaded = readBytes(b.s);
	ASSERT_TRUE(loaded.ok) << loaded.message;
	EXPECT_EQ(loaded.grammar->anchors.find(0x4444)->second, 0u);
}

// Every prefix of a valid file is refused with a message; only the whole file loads.
TEST(BinaryGrammarRead, EveryTruncationIsRefused) {
	for (const std::string& bytes : {handGrammarBytes(), writeBytes(*parseRich())}) {
		// Stops one byte short of the full size, so even a file lacking only its last byte must be
		// refused.
		for (size_t n = 0; n < bytes.size(); ++n) {
			Loaded loaded = readBytes(bytes.substr(0, n));
			ASSERT_FALSE(loaded.ok) << n;
			ASSERT_EQ(loaded.message.rfind("Error: ", 0), 0u) << n << ": " << loaded.message;
			if (n < 4) {
				ASSERT_EQ(loaded.message, "Error: Error reading first 4 bytes from grammar!\n");
			}
		}
		EXPECT_TRUE(readBytes(bytes).ok);
	}
}

// Reindexing may refuse a damaged grammar itself, with exit status 1, so it runs in a child; it must not crash.
int reindexInChild(Grammar& grammar) {
	// Empties the output buffers first; otherwise the child would hold copies of their contents
	// and could print them a second time.
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		grammar.reindex();
		// Leaves at once, without running the exit handlers and test framework code inherited from
		// the parent.
		_exit(0);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	// This is the raw wait status, so callers need WIFEXITED and WEXITSTATUS to read it.
	return status;
}

// Flipped bytes either load (and reindex) or are refused with a message; nothing else may happen.
TEST(BinaryGrammarRead, FlippedBytesNeverCrash) {
	const std::vector<std::string> files = {handGrammarBytes(), writeBytes(*parseRich())};
	// A fixed seed makes every run draw the same mutations, so a failing round can be repeated.
	std::mt19937 random(20240611);
	size_t refused = 0;
	size_t loadedCount = 0;
	for (int round = 0; round < 3000; ++round) {
		// Even rounds damage the small grammar and odd rounds the rich one.
		std::string bytes = files[round % files.size()];
		std::uniform_int_distribution<size_t> position(0, bytes.size() - 1);
		std::uniform_int_distribution<int> flips(1, 3);
		// Starts at 1 because an XOR with 0 would leave the byte unchanged.
		std::uniform_int_distribution<int> mask(1, 255);
		for (int k = flips(random); k > 0; --k) {
			bytes[position(random)] ^= static_cast<char>(mask(random));
		}
		Loaded loaded = readBytes(bytes);
		if (loaded.ok) {
			// A child per grammar is slow under the sanitizers, so every fourth loaded grammar is reindexed.
			if (loadedCount++ % 4 != 0) {
				continue;
			}
			int status = reindexInChild(*loaded.grammar);
			// A crash ends the child by a signal, so WIFEXITED is false. Status 0 means that the
			// reindex finished and 1 that it refused the grammar.
			ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << round << ": status " << status;
			continue;
		}
		++refused;
		ASSERT_EQ(loaded.message.rfind("Error: ", 0), 0u) << round << ": " << loaded.message;
	}
	// Both outcomes occur, so the mutations reach past the header.
	EXPECT_GT(refused, 0u);
	EXPECT_GT(loadedCount, 0u);
}

}  // namespace
}  // namespace TRX::test
