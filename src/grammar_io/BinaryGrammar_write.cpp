// SPDX-License-Identifier: LGPL-3.0-or-later
#include <sstream>
#include <stdexcept>
#include <string>

#include <unicode/ucnv.h>
#include <unicode/uregex.h>
#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include "base/Error.hpp"
#include "base/utf8io.hpp"
#include "grammar_io/BinaryGrammar.hpp"

namespace TRX {

namespace {

// Writes a loaded grammar in binary form: a fixed header, then optional sections in a fixed order,
// with a header flag for each optional section that is present. writeBinaryGrammar drives it and
// hands tags, sets, contextual tests and rules to their own methods. Those methods build a record
// body in memory while collecting a mask of the fields present, then emit the mask followed by the
// body. Sections and fields carry no labels, so a reader depends on the flags, the masks and the
// exact order of the writes. Numbers go out as four bytes, most significant first.
void writeU8(std::ostream& stream, uint8_t value) {
	stream.put(static_cast<char>(value));
}

// Strings of any length are written whole; the reader checks each length against the bytes left.
void writeString(std::ostream& stream, const UChar* text, int32_t length) {
	// A UTF-16 unit takes at most three UTF-8 bytes (a surrogate pair takes four for two units).
	std::string bytes(static_cast<size_t>(length) * 3 + 1, '\0');
	UErrorCode status = U_ZERO_ERROR;
	UConverter* converter = threadUtf8Converter(status);
	// The spare byte leaves room for ICU's terminator, which the returned count leaves out. If
	// getting the converter already failed, ICU sees the error in status and converts nothing.
	int32_t written = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), text, length, &status);
	// A failed conversion becomes a string of length 0 with no bytes after it, so the length and
	// the data still agree.
	if (U_FAILURE(status)) {
		written = 0;
	}
	// The length counts UTF-8 bytes, not UTF-16 units: a lone U+00E9 is one unit but is written
	// with length 2.
	writeSwapped(stream, static_cast<uint32_t>(written));
	stream.write(bytes.data(), written);
}

void writeString(std::ostream& stream, const U16String& text) {
	writeString(stream, text.data(), static_cast<int32_t>(text.size()));
}

// Shifting instead of copying memory makes the byte order independent of the host: 0x01020304 goes
// out as 01 02 03 04, the same layout writeSwapped gives inside record bodies.
void writeU32(FILE* output, uint32_t value) {
	const unsigned char bytes[4] = {
		static_cast<unsigned char>(value >> 24),
		static_cast<unsigned char>(value >> 16),
		static_cast<unsigned char>(value >> 8),
		static_cast<unsigned char>(value),
	};
	fwrite(bytes, 1, sizeof(bytes), output);
}

// The body has to be complete before this call, because the mask precedes it in the file and is
// only final once the last field has been looked at.
void writeRecord(FILE* output, uint32_t mask, const std::ostringstream& body) {
	writeU32(output, mask);
	const std::string bytes = body.str();
	fwrite(bytes.data(), 1, bytes.size(), output);
}

// Adds a u32 field and its mask bit when the value is non-zero.
void field(std::ostream& body, uint32_t& mask, uint32_t bit, uint32_t value) {
	if (value == 0) {
		return;
	}
	// The value gets no label in the body, so its place follows from the order of the calls, not
	// from the size of the bit. Reordering calls changes the format.
	mask |= bit;
	writeSwapped(body, value);
}

void writeTestNumbers(FILE* output, const ContextList& list) {
	// The count is written for an empty list too. Tests numbered 5, 7, 9 give 3, 9, 7, 5.
	writeU32(output, static_cast<uint32_t>(list.size()));
	// Last test first, so that a reader inserting at the front ends with the list in its order; the list
	// itself is left as it is, since the order in memory is the order the rule evaluates its tests in.
	for (auto it = list.rbegin(); it != list.rend(); ++it) {
		writeU32(output, (*it)->number);
	}
}

}  // namespace

void writeSwapped(std::ostream& stream, uint32_t value) {
	const char bytes[4] = {
		static_cast<char>(value >> 24),
		static_cast<char>(value >> 16),
		static_cast<char>(value >> 8),
		static_cast<char>(value),
	};
	stream.write(bytes, sizeof(bytes));
	// Writes to a stream that has already failed do nothing, so this check also catches an earlier
	// failure, such as one in a preceding writeU8.
	if (!stream) {
		throw std::runtime_error("Stream was in bad state in writeSwapped()");
	}
}

