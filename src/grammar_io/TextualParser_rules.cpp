// SPDX-License-Identifier: LGPL-3.0-or-later
#include <algorithm>
#include <cstdint>
#include <utility>

#include <unicode/ustdio.h>

#include "base/Strings.hpp"
#include "base/scan.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar_io/StatementKeyword.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX {

namespace {

// The first tag of a set in trie order, looking at the plain trie first; null when both tries are empty.
Tag* firstTrieTag(const Set* set) {
	if (!set->trie.empty()) {
		return set->trie.begin()->first;
	}
	if (!set->trieSpecial.empty()) {
		return set->trieSpecial.begin()->first;
	}
	return nullptr;
}

struct ExclusiveOptions {
	uint32_t a;
	uint32_t b;
	const char* message;
};

constexpr ExclusiveOptions exclusivePairs[] = {
	{RuleFlag::KeepOrder, RuleFlag::VaryOrder, "Error: Line %u: KEEPORDER and VARYORDER are mutually exclusive!\n"},
	{RuleFlag::RememberX, RuleFlag::ResetX, "Error: Line %u: REMEMBERX and RESETX are mutually exclusive!\n"},
	{RuleFlag::Nearest, RuleFlag::AllowLoop, "Error: Line %u: NEAREST and ALLOWLOOP are mutually exclusive!\n"},
	{RuleFlag::Safe, RuleFlag::Unsafe, "Error: Line %u: SAFE and UNSAFE are mutually exclusive!\n"},
	{RuleFlag::Safe, RuleFlag::UnmapLast, "Error: Line %u: SAFE and UNMAPLAST are mutually exclusive!\n"},
	{RuleFlag::Immediate, RuleFlag::Delayed, "Error: Line %u: IMMEDIATE and DELAYED are mutually exclusive!\n"},
	{RuleFlag::WithChild, RuleFlag::NoChild, "Error: Line %u: WITHCHILD and NOCHILD are mutually exclusive!\n"},
	{RuleFlag::Iterate, RuleFlag::NoIterate, "Error: Line %u: ITERATE and NOITERATE are mutually exclusive!\n"},
};

// The messages about one of the sets a rule takes besides its target.
struct ExtraSet {
	const char* empty;
	const char* notTags;
	// The tags to take away may also come from several LISTs joined with OR.
	bool orOfLists = false;
};

constexpr ExtraSet substituteSet{"Error: Empty substitute set on line %u!\n",
                                 "Error: Substitute set on line %u was neither unified nor of LIST type!\n"};
constexpr ExtraSet mappingSet{"Error: Empty mapping set on line %u!\n",
                              "Error: Mapping set on line %u was neither unified nor of LIST type!\n"};
constexpr ExtraSet valueSet{"Error: Empty relation set on line %u!\n",
                            "Error: Relation/Value set on line %u was neither unified nor of LIST type!\n"};
constexpr ExtraSet exceptSet{valueSet.empty, valueSet.notTags, true};

// A set of LISTs joined with OR, at any depth: its tags are those of all the LISTs.
bool isOrOfLists(const Grammar& grammar, const Set& set) {
	if (set.sets.empty()) {
		return !set.trie.empty() || !set.trieSpecial.empty();
	}
	if (set.type & (SetType::TagUnify | SetType::SetUnify)) {
		return false;
	}
	for (uint32_t op : set.setOps) {
		if (op != S_OR) {
			return false;
		}
	}
	return std::all_of(set.sets.begin(), set.sets.end(), [&grammar](uint32_t member) {
		const Set* sub = grammar.findSetByContents(member);
		return sub != nullptr && isOrOfLists(grammar, *sub);
	});
}

bool hasMarkJump(const ContextList& tests) {
	for (const ContextualTest* t : tests) {
		if (t->pos & TestPos::MarkJump) {
			return true;
		}
	}
	return false;
}

// Reads a set that a rule uses beyond its target and rejects sets that cannot supply tags.
Set* readExtraSet(TextualParser& parser, UChar*& p, const ExtraSet& messages) {
	parser.skipWS(p);
	Set* set = parser.parseSetInlineWrapper(p);
	set->reindex(*parser.result);
	if (set->empty()) {
		parser.reportError(messages.empty, parser.result->lines);
	}
	constexpr uint8_t unified = SetType::TagUnify | SetType::SetUnify | SetType::ChildUnify;
	if (set->trie.empty() && set->trieSpecial.empty() && !(set->type & unified) &&
	    !(messages.orOfLists && isOrOfLists(*parser.result, *set))) {
		parser.reportError(messages.notTags, parser.result->lines);
	}
	return set;
}

// AFTER set or BEFORE set: where the tags a rule adds go among the reading's tags. The word stands alone, so that
// a target set whose name begins with it is still read as the target.
void readTagPlace(TextualParser& parser, UChar*& p, Rule* rule) {
	parser.skipWS(p);
	for (auto [word, place] : {std::pair{S_AFTER, &Rule::addAfter}, std::pair{S_BEFORE, &Rule::addBefore}}) {
		const U16String& text = stringbits[word];
		if (TextualParser::isWord(p, text) && (ISSPACE(p[text.size()]) || p[text.size()] == u'(')) {
			p += text.size();
			parser.skipWS(p);
			rule->*place = parser.parseSetInlineWrapper(p)->hash;
			return;
		}
	}
}

// Parses the rule options in passes; ends at the first word that is no option, or before T, t, ( or ;.
void readRuleOptions(TextualParser& parser, UChar*& p, Rule* rule) {
	bool matchedInPass = true;
	while (matchedInPass) {
		matchedInPass = false;
		for (uint32_t i = 0; i < FLAGS_COUNT; ++i) {
			UChar* optionStart = p;
			if (TextualParser::isWord(p, flags[i])) {
				uint32_t flagsBefore = rule->flags;
				int32_t subBefore = rule->subReading;
				uint32_t linesBefore = parser.result->lines;
				p += flags[i].size();
				rule->flags |= 1u << i;
				if (*p == u':') {
					++p;
					UChar* n = p;
					parser.result->lines += SKIPTOWS(n);
					if (i == FL_SUB) {
						u_sscanf(parser.copyToken(p, n), "%d", &rule->subReading);
					}
					p = n;
				}
				if (*p != u'(' && !ISSPACE(*p)) {
					// The option was only the start of another word; an option already given earlier stays set.
					p = optionStart;
					rule->flags = flagsBefore;
					rule->subReading = subBefore;
					parser.result->lines = linesBefore;
					return;
				}
				matchedInPass = true;
			}
			parser.skipWS(p);
			if (*p == u'T' || *p == u't' || *p == u'(' || *p == u';') {
				return;
			}
		}
	}
}

void checkExclusiveOptions(TextualParser& parser, const Rule* rule) {
	uint32_t encl = rule->flags & (RuleFlag::EnclInner | RuleFlag::EnclOuter | RuleFlag::EnclFinal | RuleFlag::EnclAny);
	if (encl & (encl - 1)) {
		parser.reportError("Error: Line %u: ENCL_* are all mutually exclusive!\n", parser.result->lines);
	}
	for (const ExclusiveOptions& ex : exclusivePairs) {
		if ((rule->flags & ex.a) && (rule->flags & ex.b)) {
			parser.reportError(ex.message, parser.result->lines);
		}
	}
}

// The options a rule of the kind has unless it says otherwise, and the ones that other options imply.
void completeOptions(Grammar& grammar, Rule* rule, const RuleKind& kind) {
	for (const DefaultOption& byDefault : kind.defaults) {
		if (byDefault.option != 0 && !(rule->flags & byDefault.unlessAny)) {
			rule->flags |= byDefault.option;
		}
	}
	if (rule->flags & RuleFlag::UnmapLast) {
		rule->flags |= RuleFlag::Unsafe;
	}
	if (rule->flags & RuleFlag::EnclFinal) {
		grammar.hasEnclFinal = true;
	}
}

// A unification set has no tags of its own yet; its first tag can only be known at run time.
void checkFirstTag(TextualParser& parser, const Set* set, const RuleKind& kind) {
	Tag* first = firstTrieTag(set);
	if (kind.firstTag != 0 && first && !(first->type & kind.firstTag)) {
		parser.reportError(kind.firstTagMissing, parser.result->lines);
	}
}

// Reads "(test) (test) ..." into one of the rule's test lists, each test closed by ')'.
uint32_t readTestGroup(TextualParser& parser, UChar*& p, Rule* rule, bool dependency) {
	uint32_t count = 0;
	parser.skipWS(p);
	while (*p == u'(') {
		++p;
		if (dependency) {
			parser.parseContextualDependencyTests(p, rule);
		}
		else {
			parser.parseContextualTests(p, rule);
		}
		++count;
		parser.skipWS(p);
		if (*p != u')') {
			// A misspelt BARRIER or LINK is left unread in front of the ')'.
			parser.suspectWordAt(p);
			parser.reportError("Error: Missing closing ) on line %u!\n", parser.result->lines);
		}
		++p;
		parser.skipWS(p);
	}
	return count;
}

void warnMarkWithoutRememberX(TextualParser& parser, const Rule* rule) {
	if (rule->flags & RuleFlag::RememberX) {
		return;
	}
	bool jumps = (rule->depTarget && (rule->depTarget->pos & TestPos::MarkJump)) || hasMarkJump(rule->tests) ||
	             hasMarkJump(rule->depTests);
	if (jumps) {
		parser.printMessage(rule->line,
		                    "Warning: Rule on line %u had 'x' in the first part of a contextual test, but no REMEMBERX flag.\n",
		                    rule->line);
	}
}

PositionPlace placeOf(const RuleKind& kind) {
	return kind.position ? kind.position->place : PositionPlace::None;
}

// The grammar only keeps rules that were added, so a rule abandoned by a counted error is freed here.
struct UnaddedRule {
	Grammar& grammar;
	Rule* rule;
	bool added = false;
	~UnaddedRule() {
		if (!added) {
			grammar.destroyRule(rule);
		}
	}
};

}  // namespace

