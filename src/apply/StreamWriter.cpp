// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/StreamWriter.hpp"

#include <algorithm>

#include "apply/GrammarApplicator.hpp"
#include "base/Strings.hpp"
#include "base/scan.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/RuleKind.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

// Text that holds nothing but spaces and tabs is layout left over from the input and is not written.
bool hasVisibleText(const U16String& text) {
	// An empty string gives false here, while a lone line break counts as visible, because only
	// spaces and tabs are passed over.
	return std::any_of(text.begin(), text.end(), [](UChar c) { return c != u' ' && c != u'\t'; });
}

// The text must not be empty, since its last character is read. printSingleWindow tests for that
// itself, and printCohort relies on hasVisibleText being false for an empty string. A line break
// is added only when the text lacks one at its end, so the next item starts on its own line
// without a blank line in between.
void writeText(const U16String& text, UFILE* output) {
	u_file_write(text.data(), static_cast<int32_t>(text.size()), output);
	if (!ISNL(text.back())) {
		u_fputc(u'\n', output);
	}
}

bool isRelationRule(const RuleKind& kind) {
	return kind.action == RuleAction::AddRelation || kind.action == RuleAction::SetRelation ||
	       kind.action == RuleAction::RemRelation;
}

// The first tag a relation rule names in one of its sets: plain tags first, else special ones.
const Tag* firstTag(const Set* set) {
	// A missing set, or one whose two tries are both empty, gives null, and printTrace then writes
	// no name in that place.
	if (!set) {
		return nullptr;
	}
	if (!set->trie.empty()) {
		return set->trie.begin()->first;
	}
	if (!set->trieSpecial.empty()) {
		return set->trieSpecial.begin()->first;
	}
	return nullptr;
}

}  // namespace

StreamWriter::StreamWriter(GrammarApplicator& applicator)
  : ga(applicator) {
}

const Tag* StreamWriter::tagByHash(uint32_t hash) const {
	auto it = ga.tagsByHash.find(hash);
	return it == ga.tagsByHash.end() ? nullptr : it->second;
}

void StreamWriter::printTag(UFILE* output, uint32_t hash) {
	if (const Tag* tag = tagByHash(hash)) {
		u_fprintf(output, "%S", tag->tagString.c_str());
	}
}

// The list is taken by value, so sorting it leaves the window's own list as it was. With names {9,
// 4, 9} and a set that holds only 4, the output is one SETVAR line for 4 followed by one REMVAR
// line for 9.
void StreamWriter::printVariableEcho(std::vector<uint32_t> names,
                                     const VariableMap& set, UFILE* output) {
	// Rules and hosts may list a name more than once or out of order; each is echoed once, in hash order.
	std::sort(names.begin(), names.end());
	// std::unique drops only equal neighbours, so it depends on the sort before it.
	names.erase(std::unique(names.begin(), names.end()), names.end());
	for (uint32_t name : names) {
		auto tag = ga.tagsByHash.find(name);
		if (tag == ga.tagsByHash.end() || !tag->second) {
			continue;
		}
		const UChar* nameText = tag->second->tagString.c_str();
		auto setTo = set.find(name);
		if (setTo == set.end()) {
			u_fprintf(output, "%S%S>\n", stringbits[S_CMD_REMVAR].c_str(), nameText);
			continue;
		}
		auto value = ga.tagsByHash.find(setTo->second);
		// A variable set to tagAny, or to a value that no run-time tag carries, is echoed in the
		// short form, without an equals sign and value.
		if (setTo->second == ga.grammar->tagAny || value == ga.tagsByHash.end() || !value->second) {
			u_fprintf(output, "%S%S>\n", stringbits[S_CMD_SETVAR].c_str(), nameText);
			continue;
		}
		u_fprintf(output, "%S%S=%S>\n", stringbits[S_CMD_SETVAR].c_str(), nameText, value->second->tagString.c_str());
	}
}

void StreamWriter::printSingleWindow(SingleWindow* sw, UFILE* output) {
	printVariableEcho(sw->variablesOutput, sw->variablesSet, output);

	if (!sw->text.empty()) {
		writeText(sw->text, output);
	}
	for (Cohort* cohort : sw->cohorts) {
		printCohort(cohort, output);
	}
	// The blank line closes the window, and the flush lets a program reading the output get this
	// window before the next one is written.
	u_fputc(u'\n', output);
	u_fflush(output);
}

