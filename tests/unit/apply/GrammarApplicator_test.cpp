// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apply/ContextRunner.hpp"
#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/SetMatcher.hpp"
#include "apply/TagPatterns.hpp"
#include "apply/apply_fixture.hpp"
#include "base/hash.hpp"
#include "grammar/Rule.hpp"
#include "runtime/Window.hpp"

namespace TRX {
namespace {

using test::ApplyFixture;

// Checks the state that a GrammarApplicator keeps around a run, rather than the text it prints.
// The tests follow its life: defaults after construction, setGrammar sharing the grammar's tags,
// addTag interning further ones by hash, index() sorting rules into run sections, and destruction.
// A recurring rule is that the grammar is shared and must come out unchanged, so tags and patterns
// made at run time stay with the applicator. The IndexTest tests use a small hand-built grammar
// with rules in every kind of section, and rely on index() taking effect once per applicator.
TEST(GrammarApplicator, ConstructorDefaults) {
	GrammarApplicator app(nullptr);
	EXPECT_TRUE(app.applyMappings);
	EXPECT_TRUE(app.applyCorrections);
	EXPECT_TRUE(app.allowMadeUpReadings);
	EXPECT_TRUE(app.preventDependencyLoops);
	EXPECT_FALSE(app.preventDependencyCrossing);
	EXPECT_FALSE(app.trace);
	EXPECT_FALSE(app.unsafe);
	EXPECT_FALSE(app.ownsGrammar);
	EXPECT_FALSE(app.statistics);
	EXPECT_FALSE(app.ruleEngine().indexed);
	EXPECT_EQ(app.numWindows, 2u);
	EXPECT_EQ(app.softLimit, 300u);
	EXPECT_EQ(app.hardLimit, 500u);
	EXPECT_EQ(app.depDelimit, 0u);
	EXPECT_EQ(app.sectionMaxCount, 0u);
	EXPECT_EQ(app.grammar, nullptr);
	ASSERT_NE(app.window, nullptr);
	// The window points at the applicator's own variables and holds no copy, so both see the same
	// values.
	EXPECT_EQ(app.window->variables, &app.variables);
	EXPECT_EQ(app.window->current, nullptr);
	for (uint32_t kind = 0; kind < IteratorPool::ITER_KINDS_COUNT; ++kind) {
		EXPECT_EQ(app.contextRunner().iterators.takenOf(static_cast<IteratorPool::Kind>(kind)), 0u);
	}
}

TEST(GrammarApplicator, SetGrammarSharesGrammarTagsAndInternsWindowTags) {
	ApplyFixture f;
	// The tag is made before bind so that it is already in the grammar when the applicator takes
	// the grammar over.
	Tag* n = f.gtag(u"N");
	f.bind();
	GrammarApplicator& app = *f.app;
	EXPECT_EQ(app.tagsByHash.find(n->hash)->second, n);
	// Interning a text the grammar already has returns the grammar's own tag, so tags can be
	// compared by pointer across both.
	EXPECT_EQ(app.addTag(u"N"), n);
	ASSERT_NE(app.beginTag, nullptr);
	ASSERT_NE(app.endTag, nullptr);
	EXPECT_EQ(app.beginTag->tagString, u">>>");
	EXPECT_EQ(app.endTag->tagString, u"<<<");
	EXPECT_EQ(app.beginTagHash, app.beginTag->hash);
	EXPECT_EQ(app.endTagHash, app.endTag->hash);
	// The window tags come from the applicator and are not marked as belonging to the grammar.
	EXPECT_FALSE(app.beginTag->type & TagType::Grammar);
}

TEST(GrammarApplicator, DestructionLeavesGrammarTagsAlone) {
	Grammar grammar;
	Tag* n = grammar.allocateTag(u"N");
	{
		// The inner scope ends the applicator's life while the grammar lives on. It holds one tag
		// of its own and one shared tag at that point; if it freed the shared one too, the checks
		// after the scope would read freed memory.
		GrammarApplicator app(nullptr);
		app.setGrammar(&grammar);
		app.addTag(u"stream-only");
		EXPECT_EQ(app.addTag(u"N"), n);
	}
	EXPECT_EQ(n->tagString, u"N");
	EXPECT_EQ(grammar.singleTags.find(n->hash)->second, n);
}

TEST(GrammarApplicator, RunTimePatternsStayOutOfTheGrammarsLists) {
	Grammar grammar;
	Tag* grammarRx = grammar.allocateTag(u"/g/r");
	Tag* grammarIcase = grammar.allocateTag(u"/h/i");
	grammar.regexTags.insert(grammarRx->regexp);
	grammar.icaseTags.insert(grammarIcase);
	// Used both while the first applicator is alive and after it is gone, since either adding
	// patterns or cleaning up could alter the grammar's lists. Entries are compared by pointer,
	// and regexTags holds the compiled expressions, not the tags.
	auto unchanged = [&] {
		EXPECT_EQ(grammar.regexTags, std::set<URegularExpression*>{grammarRx->regexp});
		ASSERT_EQ(grammar.icaseTags.size(), 1u);
		EXPECT_EQ(grammar.icaseTags.elements.front(), grammarIcase);
	};
	{
		GrammarApplicator app(nullptr);
		app.setGrammar(&grammar);
		app.addTag(u"/^ab/r", true);
		app.addTag(u"/mixed/i", true);
		unchanged();
		// The applicator's own patterns and the grammar's both make its later tags textual.
		EXPECT_TRUE(app.addTag(u"ab")->type & TagType::Textual);
		EXPECT_TRUE(app.addTag(u"MIXED")->type & TagType::Textual);
		// Here the text matches /g/r, which only the grammar supplied, while the two tags before
		// it match the applicator's own patterns.
		EXPECT_TRUE(app.addTag(u"g")->type & TagType::Textual);
	}
	unchanged();

	// A later applicator on the same grammar tests its new tags against the grammar's patterns only.
	GrammarApplicator again(nullptr);
	again.setGrammar(&grammar);
	EXPECT_TRUE(again.addTag(u"g")->type & TagType::Textual);
	// The pattern /^ab/r belonged to the first applicator and went with it, so the same text is
	// not textual here.
	EXPECT_FALSE(again.addTag(u"ab")->type & TagType::Textual);
}

TEST(GrammarApplicator, OwnedGrammarIsDeleted) {
	auto* grammar = new Grammar;
	grammar->allocateTag(u"N");
	GrammarApplicator* app = new GrammarApplicator(nullptr);
	// Ownership is off by default, which leaves the grammar to the caller. With it on, deleting
	// the applicator deletes the grammar as well, so the grammar has to come from new and must not
	// be used afterwards.
	app->ownsGrammar = true;
	app->setGrammar(grammar);
	delete app;  // the sanitizer run reports a leak if the grammar survives
	SUCCEED();
}

TEST(GrammarApplicator, AddTagInternsByText) {
	ApplyFixture f;
	f.bind();
	GrammarApplicator& app = *f.app;
	Tag* word = app.addTag(u"\"<word>\"");
	// A string object and a literal with the same text must give the same tag: identity depends on
	// the text alone.
	EXPECT_EQ(app.addTag(U16String(u"\"<word>\"")), word);
	EXPECT_TRUE(word->type & TagType::Wordform);
	EXPECT_TRUE(word->type & TagType::Textual);
	EXPECT_FALSE(word->type & TagType::Grammar);
	EXPECT_EQ(app.tagsByHash.find(word->hash)->second, word);

	// Raw stream text is taken literally; a varstring text is parsed as a grammar tag.
	Tag* raw = app.addTag(u"!x");
	EXPECT_FALSE(raw->type & TagType::Bang);
	Tag* parsed = app.addTag(u"!y", true);
	EXPECT_TRUE(parsed->type & TagType::Bang);
	// Parsing turns the leading exclamation mark into the Bang flag and drops it from the text, so
	// !y is stored as y.
	EXPECT_EQ(parsed->tagString, u"y");
}

TEST(GrammarApplicator, AddTagResolvesCollisionsWithSeeds) {
	ApplyFixture f;
	f.bind();
	GrammarApplicator& app = *f.app;
	const std::string path = (std::filesystem::temp_directory_path() / "trx_apply_seed.txt").string();
	UFILE* out = u_fopen(path.c_str(), "wb", nullptr, "UTF-8");
	app.errorOutput = out;
	app.verbosityLevel = 1;

	// Occupy the hash of "foo" with another text, as a genuine collision would.
	const uint32_t h = hash_value(U16String(u"foo"));
	auto squatter = std::make_unique<Tag>();
	squatter->tagString = u"not foo";
	squatter->hash = h;
	// The map holds a plain pointer here, while the test keeps ownership of the squatter.
	app.tagsByHash[h] = squatter.get();

	Tag* foo = app.addTag(u"foo");
	EXPECT_NE(foo, squatter.get());
	// The slot for h holds a different text, so addTag moves on to seed 1 and stores foo under h +
	// 1.
	EXPECT_EQ(foo->seed, 1u);
	EXPECT_EQ(foo->hash, h + 1);
	// A repeated lookup has to pass the squatter again and still arrive at the same tag. It also
	// adds no second warning, as the file comparison below expects exactly one line.
	EXPECT_EQ(app.addTag(u"foo"), foo);
	EXPECT_EQ(app.tagsByHash.find(h)->second, squatter.get());

	// Closing writes out buffered text before the file is read back. The applicator must then get
	// its former stream again, because the closed one can no longer be used.
	u_fclose(out);
	app.errorOutput = f.ux;
	std::ifstream in(path);
	std::stringstream ss;
	ss << in.rdbuf();
	EXPECT_EQ(ss.str(), "Warning: Tag foo got hash seed 1.\n");
	std::filesystem::remove(path);
}

TEST(GrammarApplicator, RegexpAndIcaseTagsMarkMatchingTagsTextual) {
	ApplyFixture f;
	Tag* grammarAbd = f.gtag(u"abd");
	f.bind();
	GrammarApplicator& app = *f.app;
	// These three tags exist before any pattern is added, so the test covers marking tags after
	// the fact; a pattern must go through the tags already interned as well as later ones.
	Tag* abc = app.addTag(u"abc");
	Tag* xyz = app.addTag(u"xyz");
	Tag* mixed = app.addTag(u"MiXeD");
	ASSERT_FALSE(abc->type & TagType::Textual);

	Tag* rx = app.addTag(u"/^ab/r", true);
	ASSERT_NE(rx->regexp, nullptr);
	EXPECT_EQ(app.tagPatterns().textualRegexps().count(rx->regexp), 1u);
	EXPECT_EQ(f.grammar.regexTags.count(rx->regexp), 0u);
	EXPECT_TRUE(abc->type & TagType::Textual);
	EXPECT_FALSE(xyz->type & TagType::Textual);
	// A grammar tag is textual for this applicator only: the grammar's tag stays as it is.
	EXPECT_TRUE(app.tagPatterns().isTextual(*grammarAbd));
	EXPECT_FALSE(grammarAbd->type & TagType::Textual);

	// Only patterns written between slashes mark other tags.
	Tag* quoted = app.addTag(u"\"xy.*\"r", true);
	ASSERT_NE(quoted->regexp, nullptr);
	EXPECT_EQ(app.tagPatterns().textualRegexps().count(quoted->regexp), 0u);

	Tag* icase = app.addTag(u"/mixed/i", true);
	EXPECT_EQ(app.tagPatterns().textualIcaseTags().count(icase), 1u);
	EXPECT_EQ(f.grammar.icaseTags.count(icase), 0u);
	EXPECT_TRUE(mixed->type & TagType::Textual);
	// Neither the quoted pattern nor /mixed/i has changed xyz, while MiXeD was marked in spite of
	// its different case.
	EXPECT_FALSE(xyz->type & TagType::Textual);
}

class IndexTest : public ::testing::Test {
protected:
	// Declared ahead of the applicator so that it is destroyed after it; the applicator refers to
	// this grammar without owning it.
	Grammar grammar;
	GrammarApplicator app{nullptr};
	std::vector<Rule*> numbered;
	Rule* before = nullptr;
	Rule* after = nullptr;
	Rule* null = nullptr;

