// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/SetMatcher.hpp"
#include "apply/apply_fixture.hpp"
#include "runtime/ReadingTagBatch.hpp"

namespace TRX {
namespace {

using test::ApplyFixture;

// Checks that a reading's tag stores, hashes and caches stay in step while tags are added,
// deleted, mapped, split, merged or rebuilt. A tag is known by its hash; a reading keeps an
// ordered list of hashes beside sets per kind of tag with bloom filters, and its cohort caches
// numeric limits. The tests fill in the fixture's grammar, call bind(), build cohorts from text
// and then call the applicator directly, without running rules. Later tests cover text generated
// from captures and stores that went stale because a list or a tag type was edited behind the
// applicator's back.
uint32_t hashOf(GrammarApplicator& app, const char16_t* text) {
	return app.addTag(text)->hash;
}

// The ordered list may hold a hash more than once, which the sets cannot show, so duplicates have
// to be counted here.
size_t occurrences(const std::vector<uint32_t>& list, uint32_t h) {
	return static_cast<size_t>(std::count(list.begin(), list.end(), h));
}

TEST(Reading, AddingTheSamePlainTagTwiceKeepsBothInTheList) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" N N"});
	const Reading& r = *c->readings.front();
	const uint32_t n = hashOf(*f.app, u"N");
	EXPECT_EQ(r.tags.count(n), 1u);
	EXPECT_EQ(r.tagsPlain.count(n), 1u);
	EXPECT_EQ(occurrences(r.tagsList, n), 2u);
	// The four entries are the word form, the base form and N twice; the cohort's word form leads
	// the list of each reading.
	EXPECT_EQ(r.tagsList.size(), 4u);
	// A bloom filter can answer yes for an absent tag but must not answer no for a present one, so
	// a lost update would show as false here.
	EXPECT_TRUE(bloomMayContain(r.tagsBloom, n));
	EXPECT_TRUE(bloomMayContain(r.tagsPlainBloom, n));
}

TEST(Reading, TagKindsLandInTheirStores) {
	ApplyFixture f;
	// Declared before bind(), so that the set exists when the reading's tags are added and N can
	// mark it as possible for the cohort.
	Set* nouns = f.list(u"Nouns", {u"N"});
	f.bind();
	// One tag for each store. Of the two quoted strings only the first becomes the base form;
	// <W=3> is numeric and so must stay out of the plain tags.
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" \"second\" N <sem> <W=3>"});
	const Reading& r = *c->readings.front();
	GrammarApplicator& app = *f.app;
	const uint32_t base = hashOf(app, u"\"w\"");
	const uint32_t sem = hashOf(app, u"<sem>");
	const uint32_t num = hashOf(app, u"<W=3>");
	const uint32_t n = hashOf(app, u"N");

	EXPECT_EQ(r.baseform, base);
	EXPECT_EQ(r.tagsTextual.count(base), 1u);
	EXPECT_EQ(r.tagsTextual.count(c->wordform->hash), 1u);
	EXPECT_EQ(r.tagsTextual.count(sem), 1u);
	EXPECT_EQ(r.tagsTextual.count(n), 0u);
	EXPECT_EQ(r.tagsPlain.count(num), 0u);
	EXPECT_EQ(r.tags.count(num), 1u);
	ASSERT_EQ(r.tagsNumerical.count(num), 1u);
	EXPECT_EQ(r.tagsNumerical.at(num)->comparisonValue, 3);
	EXPECT_TRUE(c->possibleSets.contains(nouns->hash));
	// rehash() computes the hash anew from the tags. Equality means the adds left the stored hash
	// up to date.
	EXPECT_EQ(r.hash, const_cast<Reading&>(r).rehash());

	// Fills the numeric cache first; without this the check that adding <W=8> clears the flag
	// would prove nothing.
	c->updateMinMax();
	ASSERT_TRUE(c->flags & CohortFlag::NumCacheValid);
	app.addTagToReading(*c->readings.front(), app.addTag(u"<W=8>"));
	EXPECT_FALSE(c->flags & CohortFlag::NumCacheValid);
	// The limit is looked up by comparisonHash, which <W=3> and <W=8> share, and not by the hash
	// of the tag itself. The maximum goes from 3 to 8 only because the old cache was dropped.
	EXPECT_EQ(c->getMax(app.addTag(u"<W=8>")->comparisonHash), 8);
}

