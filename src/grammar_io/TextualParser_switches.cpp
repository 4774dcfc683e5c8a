// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/TextualParser.hpp"

#include "base/hash.hpp"
#include "base/scan.hpp"

namespace TRX {

namespace {

// Parses statements that assign words to a setting, and manages the names of the one-tag LISTs
// that one of them creates. readAssignment passes the keyword and returns the operator; the words
// are then read up to the ';'. Created names are remembered in listTagNames, so that a later LIST
// or SET statement can take such a name over through releaseListTagName before registering its own
// set.
const char* const MISSING_SEMICOLON = "Error: Missing closing ; before line %u!\n";

// The words of OPTIONS that change how the rest of the grammar is read.
struct ReaderSwitch {
	const char16_t* word;
	bool TextualParser::*field;
};

// A row is all a new switch needs, since parseOptions uses this table both to clear the switches
// and to match words.
constexpr ReaderSwitch readerSwitches[] = {
	{u"no-inline-sets", &TextualParser::noInlineSets},
	{u"no-inline-templates", &TextualParser::noInlineTemplates},
};

// The next blank-separated word, p on its first unit; leaves p after it.
U16String readWord(TextualParser& parser, UChar*& p) {
	UChar* start = p;
	parser.result->lines += SKIPTOWS(p, u';', true);
	return U16String(start, p);
}

// Calls take(word, line) for each word up to the statement's ';'.
template<typename Take>
void readWords(TextualParser& parser, UChar*& p, Take take) {
	parser.skipWS(p, u';');
	while (*p != 0 && *p != u';') {
		const uint32_t line = parser.result->lines;
		take(readWord(parser, p), line);
		parser.skipWS(p, u';');
	}
}

}  // namespace

UChar TextualParser::readAssignment(UChar*& p, const U16String& keyword, bool allowMinus) {
	p += keyword.size();
	skipWS(p);
	// The '=' must follow the sign directly; "+ =" ends in the error below.
	if ((p[0] == u'+' || (allowMinus && p[0] == u'-')) && p[1] == u'=') {
		const UChar op = p[0];
		p += 2;
		return op;
	}
	if (p[0] == u'=') {
		++p;
		return u'=';
	}
	reportError(allowMinus ? "Error: Expected +=, -= or = after %S on line %u!\n"
	                       : "Error: Expected += or = after %S on line %u!\n",
	            keyword.c_str(), result->lines);
}

void TextualParser::parseOptions(UChar*& p, KEYWORDS) {
	const UChar op = readAssignment(p, optionsKeyword, true);
	// With '=' the listed words are the complete choice: "= no-inline-sets" turns that switch on
	// and no-inline-templates off. With += or -= the switches not named keep their value.
	if (op == u'=') {
		for (const ReaderSwitch& option : readerSwitches) {
			this->*option.field = false;
		}
	}
	readWords(*this, p, [&](const U16String& word, uint32_t line) {
		for (const ReaderSwitch& option : readerSwitches) {
			if (word == option.word) {
				this->*option.field = op != u'-';
				return;
			}
		}
		if (verbosity != 0) {
			printMessage(line, "Warning: OPTIONS word %S on line %u is not known to this reader and is ignored.\n",
			             word.c_str(), line);
		}
	});
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::parseListTags(UChar*& p, KEYWORDS) {
	// The operator is not used: '=' adds LISTs just as += does and removes none made earlier.
	readAssignment(p, listTagsKeyword, false);
	skipWS(p, u';');
	while (*p != 0 && *p != u';') {
		const uint32_t line = result->lines;
		UChar* start = p;
		Tag* tag = readTag(p, false);
		const U16String name(start, p);
		skipWS(p, u';');
		const uint32_t n = hash_value(name);
		// A LIST or SET defined before keeps its name.
		if (result->getSet(n) != nullptr || result->setAlias.contains(n)) {
			// A tag listed twice comes here the second time, as its first LIST already holds the
			// name.
			continue;
		}
		Set* set = result->allocateSet();
		set->line = line;
		set->setName(name);
		result->addTagToSet(tag, set);
		result->addSet(set);
		listTagNames.insert(name);
		noteDefinedSet(name, *set);
	}
	expectSemicolon(p, MISSING_SEMICOLON);
}

void TextualParser::releaseListTagName(const U16String& name) {
	auto made = listTagNames.find(name);
	if (made == listTagNames.end()) {
		return;
	}
	// The mark goes first, so the name is released once and the definition that takes it over is
	// treated like any other.
	listTagNames.erase(made);
	const uint32_t n = hash_value(name);
	auto byName = result->setsByName.find(n);
	if (byName == result->setsByName.end()) {
		return;
	}
	// Rules read so far keep the LIST by its contents; under a generated name, it no longer holds this one.
	if (Set* list = result->findSetByContents(byName->second)) {
		list->setName(inlineSetCounter++);
	}
	result->setsByName.erase(byName);
}

void TextualParser::noteDefinedSet(const U16String& name, const Set& set) {
	// For an alias the set keeps the name of its operand, so the names differ and the alias is not
	// recorded.
	if (staticIncludeDepth != 0 && set.name == name) {
		result->staticSets.push_back(name);
	}
}

void TextualParser::parseCommandArgs(UChar*& p, KEYWORDS) {
	// Clearing happens before any word is read, so "= ;" leaves the list empty.
	if (readAssignment(p, commandArgsKeyword, false) == u'=') {
		result->commandArgs.clear();
	}
	readWords(*this, p, [&](const U16String& word, uint32_t line) { result->commandArgs.push_back({word, line}); });
	expectSemicolon(p, MISSING_SEMICOLON);
}

}  // namespace TRX