	// Sets section and line before the rule is added to the grammar. It does not put the rule on a
	// section list; SetUp does that, because the list depends on the kind.
	Rule* rule(int32_t section, uint32_t line) {
		Rule* r = grammar.allocateRule();
		r->section = section;
		r->line = line;
		grammar.addRule(r);
		return r;
	}

	void SetUp() override {
		before = rule(SECTION_BEFORE, 5);
		grammar.beforeSections.push_back(before);
		for (int32_t s = 0; s < 3; ++s) {
			numbered.push_back(rule(s, 10 * static_cast<uint32_t>(s + 1)));
			// Rules of all numbered sections share one list and are told apart by their section
			// field; grammar.sections only lists the section indexes.
			grammar.rules.push_back(numbered.back());
			grammar.sections.push_back(static_cast<uint32_t>(s));
		}
		after = rule(SECTION_AFTER, 40);
		grammar.afterSections.push_back(after);
		null = rule(SECTION_NULL, 50);
		grammar.nullSection.push_back(null);
		// The applicator gets the grammar last, when its rules and section lists are complete.
		app.setGrammar(&grammar);
	}

	// Keeps the order of its arguments, so callers list rules in the order in which a run section
	// yields them.
	std::vector<uint32_t> numbers(std::initializer_list<const Rule*> rules) {
		std::vector<uint32_t> out;
		for (const Rule* r : rules) {
			out.push_back(r->number);
		}
		return out;
	}

