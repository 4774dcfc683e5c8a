// SPDX-License-Identifier: LGPL-3.0-or-later
#include <cstdint>
#include <initializer_list>

#include <unicode/ustdio.h>

#include "base/Strings.hpp"
#include "base/scan.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX {

namespace {

bool isOneOf(KEYWORDS key, std::initializer_list<KEYWORDS> keys) {
	for (KEYWORDS k : keys) {
		if (k == key) {
			return true;
		}
	}
	return false;
}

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

bool hasMarkJump(const ContextList& tests) {
	for (const ContextualTest* t : tests) {
		if (t->pos & TestPos::MarkJump) {
			return true;
		}
	}
	return false;
}

// Reads a set that a rule uses beyond its target and rejects sets that cannot supply tags.
Set* readExtraSet(TextualParser& parser, UChar*& p, const char* emptyMessage, const char* typeMessage) {
	parser.skipWS(p);
	Set* set = parser.parseSetInlineWrapper(p);
	set->reindex(*parser.result);
	if (set->empty()) {
		u_fprintf(parser.uxStderr, emptyMessage, parser.result->lines);
		parser.incErrorCount();
	}
	constexpr uint8_t unified = SetType::TagUnify | SetType::SetUnify | SetType::ChildUnify;
	if (set->trie.empty() && set->trieSpecial.empty() && !(set->type & unified)) {
		u_fprintf(parser.uxStderr, typeMessage, parser.result->lines);
		parser.incErrorCount();
	}
	return set;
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
		u_fprintf(parser.uxStderr, "Error: Line %u: ENCL_* are all mutually exclusive!\n", parser.result->lines);
		parser.incErrorCount();
	}
	for (const ExclusiveOptions& ex : exclusivePairs) {
		if ((rule->flags & ex.a) && (rule->flags & ex.b)) {
			u_fprintf(parser.uxStderr, ex.message, parser.result->lines);
			parser.incErrorCount();
		}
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
			u_fprintf(parser.uxStderr, "Error: Missing closing ) on line %u!\n", parser.result->lines);
			parser.incErrorCount();
		}
		++p;
		parser.skipWS(p);
	}
	return count;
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
	Rule* rule = result->allocateRule();
	rule->type = key;
	rule->line = result->lines;
	UnaddedRule unadded{*result, rule};

	// Word form: text written on the same statement line before the keyword.
	UChar* wf = p;
	while (wf[-1] != 0 && !ISNL(wf[-1]) && !(wf[-1] == u';' && !ISESCAPED(wf - 1))) {
		--wf;
	}
	// '#' counts as text here, so the skip can never run past the keyword.
	SKIPWS(wf, 0, 0, true);
	if (wf < p) {
		UChar* n = wf;
		if (*n == u'"') {
			skipQuoted(n);
		}
		SKIPTOWS(n, 0, true);
		rule->wordform = result->allocateTag(copyToken(wf, n), false);
	}

	p += keywords[key].size();
	skipWS(p);
	if (*p == u':') {
		++p;
		UChar* n = p;
		// The name is also the rule's anchor, and anchor names take '#' as an ordinary character.
		result->lines += SKIPTOWS(n, u'(', true);
		if (n == p) {
			u_fprintf(uxStderr, "Warning: Rule on line %u had : but no name.\n", result->lines);
			u_fflush(uxStderr);
		}
		else {
			rule->setName(copyToken(p, n));
		}
		p = n;
	}

	if (key == K_EXTERNAL) {
		skipWS(p);
		if (takeWord(p, stringbits[S_ONCE])) {
			rule->type = K_EXTERNAL_ONCE;
		}
		else if (takeWord(p, stringbits[S_ALWAYS])) {
			rule->type = K_EXTERNAL_ALWAYS;
		}
		else {
			u_fprintf(uxStderr, "Error: Missing keyword ONCE or ALWAYS on line %u!\n", result->lines);
			incErrorCount();
		}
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

	skipWS(p);
	readRuleOptions(*this, p, rule);
	checkExclusiveOptions(*this, rule);

	if (!(rule->flags & (RuleFlag::Iterate | RuleFlag::NoIterate)) &&
	    !isOneOf(key, {K_SELECT, K_REMOVE, K_IFF, K_DELIMIT, K_MOVE, K_REMCOHORT, K_SWITCH})) {
		rule->flags |= RuleFlag::NoIterate;
	}
	if (key == K_UNMAP && !(rule->flags & (RuleFlag::Safe | RuleFlag::Unsafe))) {
		rule->flags |= RuleFlag::Safe;
	}
	if (rule->flags & RuleFlag::UnmapLast) {
		rule->flags |= RuleFlag::Unsafe;
	}
	if (rule->flags & RuleFlag::EnclFinal) {
		result->hasEnclFinal = true;
	}

	if (rule->flags & RuleFlag::WithChild) {
		result->hasDep = true;
		skipWS(p);
		rule->childset1 = parseSetInlineWrapper(p)->hash;
	}
	else if (rule->flags & RuleFlag::NoChild) {
		rule->childset1 = 0;
	}

	if (isOneOf(key, {K_EXECUTE, K_SUBSTITUTE})) {
		rule->sublist = readExtraSet(*this, p, "Error: Empty substitute set on line %u!\n",
		                             "Error: Substitute set on line %u was neither unified nor of LIST type!\n");
	}

	bool exceptDue = false;
	if (isOneOf(key, {K_ADD, K_MAP, K_REPLACE, K_APPEND, K_COPY, K_SUBSTITUTE, K_ADDRELATION, K_ADDRELATIONS,
	                  K_SETRELATION, K_SETRELATIONS, K_REMRELATION, K_REMRELATIONS, K_REMVARIABLE, K_SETVARIABLE,
	                  K_JUMP, K_ADDCOHORT})) {
		rule->maplist = readExtraSet(*this, p, "Error: Empty mapping set on line %u!\n",
		                             "Error: Mapping set on line %u was neither unified nor of LIST type!\n");
		// A unification set has no tags of its own yet; its first tag can only be known at run time.
		Tag* first = firstTrieTag(rule->maplist);
		if (key == K_APPEND && first && !(first->type & TagType::Baseform)) {
			u_fprintf(uxStderr, "Error: There must be a baseform before any other tags in APPEND on line %u!\n", result->lines);
			incErrorCount();
		}
		if (key == K_ADDCOHORT && first && !(first->type & TagType::Wordform)) {
			u_fprintf(uxStderr, "Error: There must be a wordform before any other tags in ADDCOHORT on line %u!\n", result->lines);
			incErrorCount();
		}
		if (key == K_COPY) {
			skipWS(p);
			exceptDue = takeWord(p, stringbits[S_EXCEPT]);
		}
	}

	if (exceptDue || isOneOf(key, {K_SETVARIABLE, K_ADDRELATIONS, K_SETRELATIONS, K_REMRELATIONS})) {
		rule->sublist = readExtraSet(*this, p, "Error: Empty relation set on line %u!\n",
		                             "Error: Relation/Value set on line %u was neither unified nor of LIST type!\n");
	}

	if (key == K_ADDCOHORT) {
		skipWS(p);
		if (takeWord(p, stringbits[S_AFTER])) {
			rule->type = K_ADDCOHORT_AFTER;
		}
		else if (takeWord(p, stringbits[S_BEFORE])) {
			rule->type = K_ADDCOHORT_BEFORE;
		}
		else {
			u_fprintf(uxStderr, "Error: Missing position keyword AFTER or BEFORE on line %u!\n", result->lines);
			incErrorCount();
		}
	}

	skipWS(p);
	takeWord(p, stringbits[S_TARGET]);
	skipWS(p);
	rule->target = parseSetInlineWrapper(p)->hash;

	skipWS(p);
	takeWord(p, stringbits[S_IF]);
	readTestGroup(*this, p, rule, false);

	if (isOneOf(key, {K_SETPARENT, K_SETCHILD, K_ADDRELATION, K_ADDRELATIONS, K_SETRELATION, K_SETRELATIONS,
	                  K_REMRELATION, K_REMRELATIONS, K_MOVE, K_SWITCH})) {
		skipWS(p);
		if (key == K_MOVE) {
			if (takeWord(p, stringbits[S_AFTER])) {
				rule->type = K_MOVE_AFTER;
			}
			else if (takeWord(p, stringbits[S_BEFORE])) {
				rule->type = K_MOVE_BEFORE;
			}
			else {
				u_fprintf(uxStderr, "Error: Missing movement keyword AFTER or BEFORE on line %u!\n", result->lines);
				incErrorCount();
			}
			skipWS(p);
			if (takeWord(p, flags[FL_WITHCHILD])) {
				result->hasDep = true;
				skipWS(p);
				rule->childset2 = parseSetInlineWrapper(p)->hash;
			}
			else if (takeWord(p, flags[FL_NOCHILD])) {
				rule->childset2 = 0;
			}
		}
		else if (key == K_SWITCH) {
			if (!takeWord(p, stringbits[S_WITH])) {
				u_fprintf(uxStderr, "Error: Missing movement keyword WITH on line %u!\n", result->lines);
				incErrorCount();
			}
		}
		else if (takeWord(p, stringbits[S_FROM])) {
			rule->flags |= RuleFlag::Reverse;
		}
		else if (!takeWord(p, stringbits[S_TO])) {
			u_fprintf(uxStderr, "Error: Missing dependency keyword TO or FROM on line %u!\n", result->lines);
			incErrorCount();
		}

		if (readTestGroup(*this, p, rule, true) == 0) {
			u_fprintf(uxStderr, "Error: Missing dependency target on line %u!\n", result->lines);
			incErrorCount();
		}
		// Tests were added at the front, so the first one written is at the back.
		rule->depTarget = rule->depTests.back();
		rule->depTests.pop_back();

		if (isOneOf(key, {K_SETPARENT, K_SETCHILD})) {
			result->hasDep = true;
		}
	}

	if (isOneOf(key, {K_ADDRELATION, K_ADDRELATIONS, K_SETRELATION, K_SETRELATIONS, K_REMRELATION, K_REMRELATIONS})) {
		result->hasRelations = true;
	}

	if (!(rule->flags & RuleFlag::RememberX)) {
		bool jumps = (rule->depTarget && (rule->depTarget->pos & TestPos::MarkJump)) || hasMarkJump(rule->tests) ||
		             hasMarkJump(rule->depTests);
		if (jumps) {
			u_fprintf(uxStderr, "Warning: Rule on line %u had 'x' in the first part of a contextual test, but no REMEMBERX flag.\n", rule->line);
			u_fflush(uxStderr);
		}
	}

	rule->reverseContextualTests();
	unadded.added = true;
	addRuleToGrammar(rule);
}

}  // namespace TRX
