// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// A grammar, an applicator bound to it, and what they print. The grammar is either read from text
// (indexed and bound at once) or built through the Grammar API and then bound with bind(); cohorts
// are made through the runtime API, and streams run through the applicator.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ustdio.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/string_istream.hpp"
#include "base/Strings.hpp"
#include "base/types.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Set.hpp"
#include "grammar/Tag.hpp"
#include "grammar/TagTrie.hpp"
#include "grammar/test_helpers.hpp"
#include "grammar_io/parse_helpers.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"
#include "runtime/Window.hpp"

namespace TRX::test {

// The sets the rule tests build on; seven lines, so a rule written right after them is on line 8.
inline const std::string SETS = R"(DELIMITERS = "<.>" ;
LIST N = N ;
LIST V = V ;
LIST A = A ;
LIST X = X ;
LIST Y = Y ;
LIST Z = Z ;
)";

// A grammar with the usual delimiters and no rules.
inline const char* const PLAIN_GRAMMAR = R"(DELIMITERS = "<.>" ;
)";

// Stream tags are tokens separated by single spaces; the first token of a reading is its base form.
inline std::vector<U16String> splitTokens(const U16String& text) {
	std::vector<U16String> out;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find(u' ', start);
		if (end == U16String::npos) {
			end = text.size();
		}
		if (end > start) {
			out.push_back(text.substr(start, end - start));
		}
		start = end + 1;
	}
	return out;
}

class ApplyFixture {
public:
	ParseHarness files;
	Capture errors;
	// Where the grammar and the applicator print their messages.
	UFILE* ux = errors.ufile;
	std::unique_ptr<Grammar> owned;
	Grammar& grammar;
	std::unique_ptr<GrammarApplicator> app;
	// The window cohort() appends to, made by bind().
	SingleWindow* window = nullptr;

	// An empty grammar, to build through the API and then bind().
	ApplyFixture()
	  : owned(std::make_unique<Grammar>())
	  , grammar(*owned) {
		grammar.uxStderr = ux;
		grammar.uxStdout = ux;
		grammar.tagAny = grammar.allocateTag(stringbits[S_ANY])->hash;
	}

	// A grammar read from text, indexed and bound.
	explicit ApplyFixture(const std::string& grammarText)
	  : owned(read(grammarText))
	  , grammar(*owned) {
		grammar.uxStderr = ux;
		grammar.uxStdout = ux;
		grammar.reindex();
		app = std::make_unique<GrammarApplicator>(ux);
		app->setGrammar(&grammar);
	}

	~ApplyFixture() {
		app.reset();
		grammar.uxStderr = nullptr;
		grammar.uxStdout = nullptr;
	}

	ApplyFixture(const ApplyFixture&) = delete;
	ApplyFixture& operator=(const ApplyFixture&) = delete;

	Tag* gtag(const U16String& text) {
		return grammar.allocateTag(text);
	}

	// A LIST; each element is one tag list written with spaces between the tags.
	Set* list(const U16String& name, std::initializer_list<U16String> lists) {
		Set* set = grammar.allocateSet();
		for (const U16String& l : lists) {
			TagVector tags;
			bool special = false;
			for (const U16String& text : splitTokens(l)) {
				Tag* tag = gtag(text);
				special = special || (tag->type & TagType::Special);
				tags.push_back(tag);
			}
			if (tags.size() == 1) {
				grammar.addTagToSet(tags.front(), set);
			}
			else {
				trie_insert(special ? set->trieSpecial : set->trie, tags);
			}
		}
		set->setName(name);
		set->reindex(grammar);
		return grammar.addSet(set);
	}

	// A SET of sub-sets joined by operators (stringbits indexes), registered without any rewriting.
	Set* setOf(const U16String& name, std::initializer_list<Set*> subs, std::initializer_list<uint32_t> ops,
	           uint8_t type = 0) {
		Set* set = grammar.allocateSet();
		set->type |= type;
		for (Set* s : subs) {
			set->sets.push_back(s->hash);
		}
		set->setOps.assign(ops.begin(), ops.end());
		set->setName(name);
		set->reindex(grammar);
		grammar.setsByContents[set->rehash()] = set;
		return set;
	}

	Set* tagUnify(Set* of) {
		return setOf(u"$$" + of->name, {of}, {}, SetType::TagUnify);
	}

	Set* setUnify(Set* of) {
		return setOf(u"&&" + of->name, {of}, {}, SetType::SetUnify);
	}

	// What reindexing does for matching (type bits, the tag -> sets index and the any-tag entry), then
	// an applicator bound to the grammar, and a window in its queue.
	void bind() {
		for (auto& kv : grammar.setsByContents) {
			kv.second->reindex(grammar);
		}
		for (auto& kv : grammar.setsByContents) {
			grammar.indexSets(kv.first, kv.second);
		}
		auto any = grammar.setsByTag.find(grammar.tagAny);
		grammar.setsAny = any == grammar.setsByTag.end() ? nullptr : &any->second;
		app = std::make_unique<GrammarApplicator>(ux);
		app->setGrammar(&grammar);
		window = app->window->allocAppendSingleWindow();
	}

	// A cohort appended to the window, with one reading per text ("base tag tag ...").
	Cohort* cohort(const U16String& wordform, std::initializer_list<U16String> readings) {
		Cohort* c = new Cohort(window);
		c->globalNumber = app->window->cohortCounter++;
		c->wordform = app->addTag(wordform);
		if (grammar.setsAny) {
			for (uint32_t set : *grammar.setsAny) {
				if (!c->possibleSets.contains(set)) {
					c->possibleSets.insert(set);
				}
			}
		}
		for (const U16String& text : readings) {
			c->appendReading(reading(c, text));
		}
		window->appendCohort(c);
		return c;
	}

	Reading* reading(Cohort* c, const U16String& text) {
		Reading* r = new Reading(c);
		app->addTagToReading(*r, c->wordform);
		for (const U16String& token : splitTokens(text)) {
			app->addTagToReading(*r, app->addTag(token));
		}
		return r;
	}

	// The annotated stream the applicator writes for the input.
	std::string run(StringIStream& input) {
		Capture output;
		app->runGrammarOnText(input, output.ufile);
		return output.text();
	}

	std::string run(const std::string& input) {
		StringIStream stream = StringIStream::fromUtf8(input);
		return run(stream);
	}

	std::string messages() {
		return errors.text();
	}

private:
	std::unique_ptr<Grammar> read(const std::string& grammarText) {
		ParseOutput parsed = files.parse(grammarText);
		EXPECT_EQ(parsed.errors, 0) << parsed.messages;
		return std::move(parsed.grammar);
	}
};

}  // namespace TRX::test