	// Gives an empty list both for a missing key and for an entry without rules. A test that must
	// tell these apart looks the key up itself.
	std::vector<uint32_t> entry(int32_t key) {
		auto it = app.ruleEngine().runSections.find(key);
		if (it == app.ruleEngine().runSections.end()) {
			return {};
		}
		return std::vector<uint32_t>(it->second.begin(), it->second.end());
	}
};

TEST_F(IndexTest, AllSectionsAreCumulative) {
	app.index();
	EXPECT_TRUE(app.ruleEngine().indexed);
	EXPECT_EQ(app.ruleEngine().requestedSectionCount, 0u);
	EXPECT_EQ(entry(0), numbers({numbered[0]}));
	EXPECT_EQ(entry(1), numbers({numbered[0], numbered[1]}));
	EXPECT_EQ(entry(2), numbers({numbered[0], numbered[1], numbered[2]}));
	EXPECT_EQ(entry(SECTION_BEFORE), numbers({before}));
	EXPECT_EQ(entry(SECTION_AFTER), numbers({after}));
	EXPECT_EQ(entry(SECTION_NULL), numbers({null}));
	// Three numbered entries plus before, after and null make six; the size check catches any
	// extra entry.
	EXPECT_EQ(app.ruleEngine().runSections.size(), 6u);
}

TEST_F(IndexTest, RequestedSectionsInTheHostsOrder) {
	struct Case {
		std::vector<uint32_t> requested;
		std::vector<std::vector<size_t>> entries;
	};
	// Requests count sections from 1, while the expected entries are indexes into numbered. For
	// {3, 1}, entry 0 holds the rule of section 3 and entry 1 adds the rule of section 1, listed
	// by rule number and not in request order. An unknown section such as 9 still gets an entry,
	// but an empty one.
	const Case cases[] = {
	  {{2}, {{1}}},
	  {{3, 1}, {{2}, {0, 2}}},
	  {{1, 2, 3}, {{0}, {0, 1}, {0, 1, 2}}},
	  {{9}, {{}}},
	};
	for (const auto& c : cases) {
		// Each case needs a new applicator, because a second index() on the same one would change
		// nothing.
		GrammarApplicator fresh(nullptr);
		fresh.setGrammar(&grammar);
		fresh.sections = c.requested;
		fresh.index();
		EXPECT_EQ(fresh.ruleEngine().requestedSectionCount, c.requested.size());
		for (size_t i = 0; i < c.entries.size(); ++i) {
			std::vector<uint32_t> expected;
			for (size_t n : c.entries[i]) {
				expected.push_back(numbered[n]->number);
			}
			auto it = fresh.ruleEngine().runSections.find(static_cast<int32_t>(i));
			ASSERT_NE(it, fresh.ruleEngine().runSections.end());
			EXPECT_EQ(std::vector<uint32_t>(it->second.begin(), it->second.end()), expected) << "entry " << i;
		}
		EXPECT_EQ(fresh.ruleEngine().runSections.count(static_cast<int32_t>(c.entries.size())), 0u);
	}
}

TEST_F(IndexTest, ValidRulesBecomeRuleNumbers) {
	struct Case {
		std::vector<uint32_t> lines;
		std::vector<const Rule*> rules;
	};
	// Lines that hold no rule are dropped: of 5 to 11 only 5 and 10 belong to rules, leaving the
	// before rule and the first numbered one.
	const Case cases[] = {
	  {{20}, {numbered[1]}},
	  {{99}, {}},
	  {{5, 6, 7, 8, 9, 10, 11}, {before, numbered[0]}},
	  {{50, 40}, {after, null}},
	};
	for (const auto& c : cases) {
		GrammarApplicator fresh(nullptr);
		fresh.setGrammar(&grammar);
		for (uint32_t line : c.lines) {
			fresh.validRules.insert(line);
		}
		fresh.index();
		std::vector<uint32_t> expected;
		for (const Rule* r : c.rules) {
			expected.push_back(r->number);
		}
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(std::vector<uint32_t>(fresh.validRules.begin(), fresh.validRules.end()), expected);
	}
}

TEST_F(IndexTest, EmptyValidRulesStayEmptyAndIndexRunsOnce) {
	app.index();
	EXPECT_TRUE(app.validRules.empty());
	app.sections = {1};
	app.validRules.insert(10);
	// This second call must ignore the new settings. Entry 1 keeps both of its rules although only
	// section 1 is now requested, and the value 10 remains a line instead of becoming a rule
	// number.
	app.index();
	EXPECT_EQ(entry(1), numbers({numbered[0], numbered[1]}));
	EXPECT_EQ(app.ruleEngine().requestedSectionCount, 0u);
	EXPECT_TRUE(app.validRules.contains(10));
}

TEST(GrammarApplicator, ResetIndexesEmptiesEveryCacheKeepingCapacity) {
	GrammarApplicator app(nullptr);
	SetMatcher& matcher = app.setMatcher();
	// Pointers to the matcher's own caches, matched and failed for each of three kinds, so the
	// effect of resetIndexes is visible through them.
	flat_unordered_set<uint64_t>* caches[] = {&matcher.setCache.matched,    &matcher.setCache.failed,
	                                          &matcher.regexpCache.matched, &matcher.regexpCache.failed,
	                                          &matcher.icaseCache.matched,  &matcher.icaseCache.failed};
	for (auto* cache : caches) {
		for (uint64_t v = 2; v < 40; ++v) {
			cache->insert(v);
		}
	}
	std::vector<size_t> capacities;
	for (auto* cache : caches) {
		capacities.push_back(cache->capacity());
	}
	app.resetIndexes();
	for (size_t i = 0; i < 6; ++i) {
		EXPECT_TRUE(caches[i]->empty());
		EXPECT_EQ(caches[i]->capacity(), capacities[i]);
		// The value 7 was inserted above, so this shows that lookups really miss old entries and
		// that the caches do not merely report being empty.
		EXPECT_FALSE(caches[i]->contains(7));
	}
}

TEST(GrammarApplicator, StatisticsSwitch) {
	GrammarApplicator app(nullptr);
	app.enableStatistics();
	EXPECT_TRUE(app.statistics);
	app.disableStatistics();
	EXPECT_FALSE(app.statistics);
	const uint64_t a = GrammarApplicator::getTicks();
	const uint64_t b = GrammarApplicator::getTicks();
	// Two readings may fall on the same tick, so equality is allowed and only going backwards
	// fails.
	EXPECT_GE(b, a);
}

}  // namespace
}  // namespace TRX