TEST(Reading, RehashIsOptional) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\""});
	Reading& r = *c->readings.front();
	const uint32_t before = r.hash;
	// With false as the last argument the tag goes in but the stored hash stays old, so the caller
	// has to call rehash() afterwards. The return value is the hash of the tag that was added.
	const uint32_t added = f.app->addTagToReading(r, f.app->addTag(u"X"), false);
	EXPECT_EQ(added, hashOf(*f.app, u"X"));
	EXPECT_EQ(r.hash, before);
	EXPECT_NE(r.rehash(), before);
}

// A line's tags go through a batch into the sorted blocks at once; the reading must come out as if
// they had been added one by one, duplicates, special, textual and numeric tags included.
TEST(Reading, BatchedTagsGiveTheReadingOfSingleAdds) {
	ApplyFixture f;
	f.bind();
	// This cohort has no readings of its own; it supplies the word form and the parent for the
	// local readings below.
	Cohort* c = f.cohort(u"\"<w>\"", {});
	// The lines have 1, 4 and 20 tags, and these sizes label the failures. The longest repeats X,
	// Z and Q at a distance from each other, so duplicates must be found among tags that are not
	// neighbours.
	const std::vector<U16String> lines[] = {
	  {u"\"w\""},
	  {u"\"w\"", u"N", u"N", u"Sg"},
	  {u"\"w\"", u"Z", u"Y", u"X", u"W", u"V", u"U", u"T", u"S", u"R", u"Q", u"X", u"Z", u"<W=3>", u"<sem>",
	   u"\"second\"", u"@mapped", u"P", u"O", u"Q"},
	};
	for (const auto& line : lines) {
		Reading single(c);
		Reading batched(c);
		ReadingTagBatch batch;
		// The word form goes in directly on both sides, so the batch has to merge with a store
		// that already holds something.
		f.app->addTagToReading(single, c->wordform);
		f.app->addTagToReading(batched, c->wordform);
		for (const U16String& text : line) {
			Tag* tag = f.app->addTag(text);
			f.app->addTagToReading(single, tag);
			f.app->addTagToReading(batched, tag, batch);
		}
		// Needed before comparing, because tags given to the batch may still be waiting there. The
		// flush also has to leave the batch empty, or a second flush would add the same tags
		// again.
		batch.flushInto(batched);
		EXPECT_TRUE(batch.tags.empty() && batch.tagsPlain.empty() && batch.tagsTextual.empty());
		EXPECT_EQ(batched.tags, single.tags) << line.size();
		EXPECT_EQ(batched.tagsPlain, single.tagsPlain) << line.size();
		EXPECT_EQ(batched.tagsTextual, single.tagsTextual) << line.size();
		EXPECT_EQ(batched.tagsList, single.tagsList) << line.size();
		EXPECT_EQ(batched.tagsNumerical, single.tagsNumerical) << line.size();
		// Both readings were given the same Tag object, so comparing pointers is enough.
		EXPECT_EQ(batched.mapping, single.mapping) << line.size();
		EXPECT_EQ(batched.baseform, single.baseform) << line.size();
		EXPECT_EQ(batched.hash, single.hash) << line.size();
		EXPECT_EQ(batched.hashPlain, single.hashPlain) << line.size();
	}
}

TEST(Reading, ParenthesisTagsMarkTheCohort) {
	ApplyFixture f;
	const uint32_t left = f.gtag(u"Lpar")->hash;
	const uint32_t right = f.gtag(u"Rpar")->hash;
	// The pair is entered in both directions, so the opening and the closing tag can each be
	// recognised by its own hash.
	f.grammar.parentheses[left] = right;
	f.grammar.parenthesesReverse[right] = left;
	f.bind();
	Cohort* open = f.cohort(u"\"<(>\"", {u"\"(\" Lpar"});
	Cohort* close = f.cohort(u"\"<)>\"", {u"\")\" Rpar"});
	// Each side stores the hash of the tag it carries itself, not that of its partner; 0 means
	// that the cohort has no parenthesis on that side.
	EXPECT_EQ(open->leftParen, left);
	EXPECT_EQ(open->rightParen, 0u);
	EXPECT_EQ(close->rightParen, right);
}

