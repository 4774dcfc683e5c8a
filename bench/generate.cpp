// SPDX-License-Identifier: LGPL-3.0-or-later
// Generates repeatable synthetic inputs for the benchmarks.
//   generate grammar RULES SEED   a grammar of RULES rules over a toy tag vocabulary
//   generate absent RULES SEED    the same shape, but every rule targets tags no stream carries
//   generate stream COHORTS SEED  a cohort stream of that vocabulary, windows ended by "<.>"
//   generate list TAGS            one LIST of TAGS tags
//   generate chains SETS DEPTH    SETS sets defined on each other, in chains DEPTH long
//   generate shared LEVELS        sets that share their members, LEVELS deep
//   generate reading TAGS         a stream of one reading with TAGS tags
//   generate variables COUNT      COUNT stream variables, each set before a window of its own
//   generate vocabulary COHORTS   a stream whose word forms never repeat
// Output goes to standard output. The same arguments always give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A small fixed generator (xorshift64*), so the output does not depend on the library's distributions.
struct Random {
	uint64_t state;
	explicit Random(uint64_t seed) : state(seed * 2654435761u + 88172645463325252ull) {}
	uint32_t next() {
		state ^= state >> 12;
		state ^= state << 25;
		state ^= state >> 27;
		return static_cast<uint32_t>((state * 2685821657736338717ull) >> 32);
	}
	uint32_t below(uint32_t n) { return next() % n; }
};

const char* const wordClasses[] = {"N", "V", "ADJ", "ADV", "DET", "PRON", "PRP", "CONJ", "NUM", "INTERJ"};
const char* const features[] = {"SG", "PL", "NOM", "ACC", "GEN", "PRES", "PAST", "INF", "PCP1", "PCP2",
                                "1", "2", "3", "DEF", "IDF", "CMP", "SUP", "MASC", "FEM", "NEU"};
const char* const functions[] = {"@SUBJ", "@OBJ", "@PRED", "@ADVL", "@AN>", "@<P", "@FMV", "@FAUX", "@CC"};
const char* const ruleTypes[] = {"SELECT", "REMOVE", "IFF", "MAP", "ADD", "SELECT", "REMOVE"};

// When set, every tag a grammar mentions is one that streams never carry.
bool absentOnly = false;

std::string tag(Random& r) {
	uint32_t k = absentOnly ? 100 : r.below(100);
	if (k < 40) return wordClasses[r.below(10)];
	if (k < 80) return features[r.below(20)];
	// Tags that a real stream of this vocabulary never carries: rules on them never fire.
	return "X" + std::to_string(r.below(5000));
}

void grammar(uint32_t rules, uint64_t seed) {
	Random r(seed);
	const uint32_t lists = rules / 10 + 20;
	std::printf("# Synthetic grammar: %u rules, seed %llu\n", rules, static_cast<unsigned long long>(seed));
	std::printf("DELIMITERS = \"<.>\" \"<!>\" \"<?>\" ;\n");
	std::printf("SOFT-DELIMITERS = \"<,>\" ;\n\n");
	for (uint32_t i = 0; i < lists; ++i) {
		std::printf("LIST L%u =", i);
		uint32_t n = 1 + r.below(4);
		for (uint32_t j = 0; j < n; ++j) {
			if (r.below(4) == 0) {
				std::string a = tag(r), b = tag(r);
				std::printf(" (%s %s)", a.c_str(), b.c_str());
			}
			else {
				std::printf(" %s", tag(r).c_str());
			}
		}
		std::printf(absentOnly ? " \"absent%u\" ;\n" : " \"w%u\" ;\n", i);
	}
	const uint32_t sets = lists / 2;
	static const char* const ops[] = {"OR", "+", "-", "|"};
	for (uint32_t i = 0; i < sets; ++i) {
		std::printf("SET S%u = L%u %s L%u ;\n", i, r.below(lists), ops[r.below(4)], r.below(lists));
	}
	std::printf("\nTEMPLATE tmpl0 = (-1 L0) OR (1 L1) ;\n");
	for (uint32_t i = 0; i < rules; ++i) {
		if (i % 1000 == 0) std::printf("\nSECTION\n");
		const char* type = ruleTypes[r.below(7)];
		std::printf("%s", type);
		if (r.below(5) == 0) std::printf(":r%u", i);
		if (type[0] == 'M' || type[0] == 'A') std::printf(" (%s)", functions[r.below(9)]);
		if (r.below(3) == 0) std::printf(" S%u", r.below(sets)); else std::printf(" L%u", r.below(lists));
		uint32_t tests = r.below(4);
		if (tests) std::printf(" IF");
		for (uint32_t t = 0; t < tests; ++t) {
			switch (r.below(6)) {
			case 0: std::printf(" (%d L%u)", static_cast<int>(r.below(5)) - 2, r.below(lists)); break;
			case 1: std::printf(" (NOT %dC L%u)", static_cast<int>(r.below(3)) + 1, r.below(lists)); break;
			case 2: std::printf(" (*%d L%u BARRIER L%u)", static_cast<int>(r.below(3)) - 1, r.below(lists), r.below(lists)); break;
			case 3: std::printf(" (-1* L%u LINK 1 S%u)", r.below(lists), r.below(sets)); break;
			case 4: std::printf(" (T:tmpl0)"); break;
			default: std::printf(" (0 (%s))", tag(r).c_str()); break;
			}
		}
		std::printf(" ;\n");
	}
}

