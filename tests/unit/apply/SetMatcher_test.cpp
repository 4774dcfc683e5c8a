// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/SetMatcher.hpp"
#include "apply/apply_fixture.hpp"
#include "base/hash.hpp"
#include "grammar/ContextualTest.hpp"

namespace TRX {
namespace {

using test::ApplyFixture;

// Cuts each UTF-16 unit down to one char. That keeps ASCII text such as the tags and names in
// these tests readable in a failure message, but would garble other text.
std::string narrow(const U16String& s) {
	return std::string(s.begin(), s.end());
}

// A grammar tag, and whether it should match the single reading of the test below.
struct TagCase {
	const char16_t* tag;
	bool matches;
};

// Tries one tag at a time against the same reading, so a failure points to one kind of tag. The
// context that tags such as _MARK_ or VAR:v ask about has not been set up, so they fail here.
TEST(MatchSet, TagKindsAgainstOneReading) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<Word>\"", {u"\"word\" N Sg <sem> <W=7>"});
	const Reading& r = *c->readings.front();

	// The "^" tags act like plain ones at this level: "^N" matches because N is present, and the
	// veto is left to the list that holds the tag. "!" does turn the result round. The pattern
	// "^.<W" finds the wordform, whose text starts with a quote. An i tag must fit the whole text,
	// so "WOR" fails, and "*" matches only as part of a set.
	const TagCase cases[] = {
	  {u"N", true},
	  {u"V", false},
	  {u"!V", true},
	  {u"!N", false},
	  {u"^N", true},
	  {u"^V", false},
	  {u"\"word\"", true},
	  {u"\"other\"", false},
	  {u"\"<Word>\"", true},
	  {u"\".*\"r", true},
	  {u"\"<.*>\"r", true},
	  {u"<.*>r", true},
	  {u"\"wo.*\"r", true},
	  {u"\"x.*\"r", false},
	  {u"/^.<W/r", true},
	  {u"\"WORD\"i", true},
	  {u"\"<WORD>\"i", true},
	  {u"\"WOR\"i", false},
	  {u"<W>5>", true},
	  {u"<W<5>", false},
	  {u"<X>5>", false},
	  {u"!<W<5>", true},
	  {u"META:N", false},
	  {u"VAR:v", false},
	  {u"!VAR:v", true},
	  {u"_TARGET_", false},
	  {u"_MARK_", false},
	  {u"_ENCL_", false},
	  {u"_LEFT_", false},
	  {u"*", false},
	};
	for (const auto& tc : cases) {
		// The result is a hash or another nonzero value, not a bool; here only zero or nonzero
		// counts.
		const uint32_t m = f.app->doesTagMatchReading(r, *f.gtag(tc.tag));
		EXPECT_EQ(m != 0, tc.matches) << narrow(tc.tag);
	}
}

// For a plain, regexp or numeric tag the result is the hash of the tag in the reading that
// matched, not of the pattern: "<W>1>" gives the hash of "<W=7>". A negated tag has no such tag to
// name and gives the hash of the any-tag.
TEST(MatchSet, MatchedHashNamesTheTagThatMatched) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<Word>\"", {u"\"word\" N <W=7>"});
	const Reading& r = *c->readings.front();
	GrammarApplicator& app = *f.app;

	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"N")), app.addTag(u"N")->hash);
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"\".*\"r")), r.baseform);
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"\"<.*>\"r")), c->wordform->hash);
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"<W>1>")), app.addTag(u"<W=7>")->hash);
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"!V")), f.grammar.tagAny);
}

// These tags ask about the state of the matcher, the rule engine or the cohort rather than the
// tags of the reading, so each check first sets the state it needs.
TEST(MatchSet, ConditionTagsFollowApplicatorState) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<a>\"", {u"\"a\" x"});
	Cohort* other = f.cohort(u"\"<b>\"", {u"\"b\""});
	const Reading& r = *c->readings.front();
	GrammarApplicator& app = *f.app;

	// The reading belongs to c. The target and the attach point are c as well, so their tags
	// match, while the mark is the other cohort and _MARK_ gives 0.
	app.setMatcher().currentTarget = c;
	app.setMatcher().mark = other;
	app.setMatcher().attachTo = c;
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"_TARGET_")), f.grammar.tagAny);
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"_MARK_")), 0u);
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"_ATTACHTO_")), f.grammar.tagAny);

	Tag* var = f.gtag(u"VAR:v");
	EXPECT_EQ(app.doesTagMatchReading(r, *var), 0u);
	// A variable is stored under the comparison hash of its tag, but the match returns the tag's
	// own hash.
	app.variables[var->comparisonHash] = f.grammar.tagAny;
	EXPECT_EQ(app.doesTagMatchReading(r, *var), var->hash);

	c->enclosed.push_back(other);
	// It is enough that the cohort has enclosed cohorts. The result is a plain 1 and not a hash,
	// so callers can't use it to look up a tag.
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"_ENCL_")), 1u);
	c->enclosed.clear();

	const uint32_t x = app.addTag(u"x")->hash;
	// _LEFT_ depends on the parenthesis tag and position kept by the rule engine. The reading
	// carries x throughout, so when the position is off by one below, the position alone makes the
	// match fail.
	app.ruleEngine().parLeftTag = x;
	app.ruleEngine().parLeftPos = c->localNumber;
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"_LEFT_")), f.grammar.tagAny);
	app.ruleEngine().parLeftPos = c->localNumber + 1;
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"_LEFT_")), 0u);
	app.ruleEngine().parRightTag = x;
	app.ruleEngine().parRightPos = c->localNumber;
	EXPECT_EQ(app.doesTagMatchReading(r, *f.gtag(u"_RIGHT_")), f.grammar.tagAny);
}