TEST(Reading, OneMappingTagPerReading) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" @x"});
	Reading& r = *c->readings.front();
	Tag* x = f.app->addTag(u"@x");
	EXPECT_EQ(r.mapping, x);
	// Adding the mapping tag the reading already has is accepted; only a different one ends in the
	// fatal error.
	f.app->addTagToReading(r, x);
	EXPECT_EQ(r.mapping, x);
	// The expected text is a regular expression, hence the escaped parentheses.
	EXPECT_FATAL(f.app->addTagToReading(r, f.app->addTag(u"@y")),
	            "Error: addTagToReading\\(\\) cannot add a mapping tag to a reading which already is mapped!");
}

struct DepCase {
	const char16_t* tag;
	// Whether the grammar uses dependencies. Without that, the tag must leave the cohort's numbers
	// and the applicator's flag alone.
	bool hasDep;
	// Marks the cohort's dependency as settled before the tag arrives, with 7 and 9 as values that
	// no tag in the table contains.
	bool done;
	uint32_t self;
	uint32_t parent;
};

TEST(Reading, DependencyTags) {
	// A cohort that names itself as parent, as in #3->3, ends up with DEP_NO_PARENT, while #2->0
	// keeps the 0; the two are different states. In the settled row 7 and 9 survive, and in the
	// last row the starting values do.
	const DepCase cases[] = {
	  {u"#2->1", true, false, 2, 1},
	  {u"#3->3", true, false, 3, DEP_NO_PARENT},
	  {u"#2->0", true, false, 2, 0},
	  {u"#2->1", true, true, 7, 9},
	  {u"#2->1", false, false, 0, DEP_NO_PARENT},
	};
	for (const auto& tc : cases) {
		// A new fixture for each row, because hasDependencies belongs to the applicator and would
		// stay set from an earlier row.
		ApplyFixture f;
		f.grammar.hasDep = tc.hasDep;
		f.bind();
		Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\""});
		if (tc.done) {
			c->flags |= CohortFlag::DepDone;
			c->depSelf = 7;
			c->depParent = 9;
		}
		f.app->addTagToReading(*c->readings.front(), f.app->addTag(tc.tag));
		EXPECT_EQ(c->depSelf, tc.self);
		EXPECT_EQ(c->depParent, tc.parent);
		// The flag goes up only when the tag was really used, so both the settled row and the row
		// without grammar support expect false.
		EXPECT_EQ(f.app->hasDependencies, tc.hasDep && !tc.done);
	}
}

TEST(Reading, RelationTags) {
	ApplyFixture f;
	f.grammar.hasRelations = true;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" ID:5 R:friend:7 R:friend:8"});
	EXPECT_TRUE(f.app->hasRelations);
	EXPECT_TRUE(c->flags & CohortFlag::Related);
	// ID:5 is the number from the input. The map leads from it to the cohort's own global number,
	// since the two need not agree.
	EXPECT_EQ(f.app->window->relationMap[5], c->globalNumber);
	const uint32_t name = f.grammar.allocateTag(u"friend", true)->hash;
	// Checked before indexing, as operator[] would otherwise create an empty entry and hide a
	// missing relation.
	ASSERT_EQ(c->relationsInput.count(name), 1u);
	// The targets are still the input's numbers 7 and 8, gathered under the hash of the relation's
	// name.
	EXPECT_EQ(std::vector<uint32_t>(c->relationsInput[name].begin(), c->relationsInput[name].end()),
	          (std::vector<uint32_t>{7, 8}));

	// The same kind of tag in a grammar without relations must set neither the applicator's flag
	// nor the cohort's.
	ApplyFixture plain;
	plain.bind();
	Cohort* d = plain.cohort(u"\"<w>\"", {u"\"w\" ID:5"});
	EXPECT_FALSE(plain.app->hasRelations);
	EXPECT_FALSE(d->flags & CohortFlag::Related);
}

