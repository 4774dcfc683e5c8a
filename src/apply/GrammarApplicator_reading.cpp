// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/GrammarApplicator.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "apply/RuleEngine.hpp"
#include "apply/SetMatcher.hpp"
#include "apply/TagPatterns.hpp"
#include "base/Strings.hpp"
#include "base/messages.hpp"
#include "base/Error.hpp"
#include "base/hash.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

// The set does not look for equal values itself, and possibleSets is refilled often.
void insertAllOnce(flat_unordered_set<uint32_t>& into, const flat_unordered_set<uint32_t>* from) {
	// A null source means there is nothing to add, so reflowReading can pass grammar->setsAny
	// without testing it.
	if (!from) {
		return;
	}
	for (uint32_t v : *from) {
		if (!into.contains(v)) {
			into.insert(v);
		}
	}
}

// The flag or the first character is enough. A tag with an empty string can qualify only through
// the flag.
bool isMappingTag(const Tag& tag, UChar prefix) {
	return (tag.type & TagType::Mapping) || (!tag.tagString.empty() && tag.tagString[0] == prefix);
}

// Replaces every occurrence of what in text; true if there was one.
bool replaceAll(U16String& text, const U16String& what, const U16String& with) {
	// An empty pattern is found at every position, including right after each insertion, so the
	// loop below would never end.
	if (what.empty()) {
		return false;
	}
	bool replaced = false;
	// The search resumes behind the inserted text, so a replacement that contains the pattern is
	// not expanded again: with "x" replaced by "ax", "xx" becomes "axax" and the loop stops.
	for (size_t pos = text.find(what); pos != U16String::npos; pos = text.find(what, pos + with.size())) {
		text.replace(pos, what.size(), with);
		replaced = true;
	}
	return replaced;
}

U16String toU16(const icu::UnicodeString& s) {
	return U16String(s.getBuffer(), static_cast<size_t>(s.length()));
}

// Applies one case marker at pos: the single character there (u, l) or everything from there on (U, L).
void applyCaseMarker(U16String& text, size_t pos, UChar marker) {
	if (pos >= text.size()) {
		return;
	}
	size_t length = text.size() - pos;
	if (marker == u'u' || marker == u'l') {
		// A surrogate pair is one character in two code units and has to be converted whole; an
		// unpaired lead counts as one unit.
		length = U16_IS_LEAD(text[pos]) && pos + 1 < text.size() && U16_IS_TRAIL(text[pos + 1]) ? 2 : 1;
	}
	icu::UnicodeString part(text.data() + pos, static_cast<int32_t>(length));
	if (marker == u'u' || marker == u'U') {
		// The root locale keeps the result independent of the machine's settings; under a Turkish
		// locale "i" would not become "I".
		part.toUpper(icu::Locale::getRoot());
	}
	else {
		part.toLower(icu::Locale::getRoot());
	}
	// Case mapping can change the length ("ß" becomes "SS"), so the old length is cut out and the
	// whole converted text put in.
	text.replace(pos, length, toU16(part));
}

// Applies the case markers from the rightmost one leftwards; true if there was any.
bool applyCaseMarkers(U16String& text) {
	static const STRINGS markers[] = {S_VS_PCT_u, S_VS_PCT_U, S_VS_PCT_l, S_VS_PCT_L};
	bool changed = false;
	for (;;) {
		size_t best = U16String::npos;
		UChar which = 0;
		for (STRINGS m : markers) {
			// Going from right to left lets markers combine. With u and then L in front of "ABC",
			// L first gives "abc" and u then gives "Abc"; the other way round, u would hit the
			// first character of the L marker instead of the word.
			const size_t pos = text.rfind(stringbits[m]);
			if (pos != U16String::npos && (best == U16String::npos || pos > best)) {
				best = pos;
				which = stringbits[m][1];
			}
		}
		if (best == U16String::npos) {
			return changed;
		}
		text.erase(best, 2);
		applyCaseMarker(text, best, which);
		changed = true;
	}
}

}  // namespace

// Returns 0 when the hash names no known tag, and the reading is then unchanged.
// addTagListToReading relies on this to skip the rule update.
uint32_t GrammarApplicator::addTagToReading(Reading& reading, uint32_t tag, bool rehash) {
	auto it = tagsByHash.find(tag);
	if (it == tagsByHash.end() || !it->second) {
		return 0;
	}
	return addTagToReading(reading, it->second, rehash);
}