void TextualParser::parseRule(UChar*& p, KEYWORDS key) {
	const RuleKind& kind = *ruleKind(key);
	Rule* rule = result->allocateRule();
	rule->type = key;
	rule->line = result->lines;
	rule->sourceFile = result->sourceFileIndex(result->messages.file);
	UnaddedRule unadded{*result, rule};

	readWordform(p, rule);
	p += keywords[key].size();
	readRuleName(p, rule);
	if (placeOf(kind) == PositionPlace::AfterName) {
		readPositionWord(p, rule, *kind.position);
	}
	if (kind.takes(RuleOperand::Command)) {
		readCommand(p, rule);
	}

	skipWS(p);
	readRuleOptions(*this, p, rule);
	checkExclusiveOptions(*this, rule);
	completeOptions(*result, rule, kind);
	if (rule->flags & RuleFlag::WithChild) {
		readChildSet(p, rule->childset1);
	}
	else if (rule->flags & RuleFlag::NoChild) {
		rule->childset1 = 0;
	}

	readRuleSets(p, rule, kind);
	if (placeOf(kind) == PositionPlace::BeforeTarget) {
		readPositionWord(p, rule, *kind.position);
	}
	readTargetAndTests(p, rule);
	if (kind.takes(RuleOperand::DependencyTarget)) {
		readDependencyTarget(p, rule, kind);
	}
	if (kind.needs & GrammarNeed::Dependencies) {
		result->hasDep = true;
	}
	if (kind.needs & GrammarNeed::Relations) {
		result->hasRelations = true;
	}

	warnMarkWithoutRememberX(*this, rule);
	rule->reverseContextualTests();
	unadded.added = true;
	addRuleToGrammar(rule);
	if (kind.takes(RuleOperand::RuleBlock)) {
		readRuleBlock(p, rule);
	}
}

