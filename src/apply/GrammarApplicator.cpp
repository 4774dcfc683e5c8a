// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/GrammarApplicator.hpp"

#include <chrono>
#include <cstdint>

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "apply/ContextRunner.hpp"
#include "apply/ExternalProcesses.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/RunStatistics.hpp"
#include "apply/SetMatcher.hpp"
#include "apply/StreamReader.hpp"
#include "apply/StreamWriter.hpp"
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

bool beginsWithSlash(const UChar* text) {
	return text && text[0] == u'/';
}

// addTag lends run-time expression tags to the grammar's lists; the grammar may outlive the
// applicator, so they are taken back before the tags are freed.
void withdrawFromGrammar(Grammar* grammar, Tag* tag) {
	if (!grammar || !(tag->regexp || (tag->type & TagType::CaseInsensitive))) {
		return;
	}
	if (tag->regexp) {
		grammar->regexTags.erase(tag->regexp);
	}
	auto it = grammar->icaseTags.find(tag);
	if (it != grammar->icaseTags.end() && *it == tag) {
		grammar->icaseTags.erase(it);
	}
}

}  // namespace

GrammarApplicator::GrammarApplicator(UFILE* errorOutput)
  : errorOutput(errorOutput)
  , window(new Window(&variables))
  , stats(std::make_unique<RunStatistics>())
  , matching(std::make_unique<SetMatcher>(*this))
  , writer(std::make_unique<StreamWriter>(*this))
  , contexts(std::make_unique<ContextRunner>(*this))
  , engine(std::make_unique<RuleEngine>(*this))
  , processes(std::make_unique<ExternalProcesses>(*this)) {
}

GrammarApplicator::~GrammarApplicator() {
	for (auto& kv : tagsByHash) {
		if (kv.second && !(kv.second->type & TagType::Grammar)) {
			withdrawFromGrammar(grammar, kv.second);
			delete kv.second;
		}
	}
	processes.reset();
	delete window;
	if (ownsGrammar) {
		delete grammar;
	}
	grammar = nullptr;
	errorOutput = nullptr;
}

void GrammarApplicator::setGrammar(Grammar* g) {
	// Tags interned for an earlier binding stay alive: readings and variables may still name them.
	std::vector<Tag*> own;
	for (auto& kv : tagsByHash) {
		if (kv.second && !(kv.second->type & TagType::Grammar)) {
			own.push_back(kv.second);
		}
	}
	grammar = g;
	engine->forgetGrammar();
	contexts->forgetGrammar();
	tagsByHash = g->singleTags;
	for (Tag* tag : own) {
		if (tagsByHash.contains(tag->hash)) {
			delete tag;
			continue;
		}
		tagsByHash[tag->hash] = tag;
	}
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

void GrammarApplicator::disableStatistics() {
	statistics = false;
}

void GrammarApplicator::mergeStatistics(Grammar& into) {
	stats->mergeInto(into);
}

Tag* GrammarApplicator::addTag(const U16String& text, bool vstr) {
	return addTag(text.c_str(), vstr);
}

Tag* GrammarApplicator::addTag(const UChar* text, bool vstr) {
	const uint32_t plain = hash_value(text);
	auto found = tagsByHash.find(plain);
	if (found != tagsByHash.end() && found->second && !found->second->tagString.empty() &&
	    found->second->tagString == text) {
		return found->second;
	}

	Tag* tag = new Tag;
	if (vstr) {
		tag->parseTag(text, errorOutput, *grammar);
	}
	else {
		tag->parseTagRaw(text, *grammar);
	}
	const uint32_t unseeded = tag->rehash();

	bool placed = false;
	for (uint32_t seed = 0; seed < 10000; ++seed) {
		const uint32_t key = unseeded + seed;
		if (isReservedKey(key)) {
			continue;
		}
		auto it = tagsByHash.find(key);
		if (it == tagsByHash.end()) {
			tag->seed = seed;
			tag->rehash();
			tagsByHash[tag->hash] = tag;
			if (seed != 0 && verbosityLevel) {
				printFlushedTo(errorOutput, "Warning: Tag %S got hash seed %u.\n", text, seed);
			}
			placed = true;
			break;
		}
		if (it->second->tagString == tag->tagString) {
			delete tag;
			tag = it->second;
			placed = true;
			break;
		}
	}
	// Returning some other tag under a taken hash would silently merge two texts, so stop instead.
	if (!placed) {
		fail("Error: Tag %S could not be given a free hash value - cannot continue!\n", text);
	}

	bool marked = false;
	if ((tag->type & TagType::Regexp) && tag->regexp && beginsWithSlash(text)) {
		grammar->regexTags.insert(tag->regexp);
		for (auto& kv : tagsByHash) {
			Tag* other = kv.second;
			if (!other || (other->type & TagType::Textual)) {
				continue;
			}
			for (URegularExpression* rx : grammar->regexTags) {
				UErrorCode status = U_ZERO_ERROR;
				uregex_setText(rx, other->tagString.c_str(), static_cast<int32_t>(other->tagString.size()), &status);
				if (U_SUCCESS(status) && uregex_find(rx, -1, &status) && U_SUCCESS(status)) {
					other->type |= TagType::Textual;
					marked = true;
					break;
				}
			}
		}
	}
	if ((tag->type & TagType::CaseInsensitive) && beginsWithSlash(text)) {
		grammar->icaseTags.insert(tag);
		for (auto& kv : tagsByHash) {
			Tag* other = kv.second;
			if (!other || (other->type & TagType::Textual)) {
				continue;
			}
			for (const Tag* icase : grammar->icaseTags) {
				UErrorCode status = U_ZERO_ERROR;
				const int32_t cmp = u_strCaseCompare(
				  other->tagString.c_str(), static_cast<int32_t>(other->tagString.size()), icase->tagString.c_str(),
				  static_cast<int32_t>(icase->tagString.size()), U_FOLD_CASE_DEFAULT, &status);
				if (U_FAILURE(status)) {
					fail("Error: u_strCaseCompare(addTag) returned %s - cannot continue!\n",
					          u_errorName(status));
				}
				if (cmp == 0) {
					other->type |= TagType::Textual;
					marked = true;
					break;
				}
			}
		}
	}
	if (marked) {
		reflowTextuals();
	}
	return tag;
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

void GrammarApplicator::runGrammarOnText(istream& input, UFILE* output) {
	StreamReader reader(*this, input, output);
	reader.run();
}

void GrammarApplicator::printSingleWindow(SingleWindow* sw, UFILE* output) {
	writer->printSingleWindow(sw, output);
}

void GrammarApplicator::printTrace(UFILE* output, unsigned ruleNumber) {
	writer->printTrace(output, ruleNumber);
}

uint64_t GrammarApplicator::getTicks() {
#if defined(__x86_64__) || defined(__i386__)
	return __rdtsc();
#else
	return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace TRX
