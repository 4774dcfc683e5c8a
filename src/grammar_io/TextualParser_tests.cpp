// SPDX-License-Identifier: LGPL-3.0-or-later
#include <cstdint>
#include <limits>
#include <optional>

#include <unicode/ustdio.h>

#include "base/Strings.hpp"
#include "base/hash.hpp"
#include "base/scan.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX {

namespace {

constexpr uint32_t MAX_POSITION_PASSES = 100;
constexpr size_t MAX_EXCERPT = 16;

// Keeps testDepth balanced when a counted error unwinds through nested test parsing.
struct DepthGuard {
	uint32_t& depth;
	uint32_t saved;
	explicit DepthGuard(uint32_t& d) : depth(d), saved(d) {}
	~DepthGuard() { depth = saved; }
	DepthGuard(const DepthGuard&) = delete;
	DepthGuard& operator=(const DepthGuard&) = delete;
};

// The grammar only keeps tests that were registered, so a counted error that abandons a test
// frees the head and the chain links this call allocated; alternatives and LINKed tests are registered already.
struct UnregisteredTests {
	ContextualTest* head;
	ContextualTest*& last;
	bool registered = false;
	UnregisteredTests(ContextualTest* h, ContextualTest*& l) : head(h), last(l) {}
	~UnregisteredTests() {
		if (registered) {
			return;
		}
		for (ContextualTest* node = head; node;) {
			ContextualTest* next = (node == last) ? nullptr : node->linked;
			delete node;
			node = next;
		}
	}
	UnregisteredTests(const UnregisteredTests&) = delete;
	UnregisteredTests& operator=(const UnregisteredTests&) = delete;
};

bool isDigit(UChar c) {
	return c >= u'0' && c <= u'9';
}

// Long digit runs saturate rather than overflow; no real grammar comes near the limit.
int32_t appendDigit(int32_t value, UChar digit) {
	int64_t v = static_cast<int64_t>(value) * 10 + (digit - u'0');
	if (v > std::numeric_limits<int32_t>::max()) {
		return std::numeric_limits<int32_t>::max();
	}
	return static_cast<int32_t>(v);
}

// A position ends at whitespace or at its set's '('. Any whitespace counts, not only the blank:
// a tab between a position and its set is common in hand-aligned grammars.
bool endsPosition(UChar c) {
	return ISSPACE(c) || c == u'(';
}

bool endsPass(UChar c) {
	return endsPosition(c) || c == u'/';
}

// The words that may stand before a test's position, in the order they are read.
struct TestWord {
	STRINGS word;
	uint64_t bit;
};

constexpr TestWord testWords[] = {
	{S_NEGATE, TestPos::Negate},
	{S_ALL, TestPos::All},
	{S_NONE, TestPos::None},
	{S_NOT, TestPos::Not},
};

// One letter of a position as a pass reads it: alone it adds `alone`; written twice, the pair makes the position
// (pos & ~pairClears) | pairAdds instead.
struct PositionLetter {
	UChar letter;
	uint64_t alone;
	uint64_t pairAdds = 0;
	uint64_t pairClears = 0;
};

// Each pass tries these in order, then the sign and digits of the offset, then r:name, then lettersAfterOffset.
constexpr PositionLetter lettersBeforeOffset[] = {
	{u'*', TestPos::Scan, TestPos::ScanAll},
	{u'C', TestPos::Careful},
	{u'c', TestPos::DepChild, TestPos::DepGlob, TestPos::DepChild},
	{u'p', TestPos::DepParent, TestPos::DepParent | TestPos::DepGlob},
	{u's', TestPos::DepSibling},
	{u'S', TestPos::Self},
	{u'<', TestPos::SpanLeft},
	{u'>', TestPos::SpanRight},
	{u'W', TestPos::SpanBoth},
	{u'@', TestPos::Absolute},
	{u'O', TestPos::NoPassOrigin},
	{u'o', TestPos::PassOrigin},
	{u'L', TestPos::EnclLeft},
	{u'R', TestPos::EnclRight},
	{u'X', TestPos::MarkSet},
	{u'x', TestPos::MarkJump},
	{u'D', TestPos::LookDeleted},
	{u'd', TestPos::LookDelayed},
	{u'A', TestPos::Attach},
	{u'?', TestPos::Unknown},
	{u't', TestPos::TriedReading},
	{u'T', TestPos::TriedReading},
};

constexpr PositionLetter lettersAfterOffset[] = {
	{u'r', TestPos::Rightward, TestPos::Rightmost, TestPos::Rightward},
	{u'l', TestPos::Leftward, TestPos::Leftmost, TestPos::Leftward},
};

template<size_t N>
void readPositionLetters(UChar*& p, uint64_t& pos, const PositionLetter (&letters)[N]) {
	for (const PositionLetter& entry : letters) {
		if (*p != entry.letter) {
			continue;
		}
		if (entry.pairAdds != 0 && p[1] == entry.letter) {
			pos = (pos & ~entry.pairClears) | entry.pairAdds;
			p += 2;
		}
		else {
			pos |= entry.alone;
			++p;
		}
	}
}

// A combination of bits (and a written offset) that a position may not have.
struct PositionRule {
	bool (*refuses)(uint64_t pos, bool hasOffset);
	const char* message;
};

constexpr uint64_t DEPENDENCY = TestPos::DepParent | TestPos::DepSibling | TestPos::DepChild;

// Positions that may look at another cohort than the one they start from.
constexpr uint64_t LEAVES_OWN_COHORT = DEPENDENCY | TestPos::Scan | TestPos::ScanAll | TestPos::Absolute |
                                       TestPos::DepGlob | TestPos::Relation | TestPos::EnclLeft | TestPos::EnclRight |
                                       TestPos::MarkJump;

bool both(uint64_t pos, uint64_t a, uint64_t b) {
	return (pos & a) && (pos & b);
}

// Checked in this order once the position is read; the first that applies is the error.
constexpr PositionRule positionRules[] = {
	{[](uint64_t pos, bool offset) { return offset && (pos & DEPENDENCY) != 0; },
	 "Error: Invalid position on line %u - cannot combine offsets with dependency!\n"},
	{[](uint64_t pos, bool offset) { return offset && (pos & (TestPos::EnclLeft | TestPos::EnclRight)) != 0; },
	 "Error: Invalid position on line %u - cannot combine offsets with enclosures!\n"},
	{[](uint64_t pos, bool offset) { return offset && (pos & TestPos::Relation) != 0; },
	 "Error: Invalid position on line %u - cannot combine offsets with relations!\n"},
	{[](uint64_t pos, bool) {
		 return (pos & TestPos::DepParent) && !(pos & TestPos::DepGlob) && (pos & (TestPos::Leftmost | TestPos::Rightmost));
	 },
	 "Error: Invalid position on line %u - leftmost/rightmost requires ancestor, not parent!\n"},
	{[](uint64_t pos, bool) { return both(pos, TestPos::NoPassOrigin, TestPos::PassOrigin); },
	 "Error: Invalid position on line %u - cannot have both O and o!\n"},
	{[](uint64_t pos, bool) { return both(pos, TestPos::EnclLeft, TestPos::EnclRight); },
	 "Error: Invalid position on line %u - cannot have both L and R!\n"},
	{[](uint64_t pos, bool) { return both(pos, TestPos::None, TestPos::All); },
	 "Error: Invalid position on line %u - cannot have both NONE and ALL!\n"},
	{[](uint64_t pos, bool offset) { return (pos & TestPos::Unknown) && ((pos & ~TestPos::Unknown) || offset); },
	 "Error: Invalid position on line %u - '?' cannot be combined with anything else!\n"},
	{[](uint64_t pos, bool) { return (pos & TestPos::TriedReading) && (pos & LEAVES_OWN_COHORT); },
	 "Error: Invalid position on line %u - t looks at the reading the rule tries, so it cannot scan or leave the "
	 "rule's cohort!\n"},
};

// One pass over the letters of a position; the caller repeats it until the position ends.
void readPositionPass(TextualParser& parser, UChar*& p, ContextualTest& test, bool& negative, bool& hasOffset) {
	// Read before the letters, where its C would be taken for careful and its digit for the offset.
	if (p[0] == u'j' && p[1] == u'C' && p[2] >= u'1' && p[2] <= u'9') {
		test.pos = (test.pos & ~TestPos::ContextCohort) |
		           (static_cast<uint64_t>(p[2] - u'0') << TestPos::ContextCohortShift);
		p += 3;
	}
	readPositionLetters(p, test.pos, lettersBeforeOffset);
	if (*p == u'-') {
		negative = true;
		++p;
	}
	while (isDigit(*p)) {
		hasOffset = true;
		test.offset = appendDigit(test.offset, *p);
		++p;
	}
	if (p[0] == u'r' && p[1] == u':') {
		p += 2;
		UChar* n = p;
		// The name lies inside the position token, whose line breaks the caller counts.
		SKIPTOWS(n, u'(');
		test.relation = parser.result->allocateTag(parser.copyToken(p, n), true)->hash;
		test.pos |= TestPos::Relation;
		p = n;
	}
	readPositionLetters(p, test.pos, lettersAfterOffset);
}

// The sub-reading after '/': a number, negative with '-', or any sub-reading with '*' or '**'.
void readSubReadingOffset(UChar*& p, ContextualTest& test) {
	if (endsPosition(*p)) {
		return;
	}
	bool negative = false;
	for (uint32_t tries = 0; !endsPosition(*p) && tries < MAX_POSITION_PASSES; ++tries) {
		if (p[0] == u'*' && p[1] == u'*') {
			test.offsetSub = SUB_READING_ANY;
			p += 2;
		}
		else if (*p == u'*') {
			test.offsetSub = SUB_READING_ANY;
			++p;
		}
		if (*p == u'-') {
			negative = true;
			++p;
		}
		while (isDigit(*p)) {
			test.offsetSub = appendDigit(test.offsetSub, *p);
			++p;
		}
	}
	if (negative) {
		test.offsetSub = (test.offsetSub < 0) ? test.offsetSub : -test.offsetSub;
	}
}

// Prints a message with the current line first and the grammar text [from, to) second, terminating the text in place.
void printLineAndText(TextualParser& parser, const char* format, UChar* from, UChar* to) {
	UChar saved = *to;
	*to = 0;
	parser.printMessage(parser.result->lines, format, parser.result->lines, from);
	*to = saved;
}

// A pending template reference lives in `tmpl` as the name's key until the end of the load resolves it.
ContextualTest* pendingTemplate(uint32_t key) {
	return reinterpret_cast<ContextualTest*>(static_cast<uintptr_t>(key));
}

}  // namespace