TEST(Reading, DeletingATagRemovesEveryTrace) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" X Y X X @m <W=1>"});
	Reading& r = *c->readings.front();
	GrammarApplicator& app = *f.app;
	const uint32_t x = hashOf(app, u"X");
	const uint32_t before = r.hash;
	// One call takes out all three X entries of the list, the ones after Y included, and updates
	// the stored hash.
	app.delTagFromReading(r, x);
	EXPECT_EQ(occurrences(r.tagsList, x), 0u);
	EXPECT_EQ(r.tags.count(x), 0u);
	EXPECT_EQ(r.tagsPlain.count(x), 0u);
	EXPECT_NE(r.hash, before);

	app.delTagFromReading(r, app.addTag(u"@m"));
	EXPECT_EQ(r.mapping, nullptr);
	app.delTagFromReading(r, r.baseform);
	// 0 stands for no base form; deleting it does not promote another tag.
	EXPECT_EQ(r.baseform, 0u);
	// Makes the cache valid, so that deleting the numeric tag has something to invalidate.
	c->updateMinMax();
	app.delTagFromReading(r, hashOf(app, u"<W=1>"));
	EXPECT_TRUE(r.tagsNumerical.empty());
	EXPECT_FALSE(c->flags & CohortFlag::NumCacheValid);
	// Of the eight entries at the start only the word form and Y are left, still in their order.
	EXPECT_EQ(r.tagsList, (std::vector<uint32_t>{c->wordform->hash, hashOf(app, u"Y")}));
}

TEST(Reading, UnmapReading) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" @m", u"\"w\"", u"\"w\""});
	Reading& mappedTag = *c->readings[0];
	Reading& mappedFlag = *c->readings[1];
	Reading& neither = *c->readings[2];
	// Set by hand to show that a successful unmap also turns a made-up reading into an ordinary
	// one.
	mappedTag.madeUp = true;
	// A reading can count as mapped through this flag alone, without a mapping tag; unmapping has
	// to handle both forms.
	mappedFlag.mapped = true;
	GrammarApplicator& app = *f.app;

	// The number is appended to hitBy, but only when something was unmapped: the third reading
	// returns false and its list stays empty.
	EXPECT_TRUE(app.unmapReading(mappedTag, 4));
	EXPECT_EQ(mappedTag.mapping, nullptr);
	EXPECT_FALSE(mappedTag.madeUp);
	EXPECT_EQ(mappedTag.hitBy, std::vector<uint32_t>{4});
	EXPECT_TRUE(app.unmapReading(mappedFlag, 5));
	EXPECT_FALSE(mappedFlag.mapped);
	EXPECT_FALSE(app.unmapReading(neither, 6));
	EXPECT_TRUE(neither.hitBy.empty());
}

TEST(Reading, SplitMappingsCopiesBelowTheReading) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" N", u"\"w\" V"});
	Reading& r = *c->readings[1];
	// Readings are numbered 1000 apart, which leaves room below each for the copies made by a
	// split.
	ASSERT_EQ(r.number, 2000u);
	GrammarApplicator& app = *f.app;
	Tag* a = app.addTag(u"@A");
	Tag* b = app.addTag(u"@B");
	Tag* cc = app.addTag(u"@C");
	const uint32_t count = app.readingCount;

	TagVector mappings{a, b, cc};
	// The last tag stays on the reading and the others go to copies: A gets 2000 - 2 = 1998, B
	// gets 1999, and C keeps 2000. Sorting by number therefore brings back the order A, B, C.
	app.splitMappings(mappings, *c, r, true);
	ASSERT_EQ(c->readings.size(), 4u);
	EXPECT_EQ(r.mapping, cc);
	EXPECT_TRUE(r.mapped);
	EXPECT_EQ(app.readingCount, count + 2);
	const Reading& first = *c->readings[2];
	const Reading& second = *c->readings[3];
	EXPECT_EQ(first.number, 1998u);
	EXPECT_EQ(first.mapping, a);
	EXPECT_EQ(second.number, 1999u);
	EXPECT_EQ(second.mapping, b);
	EXPECT_TRUE(first.mapped);
	// hashPlain ignores the mapping tag, which is how variants of one reading can be recognised as
	// related.
	EXPECT_EQ(first.hashPlain, r.hashPlain);
	EXPECT_EQ(occurrences(first.tagsList, cc->hash), 0u);
	EXPECT_EQ(occurrences(r.tagsList, cc->hash), 1u);

	// Splitting again keeps the reading's own mapping on it and skips variants that exist already.
	Tag* d = app.addTag(u"@D");
	TagVector again{a, d};
	// A already has a variant, so only D makes a copy and the total is five, not six. C stays on
	// the reading although it is not in the list passed in. The false also clears the mapped flag
	// that the first split had set.
	app.splitMappings(again, *c, r, false);
	ASSERT_EQ(c->readings.size(), 5u);
	EXPECT_EQ(r.mapping, cc);
	EXPECT_FALSE(r.mapped);
	EXPECT_EQ(c->readings[4]->mapping, d);
	// D is expected at 1998, the number A's copy received in the first split, so numbers need not
	// be unique.
	EXPECT_EQ(c->readings[4]->number, 2000u - 2);
	EXPECT_FALSE(c->readings[4]->mapped);
}