// Depth first: a count, then for each node its tag number, a terminal byte and its whole child
// trie. A missing child is written as count 0, just like an empty one. A trie with only the
// terminal tag 7 gives count 1, number 7, byte 1, count 0: 13 bytes.
void trie_serialize(const trie_t& trie, std::ostream& stream) {
	writeSwapped(stream, static_cast<uint32_t>(trie.size()));
	for (const auto& [tag, node] : trie) {
		writeSwapped(stream, tag->number);
		writeU8(stream, node.terminal ? 1 : 0);
		if (node.trie) {
			trie_serialize(*node.trie, stream);
		}
		else {
			writeSwapped(stream, 0);
		}
	}
}

int BinaryGrammar::writeBinaryGrammar(FILE* output) {
	if (output == nullptr) {
		fail("Error: Output is null - cannot write to nothing!\n");
	}
	if (grammar == nullptr) {
		fail("Error: No grammar provided - cannot continue!\n");
	}
	// Both checks above rely on fail not returning, and they come before the first write.
	const Grammar& g = *grammar;

	uint32_t flags = 0;
	// HasDep, SubReadingsLtr and HasRelations are complete in themselves; no section follows for
	// them.
	flags |= g.hasDep ? BinaryFlag::HasDep : 0;
	flags |= g.mappingPrefix ? BinaryFlag::MappingPrefix : 0;
	flags |= g.subReadingsLtr ? BinaryFlag::SubReadingsLtr : 0;
	flags |= g.singleTagsList.empty() ? 0 : BinaryFlag::Tags;
	flags |= g.preferredTargets.empty() ? 0 : BinaryFlag::PreferredTargets;
	flags |= g.parentheses.empty() ? 0 : BinaryFlag::Parentheses;
	flags |= g.anchors.empty() ? 0 : BinaryFlag::Anchors;
	flags |= g.setsList.empty() ? 0 : BinaryFlag::Sets;
	flags |= g.delimiters ? BinaryFlag::Delimiters : 0;
	flags |= g.softDelimiters ? BinaryFlag::SoftDelimiters : 0;
	flags |= g.contextsList.empty() ? 0 : BinaryFlag::Contexts;
	flags |= g.ruleByNumber.empty() ? 0 : BinaryFlag::Rules;
	flags |= g.hasRelations ? BinaryFlag::HasRelations : 0;
	flags |= g.commandArgs.empty() ? 0 : BinaryFlag::CommandArgs;

	fwrite(BINARY_MAGIC, 1, sizeof(BINARY_MAGIC), output);
	writeU32(output, BINARY_REVISION);
	writeU32(output, flags);

	if (flags & BinaryFlag::MappingPrefix) {
		std::ostringstream prefix;
		// The prefix is a single UTF-16 unit written as an ordinary string: '@' becomes 00 00 00
		// 01 40. It goes through a memory stream because writeString does not write to a FILE.
		writeString(prefix, &g.mappingPrefix, 1);
		const std::string bytes = prefix.str();
		fwrite(bytes.data(), 1, bytes.size(), output);
	}
	if (flags & BinaryFlag::Tags) {
		writeU32(output, static_cast<uint32_t>(g.singleTagsList.size()));
		for (const Tag* tag : g.singleTagsList) {
			writeTag(*tag, output);
		}
	}
	if (flags & BinaryFlag::PreferredTargets) {
		writeU32(output, static_cast<uint32_t>(g.preferredTargets.size()));
		for (uint32_t hash : g.preferredTargets) {
			writeU32(output, hash);
		}
	}
	if (flags & BinaryFlag::Parentheses) {
		writeU32(output, static_cast<uint32_t>(g.parentheses.size()));
		for (const auto& [left, right] : g.parentheses) {
			writeU32(output, left);
			writeU32(output, right);
		}
	}
	if (flags & BinaryFlag::Anchors) {
		writeU32(output, static_cast<uint32_t>(g.anchors.size()));
		for (const auto& [name, number] : g.anchors) {
			writeU32(output, name);
			writeU32(output, number);
		}
	}
	if (flags & BinaryFlag::Sets) {
		writeU32(output, static_cast<uint32_t>(g.setsList.size()));
		for (const Set* set : g.setsList) {
			writeSet(*set, output);
		}
	}
	if (flags & BinaryFlag::Delimiters) {
		writeU32(output, g.delimiters->hash);
	}
	if (flags & BinaryFlag::SoftDelimiters) {
		writeU32(output, g.softDelimiters->hash);
	}
	// A test's record holds its hash but not its number, while rules and other tests refer to it
	// by number. The order of contextsList is therefore all the file offers to match the two.
	if (flags & BinaryFlag::Contexts) {
		writeU32(output, static_cast<uint32_t>(g.contextsList.size()));
		for (ContextualTest* test : g.contextsList) {
			writeContextualTest(test, output);
		}
	}
	if (flags & BinaryFlag::Rules) {
		writeU32(output, static_cast<uint32_t>(g.ruleByNumber.size()));
		for (const Rule* rule : g.ruleByNumber) {
			writeRule(*rule, output);
		}
	}
	if (flags & BinaryFlag::CommandArgs) {
		writeCommandArgs(g.commandArgs, output);
	}
	return 0;
}