void TextualParser::parseContextualTestPosition(UChar*& p, ContextualTest& test) {
	bool hasOffset = false;
	uint32_t tries = 0;
	if (!endsPass(*p)) {
		bool negative = false;
		for (; !endsPass(*p) && tries < MAX_POSITION_PASSES; ++tries) {
			readPositionPass(*this, p, test, negative, hasOffset);
		}
		if (negative) {
			test.offset = (test.offset < 0) ? test.offset : -test.offset;
		}
	}
	if (*p == u'/') {
		++p;
		readSubReadingOffset(p, test);
	}
	if ((test.pos & (TestPos::DepChild | TestPos::DepSibling)) && (test.pos & (TestPos::Scan | TestPos::ScanAll))) {
		test.pos &= ~(TestPos::Scan | TestPos::ScanAll);
		test.pos |= TestPos::DepDeep;
	}

	if (tries > 19) {
		printMessage(result->lines, "Warning: Position on line %u took many loops.\n", result->lines);
	}
	if (tries >= MAX_POSITION_PASSES) {
		reportError("Error: Invalid position on line %u - caused endless loop!\n", result->lines);
	}
	if (!ISSPACE(*p)) {
		printExcerpt("Error: Garbage data '%S' encountered while parsing contextual position on line %u!\n", p, MAX_EXCERPT,
		             result->lines);
		incErrorCount();
	}
	checkPosition(test, hasOffset);
	if ((test.pos & TestPos::Not) && (test.pos & TestPos::ScanAll)) {
		printMessage(result->lines, "Warning: Line %u: We don't think mixing NOT and ** makes sense...\n", result->lines);
	}
	if (test.pos > TestPos::Wide) {
		test.pos |= TestPos::Wide;
	}
}

