// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// What the fuzz targets share: the leak check, a message sink, UTF-8 decoding, the guards that keep a
// fuzzed grammar from reaching outside the process (INCLUDE of arbitrary files, EXTERNAL commands)
// or running for minutes, and the runs of a grammar over a stream.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>

#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include "base/Error.hpp"
#include "base/Strings.hpp"
#include "base/types.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/Rule.hpp"

// Weak, so that the targets also build without the sanitizers (for replaying inputs); the leak
// check is then off.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*)) __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
extern "C" void __lsan_ignore_object(const void* p) __attribute__((weak));

namespace TRX::fuzz {

// How an input ended: a fatal error while the grammar was read (or written), or while it was applied.
enum class Outcome { Completed, FatalReading, FatalApplying };

// Whether leaks that a fatal error while applying leaves are forgiven. Off: the known ones (the cohort
// being read when a tag on its own line is fatal, the cohorts inside PARENTHESES when a window is cut
// short; their reproducers are in regressions/) are fixed. Turn it on only while a new one is mended.
constexpr bool FORGIVE_LEAKS_AFTER_FATAL_APPLYING = false;

// The targets check for leaks themselves, after every input (run them with -detect_leaks=0): an
// input that kept any block it allocated is checked at once, so that a leak is blamed on the input
// that made it. That includes inputs that ended in a fatal error: the grammar and the applicator
// must free everything when the error unwinds them. The blocks of an input whose leaks are
// forgiven are told to the leak checker as ignored, so that they are not blamed on a later input.
class LeakCheck {
public:
	LeakCheck() {
		static const bool installed = enabled() && __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
		(void)installed;
		State& st = state();
		for (size_t i = 0; i < st.touchedCount; ++i) {
			st.slots[st.touched[i]] = nullptr;
		}
		st.touchedCount = 0;
		st.live = 0;
		st.untracked = 0;
		st.active = true;
	}
	void finish(Outcome outcome) const {
		State& st = state();
		st.active = false;
		if (!enabled()) {
			return;
		}
		if (forgiven(outcome)) {
			for (size_t i = 0; i < st.touchedCount; ++i) {
				const void* p = st.slots[st.touched[i]];
				if (p != nullptr && p != tombstone()) {
					__lsan_ignore_object(p);
				}
			}
			return;
		}
		if (st.live == 0 && st.untracked == 0) {
			return;
		}
		if (__lsan_do_recoverable_leak_check() != 0) {
			fprintf(stderr, "fuzz: the input above leaks memory %s\n", describe(outcome));
			abort();
		}
	}

private:
	static const char* describe(Outcome outcome) {
		switch (outcome) {
		case Outcome::FatalReading:
			return "after a fatal error in reading the grammar";
		case Outcome::FatalApplying:
			return "after a fatal error in applying the grammar";
		default:
			return "without a fatal error";
		}
	}

	static bool forgiven(Outcome outcome) {
		static const bool strict = std::getenv("TRX_FUZZ_STRICT") != nullptr;
		return outcome == Outcome::FatalApplying && FORGIVE_LEAKS_AFTER_FATAL_APPLYING && !strict;
	}

	static bool enabled() {
		return __sanitizer_install_malloc_and_free_hooks != nullptr && __lsan_do_recoverable_leak_check != nullptr &&
		       __lsan_ignore_object != nullptr;
	}

