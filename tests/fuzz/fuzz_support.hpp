// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// What the fuzz targets share: a message sink, UTF-8 decoding, and the guards that keep a fuzzed
// grammar from reaching outside the process (INCLUDE of arbitrary files, EXTERNAL commands).

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>

#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include "base/Strings.hpp"
#include "base/types.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" int __lsan_do_recoverable_leak_check();
extern "C" void __lsan_ignore_object(const void* p);

namespace TRX::fuzz {

// The targets check for leaks themselves (run them with -detect_leaks=0): an input that ends in a
// fatal error may leave the interrupted work unfreed. The blocks such an input left are told to the leak checker as ignored, so that they are not blamed on a later input;
// inputs that ran to the end are checked when they allocated more blocks than they freed.
class LeakCheck {
public:
	LeakCheck() {
		static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
		(void)installed;
		State& st = state();
		for (size_t i = 0; i < st.touchedCount; ++i) {
			st.slots[st.touched[i]] = nullptr;
		}
		st.touchedCount = 0;
		st.mallocs = 0;
		st.frees = 0;
		st.active = true;
	}
	void finish(bool quit) const {
		State& st = state();
		st.active = false;
		if (quit) {
			for (size_t i = 0; i < st.touchedCount; ++i) {
				const void* p = st.slots[st.touched[i]];
				if (p != nullptr && p != tombstone()) {
					__lsan_ignore_object(p);
				}
			}
			return;
		}
		if (st.mallocs <= st.frees) {
			return;
		}
		if (__lsan_do_recoverable_leak_check() != 0) {
			fprintf(stderr, "fuzz: the input above leaks memory without a fatal error\n");
			abort();
		}
	}

private:
	// Blocks allocated during the input and not yet freed, in a fixed table: the hooks run inside
	// malloc and must not allocate. An input that allocates more is tracked only in part.
	static constexpr size_t SLOTS = 1 << 18;
	struct State {
		const void* slots[SLOTS];
		size_t touched[SLOTS];
		size_t touchedCount;
		size_t mallocs;
		size_t frees;
		bool active;
	};
	static State& state() {
		static State st;
		return st;
	}
	static const void* tombstone() {
		static const char mark = 0;
		return &mark;
	}
	static size_t slotOf(const volatile void* p) {
		return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 46;
	}
	static void onMalloc(const volatile void* p, size_t) {
		State& st = state();
		if (!st.active) {
			return;
		}
		++st.mallocs;
		if (st.touchedCount >= SLOTS / 2) {
			return;
		}
		for (size_t i = slotOf(p), n = 0; n < SLOTS; i = (i + 1) % SLOTS, ++n) {
			if (st.slots[i] == nullptr) {
				st.touched[st.touchedCount++] = i;
			}
			if (st.slots[i] == nullptr || st.slots[i] == tombstone()) {
				st.slots[i] = const_cast<const void*>(p);
				return;
			}
		}
	}
	static void onFree(const volatile void* p) {
		State& st = state();
		if (!st.active) {
			return;
		}
		++st.frees;
		for (size_t i = slotOf(p), n = 0; n < SLOTS && st.slots[i] != nullptr; i = (i + 1) % SLOTS, ++n) {
			if (st.slots[i] == p) {
				st.slots[i] = tombstone();
				return;
			}
		}
	}
};

// Every message and output of the targets goes here; opened once per process. With
// TRX_FUZZ_MESSAGES set they go to standard error instead, to see what an input does.
inline UFILE* sink() {
	static UFILE* file = std::getenv("TRX_FUZZ_MESSAGES") != nullptr ? u_finit(stderr, nullptr, "UTF-8")
	                                                                : u_fopen("/dev/null", "wb", nullptr, "UTF-8");
	return file;
}

// Invalid sequences become U+FFFD, as ICU's converter delivers them when reading a file.
inline U16String fromUtf8(const uint8_t* data, size_t size) {
	UErrorCode status = U_ZERO_ERROR;
	int32_t needed = 0;
	const char* bytes = reinterpret_cast<const char*>(data);
	u_strFromUTF8WithSub(nullptr, 0, &needed, bytes, static_cast<int32_t>(size), 0xFFFD, nullptr, &status);
	U16String out(static_cast<size_t>(needed), u'\0');
	status = U_ZERO_ERROR;
	u_strFromUTF8WithSub(out.data(), needed, nullptr, bytes, static_cast<int32_t>(size), 0xFFFD, nullptr, &status);
	return out;
}

inline std::string toUtf8(const U16String& text) {
	UErrorCode status = U_ZERO_ERROR;
	int32_t needed = 0;
	u_strToUTF8(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), &status);
	std::string out(static_cast<size_t>(needed), '\0');
	status = U_ZERO_ERROR;
	u_strToUTF8(out.data(), needed, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
	return out;
}

// INCLUDE would read whatever file the input names (a FIFO or a device blocks forever).
inline bool mentionsInclude(const uint8_t* data, size_t size) {
	static const char word[] = "include";
	const size_t n = sizeof(word) - 1;
	for (size_t i = 0; i + n <= size; ++i) {
		size_t k = 0;
		while (k < n && (data[i + k] | 0x20) == word[k]) {
			++k;
		}
		if (k == n) {
			return true;
		}
	}
	return false;
}

// EXTERNAL rules start the command they name; a fuzzed grammar with one is read but never applied.
inline bool runsExternals(const Grammar& grammar) {
	for (const Rule* rule : grammar.ruleByNumber) {
		if (rule == nullptr) {
			continue;
		}
		if (rule->type == K_EXTERNAL || rule->type == K_EXTERNAL_ONCE || rule->type == K_EXTERNAL_ALWAYS) {
			return true;
		}
	}
	return false;
}

}  // namespace TRX::fuzz