void TextualParser::checkPosition(const ContextualTest& test, bool hasOffset) {
	for (const PositionRule& rule : positionRules) {
		if (rule.refuses(test.pos, hasOffset)) {
			reportError(rule.message, result->lines);
		}
	}
	if ((test.pos & TestPos::TriedReading) && test.offset != 0) {
		reportError("Error: Invalid position on line %u - t looks at the reading the rule tries, so its offset must be "
		            "0!\n",
		            result->lines);
	}
}

ContextualTest* TextualParser::parseContextualTestList(UChar*& p, Rule* rule) {
	return parseContextualTestList(p, rule, false);
}

ContextualTest* TextualParser::parseContextualTestList(UChar*& p, Rule* rule, bool notToNegate) {
	DepthGuard guard(testDepth);
	enterTest();

	ContextualTest* t = result->allocateContextualTest();
	t->line = result->lines;
	ContextualTest* current = t;
	UnregisteredTests unregistered(t, current);

	skipWS(p);
	for (const TestWord& word : testWords) {
		if (takeWord(p, stringbits[word.word])) {
			t->pos |= word.bit;
		}
		skipWS(p);
	}

	std::optional<TemplateReference> templateReference;
	UChar* tokenStart = p;
	UChar* n = p;
	uint32_t tokenLines = SKIPTOWS(n, u'(');
	if (n == p) {
		readOrList(p, rule, *t, tokenStart);
	}
	else if (*p == u'[') {
		readChain(p, current);
	}
	else {
		templateReference = readPositionedTest(p, *t, n, tokenLines);
		readBarriers(p, *t, tokenStart);
	}
	readLink(p, rule, *current);

	if (rule) {
		if (rule->flags & RuleFlag::LookDeleted) {
			current->pos |= TestPos::LookDeleted;
		}
		if (rule->flags & RuleFlag::LookDelayed) {
			current->pos |= TestPos::LookDelayed;
		}
	}

	// Compatibility mode reads a rule's top-level NOT as NEGATE. Doing it before registration keeps
	// a shared, already hashed test (possibly LINKed elsewhere with its NOT) untouched.
	if (notToNegate && (t->pos & TestPos::Not)) {
		t->pos &= ~TestPos::Not;
		t->pos |= TestPos::Negate;
	}

	unregistered.registered = true;
	ContextualTest* canonical = result->addContextualTest(t);
	if (templateReference) {
		deferredTemplates[canonical] = std::move(*templateReference);
	}
	return canonical;
}

