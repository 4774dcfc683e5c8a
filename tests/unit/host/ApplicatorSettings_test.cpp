// SPDX-License-Identifier: LGPL-3.0-or-later
#include "host/ApplicatorSettings.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "host/GrammarLoader.hpp"
#include "host/StringOutput.hpp"

namespace TRX::test {
namespace {

// Checks how ApplicatorSettings carries a host's choices over to a GrammarApplicator. A table
// pairs a change to the settings with a predicate on the applicator, and one loop tries each row
// twice: with default settings, where the predicate must fail, and with the change made, where it
// must hold. The other tests look at what stays put when nothing is set, and at picking out the
// requested lines on which a loaded grammar starts no rule. Settings reach the applicator only
// through configure, so they are filled in before that call.
struct SettingCase {
	const char* name;
	// Changes a single field and leaves the rest at their defaults, so a failing row points
	// straight to that field.
	std::function<void(ApplicatorSettings&)> set;
	// Reads the applicator's own fields, whose sense may be reversed: noMappings = true must show
	// up as applyMappings == false. A row may look at two fields, as traceNameOnly does, since it
	// must switch trace on as well.
	std::function<bool(const GrammarApplicator&)> took;
};

// Each setting as the command's option means it, seen on the applicator it configures.
const SettingCase SETTINGS[] = {
	{"alwaysSpan", [](auto& s) { s.alwaysSpan = true; }, [](auto& a) { return a.alwaysSpan; }},
	{"noMappings", [](auto& s) { s.noMappings = true; }, [](auto& a) { return !a.applyMappings; }},
	{"noCorrections", [](auto& s) { s.noCorrections = true; }, [](auto& a) { return !a.applyCorrections; }},
	{"noBeforeSections", [](auto& s) { s.noBeforeSections = true; }, [](auto& a) { return a.noBeforeSections; }},
	{"noSections", [](auto& s) { s.noSections = true; }, [](auto& a) { return a.noSections; }},
	{"noAfterSections", [](auto& s) { s.noAfterSections = true; }, [](auto& a) { return a.noAfterSections; }},
	{"trace", [](auto& s) { s.trace = true; }, [](auto& a) { return a.trace && !a.traceNameOnly; }},
	{"traceNameOnly", [](auto& s) { s.traceNameOnly = true; }, [](auto& a) { return a.trace && a.traceNameOnly; }},
	{"traceNoRemoved", [](auto& s) { s.traceNoRemoved = true; }, [](auto& a) { return a.trace && a.traceNoRemoved; }},
	{"traceEnclosures", [](auto& s) { s.traceEnclosures = true; }, [](auto& a) { return a.traceEnclosures; }},
	{"noMadeUpReadings", [](auto& s) { s.noMadeUpReadings = true; }, [](auto& a) { return !a.allowMadeUpReadings; }},
	{"noPassOrigin", [](auto& s) { s.noPassOrigin = true; }, [](auto& a) { return a.noPassOrigin; }},
	{"unsafe", [](auto& s) { s.unsafe = true; }, [](auto& a) { return a.unsafe; }},
	{"showEndTags", [](auto& s) { s.showEndTags = true; }, [](auto& a) { return a.showEndTags; }},
	{"unicodeTags", [](auto& s) { s.unicodeTags = true; }, [](auto& a) { return a.unicodeTags; }},
	{"uniqueTags", [](auto& s) { s.uniqueTags = true; }, [](auto& a) { return a.uniqueTags; }},
	{"dryRun", [](auto& s) { s.dryRun = true; }, [](auto& a) { return a.dryRun; }},
	{"keepInputDependencyTags", [](auto& s) { s.keepInputDependencyTags = true; },
	 [](auto& a) { return a.keepInputDependencyTags; }},
	{"allowDependencyLoops", [](auto& s) { s.allowDependencyLoops = true; },
	 [](auto& a) { return !a.preventDependencyLoops; }},
	{"noDependencyCrossing", [](auto& s) { s.noDependencyCrossing = true; },
	 [](auto& a) { return a.preventDependencyCrossing; }},
	{"statistics", [](auto& s) { s.statistics = true; }, [](auto& a) { return a.statistics; }},
	{"depDelimit", [](auto& s) { s.depDelimit = 7; }, [](auto& a) { return a.depDelimit == 7; }},
	{"numWindows", [](auto& s) { s.numWindows = 0; }, [](auto& a) { return a.numWindows == 0; }},
	{"softLimit", [](auto& s) { s.softLimit = 9; }, [](auto& a) { return a.softLimit == 9; }},
	{"hardLimit", [](auto& s) { s.hardLimit = 11; }, [](auto& a) { return a.hardLimit == 11; }},
	{"sectionMaxCount", [](auto& s) { s.sectionMaxCount = 3; }, [](auto& a) { return a.sectionMaxCount == 3; }},
	{"regexpTimeLimit", [](auto& s) { s.regexpTimeLimit = 0; }, [](auto& a) { return a.regexpTimeLimit == 0; }},
	{"verbosity", [](auto& s) { s.verbosity = 2; }, [](auto& a) { return a.verbosityLevel == 2; }},
	{"debugLevel", [](auto& s) { s.debugLevel = 1; }, [](auto& a) { return a.debugLevel == 1; }},
	{"sections", [](auto& s) { s.sections = {1, 3}; },
	 [](auto& a) { return a.sections == std::vector<uint32_t>{1, 3}; }},
	{"rules", [](auto& s) { s.rules = {4, 9}; },
	 [](auto& a) { return a.validRules.contains(4) && a.validRules.contains(9) && a.validRules.size() == 2; }},
};

TEST(ApplicatorSettings, EachSettingReachesTheApplicatorAsTheOptionMeansIt) {
	StringOutput messages;
	for (const SettingCase& c : SETTINGS) {
		// The predicate must be false under default settings, or the second half would pass even
		// if configure dropped the setting.
		GrammarApplicator plain(messages.file());
		ApplicatorSettings().configure(plain);
		EXPECT_FALSE(c.took(plain)) << c.name << " holds without being set";

		GrammarApplicator app(messages.file());
		ApplicatorSettings settings;
		c.set(settings);
		// The rows that set numWindows and regexpTimeLimit to 0 also show that a zero given on
		// purpose is passed on and not taken for "unset".
		settings.configure(app);
		EXPECT_TRUE(c.took(app)) << c.name;
	}
}

TEST(ApplicatorSettings, UnsetNumbersKeepTheApplicatorsDefaults) {
	StringOutput messages;
	// Never goes through configure, so the expected numbers come from the applicator itself and no
	// default is written down here.
	GrammarApplicator untouched(messages.file());
	GrammarApplicator app(messages.file());
	ApplicatorSettings().configure(app);
	EXPECT_EQ(app.numWindows, untouched.numWindows);
	EXPECT_EQ(app.softLimit, untouched.softLimit);
	EXPECT_EQ(app.hardLimit, untouched.hardLimit);
	EXPECT_EQ(app.depDelimit, untouched.depDelimit);
	EXPECT_EQ(app.sectionMaxCount, untouched.sectionMaxCount);
	EXPECT_EQ(app.regexpTimeLimit, untouched.regexpTimeLimit);
	EXPECT_TRUE(app.applyMappings);
	EXPECT_TRUE(app.preventDependencyLoops);
	EXPECT_FALSE(app.statistics);
}

TEST(ApplicatorSettings, FindsTheLinesOnWhichNoRuleStarts) {
	StringOutput messages;
	Grammar grammar;
	const std::string text = "DELIMITERS = \"<.>\" ;\nLIST N = N ;\nSECTION\nREMOVE N ;\n\nSELECT N ;\n";
	ASSERT_EQ(GrammarLoader(messages.file()).loadString(grammar, text), 0) << messages.str();
	ApplicatorSettings settings;
	settings.rules = {4, 5, 6, 2};
	EXPECT_EQ(settings.linesWithoutRules(grammar), (std::vector<uint32_t>{5, 2}));
	// With no lines requested there is nothing to report, although the grammar still has lines
	// without rules.
	settings.rules.clear();
	EXPECT_TRUE(settings.linesWithoutRules(grammar).empty());
}

}  // namespace
}  // namespace TRX::test
