// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/types.hpp"

namespace TRX {

class Cohort;
class GrammarApplicator;
class Reading;
class SingleWindow;
class StreamWriter;

// One finished window as a JSON object (docs/formats.md has the schema): its cohorts with their
// word forms, the text before each, their readings (removed ones too, marked), sub-readings,
// dependency heads and relations. Shared by the JSON Lines writer and the report pages.
class WindowJson {
public:
	explicit WindowJson(GrammarApplicator& applicator);

	nlohmann::ordered_json build(SingleWindow& window);

private:
	GrammarApplicator& ga;
	StreamWriter& tags;
	// The text read since the last cohort: what stands before the next one.
	U16String pendingText;

	void addCohort(nlohmann::ordered_json& cohorts, Cohort& cohort);
	nlohmann::ordered_json cohortObject(Cohort& cohort);
	nlohmann::ordered_json reading(const Reading& reading, bool removed);
	nlohmann::ordered_json rule(uint32_t number) const;
	nlohmann::ordered_json relations(const Cohort& cohort) const;
	std::string tagText(uint32_t hash) const;
};

}  // namespace TRX
