// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/unordered_map.hpp>
#include <unicode/uregex.h>
#include <unicode/ustdio.h>

#include "base/flat_unordered_map.hpp"
#include "base/flat_unordered_set.hpp"
#include "base/interval_vector.hpp"
#include "base/sorted_vector.hpp"
#include "base/types.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/GrammarMessages.hpp"
#include "grammar/Rule.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar/TagParseContext.hpp"

namespace TRX {

// Section values of rules outside the numbered sections.
constexpr int32_t SECTION_BEFORE = -1;
constexpr int32_t SECTION_AFTER = -2;
constexpr int32_t SECTION_NULL = -3;

// A word of a CMDARGS statement, with the line it is written on.
struct GrammarArg {
	U16String word;
	uint32_t line = 0;
};

class Grammar : public TagParseContext {
public:
	UFILE* uxStderr = nullptr;
	UFILE* uxStdout = nullptr;
	// How the model's messages are marked; the reader keeps its file up to date.
	GrammarMessages messages;
	bool hasDep = false;
	bool hasRelations = false;
	bool hasEnclFinal = false;
	bool isBinary = false;
	bool subReadingsLtr = false;
	uint64_t grammarSize = 0;
	UChar mappingPrefix = u'@';
	uint32_t lines = 0;
	uint32_t verbosityLevel = 0;
	double totalTime = 0;
	std::vector<Tag*> singleTagsList;
	flat_unordered_map<uint32_t, Tag*> singleTags;
	std::vector<Set*> setsList;
	sorted_vector<Set*> setsAll;
	flat_unordered_map<uint32_t, uint32_t> setsByName;
	std::unordered_map<U16String, uint32_t> setNameSeeds;
	boost::unordered_map<uint32_t, Set*> setsByContents;
	flat_unordered_map<uint32_t, uint32_t> setAlias;
	std::vector<U16String> staticSets;
	// The words of the CMDARGS statements in order: run-time settings in the command's option syntax, which the
	// host that applies the grammar checks and takes.
	std::vector<GrammarArg> commandArgs;
	std::set<URegularExpression*> regexTags;
	sorted_vector<Tag*, compare_Tag> icaseTags;
	std::vector<ContextualTest*> templateList;
	// By key: the name's hash, or the first free seed above it when another name holds that hash.
	boost::unordered_map<uint32_t, ContextualTest*> templates;
	boost::unordered_map<uint32_t, U16String> templateNames;
	boost::unordered_map<uint32_t, ContextualTest*> contexts;
	std::vector<ContextualTest*> contextsList;
	boost::unordered_map<uint32_t, interval_vector<uint32_t>> rulesBySet;
	boost::unordered_map<uint32_t, interval_vector<uint32_t>> rulesByTag;
	boost::unordered_map<uint32_t, flat_unordered_set<uint32_t>> setsByTag;
	interval_vector<uint32_t>* rulesAny = nullptr;
	flat_unordered_set<uint32_t>* setsAny = nullptr;
	Set* delimiters = nullptr;
	Set* softDelimiters = nullptr;
	uint32_t tagAny = 0;
	std::vector<uint32_t> preferredTargets;
	std::map<uint32_t, uint32_t> parentheses;
	std::map<uint32_t, uint32_t> parenthesesReverse;
	std::vector<uint32_t> sections;
	flat_unordered_map<uint32_t, uint32_t> anchors;
	std::vector<Rule*> ruleByNumber;
	// The files the textual reader read rules from, the grammar file first, then its INCLUDEs;
	// empty for a binary grammar.
	std::vector<std::string> sourceFiles;
	// The index of the file in sourceFiles, added when it is new.
	uint32_t sourceFileIndex(const std::string& path);
	std::vector<Rule*> beforeSections;
	std::vector<Rule*> rules;
	std::vector<Rule*> afterSections;
	std::vector<Rule*> nullSection;
	std::vector<Rule*> wfRules;

	Grammar() = default;
	Grammar(const Grammar&) = delete;
	Grammar& operator=(const Grammar&) = delete;
	~Grammar() override;

	Tag* allocateTag();
	Tag* allocateTag(const UChar* text, bool raw = false);
	Tag* allocateTag(const U16String& text, bool raw = false);
	void destroyTag(Tag* tag);
	Set* allocateSet();
	void destroySet(Set* set);
	ContextualTest* allocateContextualTest();
	Rule* allocateRule();
	void destroyRule(Rule* rule);

	void addTagToSet(Tag* tag, Set* set);
	Set* addSet(Set*& set);
	void addSetToList(Set* set);
	Set* getSet(uint32_t id) const;
	Set* parseSet(const UChar* name);
	Set* parseSet(const U16String& name);
	// The set a name names, without making the unification sets parseSet makes on first use; fails
	// naming the line for an operator or an undefined name.
	Set* lookupSet(const UChar* name, uint32_t line) const;
	// Tags cannot start with '(' (most likely a parenthesis out of place); fails naming the line.
	void checkTagStart(const UChar* text, uint32_t line) const;
	ContextualTest* addContextualTest(ContextualTest* test);
	void addTemplate(ContextualTest* test, const UChar* name);
	// The key of a template name, given on first sight: references may come before the definition.
	uint32_t templateKey(const U16String& name);
	void addAnchor(const UChar* name, uint32_t ruleNumber, bool primary = false);
	void addPreferredTarget(const UChar* text);
	void addRule(Rule* rule);
	void addContextCohortSet(const UChar* name);
	void renameAllRules();
	void resetStatistics();

	void reindex(bool unusedSets = false);
	void indexTagToSet(uint32_t tagHash, uint32_t setHash);
	void indexTagToRule(uint32_t tagHash, uint32_t ruleNumber);
	void indexSets(uint32_t setHash, Set* set);
	void indexSetToRule(uint32_t ruleNumber, Set* set);

	// A mark no set carries yet, for one walk over member sets.
	uint32_t newSetWalkMark();
	// What parsing a tag asks of the grammar it is read into.
	uint32_t parseLine() const override;
	const GrammarMessages& tagMessages() const override;
	const std::set<URegularExpression*>& textualRegexps() const override;
	const sorted_vector<Tag*, compare_Tag>& textualIcaseTags() const override;
	Set* varstringSet(const U16String& name) override;
	uint32_t relationName(const UChar* name) override;

	// Helpers of addSet and the lookups.
	// Sets the levels of member sets below the set; fatal beyond Set::MAX_NESTING.
	void measureNesting(Set& set) const;
	void registerSetName(Set* set, uint32_t contentHash);
	Set* findSetByContents(uint32_t hash) const;

	// The steps of reindex, in the order it runs them.
	void resetSetsForReindex();
	void makeStaticSets();
	void clearDerivedLists();
	void registerStaticSetNames();
	void collectTextualPatterns();
	void markTextualTags();
	void markRulesUsed();
	void markGrammarSetsUsed();
	void printUnusedSets();
	void markMappingTags();
	void indexRules();

private:
	uint32_t lastSetWalkMark = 0;

	// Maps the name hash to the set's contents, or the first free seed above it when another set holds it.
	void placeSetName(Set* set, uint32_t contentHash, uint32_t nameHash, const char* redefinedError,
	                  const char* seededWarning);
};

}  // namespace TRX