// A comparison from the grammar, the numeric tag of the reading, and whether the two should agree.
struct NumericCase {
	const char16_t* grammarTag;
	const char16_t* readingTag;
	bool matches;
};

// The reading may hold a comparison as well as a value. The two match when some number satisfies
// both: "<W>5>" and "<W<9>" share 6, "<W>5>" and "<W<3>" share nothing, and "<W<=5>" and "<W>=5>"
// meet only at 5. The names must agree too, so X does not match W whatever the numbers.
TEST(MatchSet, NumericComparisonTable) {
	const NumericCase cases[] = {
	  {u"<W>5>", u"<W=7>", true},     {u"<W>5>", u"<W<3>", false},   {u"<W>5>", u"<W<9>", true},
	  {u"<W=5>", u"<W=5>", true},     {u"<W=5>", u"<W!=5>", false},  {u"<W=5>", u"<W>4>", true},
	  {u"<W=5>", u"<W>=6>", false},   {u"<W!=5>", u"<W!=5>", true},  {u"<W!=5>", u"<W=5>", false},
	  {u"<W!=5>", u"<W<1>", true},    {u"<W<=5>", u"<W>5>", false},  {u"<W<=5>", u"<W>4>", true},
	  {u"<W<=5>", u"<W>=5>", true},   {u"<W>=5>", u"<W<=5>", true},  {u"<W>=5>", u"<W<5>", false},
	  {u"<W<5>", u"<W<100>", true},   {u"<W<5>", u"<W=-3>", true},   {u"<W>-10>", u"<W=-3>", true},
	  {u"<W>-1>", u"<W=-3>", false},  {u"<X>1>", u"<W=7>", false},   {u"<W>=7>", u"<W=7>", true},
	};
	for (const auto& tc : cases) {
		ApplyFixture f;
		f.bind();
		Cohort* c = f.cohort(u"\"<n>\"", {U16String(u"\"n\" ") + tc.readingTag});
		const uint32_t m = f.app->doesTagMatchReading(*c->readings.front(), *f.gtag(tc.grammarTag));
		EXPECT_EQ(m != 0, tc.matches) << narrow(tc.grammarTag) << " vs " << narrow(tc.readingTag);
	}
}

// MAX and MIN are worked out over the whole cohort, not the reading being tested. W has the values
// 3 and 9, so MAX fits only the reading with 9 and MIN only the one with 3. The 100 belongs to Z
// and does not count.
TEST(MatchSet, NumericMinAndMaxStandForTheCohortsExtremes) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<n>\"", {u"\"n\" <W=3>", u"\"n\" <W=9>", u"\"n\" <Z=100>"});
	const Reading& low = *c->readings[0];
	const Reading& high = *c->readings[1];
	Tag* max = f.gtag(u"<W=MAX>");
	Tag* min = f.gtag(u"<W=MIN>");
	EXPECT_EQ(f.app->doesTagMatchReading(low, *max), 0u);
	EXPECT_NE(f.app->doesTagMatchReading(high, *max), 0u);
	EXPECT_NE(f.app->doesTagMatchReading(low, *min), 0u);
	EXPECT_EQ(f.app->doesTagMatchReading(high, *min), 0u);
}

