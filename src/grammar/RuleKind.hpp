// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/Strings.hpp"

namespace TRX {

// What a rule takes besides its target and its tests, as bits; the reader reads them in this order.
namespace RuleOperand {
// EXTERNAL: the program to run, after ONCE or ALWAYS.
constexpr uint32_t Command = 0x1;
// The tags to take away (SUBSTITUTE), or the set EXECUTE runs on.
constexpr uint32_t SubstituteSet = 0x2;
// The tags to add, the relation's name, the variable, the anchor to jump to.
constexpr uint32_t MappingSet = 0x4;
// COPY: optionally EXCEPT and the tags the copy leaves out.
constexpr uint32_t ExceptSet = 0x8;
// The variable's value, or the name of the relation back.
constexpr uint32_t ValueSet = 0x10;
// Tests after the position words that find the other cohort.
constexpr uint32_t DependencyTarget = 0x20;
// MOVE: WITHCHILD set or NOCHILD after AFTER or BEFORE, for the cohort moved to.
constexpr uint32_t ChildSet = 0x40;
// WITH: a block of rules in braces after the tests, run on each cohort the rule matches.
constexpr uint32_t RuleBlock = 0x80;
// COPYCOHORT: AFTER (the default) or BEFORE right after TO or FROM, for where the copy goes.
constexpr uint32_t Placement = 0x100;
// ADD, MAP, COPY: optionally AFTER or BEFORE and the set of the tag the added tags go next to.
constexpr uint32_t TagPlace = 0x200;
}  // namespace RuleOperand

// What a grammar needs indexed when it has a rule of the kind.
namespace GrammarNeed {
constexpr uint8_t Dependencies = 0x1;
constexpr uint8_t Relations = 0x2;
}  // namespace GrammarNeed

// Where the words that choose a rule's direction are written.
enum class PositionPlace : uint8_t {
	None,
	// Right after the keyword and the name: EXTERNAL ONCE.
	AfterName,
	// Between the sets and the target: ADDCOHORT (...) AFTER.
	BeforeTarget,
	// After the tests, before the dependency target: SETPARENT ... TO (...).
	AfterTests,
};

// One word of a position: the rule type it gives (K_PLACEHOLDER: the type stays) and an option it sets.
struct PositionWord {
	STRINGS word;
	KEYWORDS becomes;
	uint32_t flag;
};

// The words, tried in order; one of them must be written, else the error `missing` (with the line) is reported.
struct RulePosition {
	PositionPlace place;
	PositionWord words[2];
	uint32_t count;
	const char* missing;
	std::span<const PositionWord> choices() const {
		return {words, count};
	}
};

// Which switch of the applicator leaves rules of the kind out.
enum class RuleClass : uint8_t {
	// SELECT, REMOVE, IFF: choose among the readings.
	Disambiguation,
	// ADD, MAP, REPLACE: left out without mappings.
	Mapping,
	// APPEND, SUBSTITUTE: left out without corrections.
	Correction,
	Other,
};

// What the applicator does with a reading or cohort the rule acts on; each has its action function in the rule
// engine. None: the rule only matches (EXECUTE), or it is the undirected form of a kind the reader always directs
// (MOVE, ADDCOHORT, EXTERNAL). Select, Remove and Iff choose among the readings in the engine's second pass.
enum class RuleAction : uint8_t {
	None,
	Select,
	Remove,
	Iff,
	Mapping,
	Unmap,
	Substitute,
	Copy,
	Jump,
	SetVariable,
	RemVariable,
	Delimit,
	External,
	RemoveCohort,
	AddCohort,
	Append,
	Attach,
	Move,
	Switch,
	AddRelation,
	SetRelation,
	RemRelation,
	With,
	MergeCohorts,
	SplitCohort,
	CopyCohort,
	Protect,
	Unprotect,
	Count,
};

// An option a rule gets unless it is given one of `unlessAny`.
struct DefaultOption {
	uint32_t option;
	uint32_t unlessAny;
};

// A rule type: how it is written, and how the applicator treats it. Rows of the directed types (MOVE-AFTER,
// ADDCOHORT-BEFORE, EXTERNAL-ONCE ...) are not written as such: `keyword` names the row the reader reads them with.
struct RuleKind {
	KEYWORDS type;
	KEYWORDS keyword;
	uint32_t operands;
	const RulePosition* position;
	// The rule acts once on the cohort, not once per matching reading.
	bool wholeCohort;
	RuleClass ruleClass;
	RuleAction action;
	DefaultOption defaults[2];
	uint8_t needs;
	// When the mapping set names tags, its first must be of this tag type, else the error `firstTagMissing`.
	uint32_t firstTag;
	const char* firstTagMissing;

	// Whether the reader takes this keyword (a directed type is read through its undirected keyword).
	bool isWritten() const {
		return keyword == type;
	}
	bool takes(uint32_t operand) const {
		return (operands & operand) != 0;
	}
};

// Every rule type, written ones and directed ones, in the order of KEYWORDS.
std::span<const RuleKind> ruleKinds();
// The row of a rule type; null for a value that is no rule type (a binary grammar may hold any keyword index).
const RuleKind* ruleKind(uint32_t type);

namespace RuleKindTable {
// The row that only matches, as EXECUTE does.
extern const RuleKind none;
// The row of each rule type by KEYWORDS, null for a keyword that is no rule type.
extern const std::array<const RuleKind*, KEYWORDS_COUNT> byType;
}  // namespace RuleKindTable

// The row of a rule type, or for a value that is no rule type the row that only matches. Inline: the rule
// engine looks it up for every rule it runs.
inline const RuleKind& ruleKindOrNone(uint32_t type) {
	const RuleKind* kind = type < KEYWORDS_COUNT ? RuleKindTable::byType[type] : nullptr;
	return kind ? *kind : RuleKindTable::none;
}

}  // namespace TRX
