// SPDX-License-Identifier: LGPL-3.0-or-later
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iostream>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/uregex.h>
#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include "base/Strings.hpp"
#include "base/Error.hpp"
#include "base/utf8io.hpp"
#include "grammar_io/BinaryGrammar.hpp"

// The file is trusted for its meaning but not for its shape. Besides the magic and the revision, the reader
// refuses a file (with a message beginning "Error: " and exit status 1) when:
// - a number, byte or string runs past the end of the file;
// - a count could not fit in the bytes left (each item takes a known minimum), so no count allocates more
//   than the file could describe;
// - a tag, set or rule number lies outside its list, or two records claim the same number (a slot left
//   empty would be a null pointer for everything that walks the lists);
// - two tags share a hash, or a tag hash is one the hash map reserves (either would orphan a tag);
// - a test refers to a test number that is 0 or not read yet (which also rules out cycles of links and ORs);
// - a rule type is not a keyword index, a set operator is not a string-table index, or a comparison
//   operator is unknown (all three are used as table indexes later);
// - a tag trie nests deeper than MAX_TRIE_DEPTH levels (the trie functions recurse);
// - an anchor points past the end of the rules, or a template reference names no template;
// - sets contain themselves through their member sets, or sets or chains of links and OR members nest deeper
//   than MAX_REFERENCE_DEPTH (the model follows these recursively). Templates may refer to themselves, as a
//   recursive template does, so template references are not part of this check.
// Set content hashes are looked up, never indexed, so a hash that matches no set is left as it is.