// Keeps the reading's tag list, its lookup sets and blooms, and the parent cohort's derived data
// in step. The returned hash is that of the tag really added, which for a varstring tag is the
// generated one and not the one passed in.
uint32_t GrammarApplicator::addTagToReading(Reading& reading, Tag* tag, bool rehash) {
	Cohort* cohort = reading.parent;
	if (tag->type & TagType::Varstring) {
		tag = generateVarstringTag(tag);
	}
	const uint32_t h = tag->hash;

	if (cohort) {
		// Sets are only added here, and delTagFromReading does not take them out, so possibleSets
		// can name more sets than the present tags call for.
		auto sets = grammar->setsByTag.find(h);
		if (sets != grammar->setsByTag.end()) {
			insertAllOnce(cohort->possibleSets, &sets->second);
		}
	}

	reading.tags.insert(h);
	// The list is not searched for an equal entry, so a tag added twice stands in it twice;
	// delTagFromReading erases every occurrence.
	reading.tagsList.push_back(h);
	bloomInsert(reading.tagsBloom, h);

	if (cohort) {
		if (grammar->parentheses.count(h)) {
			cohort->leftParen = h;
		}
		if (grammar->parenthesesReverse.count(h)) {
			cohort->rightParen = h;
		}
	}

	if (isMappingTag(*tag, grammar->mappingPrefix)) {
		// A reading holds at most one mapping tag. Adding the same one again passes, but a
		// different one is fatal, which is why splitMappings takes the old mapping off first.
		if (reading.mapping && reading.mapping != tag) {
			fail("Error: addTagToReading() cannot add a mapping tag to a reading which already is mapped!\n");
		}
		reading.mapping = tag;
	}

	if ((tag->type & (TagType::Wordform | TagType::Baseform)) || patterns->isTextual(*tag)) {
		reading.tagsTextual.insert(h);
		bloomInsert(reading.tagsTextualBloom, h);
	}

	if (tag->type & TagType::Numeric) {
		reading.tagsNumerical[h] = tag;
		if (cohort) {
			cohort->flags &= static_cast<uint8_t>(~CohortFlag::NumCacheValid);
		}
	}

	// The first base form wins. A caller that removes it must reset the field to 0, as
	// actionSubstitute does, before another can take its place.
	if (reading.baseform == 0 && (tag->type & TagType::Baseform)) {
		reading.baseform = h;
	}

	if (cohort && grammar->hasDep && (tag->type & TagType::Dependency) && !(cohort->flags & CohortFlag::DepDone)) {
		cohort->depSelf = tag->depSelf;
		// A tag that names itself as parent means no parent: self 3 with parent 3 gives
		// DEP_NO_PARENT, while self 3 with parent 0 keeps 0. Once DepDone is set, tags no longer
		// overwrite these numbers.
		cohort->depParent = (tag->depSelf == tag->depParent) ? DEP_NO_PARENT : tag->depParent;
		hasDependencies = true;
	}

	if (cohort && grammar->hasRelations && (tag->type & TagType::Relation)) {
		if (tag->depParent && tag->comparisonHash) {
			cohort->relationsInput[tag->comparisonHash].insert(tag->depParent);
		}
		if (tag->depSelf) {
			// Links the number used in the tag to the cohort's global number, so that relations
			// given by tag number can be resolved to a cohort.
			window->relationMap[tag->depSelf] = cohort->globalNumber;
		}
		hasRelations = true;
		cohort->flags |= CohortFlag::Related;
	}

	if (!(tag->type & TagType::Special)) {
		reading.tagsPlain.insert(h);
		bloomInsert(reading.tagsPlainBloom, h);
	}

	// A caller that passes false must call rehash() itself once its last tag is in, as
	// reflowReading does.
	if (rehash) {
		reading.rehash();
	}
	return h;
}

void GrammarApplicator::delTagFromReading(Reading& reading, uint32_t tag) {
	std::erase(reading.tagsList, tag);
	reading.tags.erase(tag);
	reading.tagsTextual.erase(tag);
	reading.tagsNumerical.erase(tag);
	reading.tagsPlain.erase(tag);
	if (reading.mapping && reading.mapping->hash == tag) {
		reading.mapping = nullptr;
	}
	if (reading.baseform == tag) {
		reading.baseform = 0;
	}
	reading.rehash();
	if (reading.parent) {
		reading.parent->flags &= static_cast<uint8_t>(~CohortFlag::NumCacheValid);
	}
}

void GrammarApplicator::delTagFromReading(Reading& reading, Tag* tag) {
	delTagFromReading(reading, tag->hash);
}