// On "word" the two groups capture "w" and "rd".
TEST(MatchSet, RegexpCapturesAreCollectedAndNeverCached) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<word>\"", {u"\"word\""});
	const Reading& r = *c->readings.front();
	GrammarApplicator& app = *f.app;
	Tag* capturing = f.gtag(u"\"(w)o(.*)\"r");

	ASSERT_NE(app.doesTagMatchReading(r, *capturing), 0u);
	ASSERT_EQ(app.setMatcher().regexpMatches.size(), 2u);
	EXPECT_EQ(app.setMatcher().regexpMatches[0], icu::UnicodeString(u"w"));
	EXPECT_EQ(app.setMatcher().regexpMatches[1], icu::UnicodeString(u"rd"));
	// An answer from the cache would skip running the expression and leave its captures out, so a
	// match with groups must not be stored.
	EXPECT_TRUE(app.setMatcher().regexpCache.matched.empty());
	EXPECT_NE(app.doesTagMatchReading(r, *capturing), 0u);
	// Captures are appended: the second match adds its two to the two already there. Code that
	// wants the captures of one match has to empty the list first.
	EXPECT_EQ(app.setMatcher().regexpMatches.size(), 4u);
}

// Both functions take the hash of a text and return it on a match or 0 on a failure. Either
// outcome is stored under the pair of pattern hash and text hash.
TEST(MatchSet, RegexpAndIcaseResultsAreCached) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<word>\"", {u"\"word\""});
	const uint32_t base = c->readings.front()->baseform;
	GrammarApplicator& app = *f.app;
	Tag* plain = f.gtag(u"\"wo.*\"r");
	Tag* failing = f.gtag(u"\"zz.*\"r");
	Tag* icase = f.gtag(u"\"WORD\"i");

	EXPECT_EQ(app.doesTagMatchRegexp(base, *plain), base);
	EXPECT_TRUE(app.setMatcher().regexpCache.matched.contains(MatchCache::key(plain->hash, base)));
	EXPECT_EQ(app.doesTagMatchRegexp(base, *failing), 0u);
	EXPECT_TRUE(app.setMatcher().regexpCache.failed.contains(MatchCache::key(failing->hash, base)));
	EXPECT_EQ(app.doesTagMatchIcase(base, *icase), base);
	EXPECT_TRUE(app.setMatcher().icaseCache.matched.contains(MatchCache::key(icase->hash, base)));
	// The wordform is "<word>" with its angle brackets, and these are part of the text compared,
	// so "WORD" fails on it.
	EXPECT_EQ(app.doesTagMatchIcase(c->wordform->hash, *icase), 0u);
	EXPECT_TRUE(app.setMatcher().icaseCache.failed.contains(MatchCache::key(icase->hash, c->wordform->hash)));

	// A cached answer is given without looking at the text again.
	app.setMatcher().regexpCache.failed.clear();
	// A false entry is planted to show who answers. "zz.*" does not fit "word", yet the cached
	// match is returned. With true as the third argument the cache is passed over and the real
	// answer, 0, comes back.
	app.setMatcher().regexpCache.matched.insert(MatchCache::key(failing->hash, base));
	EXPECT_EQ(app.doesTagMatchRegexp(base, *failing), base);
	EXPECT_EQ(app.doesTagMatchRegexp(base, *failing, true), 0u);

	app.resetIndexes();
	EXPECT_TRUE(app.setMatcher().regexpCache.matched.empty());
	EXPECT_TRUE(app.setMatcher().icaseCache.matched.empty());
	// Resetting empties the caches but keeps their storage, so the next matches need not grow them
	// from nothing.
	EXPECT_GT(app.setMatcher().regexpCache.matched.capacity(), 0u);
}

// A case-insensitive tag looks only at the tags of a reading that are marked textual. WORD starts
// as an ordinary tag, so "/word/i" does not find it at first, although the letters agree.
TEST(MatchSet, IcaseTagConsultsOnlyTextualTags) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" WORD"});
	Reading& r = *c->readings.front();
	Tag* icase = f.gtag(u"/word/i");
	EXPECT_EQ(f.app->doesTagMatchReading(r, *icase), 0u);

	// Interning the same expression at run time marks WORD textual and re-indexes the readings.
	f.app->addTag(u"/word/i", true);
	// Fetches the hash of the existing tag, so the checks below see the change on WORD itself and
	// on a reading that was built before the expression was added.
	const uint32_t word = f.app->addTag(u"WORD")->hash;
	EXPECT_TRUE(f.app->tagsByHash.find(word)->second->type & TagType::Textual);
	EXPECT_EQ(r.tagsTextual.count(word), 1u);
	EXPECT_EQ(f.app->doesTagMatchReading(r, *icase), word);
}

// The reading to build and the expected result; the name describes the set and the reading in
// failure messages.
struct SetCase {
	const char* name;
	const char16_t* reading;
	bool matches;
};