void TextualParser::readRuleBlock(UChar*& p, Rule* owner) {
	const uint32_t firstLine = result->lines;
	skipWS(p);
	if (*p != u'{') {
		suspectWordAt(p);
		reportError("Error: Missing { opening the block of the WITH rule on line %u!\n", firstLine);
	}
	++p;
	// Restored however the block ends, a counted error in one of its rules included.
	struct Opened {
		TextualParser& parser;
		Rule* outer;
		const UChar* outerStart;
		~Opened() {
			parser.openBlock = outer;
			parser.blockStatementStart = outerStart;
		}
	} opened{*this, openBlock, blockStatementStart};
	openBlock = owner;
	for (;;) {
		blockStatementStart = p;
		skipWS(p);
		if (*p == u'}') {
			++p;
			return;
		}
		if (*p == 0) {
			reportError("Error: Missing } closing the block of the WITH rule on line %u!\n", firstLine);
		}
		// A statement abandoned for an error is skipped to the end of its line, as at the top, and the block goes on;
		// at the end of the text, the block is abandoned too.
		try {
			readBlockStatement(p);
		}
		catch (const ParseError&) {
			result->lines += SKIPLN(p);
			if (*p == 0) {
				throw;
			}
		}
	}
}

// One step through a block: a rule, the ';' after one, or the word form written before one.
void TextualParser::readBlockStatement(UChar*& p) {
	if (*p == u';') {
		++p;
		return;
	}
	// The word form is read back from the rule's keyword, so the statement's start stays where it was.
	if (*p == u'"') {
		skipQuoted(p);
		result->lines += SKIPTOWS(p);
		skipWS(p);
		readBlockStatement(p);
		return;
	}
	const StatementKeyword* statement = statementAt(p);
	if (statement == nullptr || statement->read != &TextualParser::parseRule) {
		suspectWordAt(p);
		reportError("Error: Only rules may stand in the block of a WITH rule, on line %u!\n", result->lines);
	}
	parseRule(p, statement->key);
}