void stream(uint32_t cohorts, uint64_t seed) {
	Random r(seed);
	for (uint32_t i = 0; i < cohorts; ++i) {
		bool last = (i + 1) % 15 == 0 || i + 1 == cohorts;
		if (last) {
			std::printf("\"<.>\"\n\t\".\" PUNCT\n");
			continue;
		}
		uint32_t word = r.below(2000);
		std::printf("\"<w%u>\"\n", word);
		uint32_t readings = 1 + r.below(4);
		for (uint32_t j = 0; j < readings; ++j) {
			std::printf("\t\"w%u\" %s", word, wordClasses[r.below(10)]);
			uint32_t n = r.below(4);
			for (uint32_t k = 0; k < n; ++k) std::printf(" %s", features[r.below(20)]);
			if (r.below(8) == 0) std::printf(" %s", functions[r.below(9)]);
			std::printf("\n");
		}
	}
}

// One LIST of `tags` tags and a rule that uses it.
void bigList(uint32_t tags) {
	std::printf("DELIMITERS = \"<.>\" ;\nLIST Big =");
	for (uint32_t i = 0; i < tags; ++i) std::printf(" t%u", i);
	std::printf(" ;\nSELECT Big ;\n");
}

// `sets` sets, each defined on the one before it and a list of its own, in chains of `depth`; a rule
// uses the top of every chain, so every set is used.
void setChains(uint32_t sets, uint32_t depth) {
	std::printf("DELIMITERS = \"<.>\" ;\nLIST Base = a b ;\n");
	for (uint32_t i = 0; i < sets; ++i) {
		const bool starts = i % depth == 0;
		std::printf("SET S%u = %s%s - (t%u) ;\n", i, starts ? "Base" : "S", starts ? "" : std::to_string(i - 1).c_str(), i);
		if ((i + 1) % depth == 0 || i + 1 == sets) std::printf("SELECT S%u ;\n", i);
	}
}

// `levels` levels of two sets that both hold both sets of the level below: 2^levels ways down.
void sharedSets(uint32_t levels) {
	std::printf("DELIMITERS = \"<.>\" ;\nLIST A0 = a ;\nLIST B0 = b ;\n");
	for (uint32_t i = 1; i <= levels; ++i) {
		std::printf("SET A%u = A%u - B%u ;\nSET B%u = B%u - A%u ;\n", i, i - 1, i - 1, i, i - 1, i - 1);
	}
	std::printf("SELECT A%u ;\n", levels);
}

// One cohort whose one reading has `tags` tags.
void bigReading(uint32_t tags) {
	std::printf("\"<w>\"\n\t\"w\"");
	for (uint32_t i = 0; i < tags; ++i) std::printf(" t%u", i);
	std::printf("\n\"<.>\"\n\t\".\" PUNCT\n");
}

// `variables` stream variables, each set before a window of its own.
void variables(uint32_t count) {
	for (uint32_t i = 0; i < count; ++i) {
		std::printf("<STREAMCMD:SETVAR:v%u=x>\n\"<w>\"\n\t\"w\" N\n\"<.>\"\n\t\".\" PUNCT\n", i);
	}
}

// `cohorts` cohorts of word forms and base forms that never repeat.
void vocabulary(uint32_t cohorts) {
	for (uint32_t i = 0; i < cohorts; ++i) {
		if ((i + 1) % 15 == 0) {
			std::printf("\"<.>\"\n\t\".\" PUNCT\n");
			continue;
		}
		std::printf("\"<v%u>\"\n\t\"v%u\" N SG\n", i, i);
	}
}

int usage() {
	std::fprintf(stderr,
	             "usage: generate grammar|absent RULES SEED | stream COHORTS SEED | list TAGS | chains SETS DEPTH\n"
	             "       | shared LEVELS | reading TAGS | variables COUNT | vocabulary COHORTS\n");
	return 2;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc < 3) return usage();
	std::string what = argv[1];
	uint32_t count = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
	uint64_t second = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
	if (what == "grammar" || what == "absent") {
		absentOnly = what == "absent";
		grammar(count, second);
	}
	else if (what == "stream") {
		stream(count, second);
	}
	else if (what == "list") {
		bigList(count);
	}
	else if (what == "chains" && second > 0) {
		setChains(count, static_cast<uint32_t>(second));
	}
	else if (what == "shared") {
		sharedSets(count);
	}
	else if (what == "reading") {
		bigReading(count);
	}
	else if (what == "variables") {
		variables(count);
	}
	else if (what == "vocabulary") {
		vocabulary(count);
	}
	else {
		return usage();
	}
	return 0;
}