void BinaryGrammar::writeCommandArgs(const std::vector<GrammarArg>& args, FILE* output) {
	writeU32(output, static_cast<uint32_t>(args.size()));
	for (const GrammarArg& arg : args) {
		std::ostringstream word;
		writeString(word, arg.word);
		const std::string bytes = word.str();
		fwrite(bytes.data(), 1, bytes.size(), output);
		writeU32(output, arg.line);
	}
}

void BinaryGrammar::writeTag(const Tag& tag, FILE* output) {
	std::ostringstream body;
	uint32_t mask = 0;
	field(body, mask, 0x1, tag.number);
	field(body, mask, 0x2, tag.hash);
	field(body, mask, 0x4, tag.plainHash);
	field(body, mask, 0x8, tag.seed);
	field(body, mask, 0x10, tag.type);
	field(body, mask, 0x20, tag.comparisonHash);
	field(body, mask, 0x40, tag.comparisonOp);
	field(body, mask, 0x80, static_cast<uint32_t>(tag.comparisonValue));
	if (!tag.tagString.empty()) {
		mask |= 0x100;
		writeString(body, tag.tagString);
	}
	// Only the source text of the compiled expression is stored. If ICU cannot supply it, an empty
	// string is written, since the mask bit already promises one.
	if (tag.regexp) {
		mask |= 0x200;
		UErrorCode status = U_ZERO_ERROR;
		int32_t length = 0;
		const UChar* pattern = uregex_pattern(tag.regexp, &length, &status);
		writeString(body, U_SUCCESS(status) ? pattern : nullptr, U_SUCCESS(status) ? length : 0);
	}
	// Sets come after tags in the file, so these set numbers point forward and can only be
	// resolved once the sets have been read.
	if (tag.vsSets) {
		mask |= 0x400;
		writeSwapped(body, static_cast<uint32_t>(tag.vsSets->size()));
		for (const Set* set : *tag.vsSets) {
			writeSwapped(body, set->number);
		}
	}
	if (tag.vsNames) {
		mask |= 0x800;
		writeSwapped(body, static_cast<uint32_t>(tag.vsNames->size()));
		for (const U16String& name : *tag.vsNames) {
			writeString(body, name);
		}
	}
	writeRecord(output, mask, body);
}

void BinaryGrammar::writeSet(const Set& set, FILE* output) {
	std::ostringstream body;
	uint32_t mask = 0;
	field(body, mask, 0x1, set.number);
	field(body, mask, 0x2, set.hash);
	// The type takes one byte, so it cannot go through field, which writes four.
	if (set.type != 0) {
		mask |= 0x4;
		writeU8(body, set.type);
	}
	// One bit covers both tries. If either has entries both are written, the empty one as a bare
	// count of 0.
	if (!set.trie.empty() || !set.trieSpecial.empty()) {
		mask |= 0x8;
		trie_serialize(set.trie, body);
		trie_serialize(set.trieSpecial, body);
	}
	if (!set.setOps.empty()) {
		mask |= 0x10;
		writeSwapped(body, static_cast<uint32_t>(set.setOps.size()));
		for (uint32_t op : set.setOps) {
			writeSwapped(body, op);
		}
	}
	if (!set.sets.empty()) {
		mask |= 0x20;
		writeSwapped(body, static_cast<uint32_t>(set.sets.size()));
		for (uint32_t hash : set.sets) {
			writeSwapped(body, hash);
		}
	}
	// Names are kept for static sets only; a name on another set does not reach the file.
	if ((set.type & SetType::Static) && !set.name.empty()) {
		mask |= 0x40;
		writeString(body, set.name);
	}
	writeRecord(output, mask, body);
}