// Sets that are looked up by hash are declared before bind() here and in the other tests; the
// cohorts are made after it.
TEST(MatchSet, SetOperators) {
	ApplyFixture f;
	Set* a = f.list(u"A", {u"a"});
	Set* b = f.list(u"B", {u"b"});
	Set* c = f.list(u"C", {u"c"});
	// Operators are applied from left to right, so this is (A + B) OR C: c alone is enough, a
	// alone is not.
	Set* plusOr = f.setOf(u"APlusBOrC", {a, b, c}, {S_PLUS, S_OR});
	// The veto belongs to the set just before it. In "b c" the C cancels the match of B, but in "a
	// c" A has matched already and C changes nothing.
	Set* orVeto = f.setOf(u"AOrBVetoC", {a, b, c}, {S_OR, S_CARET});
	Set* minus = f.setOf(u"AMinusB", {a, b}, {S_MINUS});
	Set* any = f.list(u"Any", {u"*"});
	// An entry of several tags needs all of them in the reading, in any order: "b a" fits (a b),
	// and a alone does not.
	Set* multi = f.list(u"Multi", {u"a b", u"c"});
	// Mixes a plain and a numeric tag in one entry. Both must hold: a with W=9 passes, a with W=2
	// fails on the number.
	Set* mixed = f.list(u"Mixed", {u"a <W>5>"});
	f.bind();

	const struct {
		Set* set;
		SetCase c;
	} cases[] = {
	  {plusOr, {"A+B OR C, only c", u"\"x\" c", true}},
	  {plusOr, {"A+B OR C, only a", u"\"x\" a", false}},
	  {plusOr, {"A+B OR C, a b", u"\"x\" a b", true}},
	  {orVeto, {"A OR B ^ C, b c", u"\"x\" b c", false}},
	  {orVeto, {"A OR B ^ C, a c", u"\"x\" a c", true}},
	  {orVeto, {"A OR B ^ C, b", u"\"x\" b", true}},
	  {minus, {"A - B, a b", u"\"x\" a b", false}},
	  {minus, {"A - B, a", u"\"x\" a", true}},
	  {minus, {"A - B, b", u"\"x\" b", false}},
	  {any, {"*, no tags", u"", true}},
	  {multi, {"(a b) c, a", u"\"x\" a", false}},
	  {multi, {"(a b) c, b a", u"\"x\" b a", true}},
	  {multi, {"(a b) c, c", u"\"x\" c", true}},
	  {mixed, {"(a <W>5>), a <W=9>", u"\"x\" a <W=9>", true}},
	  {mixed, {"(a <W>5>), a <W=2>", u"\"x\" a <W=2>", false}},
	};
	for (const auto& tc : cases) {
		Cohort* coh = f.cohort(u"\"<x>\"", {tc.c.reading});
		const Reading& r = *coh->readings.front();
		// Sets with special or unifying content are asked with the index bypassed, as the third
		// argument says.
		const bool bypass = tc.set->type & (SetType::Special | SetType::ChildUnify);
		EXPECT_EQ(f.app->doesSetMatchReading(r, tc.set->hash, bypass), tc.c.matches) << tc.c.name;
	}
}

TEST(MatchSet, FailFastTagsOfAListAreTriedFirst) {
	ApplyFixture f;
	f.bind();
	// This set is built by hand after bind(), so the test calls the tag-level function with the
	// set itself instead of looking it up by hash.
	Set* s = f.grammar.allocateSet();
	f.grammar.addTagToSet(f.gtag(u"^x"), s);
	f.grammar.addTagToSet(f.gtag(u"a"), s);
	Cohort* coh = f.cohort(u"\"<w>\"", {u"\"w\" a", u"\"w\" a x", u"\"w\" x"});
	EXPECT_TRUE(f.app->doesSetMatchReading_tags(*coh->readings[0], *s));
	EXPECT_FALSE(f.app->doesSetMatchReading_tags(*coh->readings[1], *s));
	// The tag behind "^" is a veto only. A reading with x alone does not match, and neither does
	// one that also has a.
	EXPECT_FALSE(f.app->doesSetMatchReading_tags(*coh->readings[2], *s));
}

// The same veto, now through the full lookup by hash and with two ordinary entries. Either a or b
// would be enough, but x cancels the match whichever of them is present.
TEST(MatchSet, FailFastTagVetoesTheList) {
	ApplyFixture f;
	Set* ff = f.list(u"FF", {u"^x", u"a", u"b"});
	f.bind();
	Cohort* coh = f.cohort(u"\"<w>\"", {u"\"w\" a", u"\"w\" a x", u"\"w\" x"});
	const bool bypass = ff->type & (SetType::Special | SetType::ChildUnify);
	EXPECT_TRUE(f.app->doesSetMatchReading(*coh->readings[0], ff->hash, bypass));
	EXPECT_FALSE(f.app->doesSetMatchReading(*coh->readings[1], ff->hash, bypass));
	EXPECT_FALSE(f.app->doesSetMatchReading(*coh->readings[2], ff->hash, bypass));
}

