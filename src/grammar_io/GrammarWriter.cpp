// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/GrammarWriter.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/Strings.hpp"
#include "base/Error.hpp"
#include "grammar/TagTrie.hpp"

namespace TRX {

namespace {

struct PositionLetter {
	uint64_t bit;
	const char* text;
};

constexpr PositionLetter wordsBeforePosition[] = {
	{TestPos::Negate, "NEGATE "},
	{TestPos::All, "ALL "},
	{TestPos::None, "NONE "},
	{TestPos::Not, "NOT "},
};

constexpr PositionLetter dependencyLetters[] = {
	{TestPos::DepChild, "c"},
	{TestPos::DepParent, "p"},
	{TestPos::DepSibling, "s"},
};

constexpr PositionLetter lettersAfterOffset[] = {
	{TestPos::Careful, "C"},     {TestPos::SpanBoth, "W"},     {TestPos::SpanLeft, "<"},     {TestPos::SpanRight, ">"},
	{TestPos::PassOrigin, "o"},  {TestPos::NoPassOrigin, "O"}, {TestPos::EnclLeft, "L"},     {TestPos::EnclRight, "R"},
	{TestPos::MarkSet, "X"},     {TestPos::MarkJump, "x"},     {TestPos::LookDeleted, "D"}, {TestPos::LookDelayed, "d"},
	{TestPos::TriedReading, "t"},
};

// Positions that the reader refuses to combine with a written offset.
constexpr uint64_t NoOffsetPositions = TestPos::DepParent | TestPos::DepSibling | TestPos::DepChild |
                                       TestPos::EnclLeft | TestPos::EnclRight | TestPos::Relation;

const U16String noName;

// The sub-reading offset the reader stores for `/*`.
constexpr int32_t SUB_READING_ANY = 32767;

void printLetters(UFILE* output, uint64_t pos, const PositionLetter* first, const PositionLetter* last) {
	for (; first != last; ++first) {
		if (pos & first->bit) {
			u_fprintf(output, "%s", first->text);
		}
	}
}

// Whole times get no decimals; anything else, NaN included, gets six.
bool isWhole(double time) {
	return std::ceil(time) == std::floor(time);
}

void printCounts(UFILE* output, const char* wholeFormat, const char* fractionFormat, uint32_t numMatch,
                 uint32_t numFail, double totalTime) {
	u_fprintf(output, isWhole(totalTime) ? wholeFormat : fractionFormat, numMatch, numFail, totalTime);
}

// The two values the hash set reserves for its own use stand in for 0 and 1, which no set hash takes.
uint32_t printedKey(uint32_t hash) {
	constexpr uint32_t reserved = flat_unordered_set<uint32_t>::res_del;
	return hash >= reserved ? hash - reserved : hash;
}

bool startsWith(const U16String& text, const char16_t* prefix) {
	return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

void printSetName(UFILE* output, const Set* set) {
	const U16String& name = set ? set->name : noName;
	u_fprintf(output, "%S", name.c_str());
}

[[noreturn]] void failWith(const char* message) {
	throw Error(message);
}

}  // namespace

GrammarWriter::GrammarWriter(Grammar& grammar, UFILE* uxStderr)
  : uxStderr(uxStderr)
  , grammar(&grammar) {
}

int GrammarWriter::writeGrammar(UFILE* output) {
	if (output == nullptr) {
		failWith("Error: Output is null - cannot write to nothing!\n");
	}
	if (grammar == nullptr) {
		failWith("Error: No grammar provided - cannot continue!\n");
	}
	if (grammar->isBinary) {
		failWith("Error: Grammar is binary and cannot be output in textual form!\n");
	}

	printHeader(output);
	u_fprintf(output, "\n");

	printedSets.clear();
	renameGeneratedSets();
	printUsedSets(output);
	u_fprintf(output, "\n");

	printTemplates(output);
	u_fprintf(output, "\n");

	printRules(output);
	return 0;
}

void GrammarWriter::printHeader(UFILE* output) {
	if (statistics) {
		u_fprintf(output,
		          isWhole(grammar->totalTime) ? "# Total ticks spent applying grammar: %.0f\n"
		                                      : "# Total ticks spent applying grammar: %f\n",
		          grammar->totalTime);
	}
	u_fprintf(output, "# DELIMITERS and SOFT-DELIMITERS do not exist. Instead, look for the sets _S_DELIMITERS_ and "
	                  "_S_SOFT_DELIMITERS_.\n");
	u_fprintf(output, "MAPPING-PREFIX = %C ;\n", grammar->mappingPrefix);
	u_fprintf(output, grammar->subReadingsLtr ? "SUBREADINGS = LTR ;\n" : "SUBREADINGS = RTL ;\n");

	if (!grammar->staticSets.empty()) {
		u_fprintf(output, "STATIC-SETS =");
		for (const U16String& name : grammar->staticSets) {
			u_fprintf(output, " %S", name.c_str());
		}
		u_fprintf(output, " ;\n");
	}

	if (!grammar->preferredTargets.empty()) {
		u_fprintf(output, "PREFERRED-TARGETS = ");
		for (uint32_t hash : grammar->preferredTargets) {
			if (const Tag* tag = findTag(hash)) {
				printTag(output, *tag);
				u_fprintf(output, " ");
			}
		}
		u_fprintf(output, " ;\n");
	}
}

// Generated names begin with "_G_", which the reader keeps for the sets it names itself; the written
// text gets its own prefix so that reading it back cannot collide with the names of that new load.
// The rename is made in the grammar, so it is done once: a second write finds nothing to rename.
// Nothing later finds a set by a generated name: such names are never entered in setsByName (addSet
// passes over them), and application works by content hash only. The one visible effect is that a
// later unused-sets report of reindex no longer passes over these sets.
void GrammarWriter::renameGeneratedSets() {
	for (Set* set : grammar->setsAll) {
		if (startsWith(set->name, u"_G_")) {
			set->name.insert(0, u"TRX");
		}
	}
}

// Sorted by name (then hash) so that the order does not depend on the hash table's history, and a
// grammar read back from this text is written in the same order. Operands still come first: printSet
// writes them before the set that uses them.
void GrammarWriter::printUsedSets(UFILE* output) {
	std::vector<const Set*> used;
	for (const auto& kv : grammar->setsByContents) {
		if (kv.second->type & SetType::Used) {
			used.push_back(kv.second);
		}
	}
	std::sort(used.begin(), used.end(), [](const Set* a, const Set* b) {
		return a->name != b->name ? a->name < b->name : a->hash < b->hash;
	});
	for (const Set* set : used) {
		printSet(output, *set);
	}
}

void GrammarWriter::printTemplates(UFILE* output) {
	for (const ContextualTest* tmpl : grammar->templateList) {
		u_fprintf(output, "TEMPLATE %u = ", tmpl->name);
		printContextualTest(output, *tmpl);
		u_fprintf(output, " ;\n");
	}
}

void GrammarWriter::printRules(UFILE* output) {
	printRuleGroup(output, "\nBEFORE-SECTIONS\n", SECTION_BEFORE);
	std::vector<uint32_t> sections = grammar->sections;
	std::sort(sections.begin(), sections.end());
	sections.erase(std::unique(sections.begin(), sections.end()), sections.end());
	for (uint32_t section : sections) {
		printRuleGroup(output, "\nSECTION\n", static_cast<int32_t>(section));
	}
	printRuleGroup(output, "\nAFTER-SECTIONS\n", SECTION_AFTER);
	printRuleGroup(output, "\nNULL-SECTION\n", SECTION_NULL);
}

void GrammarWriter::printRuleGroup(UFILE* output, const char* header, int32_t section) {
	bool headerWritten = false;
	for (const Rule* rule : grammar->ruleByNumber) {
		if (rule == nullptr || rule->section != section) {
			continue;
		}
		if (!headerWritten) {
			u_fprintf(output, "%s", header);
			headerWritten = true;
		}
		printRule(output, *rule);
		u_fprintf(output, " ;\n");
	}
}

const Set* GrammarWriter::findSet(uint32_t hash) const {
	auto it = grammar->setsByContents.find(hash);
	return it == grammar->setsByContents.end() ? nullptr : it->second;
}

const Tag* GrammarWriter::findTag(uint32_t hash) const {
	auto it = grammar->singleTags.find(hash);
	return it == grammar->singleTags.end() ? nullptr : it->second;
}

void GrammarWriter::printSet(UFILE* output, const Set& set) {
	if (printedSets.contains(printedKey(set.hash))) {
		return;
	}
	if (set.sets.empty()) {
		printList(output, set);
	}
	else {
		printSetExpression(output, set);
	}
}

namespace {

// Every path from the top down to the first node that ends a list, in trie (tag hash) order.
void printTrieLists(GrammarWriter& writer, UFILE* output, const trie_t& trie, TagVector& path) {
	for (const auto& [tag, node] : trie) {
		path.push_back(tag);
		if (node.terminal) {
			if (path.size() > 1) {
				u_fprintf(output, "(");
			}
			for (const Tag* t : path) {
				writer.printTag(output, *t);
				u_fprintf(output, " ");
			}
			if (path.size() > 1) {
				u_fprintf(output, ")");
			}
		}
		else if (node.trie != nullptr) {
			printTrieLists(writer, output, *node.trie, path);
		}
		path.pop_back();
	}
}

}  // namespace

void GrammarWriter::printList(UFILE* output, const Set& set) {
	if (statistics) {
		printCounts(output, "#List Matched: %u ; NoMatch: %u ; TotalTime: %.0f\n",
		            "#List Matched: %u ; NoMatch: %u ; TotalTime: %f\n", set.numMatch, set.numFail, set.totalTime);
	}
	printedSets.insert(printedKey(set.hash));
	u_fprintf(output, "LIST %S = ", set.name.c_str());
	TagVector path;
	printTrieLists(*this, output, set.trie, path);
	printTrieLists(*this, output, set.trieSpecial, path);
	u_fprintf(output, " ;\n");
}

void GrammarWriter::printSetExpression(UFILE* output, const Set& set) {
	// Marked first, so an operand that leads back here cannot recurse without end.
	printedSets.insert(printedKey(set.hash));
	for (uint32_t operand : set.sets) {
		if (const Set* sub = findSet(operand)) {
			printSet(output, *sub);
		}
	}
	if (statistics) {
		printCounts(output, "#Set Matched: %u ; NoMatch: %u ; TotalTime: %.0f\n",
		            "#Set Matched: %u ; NoMatch: %u ; TotalTime: %f\n", set.numMatch, set.numFail, set.totalTime);
	}
	// The reader makes unification sets itself when their name is used, so their definition is only shown.
	if (startsWith(set.name, u"$$") || startsWith(set.name, u"&&")) {
		u_fprintf(output, "# ");
	}
	u_fprintf(output, "SET %S = ", set.name.c_str());
	printSetName(output, findSet(set.sets.front()));
	u_fprintf(output, " ");
	for (size_t i = 1; i < set.sets.size(); ++i) {
		uint32_t op = i - 1 < set.setOps.size() ? set.setOps[i - 1] : static_cast<uint32_t>(S_OR);
		const U16String& opText = op < STRINGS_COUNT ? stringbits[op] : stringbits[S_OR];
		u_fprintf(output, "%S ", opText.c_str());
		printSetName(output, findSet(set.sets[i]));
		u_fprintf(output, " ");
	}
	u_fprintf(output, " ;\n\n");
}

void GrammarWriter::printRule(UFILE* output, const Rule& rule) {
	if (statistics) {
		printCounts(output, "\n#Rule Matched: %u ; NoMatch: %u ; TotalTime: %.0f\n",
		            "\n#Rule Matched: %u ; NoMatch: %u ; TotalTime: %f\n", rule.numMatch, rule.numFail, rule.totalTime);
	}
	if (rule.wordform != nullptr) {
		printTag(output, *rule.wordform);
		u_fprintf(output, " ");
	}
	if (rule.type < KEYWORDS_COUNT) {
		u_fprintf(output, "%S", keywords[rule.type].c_str());
	}
	const UChar* name = rule.name;
	bool generatedName = name != nullptr && name[0] == u'_' && name[1] == u'R' && name[2] == u'_';
	if (name != nullptr && name[0] != 0 && !generatedName) {
		u_fprintf(output, ":%S", name);
	}
	u_fprintf(output, " ");

	for (uint32_t i = 0; i < FLAGS_COUNT; ++i) {
		if (rule.flags & (1u << i)) {
			u_fprintf(output, "%S ", flags[i].c_str());
		}
	}
	if (rule.sublist != nullptr) {
		u_fprintf(output, "%S ", rule.sublist->name.c_str());
	}
	if (rule.maplist != nullptr) {
		u_fprintf(output, "%S ", rule.maplist->name.c_str());
	}
	for (auto [word, place] : {std::pair{"AFTER", rule.addAfter}, std::pair{"BEFORE", rule.addBefore}}) {
		if (place != 0) {
			u_fprintf(output, "%s ", word);
			printSetName(output, findSet(place));
			u_fprintf(output, " ");
		}
	}
	if (rule.target != 0) {
		printSetName(output, findSet(rule.target));
		u_fprintf(output, " ");
	}
	// The lists are only read: they are already in written order and stay as they are.
	for (const ContextualTest* test : rule.tests) {
		u_fprintf(output, "(");
		printContextualTest(output, *test);
		u_fprintf(output, ") ");
	}
	if (rule.depTarget != nullptr) {
		u_fprintf(output, "TO (");
		printContextualTest(output, *rule.depTarget);
		u_fprintf(output, ") ");
		for (const ContextualTest* test : rule.depTests) {
			u_fprintf(output, "(");
			printContextualTest(output, *test);
			u_fprintf(output, ") ");
		}
	}
}

void GrammarWriter::printContextualTest(UFILE* output, const ContextualTest& test) {
	for (const ContextualTest* current = &test; current != nullptr; current = current->linked) {
		if (current != &test) {
			u_fprintf(output, "LINK ");
		}
		if (statistics) {
			printCounts(output, "\n#Test Matched: %u ; NoMatch: %u ; TotalTime: %.0f\n",
			            "\n#Test Matched: %u ; NoMatch: %u ; TotalTime: %f\n", current->numMatch, current->numFail,
			            current->totalTime);
		}
		printTestBody(output, *current);
	}
}

void GrammarWriter::printTestBody(UFILE* output, const ContextualTest& test) {
	if (test.tmpl != nullptr) {
		u_fprintf(output, "T:%u ", test.tmpl->name);
		return;
	}
	if (!test.ors.empty()) {
		for (size_t i = 0; i < test.ors.size(); ++i) {
			if (i > 0) {
				u_fprintf(output, " OR ");
			}
			u_fprintf(output, "(");
			printContextualTest(output, *test.ors[i]);
			u_fprintf(output, ")");
		}
		u_fprintf(output, " ");
		return;
	}

	printLetters(output, test.pos, std::begin(wordsBeforePosition), std::end(wordsBeforePosition));
	printPosition(output, test);
	u_fprintf(output, " ");

	if (test.target != 0) {
		printSetName(output, findSet(test.target));
		u_fprintf(output, " ");
	}
	if (test.cbarrier != 0) {
		u_fprintf(output, "CBARRIER ");
		printSetName(output, findSet(test.cbarrier));
		u_fprintf(output, " ");
	}
	if (test.barrier != 0) {
		u_fprintf(output, "BARRIER ");
		printSetName(output, findSet(test.barrier));
		u_fprintf(output, " ");
	}
}

void GrammarWriter::printPosition(UFILE* output, const ContextualTest& test) {
	const uint64_t pos = test.pos;
	if (pos & TestPos::Absolute) {
		u_fprintf(output, "@");
	}
	if (pos & TestPos::ScanAll) {
		u_fprintf(output, "**");
	}
	else if (pos & TestPos::Scan) {
		u_fprintf(output, "*");
	}
	printLetters(output, pos, std::begin(dependencyLetters), std::end(dependencyLetters));
	if (pos & TestPos::Unknown) {
		u_fprintf(output, "?");
	}
	// The reader rejects any written offset, even 0, on dependency, enclosure and relation positions,
	// and they never carry one; leaving the 0 out keeps such tests readable.
	else if (test.offset != 0 || !(pos & NoOffsetPositions)) {
		u_fprintf(output, "%d", test.offset);
	}
	printLetters(output, pos, std::begin(lettersAfterOffset), std::end(lettersAfterOffset));
	if (pos & TestPos::Relation) {
		if (const Tag* relation = findTag(test.relation)) {
			u_fprintf(output, "r:%S", relation->tagString.c_str());
		}
	}
	if (test.offsetSub == SUB_READING_ANY) {
		u_fprintf(output, "/*");
	}
	else if (test.offsetSub != 0) {
		u_fprintf(output, "/%d", test.offsetSub);
	}
}

void GrammarWriter::printTag(UFILE* output, const Tag& tag) {
	U16String text = tag.toUString(true);
	u_file_write(text.data(), static_cast<int32_t>(text.size()), output);
}

}  // namespace TRX