	// Blocks allocated during the input and not yet freed, in a fixed table: the hooks run inside
	// malloc and must not allocate. An input that allocates more is tracked only in part.
	static constexpr size_t SLOTS = 1 << 18;
	struct State {
		const void* slots[SLOTS];
		size_t touched[SLOTS];
		size_t touchedCount;
		// Blocks of this input in the table and not freed yet, and blocks the full table missed.
		size_t live;
		size_t untracked;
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
		if (st.touchedCount >= SLOTS / 2) {
			++st.untracked;
			return;
		}
		++st.live;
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
		for (size_t i = slotOf(p), n = 0; n < SLOTS && st.slots[i] != nullptr; i = (i + 1) % SLOTS, ++n) {
			if (st.slots[i] == p) {
				st.slots[i] = tombstone();
				--st.live;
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

// With TRX_FUZZ_MESSAGES set, a fatal error is shown like the messages before it.
inline void showFatal(const std::exception& error) {
	if (std::getenv("TRX_FUZZ_MESSAGES") != nullptr) {
		fprintf(stderr, "%s", error.what());
	}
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

// A fuzzed grammar that ADDCOHORTs next to cohorts it added runs until the chain guard stops each
// window at 1000 cohorts, scanning the growing window on every run: seconds per input, a minute
// under the sanitizers (tests/fuzz/hangs). Such grammars are read but not applied while the rule
// engine has no budget per window; turn this off when it has.
constexpr bool SKIP_ADDCOHORT_UNTIL_WINDOW_BUDGET = true;

inline bool hasRuleOf(const Grammar& grammar, std::initializer_list<KEYWORDS> types) {
	for (const Rule* rule : grammar.ruleByNumber) {
		if (rule != nullptr && std::find(types.begin(), types.end(), rule->type) != types.end()) {
			return true;
		}
	}
	return false;
}

// Whether a fuzzed grammar may be applied. EXTERNAL rules start the command they name, so a grammar
// with one is read but never applied.
inline bool mayApply(const Grammar& grammar) {
	if (hasRuleOf(grammar, {K_EXTERNAL, K_EXTERNAL_ONCE, K_EXTERNAL_ALWAYS})) {
		return false;
	}
	const bool addsCohorts = hasRuleOf(grammar, {K_ADDCOHORT, K_ADDCOHORT_AFTER, K_ADDCOHORT_BEFORE});
	return !(addsCohorts && SKIP_ADDCOHORT_UNTIL_WINDOW_BUDGET);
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

inline const U16String& sampleStream() {
	static const U16String stream = fromUtf8(reinterpret_cast<const uint8_t*>(SAMPLE_STREAM), strlen(SAMPLE_STREAM));
	return stream;
}

// Runs a stream through a reindexed grammar into the sink, with the applicator set up by `setup`.
template<typename Setup>
Outcome applyGrammar(Grammar& grammar, const U16String& stream, Setup setup) {
	try {
		GrammarApplicator applicator(sink());
		setup(applicator);
		applicator.setGrammar(&grammar);
		test::StringIStream input(stream);
		applicator.runGrammarOnText(input, sink());
	}
	catch (const Error& error) {
		showFatal(error);
		return Outcome::FatalApplying;
	}
	return Outcome::Completed;
}

// The sample stream through a fuzzed grammar. Rules that undo each other make a section run
// forever; a low section limit keeps such grammars cheap.
inline Outcome applyToSample(Grammar& grammar) {
	return applyGrammar(grammar, sampleStream(), [](GrammarApplicator& applicator) { applicator.sectionMaxCount = 20; });
}

// Applicator settings from the bits of one byte; 0 keeps the defaults.
inline void configure(GrammarApplicator& app, uint8_t options) {
	app.trace = options & 0x01;
	if (options & 0x02) {
		app.softLimit = 3;
		app.hardLimit = 6;
	}
	if (options & 0x04) {
		app.numWindows = options & 0x80 ? 1 : 0;
	}
	if (options & 0x08) {
		app.depDelimit = 1;
	}
	if (options & 0x10) {
		app.uniqueTags = true;
		app.showEndTags = true;
		app.unicodeTags = true;
	}
	if (options & 0x20) {
		app.allowMadeUpReadings = false;
		app.noPassOrigin = true;
		app.traceNoRemoved = app.trace;
	}
	if (options & 0x40) {
		app.unsafe = true;
		app.preventDependencyLoops = false;
		app.preventDependencyCrossing = true;
	}
}

// A cohort stream from the fuzzer's bytes through a reindexed grammar. The last byte, read against a
// final line break, picks applicator settings, so a plain text file runs with the defaults.
inline int fuzzStream(Grammar& grammar, const uint8_t* data, size_t size) {
	if (size == 0) {
		return 0;
	}
	LeakCheck leaks;
	Outcome outcome = Outcome::Completed;
	{
		const uint8_t options = data[size - 1] ^ '\n';
		outcome = applyGrammar(grammar, fromUtf8(data, size),
		                       [options](GrammarApplicator& applicator) { configure(applicator, options); });
	}
	leaks.finish(outcome);
	return 0;
}

}  // namespace TRX::fuzz