// Removes the mapping tag and the mapped mark, whichever are present. The rule is recorded only if
// something changed, so a second call on the same reading returns false and leaves no trace entry.
bool GrammarApplicator::unmapReading(Reading& reading, uint32_t rule) {
	bool changed = false;
	if (reading.mapping) {
		reading.madeUp = false;
		delTagFromReading(reading, reading.mapping->hash);
		changed = true;
	}
	if (reading.mapped) {
		reading.mapped = false;
		changed = true;
	}
	if (changed) {
		reading.hitBy.push_back(rule);
	}
	return changed;
}

// Gives each mapping tag its own reading: the last tag stays on this reading and the others go to
// copies. An existing mapping is pushed last and so is the one kept: a reading mapped X that
// receives A and B keeps X, with copies for A and B. The list passed in is empty afterwards.
void GrammarApplicator::splitMappings(TagVector& mappings, Cohort& cohort, Reading& reading, bool mapped) {
	if (reading.mapping) {
		Tag* old = reading.mapping;
		mappings.push_back(old);
		delTagFromReading(reading, old->hash);
	}
	if (mappings.empty()) {
		return;
	}
	Tag* kept = mappings.back();
	mappings.pop_back();

	// A varstring mapping is added as its generated tag, so the reading must point at the tag
	// found under the returned hash, not at the template.
	auto mappingFor = [this](uint32_t added, Tag* given) {
		auto it = tagsByHash.find(added);
		return (it != tagsByHash.end() && it->second) ? it->second : given;
	};

	auto remaining = static_cast<uint32_t>(mappings.size());
	for (Tag* m : mappings) {
		const bool exists = std::any_of(cohort.readings.begin(), cohort.readings.end(), [&](const Reading* other) {
			return other->hashPlain == reading.hashPlain && other->mapping == m;
		});
		if (exists) {
			continue;
		}
		// The source carries no mapping at this point, so the copy can accept m without hitting
		// the one-mapping limit.
		Reading* copy = allocateReading(reading);
		copy->mapped = mapped;
		// Copies are numbered below the source, so they sort ahead of it in list order: with
		// source number 10 and two copies, they get 8 and 9.
		copy->number = reading.number - remaining;
		const uint32_t added = addTagToReading(*copy, m);
		copy->mapping = mappingFor(added, m);
		cohort.appendReading(copy);
		++readingCount;
		--remaining;
	}
	mappings.clear();

	reading.mapped = mapped;
	const uint32_t added = addTagToReading(reading, kept);
	reading.mapping = mappingFor(added, kept);
}

void GrammarApplicator::splitAllMappings(ReadingMappings& all, Cohort& cohort, bool mapped) {
	if (all.empty()) {
		return;
	}
	// splitMappings appends to cohort.readings, which could invalidate an iteration over it, so
	// the loop walks a copy of the list.
	const ReadingList snapshot = cohort.readings;
	for (Reading* reading : snapshot) {
		auto it = all.find(reading);
		if (it != all.end()) {
			splitMappings(it->second, cohort, *reading, mapped);
		}
	}
	std::stable_sort(cohort.readings.begin(), cohort.readings.end(), Reading::cmp_number);
	all.clear();
}