// Writes the cohort's line, its readings, its text and then, by recursion, the cohorts removed
// after it. Only the first two depend on visibility: the window start and an untraced removed
// cohort show no line of their own, yet their text and their removed list are still written, so
// text from the input outlives the cohort it followed.
void StreamWriter::printCohort(Cohort* cohort, UFILE* output) {
	const bool showRemoved = ga.trace && !ga.traceNoRemoved;
	const bool removed = (cohort->flags & CohortFlag::Removed) != 0;
	// A removed cohort keeps no reliable position, so only a live cohort at position 0 is the window start.
	const bool windowStart = cohort->localNumber == 0 && !removed;
	if (!windowStart && (!removed || showRemoved)) {
		if (removed) {
			u_fprintf(output, "; ");
		}
		printTag(output, cohort->wordform->hash);
		if (cohort->wordformReading) {
			for (uint32_t hash : cohort->wordformReading->tagsList) {
				// The wordform has already been written at the start of the line, so its entry in
				// the tag list is passed over.
				if (hash == cohort->wordform->hash) {
					continue;
				}
				u_fputc(u' ', output);
				printTag(output, hash);
			}
		}
		u_fputc(u'\n', output);

		// Mappings are merged before the readings are listed, because the merge works on the
		// cohort whose reading lists are walked next.
		ga.mergeMappings(*cohort);
		// The three loops share the scratch list `ordered`, so each must finish before the next
		// call to inReadOrder. The recursion for removed cohorts uses it too and therefore comes
		// after all of them.
		for (const Reading* reading : inReadOrder(cohort->readings, ordered)) {
			printReading(reading, output, 1);
		}
		if (showRemoved) {
			for (const Reading* reading : inReadOrder(cohort->delayed, ordered)) {
				printReading(reading, output, 1);
			}
			for (const Reading* reading : inReadOrder(cohort->deleted, ordered)) {
				printReading(reading, output, 1);
			}
		}
	}

	if (hasVisibleText(cohort->text)) {
		writeText(cohort->text, output);
	}
	for (Cohort* gone : cohort->removed) {
		printCohort(gone, output);
	}
}

// Decides whether a tag stays off the reading's line, and with uniqueTags also records each tag it
// lets through. It must therefore be asked once per tag occurrence, in output order, after
// outputTags has cleared printedTags; a second call for the same tag would answer true.
bool StreamWriter::skipTagOnOutput(const Reading& reading, uint32_t hash) {
	if (hash == ga.beginTagHash || (hash == ga.endTagHash && !ga.showEndTags) || hash == reading.baseform) {
		return true;
	}
	if (reading.parent && reading.parent->wordform && hash == reading.parent->wordform->hash) {
		return true;
	}
	auto it = ga.tagsByHash.find(hash);
	if (it == ga.tagsByHash.end() || !it->second) {
		return true;
	}
	const uint32_t type = it->second->type;
	// Once dependencies are in use, printDependency writes the current numbers, so the tag read
	// from the input would repeat them or contradict them. keepInputDependencyTags keeps both.
	if ((type & TagType::Dependency) && ga.hasDependencies && !ga.keepInputDependencyTags) {
		return true;
	}
	if ((type & TagType::Relation) && ga.hasRelations) {
		return true;
	}
	if (ga.uniqueTags) {
		if (std::find(printedTags.begin(), printedTags.end(), hash) != printedTags.end()) {
			return true;
		}
		printedTags.push_back(hash);
	}
	return false;
}

// Gives the pair written as self and head, and fills in a missing depSelf from the global number
// on the way. Take a cohort at local position 3 with depSelf 14 and depParent 17, where cohort 17
// stands at position 5: the pair is 3 and 5, or 14 and 17 when dependencies span windows.
std::pair<uint32_t, uint32_t> StreamWriter::dependencyNumbers(Cohort& cohort) {
	if (cohort.depSelf == 0) {
		cohort.depSelf = cohort.globalNumber;
	}
	// The cohort stands in as its own parent until another is found. With DEP_NO_PARENT, or a
	// parent number missing from cohortMap, the local numbering thus shows it pointing at itself.
	// A depParent of 0 means the root, the first cohort of the window.
	Cohort* parent = &cohort;
	if (cohort.depParent == 0) {
		if (cohort.parent && !cohort.parent->cohorts.empty()) {
			parent = cohort.parent->cohorts.front();
		}
	}
	else if (cohort.depParent != DEP_NO_PARENT) {
		auto it = ga.window->cohortMap.find(cohort.depParent);
		if (it != ga.window->cohortMap.end()) {
			parent = it->second;
		}
	}

	uint32_t self = cohort.localNumber;
	uint32_t head = parent->localNumber;
	if (ga.dependenciesSpanWindows) {
		self = cohort.depSelf;
		head = cohort.depParent == DEP_NO_PARENT ? cohort.depSelf : cohort.depParent;
	}
	return {self, head};
}

// The result refers to a member that the next call overwrites, so a caller must be done with it
// before asking for another reading. printReading keeps to this by finishing its tag loop before
// it descends to the sub-reading.
const std::vector<uint32_t>& StreamWriter::outputTags(const Reading& reading) {
	printedTags.clear();
	shownTags.clear();
	for (uint32_t hash : reading.tagsList) {
		if (!skipTagOnOutput(reading, hash)) {
			shownTags.push_back(hash);
		}
	}
	return shownTags;
}

