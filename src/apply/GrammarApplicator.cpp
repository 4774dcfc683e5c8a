// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/GrammarApplicator.hpp"

#include <chrono>
#include <cstdint>

#include <unicode/ustring.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "apply/ContextRunner.hpp"
#include "apply/ExternalProcesses.hpp"
#include "apply/RepeatedWarnings.hpp"
#include "apply/RuleExamples.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/RunStatistics.hpp"
#include "apply/SetMatcher.hpp"
#include "apply/StreamReader.hpp"
#include "apply/StreamWriter.hpp"
#include "apply/TagPatterns.hpp"
#include "base/Strings.hpp"
#include "base/messages.hpp"
#include "base/Error.hpp"
#include "base/hash.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Window.hpp"

namespace TRX {

namespace {

// The map cannot hold its two reserved key values, so such a probe counts as taken.
bool isReservedKey(uint32_t key) {
	return key == flat_unordered_map<uint32_t, Tag*>::res_empty || key == flat_unordered_map<uint32_t, Tag*>::res_del;
}

}  // namespace

// Members are initialised in the header's declaration order, whatever the order here. The window
// therefore gets the address of variables before that map is constructed, and each component gets
// *this while those declared after it do not exist yet. Their constructors may keep these
// references but must not use what lies behind them. No grammar is bound until setGrammar.
GrammarApplicator::GrammarApplicator(UFILE* errorOutput)
  : errorOutput(errorOutput)
  , window(std::make_unique<Window>(&variables))
  , stats(std::make_unique<RunStatistics>())
  , patterns(std::make_unique<TagPatterns>(*this))
  , matching(std::make_unique<SetMatcher>(*this))
  , contexts(std::make_unique<ContextRunner>(*this))
  , engine(std::make_unique<RuleEngine>(*this))
  , writer(std::make_unique<StreamWriter>(*this))
  , processes(std::make_unique<ExternalProcesses>(*this))
  , warnings(std::make_unique<RepeatedWarnings>()) {
}

// The flag ownsGrammar is read only here, so a host may set it at any time before destruction. The
// local owner releases the grammar when the body ends, which is still before stats, warnings and
// examples are destroyed as members; their destructors must not reach into the grammar.
GrammarApplicator::~GrammarApplicator() {
	// A grammar handed over with ownsGrammar goes last, after everything that refers to it; the
	// external processes go first, as they are told that no window follows and waited for.
	std::unique_ptr<const Grammar> owned(ownsGrammar ? grammar : nullptr);
	processes.reset();
	// From here the components go in the reverse of the order they were constructed in, so that
	// none outlives one it may use.
	writer.reset();
	engine.reset();
	contexts.reset();
	matching.reset();
	patterns.reset();
	window.reset();
	// Own tags go after the window, as its readings may still name them.
	ownTags.clear();
}

// The pointer must not be null, and the grammar must outlive its use here, since tagsByHash takes
// over its tag pointers. Patterns are bound before the addTag calls below, which parse against
// them.
void GrammarApplicator::setGrammar(const Grammar* g) {
	grammar = g;
	engine->forgetGrammar();
	contexts->forgetGrammar();
	patterns->bind(*g);
	// Tags made for an earlier binding stay alive, as readings and variables may still name them,
	// unless the new grammar has a tag of their hash.
	tagsByHash = g->singleTags;
	// Only hashes are compared, so an own tag goes even if the grammar's tag of that hash has
	// another text. A raw pointer to an own tag should not be kept across a rebinding; beginTag
	// and endTag are fetched anew below.
	std::erase_if(ownTags, [this](const std::unique_ptr<Tag>& tag) { return tagsByHash.contains(tag->hash); });
	// This cannot overwrite a tag of the grammar, as own tags with a clashing hash have just been
	// dropped.
	for (const auto& tag : ownTags) {
		tagsByHash[tag->hash] = tag.get();
	}
	// The table has to be complete by now: addTag searches it first and makes an own tag only if
	// the grammar has none with this text.
	beginTag = addTag(stringbits[S_BEGIN_TAG]);
	endTag = addTag(stringbits[S_END_TAG]);
	beginTagHash = beginTag->hash;
	endTagHash = endTag->hash;
}

void GrammarApplicator::index() {
	engine->index();
}

void GrammarApplicator::resetIndexes() {
	matching->forgetOutcomes();
}

void GrammarApplicator::enableStatistics() {
	statistics = true;
}

// A second call replaces the collector, dropping the examples kept so far and invalidating a
// pointer obtained from ruleExamples().
void GrammarApplicator::collectExamples(size_t perRule) {
	examples = std::make_unique<RuleExamples>(perRule);
}

// Only the flag changes; counts already gathered stay in stats until mergeStatistics takes them.
void GrammarApplicator::disableStatistics() {
	statistics = false;
}

void GrammarApplicator::mergeStatistics(Grammar& into) {
	stats->mergeInto(into);
}

Tag* GrammarApplicator::addTag(const U16String& text, bool vstr) {
	return addTag(text.c_str(), vstr);
}

// The quick lookup tries the text's plain hash only. A tag that was placed under a later hash is
// missed here, parsed again and then recognised by placeTag. If the quick lookup succeeds, vstr
// has no effect.
Tag* GrammarApplicator::addTag(const UChar* text, bool vstr) {
	const uint32_t plain = hash_value(text);
	auto found = tagsByHash.find(plain);
	// An equal hash is not enough, as two texts may share one; the text decides.
	if (found != tagsByHash.end() && found->second && !found->second->tagString.empty() &&
	    found->second->tagString == text) {
		return found->second;
	}

	auto made = std::make_unique<Tag>();
	if (vstr) {
		made->parseTag(text, errorOutput, *patterns);
	}
	else {
		made->parseTagRaw(text, *patterns);
	}
	// Use the returned tag from here on: placeTag may have found an existing one and destroyed the
	// new one.
	Tag* tag = placeTag(std::move(made), text);
	if (patterns->addPattern(*tag, text)) {
		reflowTextuals();
	}
	return tag;
}

// The first free hash from the tag's own on takes it; a tag already there with the same text is
// the same tag, and the new one goes.
Tag* GrammarApplicator::placeTag(std::unique_ptr<Tag> made, const UChar* text) {
	// For example, if the unseeded hash is 1000 and another text holds it, the next probe is 1001,
	// with seed 1. The addition wraps around at 32 bits, so 4294967295 is followed by 0.
	const uint32_t unseeded = made->rehash();
	for (uint32_t seed = 0; seed < 10000; ++seed) {
		const uint32_t key = unseeded + seed;
		if (isReservedKey(key)) {
			continue;
		}
		auto it = tagsByHash.find(key);
		if (it == tagsByHash.end()) {
			made->seed = seed;
			// The entry is stored under the recomputed hash, not under key, so rehash() has to
			// turn this seed into exactly the key just found free.
			made->rehash();
			// Growing the vector moves the owning pointers but not the tags, so raw pointers to
			// them stay valid.
			Tag* tag = ownTags.emplace_back(std::move(made)).get();
			tagsByHash[tag->hash] = tag;
			if (seed != 0 && verbosityLevel) {
				warn("Warning: Tag %S got hash seed %u.\n", text, seed);
			}
			return tag;
		}
		if (it->second->tagString == made->tagString) {
			return it->second;
		}
	}
	// Returning some other tag under a taken hash would silently merge two texts, so stop instead.
	fail("Error: Tag %S could not be given a free hash value - cannot continue!\n", text);
}

void GrammarApplicator::pipeOutSingleWindow(const SingleWindow& sw, std::ostream& output) {
	processes->pipeOutSingleWindow(sw, output);
}

void GrammarApplicator::pipeOutCohort(const Cohort* cohort, std::ostream& output) {
	processes->pipeOutCohort(cohort, output);
}

void GrammarApplicator::pipeInSingleWindow(SingleWindow& sw, std::istream& input) {
	processes->pipeInSingleWindow(sw, input);
}

uint32_t GrammarApplicator::doesTagMatchReading(const Reading& reading, const Tag& tag, bool unifMode,
                                                bool bypassIndex) {
	return matching->doesTagMatchReading(reading, tag, unifMode, bypassIndex);
}

uint32_t GrammarApplicator::doesTagMatchRegexp(uint32_t test, const Tag& tag, bool bypassIndex) {
	return matching->doesTagMatchRegexp(test, tag, bypassIndex);
}

uint32_t GrammarApplicator::doesTagMatchIcase(uint32_t test, const Tag& tag, bool bypassIndex) {
	return matching->doesTagMatchIcase(test, tag, bypassIndex);
}

bool GrammarApplicator::doesSetMatchReading(const Reading& reading, uint32_t set, bool bypassIndex, bool unifMode) {
	return matching->doesSetMatchReading(reading, set, bypassIndex, unifMode);
}

bool GrammarApplicator::doesSetMatchReading_tags(const Reading& reading, const Set& set, bool unifMode) {
	return matching->doesSetMatchReading_tags(reading, set, unifMode);
}

bool GrammarApplicator::doesSetMatchCohortNormal(Cohort& cohort, uint32_t set, const ContextualTest* test,
                                                 uint64_t options) {
	return matching->doesSetMatchCohortNormal(cohort, set, test, options);
}

bool GrammarApplicator::doesSetMatchCohortCareful(Cohort& cohort, uint32_t set, const ContextualTest* test,
                                                  uint64_t options) {
	return matching->doesSetMatchCohortCareful(cohort, set, test, options);
}

ReadingList GrammarApplicator::doesSetMatchCohort(Cohort& cohort, uint32_t set, const ContextualTest* test,
                                                  uint32_t options) {
	return matching->doesSetMatchCohort(cohort, set, test, options);
}

bool GrammarApplicator::doesWordformsMatch(const Tag* cohort, const Tag* rule) {
	return matching->doesWordformsMatch(cohort, rule);
}

TagVector GrammarApplicator::getTagList(const Set& set, bool unifMode) const {
	return matching->getTagList(set, unifMode);
}

Cohort* GrammarApplicator::runContextualTest(SingleWindow* sw, uint32_t position, const ContextualTest* test,
                                             Cohort** deep, Cohort* origin) {
	return contexts->runContextualTest(sw, position, test, deep, origin);
}

// The summary is written only when the run returns normally; an exception from the reader skips
// it.
void GrammarApplicator::runGrammarOnText(istream& input, UFILE* output) {
	StreamReader reader(*this, input, output);
	reader.run();
	warnings->summarise(errorOutput);
}

// Warnings are counted by format, so varying text belongs in the arguments: built into the format,
// each text would count as a kind of its own and escape the limit.
void GrammarApplicator::warn(const char* format, ...) {
	va_list args;
	va_start(args, format);
	warnings->write(errorOutput, format, args);
	va_end(args);
}

void GrammarApplicator::printSingleWindow(SingleWindow* sw, UFILE* output) {
	writer->printSingleWindow(sw, output);
}

void GrammarApplicator::printTrace(UFILE* output, unsigned ruleNumber) {
	writer->printTrace(output, ruleNumber);
}

// The unit depends on the platform, so only differences between two calls on the same machine mean
// anything.
uint64_t GrammarApplicator::getTicks() {
#if defined(__x86_64__) || defined(__i386__)
	// This instruction does not wait for earlier ones to finish, so very short intervals are
	// approximate.
	return __rdtsc();
#else
	return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace TRX