// Joins readings that differ only in their mapping into one that lists all the mappings. Equality
// is judged by a key over the plain hashes of the reading and its chain of sub-readings. When
// anything is joined, every old reading is deleted, so pointers held to them become invalid.
void GrammarApplicator::mergeReadings(ReadingList& readings) {
	if (readings.size() < 2) {
		return;
	}
	std::vector<std::pair<uint32_t, size_t>> keyed;
	keyed.reserve(readings.size());
	for (size_t i = 0; i < readings.size(); ++i) {
		const Reading* r = readings[i];
		uint32_t k = r->hashPlain;
		// With tracing on, the rules that hit a reading are part of its key, so readings with
		// different histories stay apart.
		if (trace) {
			for (uint32_t x : r->hitBy) {
				k = hash_uint(x, k);
			}
		}
		for (const Reading* s = r->next; s; s = s->next) {
			k = hash_uint(s->hashPlain, k);
			if (trace) {
				for (uint32_t x : s->hitBy) {
					k = hash_uint(x, k);
				}
			}
		}
		keyed.emplace_back(k, i);
	}
	// Sorting by (key, position) gives the groups in key order, each in the vector's order.
	std::sort(keyed.begin(), keyed.end());
	bool anyShared = false;
	for (size_t i = 1; i < keyed.size(); ++i) {
		if (keyed[i].first == keyed[i - 1].first) {
			anyShared = true;
			break;
		}
	}
	// Without two equal keys nothing is allocated or freed, and the existing pointers and order
	// stay valid.
	if (!anyShared) {
		return;
	}

	ReadingList merged;
	for (size_t i = 0; i < keyed.size();) {
		size_t end = i;
		while (end < keyed.size() && keyed[end].first == keyed[i].first) {
			++end;
		}
		const Reading* first = readings[keyed[i].second];
		Reading* copy = allocateReading(*first);
		// The first reading's mapping is taken out and added again by the loop below, so all
		// mappings of the group end up together at the end of the list. Only tagsList is updated,
		// not the copy's lookup sets.
		if (first->mapping) {
			std::erase(copy->tagsList, first->mapping->hash);
		}
		for (size_t j = i; j < end; ++j) {
			const Reading* member = readings[keyed[j].second];
			if (member->mapping &&
			    std::find(copy->tagsList.begin(), copy->tagsList.end(), member->mapping->hash) == copy->tagsList.end()) {
				copy->tagsList.push_back(member->mapping->hash);
			}
		}
		for (size_t j = i; j < end; ++j) {
			delete readings[keyed[j].second];
		}
		merged.push_back(copy);
		i = end;
	}
	// The groups came out in key order, which means nothing to a reader, so the reading numbers
	// restore the order.
	std::stable_sort(merged.begin(), merged.end(), Reading::cmp_number);
	readings.swap(merged);
}

void GrammarApplicator::mergeMappings(Cohort& cohort) {
	mergeReadings(cohort.readings);
	if (trace) {
		mergeReadings(cohort.deleted);
		mergeReadings(cohort.delayed);
	}
}

// Fills in a template tag: first the named sets, then the regex captures, and the case markers
// last so that they act on the inserted text.
Tag* GrammarApplicator::generateVarstringTag(const Tag* tag) {
	U16String text = tag->tagString;
	bool changed = false;

	if (tag->vsSets && tag->vsNames) {
		const size_t groups = std::min(tag->vsSets->size(), tag->vsNames->size());
		for (size_t i = 0; i < groups; ++i) {
			U16String joined;
			const TagVector tags = matching->getTagList(*(*tag->vsSets)[i]);
			for (const Tag* t : tags) {
				if (!joined.empty()) {
					joined += u'_';
				}
				joined += t->tagString;
			}
			// The |= always evaluates its right side, so every replacement runs; a
			// short-circuiting || would stop after the first success. Tags "a" and "b" are
			// inserted as "a_b", and a set without tags inserts nothing.
			changed |= replaceAll(text, (*tag->vsNames)[i], joined);
		}
	}

	if (!matching->regexpMatches.empty()) {
		const size_t count = std::min<size_t>(matching->regexpMatches.size(), 9);
		for (size_t i = 0; i < count; ++i) {
			// The placeholders lie consecutively from S_VS1, so capture 0 uses the first; captures
			// beyond the ninth are ignored.
			changed |= replaceAll(text, stringbits[S_VS1 + i], toU16(matching->regexpMatches[i]));
		}
	}

	changed |= applyCaseMarkers(text);

	if (tag->type & TagType::CaseInsensitive) {
		text += u'i';
	}
	if (tag->type & TagType::Regexp) {
		text += u'r';
	}

	if (!changed && text == tag->tagString) {
		warn(
		     "Warning: Unable to generate from tag '%S'! Possibly missing KEEPORDER and/or capturing regex from "
		     "grammar on line %u before input line %u.\n",
		     tag->tagString.c_str(), engine->currentLine(), lineCount);
	}
	return addTag(text, true);
}

Tag* GrammarApplicator::makeBaseFromWord(uint32_t tag) {
	auto it = tagsByHash.find(tag);
	if (it == tagsByHash.end() || !it->second) {
		return nullptr;
	}
	return makeBaseFromWord(it->second);
}

Tag* GrammarApplicator::makeBaseFromWord(Tag* tag) {
	const U16String& s = tag->tagString;
	// Only the length is checked, so the caller must pass a word form. Two units are cut from each
	// end: "<cats>" in its quotes has 8 units, 4 are kept, and the result is "cats" in quotes.
	// Below 5 units no word would remain, and the tag itself is returned.
	if (s.size() < 5) {
		return tag;
	}
	U16String base;
	base.reserve(s.size() - 2);
	base += u'"';
	base.append(s, 2, s.size() - 4);
	base += u'"';
	return addTag(base);
}