// The key joins the hash of the reading and the hash of the set. Readings with the same hash
// therefore share an answer.
TEST(MatchSet, ResultsAreCachedByReadingAndSet) {
	ApplyFixture f;
	Set* a = f.list(u"A", {u"a"});
	f.bind();
	Cohort* coh = f.cohort(u"\"<w>\"", {u"\"w\" a", u"\"w\" b"});
	const Reading& yes = *coh->readings[0];
	const Reading& no = *coh->readings[1];
	GrammarApplicator& app = *f.app;

	EXPECT_TRUE(app.doesSetMatchReading(yes, a->hash));
	EXPECT_FALSE(app.doesSetMatchReading(no, a->hash));
	EXPECT_TRUE(app.setMatcher().setCache.matched.contains(MatchCache::key(yes.hash, a->hash)));
	EXPECT_TRUE(app.setMatcher().setCache.failed.contains(MatchCache::key(no.hash, a->hash)));

	// The caches answer first, unless the index is bypassed.
	app.setMatcher().setCache.failed.insert(MatchCache::key(yes.hash, a->hash));
	// The reading is now listed both as matched, from the first call, and as failed. The answer is
	// false, so the failures take precedence over the matches.
	EXPECT_FALSE(app.doesSetMatchReading(yes, a->hash));
	EXPECT_TRUE(app.doesSetMatchReading(yes, a->hash, true));

	// A failure found while unifying depends on the binding, so it is not remembered.
	app.setMatcher().setCache.failed.clear();
	UnifyTagMap tags;
	app.setMatcher().unifyTags = &tags;
	// The fourth argument says that tags are being unified, and the matcher needs a map to bind
	// into, hence the pointer set above. The same lookup without unification did store its failure
	// earlier in this test.
	EXPECT_FALSE(app.doesSetMatchReading(no, a->hash, false, true));
	EXPECT_FALSE(app.setMatcher().setCache.failed.contains(MatchCache::key(no.hash, a->hash)));
	app.setMatcher().unifyTags = nullptr;
}

// A set that matched while its tags were being unified is no match of the set itself: with L bound to
// a (by bindAcross, for M too), L - M holds for "a c" under unification but not plainly.
TEST(MatchSet, UnificationOutcomesAreNotServedToPlainLookups) {
	// The reading "a c" is tested with L and M both bound to a. L matches through a, while M
	// contains only c and so finds nothing it may match, which lets L - M hold.
	ApplyFixture f;
	Set* l = f.list(u"L", {u"a", u"c"});
	Set* m = f.list(u"M", {u"c"});
	Set* s = f.setOf(u"S", {l, m}, {S_MINUS});
	Set* u = f.tagUnify(s);
	f.bind();
	Cohort* coh = f.cohort(u"\"<y>\"", {u"\"y\" a c"});
	const Reading& r = *coh->readings.front();
	GrammarApplicator& app = *f.app;
	UnifyTagMap tags;
	tags[l->hash] = {app.addTag(u"a")->hash};
	tags[m->hash] = {app.addTag(u"a")->hash};
	app.setMatcher().unifyTags = &tags;

	EXPECT_TRUE(app.doesSetMatchReading(r, u->hash));
	// Checks the parts as well as the whole. A result stored for L or M alone would spoil later
	// plain lookups just as one stored for S would.
	for (const Set* set : {s, u, l, m}) {
		EXPECT_FALSE(app.setMatcher().setCache.matched.contains(MatchCache::key(r.hash, set->hash))) << narrow(set->name);
		EXPECT_FALSE(app.setMatcher().setCache.failed.contains(MatchCache::key(r.hash, set->hash))) << narrow(set->name);
	}
	app.setMatcher().unifyTags = nullptr;
	// Without the bindings c counts for M, so L - M fails. Had the earlier result been stored,
	// this lookup would have returned true.
	EXPECT_FALSE(app.doesSetMatchReading(r, s->hash));
}

// The second reading is looked up twice but counts as one failure: the repeated lookup is answered
// from the cache and is not counted again.
TEST(MatchSet, StatisticsCountMatchesAndFailures) {
	ApplyFixture f;
	Set* a = f.list(u"A", {u"a"});
	f.bind();
	Cohort* coh = f.cohort(u"\"<w>\"", {u"\"w\" a", u"\"w\" b"});
	f.app->enableStatistics();
	f.app->doesSetMatchReading(*coh->readings[0], a->hash);
	f.app->doesSetMatchReading(*coh->readings[1], a->hash);
	f.app->doesSetMatchReading(*coh->readings[1], a->hash);
	// The applicator counts; the grammar it reads is left alone until the counts are merged into it.
	EXPECT_EQ(a->numMatch, 0u);
	f.app->mergeStatistics(f.grammar);
	EXPECT_EQ(a->numMatch, 1u);
	EXPECT_EQ(a->numFail, 1u);
}

