// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/WindowJson.hpp"

#include "apply/GrammarApplicator.hpp"
#include "apply/StreamWriter.hpp"
#include "apply/formats/TagText.hpp"
#include "base/Strings.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"

namespace TRX {

using json = nlohmann::ordered_json;

// Builds the JSON object of a window by walking its cohorts in order. pendingText carries the text
// between them: cohortObject writes it as "before" and then replaces it with the cohort's own
// text, so what is left at the end is the window's "after". The cohorts must therefore be visited
// in output order.
WindowJson::WindowJson(GrammarApplicator& applicator)
  : ga(applicator)
  , tags(applicator.streamWriter()) {
}

json WindowJson::build(SingleWindow& window) {
	json cohorts = json::array();
	pendingText = window.text;
	for (Cohort* cohort : window.cohorts) {
		addCohort(cohorts, *cohort);
	}
	json object = {{"window", window.number}, {"cohorts", std::move(cohorts)}, {"after", toUtf8(pendingText)}};
	pendingText.clear();
	return object;
}

// The window's start cohort is not written; a removed cohort follows the one it was removed at,
// as in the cohort stream.
void WindowJson::addCohort(json& cohorts, Cohort& cohort) {
	const bool removed = (cohort.flags & CohortFlag::Removed) != 0;
	if (cohort.localNumber != 0 || removed) {
		cohorts.push_back(cohortObject(cohort));
	}
	else {
		// Appended, because the window's text is still waiting: window text "A" and start cohort
		// text "B" give the first word the "before" value "AB".
		pendingText += cohort.text;
	}
	for (Cohort* gone : cohort.removed) {
		addCohort(cohorts, *gone);
	}
}

json WindowJson::cohortObject(Cohort& cohort) {
	const bool removed = (cohort.flags & CohortFlag::Removed) != 0;
	json object = {{"number", cohort.localNumber},
	               {"id", cohort.globalNumber},
	               {"form", toUtf8(wordformText(*cohort.wordform))},
	               {"before", toUtf8(pendingText)}};
	pendingText = cohort.text;
	if (cohort.wordformReading) {
		json staticTags = json::array();
		for (uint32_t hash : cohort.wordformReading->tagsList) {
			// The word form's own tag is skipped, as "form" already has it.
			if (hash != cohort.wordform->hash) {
				staticTags.push_back(tagText(hash));
			}
		}
		object["tags"] = std::move(staticTags);
	}
	// Must run before the loop below takes the readings.
	ga.mergeMappings(cohort);
	json readings = json::array();
	for (const Reading* r : cohort.readings) {
		if (!r->madeUp) {
			readings.push_back(reading(*r, r->deleted));
		}
	}
	// Readings in these two lists are marked removed whatever their own flags say.
	for (const ReadingList* gone : {&cohort.delayed, &cohort.deleted}) {
		for (const Reading* r : *gone) {
			readings.push_back(reading(*r, true));
		}
	}
	object["readings"] = std::move(readings);
	// Set to null first, so the key is there for roots and for runs without dependencies.
	object["parent"] = nullptr;
	if (ga.hasDependencies && !removed) {
		const auto [self, head] = tags.dependencyNumbers(cohort);
		// Replaces the local number, so that "number" and "parent" come from the same dependency
		// numbering.
		object["number"] = self;
		if (cohort.depParent != DEP_NO_PARENT) {
			object["parent"] = head;
		}
	}
	object["relations"] = relations(cohort);
	object["removed"] = removed;
	return object;
}

json WindowJson::reading(const Reading& r, bool removed) {
	json plain = json::array();
	json mapping = json::array();
	for (uint32_t hash : tags.outputTags(r)) {
		const Tag* tag = tags.tagByHash(hash);
		((tag->type & TagType::Mapping) ? mapping : plain).push_back(toUtf8(tag->tagString));
	}
	const Tag* base = r.baseform ? tags.tagByHash(r.baseform) : nullptr;
	json object = {{"base", base ? json(toUtf8(baseformText(*base))) : json(nullptr)},
	               {"tags", std::move(plain)},
	               {"mapping", std::move(mapping)},
	               {"removed", removed}};
	json rules = json::array();
	for (uint32_t number : r.hitBy) {
		rules.push_back(rule(number));
	}
	object["rules"] = std::move(rules);
	if (r.next) {
		// Sub-readings nest one in the other and take over the mark of the reading they belong to.
		object["sub"] = reading(*r.next, removed);
	}
	return object;
}

// Hits numbered past the rules mark the pass over enclosures that touched the reading.
json WindowJson::rule(uint32_t number) const {
	// The pass is stored as its bitwise complement, which lies far above the rule numbers:
	// 4294967294 gives pass 1.
	if (number >= ga.grammar->ruleByNumber.size()) {
		return {{"keyword", "ENCL"}, {"pass", ~number}};
	}
	const Rule* r = ga.grammar->ruleByNumber[number];
	// A number without a rule becomes a JSON null, so the list keeps one entry per hit.
	if (!r) {
		return nullptr;
	}
	json object = {{"keyword", toUtf8(keywords[r->type])}, {"line", r->line}, {"name", nullptr}};
	if (r->name) {
		object["name"] = toUtf8(r->name);
	}
	return object;
}

json WindowJson::relations(const Cohort& cohort) const {
	json list = json::array();
	for (const auto& [name, targets] : cohort.relations) {
		const Tag* tag = tags.relationName(name);
		for (uint32_t target : targets) {
			// A name without a tag is written as its number, and each target gets an entry of its
			// own.
			list.push_back({{"name", tag ? json(toUtf8(tag->tagString)) : json(name)}, {"target", target}});
		}
	}
	return list;
}

std::string WindowJson::tagText(uint32_t hash) const {
	const Tag* tag = tags.tagByHash(hash);
	return tag ? toUtf8(tag->tagString) : std::string();
}

}  // namespace TRX