void TextualParser::enterTest() {
	if (++testDepth > MAX_TEST_DEPTH) {
		reportError("Error: Contextual tests nested too deeply on line %u!\n", result->lines);
	}
}

void TextualParser::readOrList(UChar*& p, Rule* rule, ContextualTest& test, UChar* tokenStart) {
	// A TEMPLATE statement (no rule) is where such a list belongs when inline ones are refused.
	if (rule != nullptr && noInlineTemplates) {
		reportError("Error: Inline template on line %u, but OPTIONS say no-inline-templates!\n", result->lines);
	}
	for (;;) {
		if (*p != u'(') {
			reportError("Error: Expected '(' but found '%C' on line %u!\n", *p, result->lines);
		}
		++p;
		ContextualTest* alternative = parseContextualTestList(p, rule);
		// The closing parenthesis of the alternative is taken on trust, but never the end of the text.
		if (*p) {
			++p;
		}
		test.ors.push_back(alternative);
		skipWS(p);
		if (!takeWord(p, stringbits[S_OR])) {
			break;
		}
		skipWS(p);
	}
	if (verbosity && test.ors.size() == 1) {
		const char* format = (test.ors.front()->ors.size() < 2)
		    ? "Warning: Inline templates only make sense if you OR them on line %u at %S.\n"
		    : "Warning: Inline templates do not need () around the whole expression on line %u at %S.\n";
		printLineAndText(*this, format, tokenStart, p);
	}
}