TEST(Reading, SplitAllMappingsSortsByNumber) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" N", u"\"w\" V"});
	GrammarApplicator& app = *f.app;
	ReadingMappings all;
	all[c->readings[0]] = {app.addTag(u"@A"), app.addTag(u"@B")};
	all[c->readings[1]] = {app.addTag(u"@C")};
	// Handles all readings together and empties the map. A's copy gets 999, below the 1000 of its
	// source, and the final sort puts it first; a plain split would have left it at the end.
	app.splitAllMappings(all, *c, false);
	EXPECT_TRUE(all.empty());
	ASSERT_EQ(c->readings.size(), 3u);
	std::vector<uint32_t> numbers;
	for (const Reading* r : c->readings) {
		numbers.push_back(r->number);
	}
	EXPECT_EQ(numbers, (std::vector<uint32_t>{999, 1000, 2000}));
	EXPECT_EQ(c->readings[0]->mapping, app.addTag(u"@A"));
	EXPECT_EQ(c->readings[1]->mapping, app.addTag(u"@B"));
	EXPECT_EQ(c->readings[2]->mapping, app.addTag(u"@C"));
}

TEST(Reading, MergeReadingsJoinsMappingVariants) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" @X N", u"\"w\" N @Y", u"\"w\" N @Z", u"\"w\" V"});
	GrammarApplicator& app = *f.app;
	// Both numbers are saved now, because merging changes the readings.
	const uint32_t firstNumber = c->readings[0]->number;
	const uint32_t verbNumber = c->readings[3]->number;

	app.mergeMappings(*c);
	ASSERT_EQ(c->readings.size(), 2u);
	const Reading& merged = *c->readings[0];
	// The surviving readings both move up by 100, so their order among themselves stays the same.
	EXPECT_EQ(merged.number, firstNumber + 100);
	// The mapping tags are gathered at the end of the list in reading order. @X stood before N in
	// the first reading, which shows that its place does not prevent the merge.
	const std::vector<uint32_t> tail(merged.tagsList.end() - 3, merged.tagsList.end());
	EXPECT_EQ(tail, (std::vector<uint32_t>{hashOf(app, u"@X"), hashOf(app, u"@Y"), hashOf(app, u"@Z")}));
	EXPECT_EQ(merged.mapping, app.addTag(u"@X"));
	EXPECT_EQ(c->readings[1]->number, verbNumber + 100);
}

TEST(Reading, MergeKeepsTraceDifferencesApart) {
	for (bool trace : {false, true}) {
		ApplyFixture f;
		f.bind();
		f.app->trace = trace;
		Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" N @X", u"\"w\" N @Y"});
		// The readings differ only in mapping tag and in the rule that hit them. With trace on,
		// joining them would lose that difference, so two remain; with trace off it does not
		// matter and one remains.
		c->readings[0]->hitBy.push_back(3);
		c->readings[1]->hitBy.push_back(4);
		f.app->mergeMappings(*c);
		EXPECT_EQ(c->readings.size(), trace ? 2u : 1u) << "trace " << trace;
	}

	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" N", u"\"w\" V"});
	const ReadingList before = c->readings;
	f.app->mergeMappings(*c);
	// The list holds pointers, so equality also means that the same reading objects are still
	// there, in the same order.
	EXPECT_EQ(c->readings, before);
}