#include <vector>

#include "apply/GrammarApplicator.hpp"
#include "apply/string_istream.hpp"
#include "grammar_io/TextualParser.hpp"

namespace TRX::fuzz {

// Reads grammar text the way parse_grammar_from_file does, from memory; returns the error count.
inline uint32_t parseGrammarText(const U16String& text, Grammar& grammar) {
	std::vector<UChar> buffer(TextualParser::PAD_BEFORE + text.size() + TextualParser::PAD_AFTER, 0);
	std::copy(text.begin(), text.end(), buffer.begin() + TextualParser::PAD_BEFORE);
	grammar.grammarSize = text.size();
	TextualParser parser(grammar, sink());
	parser.prepareGrammar();
	parser.parseFromUChar(buffer.data() + TextualParser::PAD_BEFORE, "fuzz.trx");
	parser.finishGrammar();
	return parser.errorCount;
}

// A small stream that touches cohorts, sub-readings, dependencies, relations, text and commands.
inline const char* const SAMPLE_STREAM =
	"\"<the>\"\n\t\"the\" DET\n"
	"\"<two>\"\n\t\"two\" NUM <NUM>2\n"
	"\"<old>\"\n\t\"old\" ADJ\n\t\"old\" N SG\n"
	"\"<man>\" <wf>\n\t\"man\" N SG #4->2\n\t\"man\" V PRES\n\t\t\"sub\" N\n"
	"\"<walk>\"\n\t\"walk\" V PRES ID:5 R:head:4\n\t\"walk\" N PL @OBJ\n"
	"\"<,>\"\n\t\",\" PUNCT\n"
	"text between cohorts\n"
	"\"<(>\"\n\t\"(\" PAREN\n\"<happy>\"\n\t\"happy\" ADJ\n\"<)>\"\n\t\")\" PAREN\n"
	"\"<.>\"\n\t\".\" PUNCT\n"
	"<STREAMCMD:SETVAR:a=b,c>\n"
	"\"<running>\"\n\t\"run\" V\n\t\"running\" N SG\n"
	"\"<bare>\"\n"
	"<STREAMCMD:FLUSH>\n"
	"\"<xx>\"\n\t\"xx\" N\n\"<!>\"\n";

// Runs a stream through a reindexed grammar into the sink; fatal errors unwind as Error.
inline void applyGrammar(Grammar& grammar, const U16String& stream, uint32_t sectionMaxCount) {
	GrammarApplicator applicator(sink());
	applicator.sectionMaxCount = sectionMaxCount;
	applicator.setGrammar(&grammar);
	test::StringIStream input(stream);
	applicator.runGrammarOnText(input, sink());
}

}  // namespace TRX::fuzz

// Inputs that end in a fatal error may leave memory behind; the targets check the others
// themselves, so the check at process exit would only repeat what they skipped.
extern "C" const char* __asan_default_options() {
	return "leak_check_at_exit=0";
}