namespace TRX {

namespace {

// Far beyond any tag combination a grammar spells out, and shallow enough for every recursive trie walk.
constexpr uint32_t MAX_TRIE_DEPTH = 1024;
// Set expressions and test chains of real grammars stay far below this.
constexpr uint32_t MAX_REFERENCE_DEPTH = 1000;
constexpr size_t MIN_TRIE_ENTRY = 9;
constexpr size_t MIN_RULE_RECORD = 16;

[[noreturn]] void refuse(const char* format, ...) {
	va_list args;
	va_start(args, format);
	std::string message = vformatMessage(format, args);
	va_end(args);
	throw Error(message);
}

uint32_t at(size_t pos) {
	return static_cast<uint32_t>(pos);
}

UConverter* utf8Converter() {
	UErrorCode status = U_ZERO_ERROR;
	UConverter* converter = threadUtf8Converter(status);
	if (converter == nullptr) {
		refuse("Error: Could not open a UTF-8 converter: %s!\n", u_errorName(status));
	}
	return converter;
}

bool reservedKey(uint32_t key) {
	return key == flat_unordered_map<uint32_t, Tag*>::res_empty || key == flat_unordered_map<uint32_t, Tag*>::res_del;
}

enum class Nesting { Fine, Loop, TooDeep };

// Walks the references between count nodes without recursion; `children(i)` lists the nodes i refers to.
// Reports the first node found on a loop or at the depth limit in `culprit`.
template<typename Children>
Nesting checkNesting(size_t count, Children children, size_t& culprit) {
	struct Frame {
		size_t node;
		std::vector<size_t> next;
		size_t i = 0;
	};
	enum : uint8_t { Unseen, Open, Done };
	std::vector<uint8_t> state(count, Unseen);
	std::vector<uint32_t> depth(count, 0);
	std::vector<Frame> stack;
	for (size_t root = 0; root < count; ++root) {
		if (state[root] != Unseen) {
			continue;
		}
		state[root] = Open;
		stack.push_back({root, children(root)});
		while (!stack.empty()) {
			Frame& frame = stack.back();
			if (frame.i < frame.next.size()) {
				size_t child = frame.next[frame.i++];
				if (state[child] == Open) {
					culprit = child;
					return Nesting::Loop;
				}
				if (state[child] == Unseen) {
					state[child] = Open;
					stack.push_back({child, children(child)});
				}
				continue;
			}
			uint32_t d = 0;
			for (size_t child : frame.next) {
				d = std::max(d, depth[child] + 1);
			}
			if (d >= MAX_REFERENCE_DEPTH) {
				culprit = frame.node;
				return Nesting::TooDeep;
			}
			depth[frame.node] = d;
			state[frame.node] = Done;
			stack.pop_back();
		}
	}
	return Nesting::Fine;
}

}  // namespace

uint8_t BinaryGrammar::Input::u8() {
	if (left() < 1) {
		refuse("Error: Binary grammar ends early: 1 byte needed at byte %u, but the file has %u!\n", at(pos), at(size));
	}
	return data[pos++];
}

uint32_t BinaryGrammar::Input::u32() {
	if (left() < 4) {
		refuse("Error: Binary grammar ends early: 4 bytes needed at byte %u, but the file has %u!\n", at(pos), at(size));
	}
	const uint8_t* p = data + pos;
	pos += 4;
	return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

U16String BinaryGrammar::Input::string() {
	uint32_t length = u32();
	if (length > left()) {
		refuse("Error: Binary grammar ends early: a string of %u bytes at byte %u, but only %u bytes are left!\n",
		       length, at(pos), at(left()));
	}
	// UTF-8 never takes fewer bytes than UTF-16 takes units, so length + 1 units always suffice.
	U16String text(static_cast<size_t>(length) + 1, u'\0');
	UErrorCode status = U_ZERO_ERROR;
	int32_t units = ucnv_toUChars(utf8Converter(), text.data(), static_cast<int32_t>(text.size()),
	                              reinterpret_cast<const char*>(data + pos), static_cast<int32_t>(length), &status);
	if (U_FAILURE(status)) {
		refuse("Error: Binary grammar has a string at byte %u that does not convert from UTF-8: %s!\n", at(pos),
		       u_errorName(status));
	}
	pos += length;
	text.resize(static_cast<size_t>(units));
	return text;
}

uint32_t BinaryGrammar::Input::count(size_t minBytes, const char* what) {
	size_t start = pos;
	uint32_t n = u32();
	if (static_cast<uint64_t>(n) * minBytes > left()) {
		refuse("Error: Binary grammar claims %u %s at byte %u, more than the %u bytes left can hold!\n", n, what,
		       at(start), at(left()));
	}
	return n;
}

void trie_unserialize(trie_t& trie, BinaryGrammar::Input& in, Grammar& grammar, uint32_t count, uint32_t depth) {
	if (depth >= MAX_TRIE_DEPTH) {
		refuse("Error: Binary grammar nests a tag trie deeper than %u levels at byte %u!\n", MAX_TRIE_DEPTH, at(in.pos));
	}
	for (uint32_t i = 0; i < count; ++i) {
		size_t start = in.pos;
		uint32_t number = in.u32();
		if (number >= grammar.singleTagsList.size() || grammar.singleTagsList[number] == nullptr) {
			refuse("Error: Binary grammar refers to tag %u at byte %u, but only %u tags exist!\n", number, at(start),
			       at(grammar.singleTagsList.size()));
		}
		bool terminal = in.u8() != 0;
		uint32_t children = in.count(MIN_TRIE_ENTRY, "trie entries");

		size_t before = trie.size();
		// Entries come in level order, so each one goes at the end.
		auto it = trie.emplace_hint(trie.end(), grammar.singleTagsList[number], trie_node_t{});
		if (trie.size() == before) {
			refuse("Error: Binary grammar lists tag %u twice in one trie level at byte %u!\n", number, at(start));
		}
		it->second.terminal = terminal;
		if (children == 0) {
			continue;
		}
		// Attached before it is filled, so the set frees it even if the rest of the file is refused.
		trie_t* child = new trie_t;
		it->second.trie = child;
		trie_unserialize(*child, in, grammar, children, depth + 1);
	}
}

int BinaryGrammar::readBinaryGrammar(FILE* input) {
	readBinaryGrammarOrThrow(input);
	return 0;
}

void BinaryGrammar::readBinaryGrammarOrThrow(FILE* input) {
	if (input == nullptr) {
		refuse("Error: Input is null - cannot read from nothing!\n");
	}
	if (grammar == nullptr) {
		refuse("Error: No grammar provided - cannot continue!\n");
	}
	std::vector<uint8_t> bytes;
	uint8_t chunk[65536];
	size_t got = 0;
	while ((got = fread(chunk, 1, sizeof(chunk), input)) > 0) {
		bytes.insert(bytes.end(), chunk, chunk + got);
	}
	Input in;
	in.data = bytes.data();
	in.size = bytes.size();
	readBinaryGrammarOrThrow(in);
}

void BinaryGrammar::readBinaryGrammarOrThrow(Input& in) {
	if (grammar == nullptr) {
		refuse("Error: No grammar provided - cannot continue!\n");
	}
	if (in.left() < 4) {
		throw Error("Error: Error reading first 4 bytes from grammar!\n");
	}
	if (std::memcmp(in.data + in.pos, BINARY_MAGIC, sizeof(BINARY_MAGIC)) != 0) {
		refuse("Error: Grammar does not begin with magic bytes - cannot load as binary!\n");
	}
	in.pos += 4;
	uint32_t revision = in.u32();
	if (revision < BINARY_REVISION_OLDEST) {
		refuse("Error: Grammar revision is %u, but this loader requires %u or later!\n", revision,
		       BINARY_REVISION_OLDEST);
	}
	if (revision > BINARY_REVISION) {
		refuse("Error: Grammar revision is %u, but this loader only knows up to revision %u!\n", revision,
		       BINARY_REVISION);
	}

	Grammar& g = *grammar;
	g.isBinary = true;
	uint32_t flags = in.u32();
	g.hasDep = (flags & BinaryFlag::HasDep) != 0;
	g.subReadingsLtr = (flags & BinaryFlag::SubReadingsLtr) != 0;
	g.hasRelations = (flags & BinaryFlag::HasRelations) != 0;

	if (flags & BinaryFlag::MappingPrefix) {
		U16String prefix = in.string();
		g.mappingPrefix = prefix.empty() ? 0 : prefix[0];
	}

	PendingVsSets pendingVsSets;
	if (flags & BinaryFlag::Tags) {
		readTags(in, pendingVsSets);
	}
	if (flags & BinaryFlag::PreferredTargets) {
		uint32_t n = in.count(4, "preferred targets");
		for (uint32_t i = 0; i < n; ++i) {
			g.preferredTargets.push_back(in.u32());
		}
	}
	if (flags & BinaryFlag::Parentheses) {
		uint32_t n = in.count(8, "parentheses");
		for (uint32_t i = 0; i < n; ++i) {
			uint32_t left = in.u32();
			uint32_t right = in.u32();
			g.parentheses[left] = right;
			g.parenthesesReverse[right] = left;
		}
	}
	if (flags & BinaryFlag::Anchors) {
		uint32_t n = in.count(8, "anchors");
		for (uint32_t i = 0; i < n; ++i) {
			uint32_t name = in.u32();
			g.anchors[name] = in.u32();
		}
	}
	if (flags & BinaryFlag::Sets) {
		readSets(in);
		checkSetNesting();
	}
	attachVsSets(pendingVsSets);
	if (flags & BinaryFlag::Delimiters) {
		g.delimiters = g.findSetByContents(in.u32());
	}
	if (flags & BinaryFlag::SoftDelimiters) {
		g.softDelimiters = g.findSetByContents(in.u32());
	}
	if (flags & BinaryFlag::Contexts) {
		readContexts(in);
	}
	if (flags & BinaryFlag::Rules) {
		readRules(in);
	}
	if (flags & BinaryFlag::CommandArgs) {
		// A word takes at least its length, the line four more bytes.
		uint32_t n = in.count(8, "CMDARGS words");
		for (uint32_t i = 0; i < n; ++i) {
			U16String word = in.string();
			g.commandArgs.push_back({std::move(word), in.u32()});
		}
	}
	checkContextNesting();
	checkAnchors();
	resolveTemplates();
}

void BinaryGrammar::readTags(Input& in, PendingVsSets& pending) {
	Grammar& g = *grammar;
	uint32_t n = in.count(4, "tags");
	g.singleTagsList.resize(n);
	for (uint32_t i = 0; i < n; ++i) {
		size_t start = in.pos;
		std::unique_ptr<Tag> tag(g.allocateTag());
		std::vector<uint32_t> vsSetNumbers;
		readTag(in, *tag, vsSetNumbers);

		if (tag->number >= n) {
			refuse("Error: Binary grammar has tag number %u at byte %u, but only %u tags!\n", tag->number, at(start), n);
		}
		if (g.singleTagsList[tag->number] != nullptr) {
			refuse("Error: Binary grammar has two tags numbered %u!\n", tag->number);
		}
		if (reservedKey(tag->hash)) {
			refuse("Error: Binary grammar has tag hash %u at byte %u, which cannot be stored!\n", tag->hash, at(start));
		}
		// Replacing the entry of an equal hash would orphan the earlier tag, which only the hash map owns.
		if (g.singleTags.find(tag->hash) != g.singleTags.end()) {
			refuse("Error: Binary grammar has two tags with hash %u!\n", tag->hash);
		}
		Tag* placed = tag.release();
		g.singleTags[placed->hash] = placed;
		g.singleTagsList[placed->number] = placed;
		if (placed->tagString == u"*") {
			g.tagAny = placed->hash;
		}
		if (!vsSetNumbers.empty()) {
			pending.emplace_back(placed, std::move(vsSetNumbers));
		}
	}
}

void BinaryGrammar::readTag(Input& in, Tag& tag, std::vector<uint32_t>& vsSetNumbers) {
	tag.type |= TagType::Grammar;
	uint32_t mask = in.u32();
	if (mask & 0x1) {
		tag.number = in.u32();
	}
	if (mask & 0x2) {
		tag.hash = in.u32();
	}
	if (mask & 0x4) {
		tag.plainHash = in.u32();
	}
	if (mask & 0x8) {
		tag.seed = in.u32();
	}
	if (mask & 0x10) {
		// The grammar owns its tags whatever the file says; without the bit an applicator would free them.
		tag.type = in.u32() | TagType::Grammar;
	}
	if (mask & 0x20) {
		tag.comparisonHash = in.u32();
	}
	if (mask & 0x40) {
		size_t start = in.pos;
		uint32_t op = in.u32();
		if (op > CMP_NOT_EQUAL) {
			refuse("Error: Binary grammar has comparison operator %u at byte %u, which is unknown!\n", op, at(start));
		}
		tag.comparisonOp = static_cast<ComparisonOp>(op);
	}
	if (mask & 0x80) {
		tag.comparisonValue = static_cast<int32_t>(in.u32());
	}
	if (mask & 0x100) {
		tag.tagString = in.string();
	}
	if (mask & 0x200) {
		U16String pattern = in.string();
		UErrorCode status = U_ZERO_ERROR;
		uint32_t options = (tag.type & TagType::CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
		tag.regexp = uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), options, nullptr, &status);
		if (U_FAILURE(status)) {
			if (tag.regexp != nullptr) {
				uregex_close(tag.regexp);
				tag.regexp = nullptr;
			}
			refuse("Error: uregex_open returned %s trying to parse tag %S - cannot continue!\n", u_errorName(status),
			       tag.tagString.c_str());
		}
	}
	if (mask & 0x400) {
		tag.allocateVsSets();
		uint32_t n = in.count(4, "variable string sets");
		vsSetNumbers.reserve(n);
		for (uint32_t i = 0; i < n; ++i) {
			vsSetNumbers.push_back(in.u32());
		}
	}
	if (mask & 0x800) {
		tag.allocateVsNames();
		uint32_t n = in.count(4, "variable string names");
		for (uint32_t i = 0; i < n; ++i) {
			tag.vsNames->push_back(in.string());
		}
	}
}

void BinaryGrammar::readSets(Input& in) {
	Grammar& g = *grammar;
	uint32_t n = in.count(4, "sets");
	g.setsList.resize(n);
	for (uint32_t i = 0; i < n; ++i) {
		size_t start = in.pos;
		// The grammar owns the set from here on, whatever happens to the rest of the file.
		Set* set = g.allocateSet();
		readSet(in, *set);
		if (set->number >= n) {
			refuse("Error: Binary grammar has set number %u at byte %u, but only %u sets!\n", set->number, at(start), n);
		}
		if (g.setsList[set->number] != nullptr) {
			refuse("Error: Binary grammar has two sets numbered %u!\n", set->number);
		}
		g.setsByContents[set->hash] = set;
		g.setsList[set->number] = set;
	}
}

void BinaryGrammar::readSet(Input& in, Set& set) {
	uint32_t mask = in.u32();
	if (mask & 0x1) {
		set.number = in.u32();
	}
	if (mask & 0x2) {
		set.hash = in.u32();
	}
	if (mask & 0x4) {
		set.type = in.u8();
	}
	if (mask & 0x8) {
		uint32_t n = in.count(MIN_TRIE_ENTRY, "trie entries");
		trie_unserialize(set.trie, in, *grammar, n);
		n = in.count(MIN_TRIE_ENTRY, "trie entries");
		trie_unserialize(set.trieSpecial, in, *grammar, n);
	}
	if (mask & 0x10) {
		uint32_t n = in.count(4, "set operators");
		set.setOps.reserve(n);
		for (uint32_t i = 0; i < n; ++i) {
			size_t start = in.pos;
			uint32_t op = in.u32();
			if (op >= STRINGS_COUNT) {
				refuse("Error: Binary grammar has set operator %u at byte %u, which is unknown!\n", op, at(start));
			}
			set.setOps.push_back(op);
		}
	}
	if (mask & 0x20) {
		uint32_t n = in.count(4, "set references");
		set.sets.reserve(n);
		for (uint32_t i = 0; i < n; ++i) {
			set.sets.push_back(in.u32());
		}
	}
	if (mask & 0x40) {
		set.setName(in.string());
	}
}

void BinaryGrammar::checkSetNesting() const {
	const std::vector<Set*>& sets = grammar->setsList;
	auto members = [&](size_t i) {
		std::vector<size_t> out;
		for (uint32_t hash : sets[i]->sets) {
			const Set* member = grammar->findSetByContents(hash);
			if (member != nullptr && member->number < sets.size() && sets[member->number] == member) {
				out.push_back(member->number);
			}
		}
		return out;
	};
	size_t culprit = 0;
	Nesting nesting = checkNesting(sets.size(), members, culprit);
	if (nesting == Nesting::Loop) {
		refuse("Error: Binary grammar has set %u among its own members!\n", at(culprit));
	}
	if (nesting == Nesting::TooDeep) {
		refuse("Error: Binary grammar nests sets deeper than %u levels at set %u!\n", MAX_REFERENCE_DEPTH, at(culprit));
	}
}

void BinaryGrammar::checkContextNesting() const {
	const std::vector<ContextualTest*>& tests = grammar->contextsList;
	auto references = [&](size_t i) {
		std::vector<size_t> out;
		const ContextualTest* test = tests[i];
		for (const ContextualTest* member : test->ors) {
			out.push_back(member->number - 1);
		}
		if (test->linked) {
			out.push_back(test->linked->number - 1);
		}
		return out;
	};
	size_t culprit = 0;
	// Links and OR members always refer to earlier tests, so only the depth can be wrong here.
	if (checkNesting(tests.size(), references, culprit) != Nesting::Fine) {
		refuse("Error: Binary grammar nests contexts deeper than %u levels at context %u!\n", MAX_REFERENCE_DEPTH,
		       at(culprit + 1));
	}
}

void BinaryGrammar::attachVsSets(const PendingVsSets& pending) {
	const std::vector<Set*>& sets = grammar->setsList;
	for (const auto& [tag, numbers] : pending) {
		for (uint32_t number : numbers) {
			if (number >= sets.size()) {
				refuse("Error: Binary grammar gives tag %u the set %u, but only %u sets exist!\n", tag->number, number,
				       at(sets.size()));
			}
			tag->vsSets->push_back(sets[number]);
		}
	}
}

ContextualTest* BinaryGrammar::contextByNumber(const Input& in, uint32_t number) const {
	const std::vector<ContextualTest*>& tests = grammar->contextsList;
	if (number == 0 || number > tests.size() || tests[number - 1] == nullptr) {
		refuse("Error: Binary grammar refers to context %u before byte %u, which is not read yet!\n", number,
		       at(in.pos));
	}
	return tests[number - 1];
}

void BinaryGrammar::readContexts(Input& in) {
	Grammar& g = *grammar;
	uint32_t n = in.count(4, "contexts");
	g.contextsList.resize(n);
	for (uint32_t i = 0; i < n; ++i) {
		ContextualTest* test = readContextualTest(in);
		test->number = i + 1;
		g.contextsList[i] = test;
		if (test->name != 0) {
			g.templates[test->name] = test;
			g.templateList.push_back(test);
		}
	}
}

ContextualTest* BinaryGrammar::readContextualTest(Input& in) {
	// Held here until complete, so that a refused file frees it.
	std::unique_ptr<ContextualTest> test(grammar->allocateContextualTest());
	uint32_t mask = in.u32();
	uint32_t tmplName = 0;
	if (mask & 0x1) {
		test->hash = in.u32();
	}
	if (mask & 0x2) {
		uint32_t low = in.u32();
		test->pos = low;
		if (low & TestPos::Wide) {
			test->pos |= static_cast<uint64_t>(in.u32()) << 32;
		}
	}
	if (mask & 0x4) {
		test->offset = static_cast<int32_t>(in.u32());
	}
	if (mask & 0x8) {
		tmplName = in.u32();
	}
	if (mask & 0x10) {
		test->target = in.u32();
	}
	if (mask & 0x20) {
		test->line = in.u32();
	}
	if (mask & 0x40) {
		test->relation = in.u32();
	}
	if (mask & 0x80) {
		test->barrier = in.u32();
	}
	if (mask & 0x100) {
		test->cbarrier = in.u32();
	}
	if (mask & 0x200) {
		test->offsetSub = static_cast<int32_t>(in.u32());
	}
	if (mask & 0x1000) {
		test->name = in.u32();
	}
	if (mask & 0x400) {
		uint32_t n = in.count(4, "OR members");
		test->ors.reserve(n);
		for (uint32_t i = 0; i < n; ++i) {
			test->ors.push_back(contextByNumber(in, in.u32()));
		}
	}
	if (mask & 0x800) {
		test->linked = contextByNumber(in, in.u32());
	}
	if (mask & 0x8) {
		deferredTemplates[test.get()] = tmplName;
	}
	return test.release();
}

void BinaryGrammar::readRules(Input& in) {
	Grammar& g = *grammar;
	uint32_t n = in.count(MIN_RULE_RECORD, "rules");
	g.ruleByNumber.resize(n);
	for (uint32_t i = 0; i < n; ++i) {
		size_t start = in.pos;
		std::unique_ptr<Rule> rule(g.allocateRule());
		readRule(in, *rule);
		if (rule->number >= n) {
			refuse("Error: Binary grammar has rule number %u at byte %u, but only %u rules!\n", rule->number,
			       at(start), n);
		}
		if (g.ruleByNumber[rule->number] != nullptr) {
			refuse("Error: Binary grammar has two rules numbered %u!\n", rule->number);
		}
		uint32_t number = rule->number;
		g.ruleByNumber[number] = rule.release();
	}
	checkBlocks();
}

// A block's rules come after its WITH rule, so that blocks cannot hold each other.
void BinaryGrammar::checkBlocks() const {
	for (const Rule* rule : grammar->ruleByNumber) {
		if (rule->block == Rule::NO_BLOCK) {
			continue;
		}
		if (rule->block >= rule->number || grammar->ruleByNumber[rule->block]->type != K_WITH) {
			refuse("Error: Binary grammar puts rule %u in the block of rule %u, which is no WITH rule before it!\n",
			       rule->number, rule->block);
		}
	}
}

void BinaryGrammar::readRule(Input& in, Rule& rule) {
	const Grammar& g = *grammar;
	uint32_t mask = in.u32();
	if (mask & 0x1) {
		rule.section = static_cast<int32_t>(in.u32());
	}
	if (mask & 0x2) {
		size_t start = in.pos;
		uint32_t type = in.u32();
		if (type >= KEYWORDS_COUNT) {
			refuse("Error: Binary grammar has rule type %u at byte %u, which is not a keyword!\n", type, at(start));
		}
		rule.type = static_cast<KEYWORDS>(type);
	}
	if (mask & 0x4) {
		rule.line = in.u32();
	}
	if (mask & 0x8) {
		rule.flags = in.u32();
	}
	if (mask & 0x10) {
		rule.setName(in.string().c_str());
	}
	if (mask & 0x20) {
		rule.target = in.u32();
	}
	if (mask & 0x40) {
		size_t start = in.pos;
		uint32_t number = in.u32();
		if (number >= g.singleTagsList.size()) {
			refuse("Error: Binary grammar refers to tag %u at byte %u, but only %u tags exist!\n", number, at(start),
			       at(g.singleTagsList.size()));
		}
		rule.wordform = g.singleTagsList[number];
	}
	if (mask & 0x80) {
		rule.varname = in.u32();
	}
	if (mask & 0x100) {
		rule.varvalue = in.u32();
	}
	if (mask & 0x200) {
		uint32_t stored = in.u32();
		int32_t magnitude = static_cast<int32_t>(stored & 0x7FFFFFFFu);
		rule.subReading = (stored & 0x80000000u) ? -magnitude : magnitude;
	}
	if (mask & 0x400) {
		rule.childset1 = in.u32();
	}
	if (mask & 0x800) {
		rule.childset2 = in.u32();
	}
	for (uint32_t bit : {0x1000u, 0x2000u}) {
		if (!(mask & bit)) {
			continue;
		}
		size_t start = in.pos;
		uint32_t number = in.u32();
		if (number >= g.setsList.size()) {
			refuse("Error: Binary grammar refers to set %u at byte %u, but only %u sets exist!\n", number, at(start),
			       at(g.setsList.size()));
		}
		(bit == 0x1000u ? rule.maplist : rule.sublist) = g.setsList[number];
	}
	if (mask & 0x4000) {
		rule.number = in.u32();
	}
	if (mask & 0x8000) {
		rule.addAfter = in.u32();
	}
	if (mask & 0x10000) {
		rule.addBefore = in.u32();
	}
	if (mask & 0x80000) {
		rule.block = in.u32();
	}

	uint32_t depTarget = in.u32();
	if (depTarget != 0) {
		rule.depTarget = contextByNumber(in, depTarget);
	}
	// Both lists are stored last test first; inserting each at the front restores their order.
	uint32_t n = in.count(4, "dependency tests");
	for (uint32_t i = 0; i < n; ++i) {
		rule.addContextualTest(contextByNumber(in, in.u32()), rule.depTests);
	}
	n = in.count(4, "tests");
	for (uint32_t i = 0; i < n; ++i) {
		rule.addContextualTest(contextByNumber(in, in.u32()), rule.tests);
	}
}

void BinaryGrammar::checkAnchors() const {
	// An anchor may name the position just past the last rule, as the END anchor does.
	for (const auto& [name, number] : grammar->anchors) {
		if (number > grammar->ruleByNumber.size()) {
			refuse("Error: Binary grammar anchors %u at rule %u, but only %u rules exist!\n", name, number,
			       at(grammar->ruleByNumber.size()));
		}
	}
}

void BinaryGrammar::resolveTemplates() {
	for (const auto& [test, name] : deferredTemplates) {
		auto it = grammar->templates.find(name);
		// A written grammar always holds the templates its tests use; anything else is a damaged file.
		if (it == grammar->templates.end()) {
			refuse("Error: Binary grammar refers to template %u from the context on line %u, but holds no such "
			       "template!\n",
			       name, test->line);
		}
		test->tmpl = it->second;
	}
	deferredTemplates.clear();
}

}  // namespace TRX