TEST(Reading, MergeLooksAtSubReadings) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" N @X", u"\"w\" N @Y"});
	// Only the second reading gets a sub-reading. The top levels would merge on their own, so the
	// comparison must follow the next chain.
	c->readings[1]->next = f.reading(c, u"\"sub\" Q");
	f.app->mergeMappings(*c);
	EXPECT_EQ(c->readings.size(), 2u);
}

struct VarstringCase {
	const char16_t* tag;
	// Captured texts in order; the first one fills $1.
	std::vector<const char16_t*> captures;
	const char16_t* text;
	// Type bits the generated tag must have; with 0 the check passes for any type.
	uint32_t mustHave;
};

TEST(Reading, GenerateVarstringTag) {
	// Captures go in before the case marks take effect, so %U$1 with low gives LOW. %u changes one
	// letter, %U and %L the text that follows. A reference without a capture stays as written: $2
	// in the fourth row. A leading ! leaves the text and becomes the Bang type.
	const VarstringCase cases[] = {
	  {u"VSTR:ab%Ucd%lEF", {}, u"abCDEF", 0},
	  {u"VSTR:%uxyz", {}, u"Xyz", 0},
	  {u"VSTR:AB%LCD", {}, u"ABcd", 0},
	  {u"VSTR:x$1y$2", {u"Q"}, u"xQy$2", 0},
	  {u"VSTR:$2-$1", {u"a", u"b"}, u"b-a", 0},
	  {u"VSTR:%U$1", {u"low"}, u"LOW", 0},
	  {u"\"<$1>\"v", {u"w"}, u"\"<w>\"", TagType::Wordform},
	  {u"\"$1\"vi", {u"w"}, u"\"w\"", TagType::CaseInsensitive},
	  {u"VSTR:!$1", {u"x"}, u"x", TagType::Bang},
	};
	for (const auto& tc : cases) {
		ApplyFixture f;
		f.bind();
		for (const char16_t* cap : tc.captures) {
			f.app->setMatcher().regexpMatches.emplace_back(cap);
		}
		Tag* generated = f.app->generateVarstringTag(f.gtag(tc.tag));
		ASSERT_NE(generated, nullptr);
		EXPECT_EQ(generated->tagString, tc.text);
		EXPECT_EQ(generated->type & tc.mustHave, tc.mustHave);
		// The result must be an ordinary tag, or adding it would start another round of
		// generation.
		EXPECT_FALSE(generated->type & TagType::Varstring);
	}
}

TEST(Reading, VarstringThatCannotChangeWarns) {
	ApplyFixture f;
	f.bind();
	const std::string path = (std::filesystem::temp_directory_path() / "trx_apply_vstr.txt").string();
	// Messages are sent to a file so that their exact text can be read back.
	UFILE* out = u_fopen(path.c_str(), "wb", nullptr, "UTF-8");
	f.app->errorOutput = out;
	// 12 and 34 are chosen to differ, so a mix-up of grammar line and input line would show in the
	// warning.
	f.grammar.lines = 12;
	f.app->lineCount = 34;
	Tag* generated = f.app->generateVarstringTag(f.gtag(u"VSTR:plain"));
	// Closing writes out what is buffered, so it must come before the file is read.
	u_fclose(out);
	// The stream just closed must not stay attached to the applicator.
	f.app->errorOutput = f.ux;
	// The warning does not stop the work: the unchanged text still comes back as a tag.
	EXPECT_EQ(generated->tagString, u"plain");
	std::ifstream in(path);
	std::stringstream ss;
	ss << in.rdbuf();
	EXPECT_EQ(ss.str(),
	          "Warning: Unable to generate from tag 'plain'! Possibly missing KEEPORDER and/or capturing regex from "
	          "grammar on line 12 before input line 34.\n");
	std::filesystem::remove(path);
}

TEST(Reading, AddingAVarstringTagAddsTheGeneratedTag) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\""});
	f.app->setMatcher().regexpMatches.emplace_back(u"cap");
	Tag* vs = f.gtag(u"VSTR:<$1>");
	// Callers should use the returned hash. It belongs to <cap>, the generated tag, while the
	// varstring itself never enters the reading.
	const uint32_t added = f.app->addTagToReading(*c->readings.front(), vs);
	EXPECT_NE(added, vs->hash);
	EXPECT_EQ(added, hashOf(*f.app, u"<cap>"));
	EXPECT_EQ(c->readings.front()->tags.count(added), 1u);
	EXPECT_EQ(c->readings.front()->tags.count(vs->hash), 0u);
}

