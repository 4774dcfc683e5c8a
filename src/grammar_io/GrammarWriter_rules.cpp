// SPDX-License-Identifier: LGPL-3.0-or-later
#include <cstdint>
#include <limits>
#include <utility>

#include "base/Strings.hpp"
#include "grammar_io/GrammarWriter.hpp"

namespace TRX {

namespace {

// A section value no rule has: before the first rule, no section is open.
constexpr int32_t NO_SECTION = std::numeric_limits<int32_t>::min();

const char* sectionHeader(int32_t section) {
	switch (section) {
	case SECTION_BEFORE:
		return "\nBEFORE-SECTIONS\n";
	case SECTION_AFTER:
		return "\nAFTER-SECTIONS\n";
	case SECTION_NULL:
		return "\nNULL-SECTION\n";
	default:
		return "\nSECTION\n";
	}
}

PositionPlace placeOf(const RuleKind* kind) {
	return kind && kind->position ? kind->position->place : PositionPlace::None;
}

// The word of the kind's position that reads back as the rule's type and options, or null.
const PositionWord* positionWordOf(const RuleKind* kind, const Rule& rule) {
	if (kind == nullptr || kind->position == nullptr) {
		return nullptr;
	}
	for (const PositionWord& choice : kind->position->choices()) {
		if (choice.becomes != K_PLACEHOLDER && choice.becomes != rule.type) {
			continue;
		}
		if (choice.flag != 0 && !(rule.flags & choice.flag)) {
			continue;
		}
		return &choice;
	}
	return nullptr;
}

bool isNamed(const UChar* name) {
	return name != nullptr && name[0] != 0;
}

}  // namespace

// In the order the rules were read, so that every rule keeps its number (anchors and JUMP go by
// number); a section header is written wherever the section changes, empty sections included, so
// that the rules keep their section numbers too.
void GrammarWriter::printRules(UFILE* output) {
	const WrittenAnchors anchors = writtenAnchors();
	int32_t current = NO_SECTION;
	int32_t sectionsWritten = 0;
	for (const Rule* rule : grammar->ruleByNumber) {
		// A block's rules are written inside their WITH rule.
		if (rule == nullptr || rule->block != Rule::NO_BLOCK) {
			continue;
		}
		enterSection(output, rule->section, current, sectionsWritten);
		printAnchors(output, anchors, rule->number);
		printRule(output, *rule);
		u_fprintf(output, " ;\n");
	}
	printAnchors(output, anchors, static_cast<uint32_t>(grammar->ruleByNumber.size()));
}

void GrammarWriter::enterSection(UFILE* output, int32_t section, int32_t& current, int32_t& sectionsWritten) {
	if (section == current) {
		return;
	}
	current = section;
	if (section < 0) {
		u_fprintf(output, "%s", sectionHeader(section));
		return;
	}
	do {
		u_fprintf(output, "%s", sectionHeader(section));
		++sectionsWritten;
	} while (sectionsWritten <= section);
}

// The anchors the reader does not make by itself: not START and END, not the name of the rule anchored.
GrammarWriter::WrittenAnchors GrammarWriter::writtenAnchors() const {
	WrittenAnchors written;
	for (const auto& [key, number] : grammar->anchors) {
		const Tag* tag = findTag(key);
		if (tag == nullptr || tag->tagString == keywords[K_START] || tag->tagString == keywords[K_END]) {
			continue;
		}
		const Rule* rule = number < grammar->ruleByNumber.size() ? grammar->ruleByNumber[number] : nullptr;
		if (rule != nullptr && isNamed(rule->name) && tag->tagString == rule->name) {
			continue;
		}
		written.emplace(number, tag->tagString);
	}
	return written;
}

void GrammarWriter::printAnchors(UFILE* output, const WrittenAnchors& anchors, uint32_t ruleNumber) {
	for (auto it = anchors.lower_bound({ruleNumber, U16String()}); it != anchors.end() && it->first == ruleNumber;
	     ++it) {
		u_fprintf(output, "ANCHOR %S ;\n", it->second.c_str());
	}
}

// The parts in the order the reader reads them; the position words stand where the kind has them.
void GrammarWriter::printRule(UFILE* output, const Rule& rule) {
	printCounts(output, "\n#Rule", rule.numMatch, rule.numFail, rule.totalTime);
	if (rule.wordform != nullptr) {
		printTag(output, *rule.wordform);
		u_fprintf(output, " ");
	}
	const RuleKind* kind = ruleKind(rule.type);
	if (kind != nullptr) {
		u_fprintf(output, "%S", keywords[kind->keyword].c_str());
	}
	if (isNamed(rule.name)) {
		u_fprintf(output, ":%S", rule.name);
	}
	u_fprintf(output, " ");

	const PositionWord* word = positionWordOf(kind, rule);
	const PositionPlace place = word ? placeOf(kind) : PositionPlace::None;
	if (place == PositionPlace::AfterName) {
		u_fprintf(output, "%S ", stringbits[word->word].c_str());
	}
	if (kind != nullptr && kind->takes(RuleOperand::Command)) {
		printCommand(output, rule);
	}
	printOptions(output, rule, word ? word->flag : 0);
	if (rule.flags & RuleFlag::WithChild) {
		printSetName(output, rule.childset1);
		u_fprintf(output, " ");
	}
	if (kind != nullptr) {
		printRuleSets(output, rule, *kind);
	}
	if (place == PositionPlace::BeforeTarget) {
		u_fprintf(output, "%S ", stringbits[word->word].c_str());
	}
	if (rule.target != 0) {
		printSetName(output, rule.target);
		u_fprintf(output, " ");
	}
	// The lists are only read: they are already in written order and stay as they are.
	for (const ContextualTest* test : rule.tests) {
		u_fprintf(output, "(");
		printContextualTest(output, *test);
		u_fprintf(output, ") ");
	}
	if (kind != nullptr && kind->takes(RuleOperand::RuleBlock)) {
		printRuleBlock(output, rule);
	}
	if (place == PositionPlace::AfterTests) {
		u_fprintf(output, "%S ", stringbits[word->word].c_str());
	}
	if (kind != nullptr && kind->takes(RuleOperand::Placement) && rule.type == K_COPYCOHORT_BEFORE) {
		u_fprintf(output, "%S ", stringbits[S_BEFORE].c_str());
	}
	if (kind != nullptr && kind->takes(RuleOperand::DependencyTarget)) {
		printDependencyPart(output, rule, *kind);
	}
}

void GrammarWriter::printRuleBlock(UFILE* output, const Rule& rule) {
	u_fprintf(output, "{\n");
	for (const Rule* inner : rule.blockRules) {
		printRule(output, *inner);
		u_fprintf(output, " ;\n");
	}
	u_fprintf(output, "} ");
}

void GrammarWriter::printCommand(UFILE* output, const Rule& rule) {
	if (const Tag* command = findTag(rule.varname)) {
		u_fprintf(output, "\"%S\" ", command->tagString.c_str());
	}
}

// Every option in the order of `flags`, which the reader takes in one pass; `leftOut` is what a position word says.
void GrammarWriter::printOptions(UFILE* output, const Rule& rule, uint32_t leftOut) {
	for (uint32_t i = 0; i < FLAGS_COUNT; ++i) {
		const uint32_t bit = 1u << i;
		if (!(rule.flags & bit) || (leftOut & bit)) {
			continue;
		}
		if (i == FL_SUB && rule.subReading != 0) {
			u_fprintf(output, "%S:%d ", flags[i].c_str(), rule.subReading);
		}
		else {
			u_fprintf(output, "%S ", flags[i].c_str());
		}
	}
}

void GrammarWriter::printRuleSets(UFILE* output, const Rule& rule, const RuleKind& kind) {
	auto printOperand = [&](uint32_t operand, const Set* set, const char* before) {
		if (kind.takes(operand) && set != nullptr) {
			u_fprintf(output, "%s%S ", before, writtenName(*set).c_str());
		}
	};
	printOperand(RuleOperand::SubstituteSet, rule.sublist, "");
	printOperand(RuleOperand::MappingSet, rule.maplist, "");
	printOperand(RuleOperand::ExceptSet, rule.sublist, "EXCEPT ");
	printOperand(RuleOperand::ValueSet, rule.sublist, "");
	if (!kind.takes(RuleOperand::TagPlace)) {
		return;
	}
	for (auto [word, place] : {std::pair{S_AFTER, rule.addAfter}, std::pair{S_BEFORE, rule.addBefore}}) {
		if (place != 0) {
			u_fprintf(output, "%S ", stringbits[word].c_str());
			printSetName(output, place);
			u_fprintf(output, " ");
		}
	}
}

void GrammarWriter::printDependencyPart(UFILE* output, const Rule& rule, const RuleKind& kind) {
	if (kind.takes(RuleOperand::ChildSet) && rule.childset2 != 0) {
		u_fprintf(output, "%S ", flags[FL_WITHCHILD].c_str());
		printSetName(output, rule.childset2);
		u_fprintf(output, " ");
	}
	if (rule.depTarget == nullptr) {
		return;
	}
	u_fprintf(output, "(");
	printContextualTest(output, *rule.depTarget);
	u_fprintf(output, ") ");
	for (const ContextualTest* test : rule.depTests) {
		u_fprintf(output, "(");
		printContextualTest(output, *test);
		u_fprintf(output, ") ");
	}
}

}  // namespace TRX