// The first match chooses the tag and later readings must have the same one. The target binds b,
// so c is refused although L contains it.
TEST(MatchSet, TagUnificationBindsTheFirstMatchingTag) {
	ApplyFixture f;
	Set* l = f.list(u"L", {u"a", u"b", u"c"});
	Set* u = f.tagUnify(l);
	f.bind();
	ASSERT_TRUE(u->type & SetType::ChildUnify);
	Cohort* target = f.cohort(u"\"<t>\"", {u"\"t\" b"});
	Cohort* ctx = f.cohort(u"\"<c>\"", {u"\"c\" c", u"\"c\" b"});
	GrammarApplicator& app = *f.app;
	UnifyTagMap tags;
	app.setMatcher().unifyTags = &tags;

	EXPECT_TRUE(app.doesSetMatchReading(*target->readings.front(), u->hash, true));
	// The binding is stored under the hash of the list L, not under that of the unifying set
	// around it.
	ASSERT_EQ(tags.count(l->hash), 1u);
	EXPECT_EQ(tags[l->hash], UnifyTagPath{app.addTag(u"b")->hash});
	EXPECT_FALSE(app.doesSetMatchReading(*ctx->readings[0], u->hash, true));
	EXPECT_TRUE(app.doesSetMatchReading(*ctx->readings[1], u->hash, true));

	// An empty map means that nothing is bound, so the reading with c, refused a moment ago, now
	// binds c.
	tags.clear();
	EXPECT_TRUE(app.doesSetMatchReading(*ctx->readings[0], u->hash, true));
	EXPECT_EQ(tags[l->hash], UnifyTagPath{app.addTag(u"c")->hash});
}

// An entry of several tags binds as one unit: the first reading binds the entry it matched, and later
// readings match only an entry of the same tags. An entry that matched only in part binds nothing.
TEST(MatchSet, TagUnificationBindsAWholeTagList) {
	// A list, the reading that binds it, the tags expected to be bound, and the readings tried
	// afterwards with their expected results.
	struct Case {
		const char* name;
		std::initializer_list<U16String> entries;
		const char16_t* first;  // the reading that binds
		std::vector<U16String> bound;
		std::vector<std::pair<const char16_t*, bool>> then;
	};
	// Tags beside the entry do no harm: "a m pl acc" still binds (m pl acc), and "b c d" still
	// fits (b c). Too few tags do: m alone or b alone is refused. In the last case a begins the
	// entry (a b), but b is missing, so only c is bound and no trace of a may remain.
	const Case cases[] = {
	  {"entries of three tags",
	   {u"m sg nom", u"m pl acc", u"f sg nom"},
	   u"\"w\" a m pl acc",
	   {u"m", u"pl", u"acc"},
	   {{u"\"x\" n m pl acc", true}, {u"\"x\" n m sg nom", false}, {u"\"x\" n f sg nom", false}, {u"\"x\" n m", false}}},
	  {"single tags beside a list",
	   {u"a", u"b c"},
	   u"\"w\" b c",
	   {u"b", u"c"},
	   {{u"\"x\" a", false}, {u"\"x\" b c d", true}, {u"\"x\" b", false}}},
	  {"a list matched in part",
	   {u"a b", u"c"},
	   u"\"w\" a c",
	   {u"c"},
	   {{u"\"x\" c", true}, {u"\"x\" a b", false}}},
	};
	// Each case gets its own fixture and map, since a binding left over would decide the next
	// case.
	for (const Case& c : cases) {
		ApplyFixture f;
		Set* l = f.list(u"L", c.entries);
		Set* u = f.tagUnify(l);
		f.bind();
		GrammarApplicator& app = *f.app;
		UnifyTagMap tags;
		app.setMatcher().unifyTags = &tags;
		Cohort* first = f.cohort(u"\"<w>\"", {c.first});
		EXPECT_TRUE(app.doesSetMatchReading(*first->readings.front(), u->hash, true)) << c.name;
		std::vector<U16String> bound;
		// With true as the second argument the flattened list holds only the tags bound at the
		// moment, not the whole of L. The comparison also fixes their order, which is that of the
		// entry.
		for (Tag* tag : app.getTagList(*u, true)) {
			bound.push_back(tag->tagString);
		}
		EXPECT_EQ(bound, c.bound) << c.name;
		for (const auto& [reading, matches] : c.then) {
			Cohort* next = f.cohort(u"\"<x>\"", {reading});
			EXPECT_EQ(app.doesSetMatchReading(*next->readings.front(), u->hash, true), matches)
			  << c.name << ": " << narrow(reading);
		}
		app.setMatcher().unifyTags = nullptr;
	}
}