TEST(Reading, MakeBaseFromWord) {
	ApplyFixture f;
	f.bind();
	GrammarApplicator& app = *f.app;
	Tag* word = app.addTag(u"\"<Word>\"");
	Tag* base = app.makeBaseFromWord(word);
	EXPECT_EQ(base->tagString, u"\"Word\"");
	EXPECT_TRUE(base->type & TagType::Baseform);
	EXPECT_EQ(app.makeBaseFromWord(word->hash), base);
	// There is no text between the brackets, so the word form itself comes back instead of an
	// empty base form. One letter, as in the next case, is enough for a normal result.
	Tag* tiny = app.addTag(u"\"<>\"");
	EXPECT_EQ(app.makeBaseFromWord(tiny), tiny);
	Tag* one = app.addTag(u"\"<a>\"");
	EXPECT_EQ(app.makeBaseFromWord(one)->tagString, u"\"a\"");
}

TEST(Reading, ReflowReadingRebuildsFromTheList) {
	ApplyFixture f;
	Set* any = f.list(u"Any", {u"*"});
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" N"});
	Reading& r = *c->readings.front();
	GrammarApplicator& app = *f.app;
	const uint32_t n = hashOf(app, u"N");
	// Writing the list directly leaves the sets, the base form and the mapping as they were; N and
	// the old base form now exist only there.
	r.tagsList = {c->wordform->hash, hashOf(app, u"\"other\""), hashOf(app, u"@m"), hashOf(app, u"<W=2>")};
	// Taken out so that the later check can show the rebuild enters possible sets again.
	c->possibleSets.erase(any->hash);

	app.reflowReading(r);
	EXPECT_EQ(r.tags.count(n), 0u);
	EXPECT_EQ(r.tagsPlain.count(n), 0u);
	EXPECT_EQ(r.tags.size(), 4u);
	EXPECT_EQ(r.mapping, app.addTag(u"@m"));
	EXPECT_EQ(r.tagsNumerical.size(), 1u);
	EXPECT_EQ(r.tagsTextual.count(hashOf(app, u"\"other\"")), 1u);
	// The rebuild adds the tags back from the list, and that must not double it.
	EXPECT_EQ(r.tagsList.size(), 4u);
	EXPECT_TRUE(c->possibleSets.contains(any->hash));
	// The stored hash has to match a fresh computation, so no separate rehash is needed after the
	// rebuild.
	const uint32_t h = r.hash;
	EXPECT_EQ(r.rehash(), h);
}

TEST(Reading, ReflowTextualsReachesEveryReading) {
	ApplyFixture f;
	f.bind();
	Cohort* c = f.cohort(u"\"<w>\"", {u"\"w\" T"});
	Reading* gone = f.reading(c, u"\"w\" T");
	c->deleted.push_back(gone);
	c->readings.front()->next = f.reading(c, u"\"s\" T");
	Cohort* hidden = f.cohort(u"\"<h>\"", {u"\"h\" T"});
	// Leaves the cohort reachable only through the enclosed list of c.
	f.window->cohorts.pop_back();
	c->enclosed.push_back(hidden);

	Tag* t = f.app->addTag(u"T");
	ASSERT_FALSE(t->type & TagType::Textual);
	// The tag turns textual after it was added, so none of the four readings has it among its
	// textual tags yet. They stand for the places to be searched: normal, sub-reading, deleted and
	// enclosed.
	t->type |= TagType::Textual;
	f.app->reflowTextuals();
	for (const Reading* r : {c->readings.front(), c->readings.front()->next, gone, hidden->readings.front()}) {
		EXPECT_EQ(r->tagsTextual.count(t->hash), 1u);
		EXPECT_TRUE(bloomMayContain(r->tagsTextualBloom, t->hash));
	}
	// Puts the cohort back where f.cohort() had left it before the fixture is torn down, so that
	// it is in one list only.
	c->enclosed.clear();
	f.window->cohorts.push_back(hidden);
}

}  // namespace
}  // namespace TRX
