// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Options.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

namespace trxcmd {

namespace {

enum LongOnly : int {
	O_CHECK = 1000, O_COMPILE, O_PRINT, O_PROFILE, O_UNUSED_SETS, O_DUMP_HASHES,
	O_CODEPAGE, O_LOCALE, O_COMPAT, O_MESSAGE_FORMAT,
	O_ALWAYS_SPAN, O_NO_MAPPINGS, O_NO_CORRECTIONS, O_NO_BEFORE_SECTIONS, O_NO_SECTIONS,
	O_NO_AFTER_SECTIONS, O_TRACE_NAME_ONLY, O_TRACE_NO_REMOVED, O_TRACE_ENCLOSURES,
	O_NO_MADE_UP_READINGS, O_NO_PASS_ORIGIN, O_SHOW_END_TAGS, O_UNICODE_TAGS, O_UNIQUE_TAGS,
	O_DRY_RUN, O_KEEP_INPUT_DEPENDENCY_TAGS, O_ALLOW_DEPENDENCY_LOOPS, O_NO_DEPENDENCY_CROSSING,
	O_DEP_DELIMIT, O_NUM_WINDOWS, O_SOFT_LIMIT, O_HARD_LIMIT, O_RULES, O_SECTION_MAX_COUNT,
	O_STATISTICS, O_DEBUG, O_INPUT_CODEPAGE, O_OUTPUT_CODEPAGE, O_VERSION,
};

const option longOptions[] = {
	{"grammar", required_argument, nullptr, 'g'},
	{"check", no_argument, nullptr, O_CHECK},
	{"compile", required_argument, nullptr, O_COMPILE},
	{"print", required_argument, nullptr, O_PRINT},
	{"profile", required_argument, nullptr, O_PROFILE},
	{"unused-sets", no_argument, nullptr, O_UNUSED_SETS},
	{"dump-hashes", no_argument, nullptr, O_DUMP_HASHES},
	{"codepage", required_argument, nullptr, O_CODEPAGE},
	{"locale", required_argument, nullptr, O_LOCALE},
	{"compat", no_argument, nullptr, O_COMPAT},
	{"message-format", required_argument, nullptr, O_MESSAGE_FORMAT},
	{"verbose", optional_argument, nullptr, 'v'},
	{"always-span", no_argument, nullptr, O_ALWAYS_SPAN},
	{"no-mappings", no_argument, nullptr, O_NO_MAPPINGS},
	{"no-corrections", no_argument, nullptr, O_NO_CORRECTIONS},
	{"no-before-sections", no_argument, nullptr, O_NO_BEFORE_SECTIONS},
	{"no-sections", no_argument, nullptr, O_NO_SECTIONS},
	{"no-after-sections", no_argument, nullptr, O_NO_AFTER_SECTIONS},
	{"trace", no_argument, nullptr, 't'},
	{"trace-name-only", no_argument, nullptr, O_TRACE_NAME_ONLY},
	{"trace-no-removed", no_argument, nullptr, O_TRACE_NO_REMOVED},
	{"trace-enclosures", no_argument, nullptr, O_TRACE_ENCLOSURES},
	{"no-made-up-readings", no_argument, nullptr, O_NO_MADE_UP_READINGS},
	{"no-pass-origin", no_argument, nullptr, O_NO_PASS_ORIGIN},
	{"unsafe", no_argument, nullptr, 'u'},
	{"show-end-tags", no_argument, nullptr, O_SHOW_END_TAGS},
	{"unicode-tags", no_argument, nullptr, O_UNICODE_TAGS},
	{"unique-tags", no_argument, nullptr, O_UNIQUE_TAGS},
	{"dry-run", no_argument, nullptr, O_DRY_RUN},
	{"keep-input-dependency-tags", no_argument, nullptr, O_KEEP_INPUT_DEPENDENCY_TAGS},
	{"allow-dependency-loops", no_argument, nullptr, O_ALLOW_DEPENDENCY_LOOPS},
	{"no-dependency-crossing", no_argument, nullptr, O_NO_DEPENDENCY_CROSSING},
	{"dep-delimit", required_argument, nullptr, O_DEP_DELIMIT},
	{"num-windows", required_argument, nullptr, O_NUM_WINDOWS},
	{"soft-limit", required_argument, nullptr, O_SOFT_LIMIT},
	{"hard-limit", required_argument, nullptr, O_HARD_LIMIT},
	{"sections", required_argument, nullptr, 's'},
	{"rules", required_argument, nullptr, O_RULES},
	{"section-max-count", required_argument, nullptr, O_SECTION_MAX_COUNT},
	{"statistics", no_argument, nullptr, O_STATISTICS},
	{"debug", optional_argument, nullptr, O_DEBUG},
	{"input", required_argument, nullptr, 'I'},
	{"output", required_argument, nullptr, 'O'},
	{"input-codepage", required_argument, nullptr, O_INPUT_CODEPAGE},
	{"output-codepage", required_argument, nullptr, O_OUTPUT_CODEPAGE},
	{"help", no_argument, nullptr, 'h'},
	{"version", no_argument, nullptr, O_VERSION},
	{nullptr, 0, nullptr, 0},
};

// The long name of an option, for messages.
std::string optionName(int code) {
	for (const option* o = longOptions; o->name; ++o) {
		if (o->val == code) {
			return std::string("--") + o->name;
		}
	}
	return std::string("-") + static_cast<char>(code);
}

bool setAction(Options& opts, Action action, std::string& error) {
	if (opts.action != Action::Apply && opts.action != action) {
		error = "only one of --check, --compile, --print and --profile may be given";
		return false;
	}
	opts.action = action;
	return true;
}

bool numberValue(int code, uint32_t& out, std::string& error) {
	if (!parseUnsigned(optarg ? optarg : "", out)) {
		error = optionName(code) + " needs a whole non-negative number, not '" + (optarg ? optarg : "") + "'";
		return false;
	}
	return true;
}

bool optionalLevel(int code, uint32_t& out, std::string& error) {
	if (!optarg) {
		out = 1;
		return true;
	}
	return numberValue(code, out, error);
}

bool listValue(int code, std::vector<uint32_t>& out, std::string& error) {
	if (!parseNumberList(optarg, out)) {
		error = optionName(code) + " needs a list of numbers such as 1,3 or 1-3, not '" + optarg + "'";
		return false;
	}
	return true;
}

}  // namespace

bool parseUnsigned(const std::string& text, uint32_t& out) {
	if (text.empty() || text.size() > 10) {
		return false;
	}
	uint64_t value = 0;
	for (char c : text) {
		if (c < '0' || c > '9') {
			return false;
		}
		value = value * 10 + static_cast<uint64_t>(c - '0');
	}
	if (value > UINT32_MAX) {
		return false;
	}
	out = static_cast<uint32_t>(value);
	return true;
}

bool parseNumberList(const std::string& text, std::vector<uint32_t>& out) {
	size_t start = 0;
	while (start <= text.size()) {
		size_t comma = text.find(',', start);
		std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
		size_t dash = item.find('-');
		uint32_t lo = 0, hi = 0;
		if (dash == std::string::npos) {
			if (!parseUnsigned(item, lo)) {
				return false;
			}
			hi = lo;
		}
		else if (!parseUnsigned(item.substr(0, dash), lo) || !parseUnsigned(item.substr(dash + 1), hi) || hi < lo) {
			return false;
		}
		// A range is a user's convenience, not a way to ask for billions of entries.
		if (hi - lo > 1000000) {
			return false;
		}
		for (uint64_t v = lo; v <= hi; ++v) {
			out.push_back(static_cast<uint32_t>(v));
		}
		if (comma == std::string::npos) {
			return true;
		}
		start = comma + 1;
	}
	return false;
}

bool parseOptions(int argc, char** argv, Options& opts, std::string& error) {
	opterr = 0;
	optind = 1;
	int code;
	while ((code = getopt_long(argc, argv, ":g:v::tus:I:O:h", longOptions, nullptr)) != -1) {
		switch (code) {
		case 'g': opts.grammar = optarg; break;
		case O_CHECK: if (!setAction(opts, Action::Check, error)) return false; break;
		case O_COMPILE: if (!setAction(opts, Action::Compile, error)) return false; opts.actionFile = optarg; break;
		case O_PRINT: if (!setAction(opts, Action::Print, error)) return false; opts.actionFile = optarg; break;
		case O_PROFILE: if (!setAction(opts, Action::Profile, error)) return false; opts.actionFile = optarg; break;
		case O_UNUSED_SETS: opts.unusedSets = true; break;
		case O_DUMP_HASHES: opts.dumpHashes = true; break;
		case O_CODEPAGE: opts.codepage = optarg; break;
		case O_LOCALE: opts.locale = optarg; break;
		case O_COMPAT: opts.compat = true; break;
		case O_MESSAGE_FORMAT:
			if (std::string(optarg) != "gnu" && std::string(optarg) != "plain") {
				error = std::string("--message-format needs gnu or plain, not '") + optarg + "'";
				return false;
			}
			opts.gnuMessages = std::string(optarg) == "gnu";
			break;
		case 'v': if (!optionalLevel(code, opts.verbosity, error)) return false; break;
		case O_ALWAYS_SPAN: opts.alwaysSpan = true; break;
		case O_NO_MAPPINGS: opts.noMappings = true; break;
		case O_NO_CORRECTIONS: opts.noCorrections = true; break;
		case O_NO_BEFORE_SECTIONS: opts.noBeforeSections = true; break;
		case O_NO_SECTIONS: opts.noSections = true; break;
		case O_NO_AFTER_SECTIONS: opts.noAfterSections = true; break;
		case 't': opts.trace = true; break;
		case O_TRACE_NAME_ONLY: opts.traceNameOnly = true; break;
		case O_TRACE_NO_REMOVED: opts.traceNoRemoved = true; break;
		case O_TRACE_ENCLOSURES: opts.traceEnclosures = true; break;
		case O_NO_MADE_UP_READINGS: opts.noMadeUpReadings = true; break;
		case O_NO_PASS_ORIGIN: opts.noPassOrigin = true; break;
		case 'u': opts.unsafe = true; break;
		case O_SHOW_END_TAGS: opts.showEndTags = true; break;
		case O_UNICODE_TAGS: opts.unicodeTags = true; break;
		case O_UNIQUE_TAGS: opts.uniqueTags = true; break;
		case O_DRY_RUN: opts.dryRun = true; break;
		case O_KEEP_INPUT_DEPENDENCY_TAGS: opts.keepInputDependencyTags = true; break;
		case O_ALLOW_DEPENDENCY_LOOPS: opts.allowDependencyLoops = true; break;
		case O_NO_DEPENDENCY_CROSSING: opts.noDependencyCrossing = true; break;
		case O_DEP_DELIMIT: if (!numberValue(code, opts.depDelimit, error)) return false; opts.hasDepDelimit = true; break;
		case O_NUM_WINDOWS: if (!numberValue(code, opts.numWindows, error)) return false; opts.hasNumWindows = true; break;
		case O_SOFT_LIMIT: if (!numberValue(code, opts.softLimit, error)) return false; opts.hasSoftLimit = true; break;
		case O_HARD_LIMIT: if (!numberValue(code, opts.hardLimit, error)) return false; opts.hasHardLimit = true; break;
		case 's': if (!listValue(code, opts.sections, error)) return false; break;
		case O_RULES: if (!listValue(code, opts.rules, error)) return false; break;
		case O_SECTION_MAX_COUNT:
			if (!numberValue(code, opts.sectionMaxCount, error)) return false;
			opts.hasSectionMaxCount = true;
			break;
		case O_STATISTICS: opts.statistics = true; break;
		case O_DEBUG: if (!optionalLevel(code, opts.debugLevel, error)) return false; break;
		case 'I': opts.input = optarg; break;
		case 'O': opts.output = optarg; break;
		case O_INPUT_CODEPAGE: opts.inputCodepage = optarg; break;
		case O_OUTPUT_CODEPAGE: opts.outputCodepage = optarg; break;
		case 'h': opts.action = Action::Help; return true;
		case O_VERSION: opts.action = Action::Version; return true;
		case ':':
			error = "option " + optionName(optopt ? optopt : 0) + " needs a value";
			if (!optopt) error = std::string("option ") + argv[optind - 1] + " needs a value";
			return false;
		default:
			error = optopt ? std::string("unknown option -") + static_cast<char>(optopt)
			               : std::string("unknown option ") + argv[optind - 1];
			return false;
		}
	}
	if (optind < argc) {
		error = std::string("unexpected argument '") + argv[optind] + "'";
		return false;
	}
	if (opts.grammar.empty()) {
		error = "no grammar given (use -g GRAMMAR)";
		return false;
	}
	return true;
}

}  // namespace trxcmd