// Here whole alternatives are bound instead of tags. The target matches Y, so later readings have
// to match Y too, and x1 is refused although X is part of the same set.
TEST(MatchSet, SetUnificationBindsTheMatchingAlternatives) {
	ApplyFixture f;
	Set* x = f.list(u"X", {u"x1", u"x2"});
	Set* y = f.list(u"Y", {u"y1"});
	Set* alternatives = f.setOf(u"XY", {x, y}, {S_OR});
	Set* su = f.setUnify(alternatives);
	f.bind();
	Cohort* target = f.cohort(u"\"<t>\"", {u"\"t\" y1"});
	Cohort* ctx = f.cohort(u"\"<c>\"", {u"\"c\" x1", u"\"c\" y1"});
	GrammarApplicator& app = *f.app;
	UnifySetList sets;
	app.setMatcher().unifySets = &sets;
	// The flag tells the matcher that the next match may choose the alternatives. The matcher
	// clears it after choosing; from then on the list only restricts.
	app.setMatcher().unifySetsFirst = true;

	EXPECT_TRUE(app.doesSetMatchReading(*target->readings.front(), su->hash, true));
	EXPECT_FALSE(app.setMatcher().unifySetsFirst);
	ASSERT_EQ(sets.size(), 1u);
	EXPECT_EQ(sets.elements.front(), y->hash);
	EXPECT_FALSE(app.doesSetMatchReading(*ctx->readings[0], su->hash, true));
	EXPECT_TRUE(app.doesSetMatchReading(*ctx->readings[1], su->hash, true));
	// Matching against bound alternatives leaves the list as it was; a later reading does not add
	// to it.
	EXPECT_EQ(sets.size(), 1u);
}

// The tag refers to a set by name, so that set has to be declared before the lookup. A match gives
// 1 rather than the hash of Prop, which was the tag found.
TEST(MatchSet, SetRefTagMatchesThroughTheNamedSet) {
	ApplyFixture f;
	f.list(u"Nouns", {u"N", u"Prop"});
	f.bind();
	Cohort* coh = f.cohort(u"\"<w>\"", {u"\"w\" Prop", u"\"w\" V"});
	Tag* ref = f.gtag(u"SET:Nouns");
	EXPECT_EQ(f.app->doesTagMatchReading(*coh->readings[0], *ref), 1u);
	EXPECT_EQ(f.app->doesTagMatchReading(*coh->readings[1], *ref), 0u);
}

// Shared sets for the tests of whole cohorts: two plain lists, their combination within one
// reading, and a numeric list that counts as special.
class CohortMatch : public ::testing::Test {
protected:
	ApplyFixture f;
	Set* a = nullptr;
	Set* b = nullptr;
	Set* ab = nullptr;
	Set* special = nullptr;

	// The sets come before bind() so that the cohorts made in each test are indexed against them.
	void SetUp() override {
		a = f.list(u"A", {u"a"});
		b = f.list(u"B", {u"b"});
		ab = f.setOf(u"AB", {a, b}, {S_PLUS});
		special = f.list(u"Big", {u"<W>5>"});
		f.bind();
	}
};

// One matching reading is enough, but it must match the whole set. AB needs a and b together, and
// here they are on different readings. The failure also takes AB out of the cohort's possible
// sets, which lets later lookups rule it out early.
TEST_F(CohortMatch, NormalFindsAnyReadingAndForgetsFailedSets) {
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" a", u"\"w\" b"});
	GrammarApplicator& app = *f.app;
	EXPECT_TRUE(app.doesSetMatchCohortNormal(*c, a->hash));
	EXPECT_TRUE(app.doesSetMatchCohortNormal(*c, b->hash));
	ASSERT_TRUE(c->possibleSets.contains(ab->hash));
	EXPECT_FALSE(app.doesSetMatchCohortNormal(*c, ab->hash));
	EXPECT_FALSE(c->possibleSets.contains(ab->hash));

	// Sets indexed under the any-tag stay possible whatever happens.
	ASSERT_TRUE(c->possibleSets.contains(special->hash));
	EXPECT_FALSE(app.doesSetMatchCohortNormal(*c, special->hash));
	EXPECT_TRUE(c->possibleSets.contains(special->hash));
}

// Both readings have a, but only the second has b. The failure for b must leave the set possible,
// because a normal lookup can still succeed, as the line after it shows.
TEST_F(CohortMatch, CarefulNeedsEveryReading) {
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" a", u"\"w\" a b"});
	GrammarApplicator& app = *f.app;
	EXPECT_TRUE(app.doesSetMatchCohortCareful(*c, a->hash));
	EXPECT_FALSE(app.doesSetMatchCohortCareful(*c, b->hash));
	EXPECT_TRUE(c->possibleSets.contains(b->hash));
	EXPECT_TRUE(app.doesSetMatchCohortNormal(*c, b->hash));
	// The two current readings both have a, and the cohort was given no deleted ones. Asking for
	// deleted readings still makes the careful match fail.
	EXPECT_FALSE(app.doesSetMatchCohortCareful(*c, a->hash, nullptr, TestPos::LookDeleted));
}