void TextualParser::readChain(UChar*& p, ContextualTest*& current) {
	++p;
	skipWS(p);
	current->offset = 1;
	current->target = parseSetInlineWrapper(p)->hash;
	for (;;) {
		skipWS(p);
		if (*p != u',') {
			break;
		}
		// Chain links count like nested tests: registering and hashing a chain recurse along it.
		enterTest();
		++p;
		skipWS(p);
		ContextualTest* link = result->allocateContextualTest();
		link->line = result->lines;
		current->linked = link;
		current = link;
		link->offset = 1;
		link->target = parseSetInlineWrapper(p)->hash;
	}
	if (*p != u']') {
		reportError("Error: Expected ']' but found '%C' on line %u!\n", *p, result->lines);
	}
	++p;
}

std::optional<TextualParser::TemplateReference> TextualParser::readPositionedTest(UChar*& p, ContextualTest& test,
                                                                                  UChar* positionEnd,
                                                                                  uint32_t positionLines) {
	bool toTemplate = (p[0] == u'T' && p[1] == u':');
	if (!toTemplate) {
		parseContextualTestPosition(p, test);
		p = positionEnd;
		result->lines += positionLines;
		// cc leaves only DepGlob behind, and it needs the dependency data as much as c does.
		if (test.pos & (TestPos::DepParent | TestPos::DepSibling | TestPos::DepChild | TestPos::DepGlob)) {
			result->hasDep = true;
		}
		if (test.pos & TestPos::Relation) {
			result->hasRelations = true;
		}
		skipWS(p);
		if (p[0] == u'T' && p[1] == u':') {
			test.pos |= TestPos::TmplOverride;
			toTemplate = true;
		}
		else {
			test.target = parseSetInlineWrapper(p)->hash;
		}
	}
	if (!toTemplate) {
		return std::nullopt;
	}
	p += 2;
	UChar* e = p;
	// A template name is a name like any other: '#' is part of it, not a comment.
	result->lines += SKIPTOWS(e, u')', true);
	TemplateReference reference{result->lines, U16String(p, e), result->messages.file};
	test.tmpl = pendingTemplate(result->templateKey(reference.name));
	p = e;
	skipWS(p);
	return reference;
}

void TextualParser::readBarriers(UChar*& p, ContextualTest& test, UChar* tokenStart) {
	skipWS(p);
	if (takeWord(p, stringbits[S_CBARRIER])) {
		skipWS(p);
		test.cbarrier = parseSetInlineWrapper(p)->hash;
	}
	skipWS(p);
	if (takeWord(p, stringbits[S_BARRIER])) {
		skipWS(p);
		test.barrier = parseSetInlineWrapper(p)->hash;
	}
	skipWS(p);
	constexpr uint64_t scanning = TestPos::Scan | TestPos::ScanAll | TestPos::DepDeep | TestPos::DepGlob;
	if ((test.barrier || test.cbarrier) && !(test.pos & scanning)) {
		printLineAndText(*this, "Warning: Barriers only make sense for scanning tests on line %u at %S.\n", tokenStart, p);
		test.barrier = 0;
		test.cbarrier = 0;
	}
}

void TextualParser::readLink(UChar*& p, Rule* rule, ContextualTest& last) {
	skipWS(p);
	if (isWord(p, stringbits[S_AND])) {
		reportError("Error: 'AND' is deprecated; use 'LINK 0' or operator '+' instead. Found on line %u!\n", result->lines);
	}
	if (!takeWord(p, stringbits[S_LINK])) {
		return;
	}
	skipWS(p);
	if (last.pos & TestPos::None) {
		reportError("Error: It does not make sense to LINK from a NONE test; perhaps you meant NOT or NEGATE on line %u?\n",
		            result->lines);
	}
	last.linked = parseContextualTestList(p, rule);
}

void TextualParser::parseContextualTests(UChar*& p, Rule* rule) {
	ContextualTest* t = parseContextualTestList(p, rule, compatible);
	rule->addContextualTest(t, rule->tests);
}

void TextualParser::parseContextualDependencyTests(UChar*& p, Rule* rule) {
	ContextualTest* t = parseContextualTestList(p, rule, compatible);
	rule->addContextualTest(t, rule->depTests);
}

}  // namespace TRX
