// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unicode/ustdio.h>

#include "base/types.hpp"
#include "grammar/ContextualTest.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/TagTrie.hpp"
#include "grammar_io/IGrammarParser.hpp"

namespace TRX {

constexpr uint32_t BINARY_REVISION = 10044;
// The oldest revision still read: 10044 only added to what 10043 holds.
constexpr uint32_t BINARY_REVISION_OLDEST = 10043;
// The four bytes a binary grammar begins with.
constexpr char BINARY_MAGIC[4] = {'T', 'R', 'X', 'B'};

// Header flags of a binary grammar: which optional parts follow, and three grammar switches.
namespace BinaryFlag {
constexpr uint32_t HasDep = 0x1;
constexpr uint32_t MappingPrefix = 0x2;
constexpr uint32_t SubReadingsLtr = 0x4;
constexpr uint32_t Tags = 0x8;
constexpr uint32_t PreferredTargets = 0x20;
constexpr uint32_t Parentheses = 0x40;
constexpr uint32_t Anchors = 0x80;
constexpr uint32_t Sets = 0x100;
constexpr uint32_t Delimiters = 0x200;
constexpr uint32_t SoftDelimiters = 0x400;
constexpr uint32_t Contexts = 0x800;
constexpr uint32_t Rules = 0x1000;
constexpr uint32_t HasRelations = 0x2000;
// Since revision 10044.
constexpr uint32_t CommandArgs = 0x8000;
}  // namespace BinaryFlag

// Loads and saves the compiled grammar format: big-endian numbers, UTF-8 strings, records with presence masks.
class BinaryGrammar : public IGrammarParser {
public:
	// The whole file in memory, so every count and length can be checked against the bytes left.
	struct Input {
		const uint8_t* data = nullptr;
		size_t size = 0;
		size_t pos = 0;

		size_t left() const {
			return size - pos;
		}
		uint8_t u8();
		uint32_t u32();
		U16String string();
		// A count of items that each take at least minBytes; refused when the bytes left cannot hold them.
		uint32_t count(size_t minBytes, const char* what);
	};

	UFILE* ux_stderr = nullptr;
	Grammar* grammar = nullptr;
	// Tests read with a template reference (template name hash), resolved once every test is read.
	std::unordered_map<ContextualTest*, uint32_t> deferredTemplates;

	BinaryGrammar(Grammar& grammar, UFILE* ux_stderr);

	void setCompatible(bool compatible) override;
	void setVerbosity(uint32_t level) override;
	void setMessageFormat(MessageFormat format) override;
	int parseGrammarFile(const GrammarFile& file, const char* locale, const char* codepage) override;

	// Whether the bytes begin with the binary magic.
	static bool isBinary(std::string_view bytes);

	// Reads a whole binary grammar; a damaged file throws Error and leaves the grammar to be destroyed.
	int readBinaryGrammar(FILE* input);
	void readBinaryGrammarOrThrow(FILE* input);
	void readBinaryGrammarOrThrow(Input& in);
	ContextualTest* readContextualTest(Input& in);

	int writeBinaryGrammar(FILE* output);
	void writeContextualTest(ContextualTest* test, FILE* output);

private:
	using PendingVsSets = std::vector<std::pair<Tag*, std::vector<uint32_t>>>;

	void readTags(Input& in, PendingVsSets& pending);
	void readTag(Input& in, Tag& tag, std::vector<uint32_t>& vsSetNumbers);
	void readSets(Input& in);
	void readSet(Input& in, Set& set);
	void attachVsSets(const PendingVsSets& pending);
	void readContexts(Input& in);
	void readRules(Input& in);
	void readRule(Input& in, Rule& rule);
	ContextualTest* contextByNumber(const Input& in, uint32_t number) const;
	void checkAnchors() const;
	void checkBlocks() const;
	void checkSetNesting() const;
	void checkContextNesting() const;
	void resolveTemplates();

	void writeCommandArgs(const std::vector<GrammarArg>& args, FILE* output);
	void writeTag(const Tag& tag, FILE* output);
	void writeSet(const Set& set, FILE* output);
	void writeRule(const Rule& rule, FILE* output);
};

// Writes a u32 big-endian; throws std::runtime_error when the stream fails.
void writeSwapped(std::ostream& stream, uint32_t value);

// Writes the entry count of a trie level and then its entries, each with its child level.
void trie_serialize(const trie_t& trie, std::ostream& stream);
// Reads count entries into a trie level; tag numbers are resolved through grammar.singleTagsList.
void trie_unserialize(trie_t& trie, BinaryGrammar::Input& in, Grammar& grammar, uint32_t count, uint32_t depth = 0);

}  // namespace TRX