void StreamWriter::printDependency(Cohort& cohort, UFILE* output) {
	const auto [self, head] = dependencyNumbers(cohort);
	if (ga.unicodeTags) {
		// The arrow is outside ASCII, so the format is a UTF-16 string given to u_fprintf_u, not a
		// char string that ICU would convert from the default codepage.
		u_fprintf_u(output, u" #%u\u2192%u", self, head);
	}
	else {
		u_fprintf(output, " #%u->%u", self, head);
	}
}

const Tag* StreamWriter::relationName(uint32_t name) const {
	if (const Tag* tag = tagByHash(name)) {
		return tag;
	}
	// Names first met in the stream (R:name:n) are interned by the grammar, not among the run-time tags.
	if (ga.grammar) {
		if (auto it = ga.grammar->singleTags.find(name); it != ga.grammar->singleTags.end()) {
			return it->second;
		}
	}
	return nullptr;
}

void StreamWriter::printRelations(const Cohort& cohort, UFILE* output) {
	u_fprintf(output, " ID:%u", cohort.globalNumber);
	for (const auto& relation : cohort.relations) {
		const Tag* tag = relationName(relation.first);
		for (uint32_t target : relation.second) {
			if (tag) {
				u_fprintf(output, " R:%S:%u", tag->tagString.c_str(), target);
			}
			else {
				// A name that no tag carries any more is written as its number, so the relation is not lost.
				u_fprintf(output, " R:%u:%u", relation.first, target);
			}
		}
	}
}

// Writes one line per reading and follows `next` for sub-readings, each one tab deeper: a reading
// at depth 1 has its sub-reading at depth 2. A made-up reading ends the call at once, so its
// sub-readings are not written either.
void StreamWriter::printReading(const Reading* reading, UFILE* output, unsigned long depth) {
	if (reading->madeUp) {
		return;
	}
	if (reading->deleted) {
		u_fputc(u';', output);
	}
	for (unsigned long i = 0; i < depth; ++i) {
		u_fputc(u'\t', output);
	}
	if (reading->baseform) {
		printTag(output, reading->baseform);
	}
	for (uint32_t hash : outputTags(*reading)) {
		u_fputc(u' ', output);
		printTag(output, hash);
	}

	Cohort* cohort = reading->parent;
	if (cohort && ga.hasDependencies && !(cohort->flags & CohortFlag::Removed)) {
		printDependency(*cohort, output);
	}
	if (cohort && (cohort->flags & CohortFlag::Related)) {
		printRelations(*cohort, output);
	}
	if (ga.trace) {
		for (uint32_t rule : reading->hitBy) {
			u_fputc(u' ', output);
			printTrace(output, rule);
		}
	}
	u_fputc(u'\n', output);

	if (reading->next) {
		// The deleted mark is copied down before the recursion, so a sub-reading line gets the
		// same leading semicolon as the reading above it.
		reading->next->deleted = reading->deleted;
		printReading(reading->next, output, depth + 1);
	}
}

U16String StreamWriter::readingText(const Reading& reading) {
	U16String text;
	auto append = [&](uint32_t hash) {
		auto it = ga.tagsByHash.find(hash);
		if (it != ga.tagsByHash.end() && it->second) {
			text += it->second->tagString;
		}
	};
	if (reading.baseform) {
		append(reading.baseform);
	}
	for (uint32_t hash : outputTags(reading)) {
		text += u' ';
		append(hash);
	}
	return text;
}

void StreamWriter::printTrace(UFILE* output, unsigned ruleNumber) {
	// Numbers beyond the rule table stand for enclosures and are stored as a bitwise complement,
	// so 4294967293 is written as ENCL:2.
	if (ruleNumber >= ga.grammar->ruleByNumber.size()) {
		u_fprintf(output, "ENCL:%u", ~ruleNumber);
		return;
	}
	const Rule* rule = ga.grammar->ruleByNumber[ruleNumber];
	if (!rule) {
		return;
	}
	u_fprintf(output, "%S", keywords[rule->type].c_str());
	const RuleKind& kind = ruleKindOrNone(rule->type);
	// A relation rule is traced with the names it relates by: both ways when it takes the names back.
	if (isRelationRule(kind)) {
		u_fputc(u'(', output);
		if (const Tag* tag = firstTag(rule->maplist)) {
			u_fprintf(output, "%S", tag->tagString.c_str());
		}
		if (kind.takes(RuleOperand::ValueSet)) {
			u_fputc(u',', output);
			if (const Tag* tag = firstTag(rule->sublist)) {
				u_fprintf(output, "%S", tag->tagString.c_str());
			}
		}
		u_fputc(u')', output);
	}
	if (!ga.traceNameOnly || !rule->name) {
		u_fprintf(output, ":%u", rule->line);
	}
	if (rule->name) {
		u_fprintf(output, ":%S", rule->name);
	}
}

}  // namespace TRX