TEST_F(CohortMatch, DeletedAndDelayedReadingsOnlyWhenAsked) {
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" a"});
	Reading* gone = f.reading(c, u"\"w\" b");
	// No rule runs here, so the flag and the list that a removal would change are set by hand, as
	// they are for the delayed reading below.
	gone->deleted = true;
	c->deleted.push_back(gone);
	Reading* later = f.reading(c, u"\"w\" a b");
	later->deleted = true;
	c->delayed.push_back(later);
	GrammarApplicator& app = *f.app;

	EXPECT_TRUE(app.doesSetMatchCohortNormal(*c, b->hash, nullptr, TestPos::LookDeleted));
	EXPECT_TRUE(app.doesSetMatchCohortNormal(*c, ab->hash, nullptr, TestPos::LookDelayed));
	// The deleted reading has only b and the current one only a. Tags are not combined across
	// readings; a and b occur together only in the delayed one.
	EXPECT_FALSE(app.doesSetMatchCohortNormal(*c, ab->hash, nullptr, TestPos::LookDeleted));
	EXPECT_FALSE(app.doesSetMatchCohortNormal(*c, b->hash));
	// The careful match now covers the delayed reading as well, and it has a too. The deleted
	// reading lacks a, so the next check fails.
	EXPECT_TRUE(app.doesSetMatchCohortCareful(*c, a->hash, nullptr, TestPos::LookDelayed));
	EXPECT_FALSE(app.doesSetMatchCohortCareful(*c, a->hash, nullptr, TestPos::LookDeleted));
}

// The wordform reading can satisfy a normal match by itself. A careful one still needs b on the
// ordinary reading, which has only a.
TEST_F(CohortMatch, WordformReadingCounts) {
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" a"});
	c->wordformReading = f.reading(c, u"b");
	EXPECT_TRUE(f.app->doesSetMatchCohortNormal(*c, b->hash));
	EXPECT_FALSE(f.app->doesSetMatchCohortCareful(*c, b->hash));
}

// Without a test the top reading is matched; an offset of 1 moves to its first sub-reading. There
// b is found and a is not.
TEST_F(CohortMatch, TestChoosesTheSubReading) {
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" a"});
	Reading* top = c->readings.front();
	top->next = f.reading(c, u"\"s\" b");
	// The sub-reading was linked by hand, so the hash of the top reading, which the set cache uses
	// as its key, is computed again.
	top->rehash();
	ContextualTest test;
	test.offsetSub = 1;
	GrammarApplicator& app = *f.app;

	EXPECT_TRUE(app.doesSetMatchCohortNormal(*c, a->hash));
	EXPECT_TRUE(app.doesSetMatchCohortNormal(*c, b->hash, &test));
	EXPECT_FALSE(app.doesSetMatchCohortNormal(*c, a->hash, &test));
	// A failure seen through a sub-reading still rules the set out for the cohort.
	EXPECT_FALSE(c->possibleSets.contains(a->hash));
	test.offsetSub = 2;
	// There is only one sub-reading, so an offset of 2 reaches none. The careful match then fails
	// instead of passing for lack of readings to check.
	EXPECT_FALSE(app.doesSetMatchCohortCareful(*c, special->hash, &test));
}

// This variant returns the readings that matched. With no flags it stops at the first; with
// DepChild it gathers both readings that have a. With Careful the reading with b alone makes the
// result empty.
TEST_F(CohortMatch, CollectingVariant) {
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" a", u"\"w\" a b", u"\"w\" b"});
	ContextualTest test;
	GrammarApplicator& app = *f.app;

	ReadingList first = app.doesSetMatchCohort(*c, a->hash, &test, 0);
	ASSERT_EQ(first.size(), 1u);
	EXPECT_EQ(first.front(), c->readings[0]);
	EXPECT_EQ(app.doesSetMatchCohort(*c, a->hash, &test, TestPos::DepChild).size(), 2u);
	EXPECT_TRUE(app.doesSetMatchCohort(*c, a->hash, &test, TestPos::Careful).empty());
	// Unlike doesSetMatchCohortCareful, a careful failure here does take the set out of the
	// cohort's possible sets, although two readings match it.
	EXPECT_FALSE(c->possibleSets.contains(a->hash));
}

}  // namespace
}  // namespace TRX