void BinaryGrammar::writeContextualTest(ContextualTest* test, FILE* output) {
	// field would leave out a zero hash without a trace, so such a test is refused here.
	if (test->hash == 0) {
		fail("Error: Context on line %u had hash 0!\n", test->line);
	}
	std::ostringstream body;
	uint32_t mask = 0;
	field(body, mask, 0x1, test->hash);
	if (test->pos != 0) {
		mask |= 0x2;
		uint32_t low = static_cast<uint32_t>(test->pos);
		uint32_t high = static_cast<uint32_t>(test->pos >> 32);
		// High bits are only stored behind the marker bit; setting it here keeps them even if the marker was missed.
		if (high != 0) {
			low |= static_cast<uint32_t>(TestPos::Wide);
		}
		writeSwapped(body, low);
		// The marker alone decides whether a second word follows, so a position with the marker
		// set but no high bits still gets a zero word. A position with only bit 32 set is written
		// as Wide, then 1.
		if (low & TestPos::Wide) {
			writeSwapped(body, high);
		}
	}
	field(body, mask, 0x4, static_cast<uint32_t>(test->offset));
	if (test->tmpl) {
		mask |= 0x8;
		writeSwapped(body, test->tmpl->name);
	}
	field(body, mask, 0x10, test->target);
	field(body, mask, 0x20, test->line);
	field(body, mask, 0x40, test->relation);
	field(body, mask, 0x80, test->barrier);
	field(body, mask, 0x100, test->cbarrier);
	field(body, mask, 0x200, static_cast<uint32_t>(test->offsetSub));
	// This bit is higher than the two below, yet its value comes first: the alternatives and the
	// linked test follow after the record.
	field(body, mask, 0x1000, test->name);
	// These bits must be set before writeRecord sends the mask, although what they announce is
	// written after it.
	mask |= test->ors.empty() ? 0 : 0x400;
	mask |= test->linked ? 0x800 : 0;
	writeRecord(output, mask, body);

	if (!test->ors.empty()) {
		writeU32(output, static_cast<uint32_t>(test->ors.size()));
		for (const ContextualTest* member : test->ors) {
			writeU32(output, member->number);
		}
	}
	if (test->linked) {
		writeU32(output, test->linked->number);
	}
}

void BinaryGrammar::writeRule(const Rule& rule, FILE* output) {
	std::ostringstream body;
	uint32_t mask = 0;
	field(body, mask, 0x1, static_cast<uint32_t>(rule.section));
	field(body, mask, 0x2, rule.type);
	field(body, mask, 0x4, rule.line);
	field(body, mask, 0x8, rule.flags);
	// A null name and an empty one are treated alike: no bit and no string.
	if (rule.name && rule.name[0]) {
		mask |= 0x10;
		writeString(body, rule.name, u_strlen(rule.name));
	}
	field(body, mask, 0x20, rule.target);
	if (rule.wordform) {
		mask |= 0x40;
		writeSwapped(body, rule.wordform->number);
	}
	field(body, mask, 0x80, rule.varname);
	field(body, mask, 0x100, rule.varvalue);
	if (rule.subReading != 0) {
		mask |= 0x200;
		// Stored as sign and magnitude, not two's complement: -1 becomes 0x80000001 and 2 stays
		// 0x00000002. Widening to 64 bits before negating keeps the negation defined for the
		// lowest 32-bit value.
		uint32_t magnitude = rule.subReading < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(rule.subReading))
		                                         : static_cast<uint32_t>(rule.subReading);
		writeSwapped(body, (magnitude & 0x7FFFFFFFu) | (rule.subReading < 0 ? 0x80000000u : 0));
	}
	field(body, mask, 0x400, rule.childset1);
	field(body, mask, 0x800, rule.childset2);
	// The mapping and substitution lists are stored by set number, unlike the target and child
	// sets, which are stored by content hash.
	if (rule.maplist) {
		mask |= 0x1000;
		writeSwapped(body, rule.maplist->number);
	}
	if (rule.sublist) {
		mask |= 0x2000;
		writeSwapped(body, rule.sublist->number);
	}
	field(body, mask, 0x4000, rule.number);
	field(body, mask, 0x8000, rule.addAfter);
	field(body, mask, 0x10000, rule.addBefore);
	// Presence is judged against NO_BLOCK, not against zero as field would do.
	if (rule.block != Rule::NO_BLOCK) {
		mask |= 0x80000;
		writeSwapped(body, rule.block);
	}
	writeRecord(output, mask, body);

	// These three parts have no mask bits and follow every rule record. A rule without dependency
	// target or tests still ends in three zero words, 12 bytes.
	writeU32(output, rule.depTarget ? rule.depTarget->number : 0);
	writeTestNumbers(output, rule.depTests);
	writeTestNumbers(output, rule.tests);
}

}  // namespace TRX
