// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/RuleKind.hpp"

#include <array>

#include "grammar/Rule.hpp"
#include "grammar/Tag.hpp"

namespace TRX {

namespace {

using namespace RuleOperand;

// Describes each rule type as a row of constant data: its operands, direction words, default
// options, action and what it needs indexed. The position, default and error constants come first
// because the rows refer to them. kindsByType() then turns the rows into an array indexed by type,
// which ruleKind() and the header's inline lookup read. Undirected and directed types have
// separate rows: EXTERNAL has no action, but the word ONCE changes the type to K_EXTERNAL_ONCE,
// whose row has A::External.
constexpr RulePosition externalWhen{
	PositionPlace::AfterName,
	{{S_ONCE, K_EXTERNAL_ONCE, 0}, {S_ALWAYS, K_EXTERNAL_ALWAYS, 0}},
	2,
	"Error: Missing keyword ONCE or ALWAYS on line %u!\n",
};
// The direction is read before the target here. AFTER turns K_ADDCOHORT, whose action is None,
// into K_ADDCOHORT_AFTER, whose action is AddCohort, so the word decides which row applies.
constexpr RulePosition addCohortWhere{
	PositionPlace::BeforeTarget,
	{{S_AFTER, K_ADDCOHORT_AFTER, 0}, {S_BEFORE, K_ADDCOHORT_BEFORE, 0}},
	2,
	"Error: Missing position keyword AFTER or BEFORE on line %u!\n",
};
// The same two words as for ADDCOHORT, but read after the tests and leading to the MOVE types. A
// separate constant is needed because both the place and the resulting types differ.
constexpr RulePosition moveWhere{
	PositionPlace::AfterTests,
	{{S_AFTER, K_MOVE_AFTER, 0}, {S_BEFORE, K_MOVE_BEFORE, 0}},
	2,
	"Error: Missing movement keyword AFTER or BEFORE on line %u!\n",
};
// WITH changes neither type nor flags, so K_PLACEHOLDER leaves the rule a SWITCH. The count of 1
// keeps the empty second entry out of choices(); raising it without filling that entry would offer
// a word nobody defined.
constexpr RulePosition switchWith{
	PositionPlace::AfterTests,
	{{S_WITH, K_PLACEHOLDER, 0}, {}},
	1,
	"Error: Missing movement keyword WITH on line %u!\n",
};
// The tests after WITH find the cohorts the target is merged with.
constexpr RulePosition mergeWith{
	PositionPlace::AfterTests,
	{{S_WITH, K_PLACEHOLDER, 0}, {}},
	1,
	"Error: Missing keyword WITH before the cohorts to merge on line %u!\n",
};
// FROM turns the rule round: the cohort found by the tests is the one that changes.
constexpr RulePosition dependencyWay{
	PositionPlace::AfterTests,
	{{S_FROM, K_PLACEHOLDER, RuleFlag::Reverse}, {S_TO, K_PLACEHOLDER, 0}},
	2,
	"Error: Missing dependency keyword TO or FROM on line %u!\n",
};

// The mask includes the option itself, so either written choice blocks the default. A rule with
// Iterate keeps it and gains no NoIterate, while a rule with neither flag gets NoIterate.
constexpr DefaultOption noIterate{RuleFlag::NoIterate, RuleFlag::Iterate | RuleFlag::NoIterate};
// Used by UNMAP alone, next to noIterate. The two masks share no bits, so writing Unsafe blocks
// this default but leaves the other in force.
constexpr DefaultOption safe{RuleFlag::Safe, RuleFlag::Safe | RuleFlag::Unsafe};

// Goes with TagType::Baseform in the APPEND row; the two columns must be changed together, since
// the text names the tag type that is demanded.
constexpr const char* appendBaseform = "Error: There must be a baseform before any other tags in APPEND on line %u!\n";
// Shared by the three ADDCOHORT rows, so the undirected form and both directed ones demand a
// wordform first with the same message.
constexpr const char* addCohortWordform =
	"Error: There must be a wordform before any other tags in ADDCOHORT on line %u!\n";

constexpr RuleClass Dis = RuleClass::Disambiguation;
constexpr RuleClass Map = RuleClass::Mapping;
constexpr RuleClass Cor = RuleClass::Correction;
constexpr RuleClass Oth = RuleClass::Other;
using A = RuleAction;
// Independent of the DependencyTarget operand: MOVE and SWITCH take that operand yet need nothing
// indexed, while SPLITCOHORT needs dependencies without taking it.
constexpr uint8_t Dep = GrammarNeed::Dependencies;
// Set in the six relation rows, singular and plural alike; the plural ones differ from their
// singular forms by also taking a ValueSet.
constexpr uint8_t Rel = GrammarNeed::Relations;

// type, keyword, operands, position, whole cohort, class, action, default options, needs, first tag of the mapping set.
constexpr RuleKind kinds[] = {
	{K_ADD, K_ADD, MappingSet | TagPlace, nullptr, false, Map, A::Mapping, {noIterate}, 0, 0, nullptr},
	{K_MAP, K_MAP, MappingSet | TagPlace, nullptr, false, Map, A::Mapping, {noIterate}, 0, 0, nullptr},
	{K_REPLACE, K_REPLACE, MappingSet, nullptr, false, Map, A::Mapping, {noIterate}, 0, 0, nullptr},
	{K_SELECT, K_SELECT, 0, nullptr, false, Dis, A::Select, {}, 0, 0, nullptr},
	{K_REMOVE, K_REMOVE, 0, nullptr, false, Dis, A::Remove, {}, 0, 0, nullptr},
	{K_IFF, K_IFF, 0, nullptr, false, Dis, A::Iff, {}, 0, 0, nullptr},
	{K_APPEND, K_APPEND, MappingSet, nullptr, true, Cor, A::Append, {noIterate}, 0, TagType::Baseform, appendBaseform},
	{K_SUBSTITUTE, K_SUBSTITUTE, SubstituteSet | MappingSet, nullptr, false, Cor, A::Substitute, {noIterate}, 0, 0,
	 nullptr},
	{K_EXECUTE, K_EXECUTE, SubstituteSet, nullptr, false, Oth, A::None, {noIterate}, 0, 0, nullptr},
	{K_JUMP, K_JUMP, MappingSet, nullptr, true, Oth, A::Jump, {noIterate}, 0, 0, nullptr},
	{K_REMVARIABLE, K_REMVARIABLE, MappingSet, nullptr, true, Oth, A::RemVariable, {noIterate}, 0, 0, nullptr},
	{K_SETVARIABLE, K_SETVARIABLE, MappingSet | ValueSet, nullptr, true, Oth, A::SetVariable, {noIterate}, 0, 0, nullptr},
	{K_DELIMIT, K_DELIMIT, 0, nullptr, true, Oth, A::Delimit, {}, 0, 0, nullptr},
	{K_SETPARENT, K_SETPARENT, DependencyTarget, &dependencyWay, true, Oth, A::Attach, {noIterate}, Dep, 0, nullptr},
	{K_SETCHILD, K_SETCHILD, DependencyTarget, &dependencyWay, true, Oth, A::Attach, {noIterate}, Dep, 0, nullptr},
	{K_ADDRELATION, K_ADDRELATION, MappingSet | DependencyTarget, &dependencyWay, true, Oth, A::AddRelation, {noIterate},
	 Rel, 0, nullptr},
	{K_SETRELATION, K_SETRELATION, MappingSet | DependencyTarget, &dependencyWay, true, Oth, A::SetRelation, {noIterate},
	 Rel, 0, nullptr},
	{K_REMRELATION, K_REMRELATION, MappingSet | DependencyTarget, &dependencyWay, true, Oth, A::RemRelation, {noIterate},
	 Rel, 0, nullptr},
	{K_ADDRELATIONS, K_ADDRELATIONS, MappingSet | ValueSet | DependencyTarget, &dependencyWay, true, Oth, A::AddRelation,
	 {noIterate}, Rel, 0, nullptr},
	{K_SETRELATIONS, K_SETRELATIONS, MappingSet | ValueSet | DependencyTarget, &dependencyWay, true, Oth, A::SetRelation,
	 {noIterate}, Rel, 0, nullptr},
	{K_REMRELATIONS, K_REMRELATIONS, MappingSet | ValueSet | DependencyTarget, &dependencyWay, true, Oth, A::RemRelation,
	 {noIterate}, Rel, 0, nullptr},
	{K_MOVE, K_MOVE, DependencyTarget | ChildSet, &moveWhere, false, Oth, A::None, {}, 0, 0, nullptr},
	{K_MOVE_AFTER, K_MOVE, DependencyTarget | ChildSet, &moveWhere, true, Oth, A::Move, {}, 0, 0, nullptr},
	{K_MOVE_BEFORE, K_MOVE, DependencyTarget | ChildSet, &moveWhere, true, Oth, A::Move, {}, 0, 0, nullptr},
	{K_SWITCH, K_SWITCH, DependencyTarget, &switchWith, true, Oth, A::Switch, {}, 0, 0, nullptr},
	{K_REMCOHORT, K_REMCOHORT, 0, nullptr, true, Oth, A::RemoveCohort, {}, 0, 0, nullptr},
	{K_UNMAP, K_UNMAP, 0, nullptr, false, Oth, A::Unmap, {noIterate, safe}, 0, 0, nullptr},
	{K_COPY, K_COPY, MappingSet | ExceptSet | TagPlace, nullptr, false, Oth, A::Copy, {noIterate}, 0, 0, nullptr},
	{K_ADDCOHORT, K_ADDCOHORT, MappingSet, &addCohortWhere, false, Oth, A::None, {noIterate}, 0, TagType::Wordform,
	 addCohortWordform},
	{K_ADDCOHORT_AFTER, K_ADDCOHORT, MappingSet, &addCohortWhere, true, Oth, A::AddCohort, {noIterate}, 0,
	 TagType::Wordform, addCohortWordform},
	{K_ADDCOHORT_BEFORE, K_ADDCOHORT, MappingSet, &addCohortWhere, true, Oth, A::AddCohort, {noIterate}, 0,
	 TagType::Wordform, addCohortWordform},
	{K_EXTERNAL, K_EXTERNAL, Command, &externalWhen, false, Oth, A::None, {noIterate}, 0, 0, nullptr},
	{K_EXTERNAL_ONCE, K_EXTERNAL, Command, &externalWhen, true, Oth, A::External, {noIterate}, 0, 0, nullptr},
	{K_EXTERNAL_ALWAYS, K_EXTERNAL, Command, &externalWhen, true, Oth, A::External, {noIterate}, 0, 0, nullptr},
	{K_WITH, K_WITH, RuleBlock, nullptr, true, Oth, A::With, {}, 0, 0, nullptr},
	{K_MERGECOHORTS, K_MERGECOHORTS, MappingSet | DependencyTarget, &mergeWith, true, Oth, A::MergeCohorts, {noIterate},
	 Dep, 0, nullptr},
	{K_SPLITCOHORT, K_SPLITCOHORT, MappingSet, nullptr, true, Oth, A::SplitCohort, {noIterate}, Dep, 0, nullptr},
	{K_COPYCOHORT, K_COPYCOHORT, MappingSet | ExceptSet | DependencyTarget | Placement, &dependencyWay, true, Oth,
	 A::CopyCohort, {noIterate}, Dep, 0, nullptr},
	{K_COPYCOHORT_BEFORE, K_COPYCOHORT, MappingSet | ExceptSet | DependencyTarget | Placement, &dependencyWay, true, Oth,
	 A::CopyCohort, {noIterate}, Dep, 0, nullptr},
	{K_PROTECT, K_PROTECT, 0, nullptr, false, Oth, A::Protect, {}, 0, 0, nullptr},
	{K_UNPROTECT, K_UNPROTECT, 0, nullptr, false, Oth, A::Unprotect, {}, 0, 0, nullptr},
};

// Turns the row list into a direct lookup by type. Types must be unique in the list, since a later
// row with the same type would replace the earlier one.
constexpr std::array<const RuleKind*, KEYWORDS_COUNT> kindsByType() {
	// Value-initialised, so a keyword without a row stays null, which is how the lookups recognise
	// that it is no rule type.
	std::array<const RuleKind*, KEYWORDS_COUNT> rows{};
	for (const RuleKind& kind : kinds) {
		// Filed under type, not keyword: K_MOVE_AFTER gets its own row although its keyword is
		// K_MOVE. The pointers remain valid because the rows have static storage.
		rows[kind.type] = &kind;
	}
	return rows;
}

}  // namespace

namespace RuleKindTable {
// Kept out of the row list, so ruleKinds() does not show it and a lookup of K_PLACEHOLDER still
// gives null. The extern declaration in the header gives it external linkage, which constexpr
// alone would not.
constexpr RuleKind none{K_PLACEHOLDER, K_PLACEHOLDER, 0, nullptr, false, Oth, A::None, {}, 0, 0, nullptr};
// Built at compile time, so it is ready before any dynamic initialisation, and a row whose type
// lay beyond the array would fail to compile.
constexpr std::array<const RuleKind*, KEYWORDS_COUNT> byType = kindsByType();
}  // namespace RuleKindTable

// The span refers to the static rows and owns nothing, so callers may keep it.
std::span<const RuleKind> ruleKinds() {
	return kinds;
}

// Null has two causes, a value past the last keyword and a keyword without a row, so callers must
// check before using the result. The range test comes first because the value may be any number;
// ruleKindOrNone() does the same lookup but falls back to the row that only matches.
const RuleKind* ruleKind(uint32_t type) {
	return type < KEYWORDS_COUNT ? RuleKindTable::byType[type] : nullptr;
}

}  // namespace TRX