// Rebuilds everything derived from tagsList after the list was edited directly. The baseform field
// is left alone, and a list with two different mapping tags is fatal in addTagToReading.
void GrammarApplicator::reflowReading(Reading& reading) {
	reading.tagsNumerical.clear();
	for (int i = 0; i < 4; ++i) {
		reading.tagsBloom[i] = 0;
		reading.tagsPlainBloom[i] = 0;
		reading.tagsTextualBloom[i] = 0;
	}
	reading.tags.clear();
	reading.tagsPlain.clear();
	reading.tagsTextual.clear();
	reading.mapping = nullptr;
	if (reading.parent) {
		insertAllOnce(reading.parent->possibleSets, grammar->setsAny);
	}
	std::vector<uint32_t> list;
	// addTagToReading appends to tagsList, so the old list is moved aside first. Hashes that name
	// no known tag drop out here.
	list.swap(reading.tagsList);
	reading.tagsList.reserve(list.size());
	for (uint32_t h : list) {
		addTagToReading(reading, h, false);
	}
	reading.rehash();
}

// Brings tagsTextual up to date with what isTextual now answers, across all windows. Tags are only
// added to it, never taken out.
void GrammarApplicator::reflowTextuals() {
	for (SingleWindow* sw : window->previous) {
		reflowTextuals_SingleWindow(*sw);
	}
	if (window->current) {
		reflowTextuals_SingleWindow(*window->current);
	}
	for (SingleWindow* sw : window->next) {
		reflowTextuals_SingleWindow(*sw);
	}
}

void GrammarApplicator::reflowTextuals_SingleWindow(SingleWindow& sw) {
	for (Cohort* cohort : sw.cohorts) {
		reflowTextuals_Cohort(*cohort);
	}
}

void GrammarApplicator::reflowTextuals_Cohort(Cohort& cohort) {
	// Enclosed and removed cohorts are not in the window's own list, so they are reached only
	// through the cohort that holds them.
	for (Cohort* inner : cohort.enclosed) {
		reflowTextuals_Cohort(*inner);
	}
	for (Cohort* gone : cohort.removed) {
		reflowTextuals_Cohort(*gone);
	}
	// The word-form reading takes part in cohort matching too, so it is kept in step as well.
	if (cohort.wordformReading) {
		reflowTextuals_Reading(*cohort.wordformReading);
	}
	for (Reading* r : cohort.readings) {
		reflowTextuals_Reading(*r);
	}
	for (Reading* r : cohort.deleted) {
		reflowTextuals_Reading(*r);
	}
	for (Reading* r : cohort.delayed) {
		reflowTextuals_Reading(*r);
	}
}

void GrammarApplicator::reflowTextuals_Reading(Reading& reading) {
	if (reading.next) {
		reflowTextuals_Reading(*reading.next);
	}
	for (uint32_t h : reading.tags) {
		auto it = tagsByHash.find(h);
		if (it != tagsByHash.end() && it->second && patterns->isTextual(*it->second)) {
			reading.tagsTextual.insert(h);
			bloomInsert(reading.tagsTextualBloom, h);
		}
	}
}

// Starts a window with its begin cohort. It has to be the first one appended, because the rule
// actions treat position 0 as the window start and refuse to remove or move it.
void GrammarApplicator::initEmptySingleWindow(SingleWindow* sw) {
	Cohort* cohort = new Cohort(sw);
	cohort->globalNumber = 0;
	cohort->wordform = beginTag;
	Reading* reading = allocateReading(cohort);
	reading->baseform = beginTagHash;
	insert_if_exists(cohort->possibleSets, grammar->setsAny);
	addTagToReading(*reading, beginTagHash);
	cohort->appendReading(reading);
	sw->appendCohort(cohort);
}

Reading* GrammarApplicator::initEmptyCohort(Cohort& cohort) {
	Reading* reading = allocateReading(&cohort);
	if (allowMadeUpReadings) {
		reading->baseform = makeBaseFromWord(cohort.wordform)->hash;
	}
	else {
		reading->baseform = cohort.wordform->hash;
	}
	insert_if_exists(cohort.possibleSets, grammar->setsAny);
	addTagToReading(*reading, cohort.wordform);
	reading->madeUp = true;
	cohort.appendReading(reading);
	++readingCount;
	return reading;
}

}  // namespace TRX