void TextualParser::readWordform(UChar* keyword, Rule* rule) {
	// Word form: text written on the same statement line before the keyword.
	UChar* wf = keyword;
	while (wf[-1] != 0 && wf != blockStatementStart && !ISNL(wf[-1]) && !(wf[-1] == u';' && !ISESCAPED(wf - 1))) {
		--wf;
	}
	// '#' counts as text here, so the skip can never run past the keyword.
	SKIPWS(wf, 0, 0, true);
	if (wf < keyword) {
		UChar* n = wf;
		if (*n == u'"') {
			skipQuoted(n);
		}
		SKIPTOWS(n, 0, true);
		rule->wordform = result->allocateTag(copyToken(wf, n), false);
	}
}

void TextualParser::readRuleName(UChar*& p, Rule* rule) {
	skipWS(p);
	if (*p != u':') {
		return;
	}
	++p;
	UChar* n = p;
	// The name is also the rule's anchor, and anchor names take '#' as an ordinary character.
	result->lines += SKIPTOWS(n, u'(', true);
	if (n == p) {
		printMessage(result->lines, "Warning: Rule on line %u had : but no name.\n", result->lines);
	}
	else {
		rule->setName(copyToken(p, n));
	}
	p = n;
}

void TextualParser::readPositionWord(UChar*& p, Rule* rule, const RulePosition& position) {
	skipWS(p);
	for (const PositionWord& choice : position.choices()) {
		if (takeWord(p, stringbits[choice.word])) {
			if (choice.becomes != K_PLACEHOLDER) {
				rule->type = choice.becomes;
			}
			rule->flags |= choice.flag;
			return;
		}
	}
	suspectWordAt(p);
	reportError(position.missing, result->lines);
}

void TextualParser::readCommand(UChar*& p, Rule* rule) {
	skipWS(p);
	UChar* n = p;
	bool quoted = (*n == u'"');
	if (quoted) {
		skipQuoted(n);
	}
	result->lines += SKIPTOWS(n, 0, true);
	const UChar* from = p;
	const UChar* to = n;
	if (quoted) {
		++from;
		--to;
	}
	rule->varname = result->allocateTag(copyToken(from, to), true)->hash;
	p = n;
}

void TextualParser::readChildSet(UChar*& p, uint32_t& childSet) {
	result->hasDep = true;
	skipWS(p);
	childSet = parseSetInlineWrapper(p)->hash;
}

void TextualParser::readRuleSets(UChar*& p, Rule* rule, const RuleKind& kind) {
	if (kind.takes(RuleOperand::SubstituteSet)) {
		rule->sublist = readExtraSet(*this, p, substituteSet);
	}
	bool exceptDue = false;
	if (kind.takes(RuleOperand::MappingSet)) {
		rule->maplist = readExtraSet(*this, p, mappingSet);
		checkFirstTag(*this, rule->maplist, kind);
		if (kind.takes(RuleOperand::ExceptSet)) {
			skipWS(p);
			exceptDue = takeWord(p, stringbits[S_EXCEPT]);
		}
	}
	if (exceptDue || kind.takes(RuleOperand::ValueSet)) {
		rule->sublist = readExtraSet(*this, p, exceptDue ? exceptSet : valueSet);
	}
	if (kind.takes(RuleOperand::TagPlace)) {
		readTagPlace(*this, p, rule);
	}
}

void TextualParser::readTargetAndTests(UChar*& p, Rule* rule) {
	skipWS(p);
	takeWord(p, stringbits[S_TARGET]);
	skipWS(p);
	rule->target = parseSetInlineWrapper(p)->hash;

	skipWS(p);
	takeWord(p, stringbits[S_IF]);
	readTestGroup(*this, p, rule, false);
}

void TextualParser::readDependencyTarget(UChar*& p, Rule* rule, const RuleKind& kind) {
	readPositionWord(p, rule, *kind.position);
	if (kind.takes(RuleOperand::Placement)) {
		skipWS(p);
		if (takeWord(p, stringbits[S_BEFORE])) {
			rule->type = K_COPYCOHORT_BEFORE;
		}
		else {
			takeWord(p, stringbits[S_AFTER]);
		}
	}
	if (kind.takes(RuleOperand::ChildSet)) {
		skipWS(p);
		if (takeWord(p, flags[FL_WITHCHILD])) {
			readChildSet(p, rule->childset2);
		}
		else if (takeWord(p, flags[FL_NOCHILD])) {
			rule->childset2 = 0;
		}
	}

	if (readTestGroup(*this, p, rule, true) == 0) {
		reportError("Error: Missing dependency target on line %u!\n", result->lines);
	}
	// Tests were added at the front, so the first one written is at the back.
	rule->depTarget = rule->depTests.back();
	rule->depTests.pop_back();
}

}  // namespace TRX
