// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Options.hpp"

#include <getopt.h>

#include "OptionTable.hpp"

namespace trxcmd {

namespace {

// getopt_long reports a long option by this number plus its row in the table.
constexpr int LONG_BASE = 256;

// The entries point at the names in the option table rather than copying them, so the table must
// outlive this struct.
struct GetoptTables {
	std::vector<option> longOptions;
	std::string letters = ":";  // a leading colon: a missing value is reported as ':'
};

// Walks the table in row order, because findOption turns a reported code back into a row by its
// index.
GetoptTables makeGetoptTables(const std::vector<OptionSpec>& table) {
	GetoptTables out;
	for (size_t i = 0; i < table.size(); ++i) {
		const OptionSpec& spec = table[i];
		const int hasArg = spec.arg == OptionArg::None       ? no_argument
		                   : spec.arg == OptionArg::Required ? required_argument
		                                                     : optional_argument;
		// With a null flag pointer getopt_long returns the last field: row 0 gives 256, row 3
		// gives 259. Starting at 256 keeps these codes clear of one-letter options.
		out.longOptions.push_back({spec.name, hasArg, nullptr, LONG_BASE + static_cast<int>(i)});
		if (spec.letter) {
			out.letters += spec.letter;
			out.letters += spec.arg == OptionArg::Required ? ":" : spec.arg == OptionArg::Optional ? "::" : "";
		}
	}
	// getopt_long finds the end of the array by this all-zero entry.
	out.longOptions.push_back({nullptr, 0, nullptr, 0});
	return out;
}

// Maps a getopt_long result to its row: 256 and up by index, anything else by letter. Code 0 is
// refused because rows without a letter store 0 there. Returns null when no row matches.
const OptionSpec* findOption(int code) {
	const auto& table = optionTable();
	if (code >= LONG_BASE && code < LONG_BASE + static_cast<int>(table.size())) {
		return &table[static_cast<size_t>(code - LONG_BASE)];
	}
	for (const OptionSpec& spec : table) {
		if (code != 0 && spec.letter == code) {
			return &spec;
		}
	}
	return nullptr;
}

// optopt holds the code of the option that lacks its value, so a short option is also reported
// under its long name.
std::string missingValue(const char* given) {
	const OptionSpec* spec = findOption(optopt);
	return std::string("option ") + (spec ? std::string("--") + spec->name : std::string(given)) + " needs a value";
}

std::string unknownOption(const char* given) {
	return optopt ? std::string("unknown option -") + static_cast<char>(optopt) : std::string("unknown option ") + given;
}

// What the options ask must be possible as a whole.
bool checkCombination(const Options& opts, std::string& error) {
	if (opts.needsGrammar() && opts.grammar.empty()) {
		error = "no grammar given (use -g GRAMMAR)";
		return false;
	}
	if (!opts.needsGrammar() && !opts.grammar.empty()) {
		error = "--convert takes no grammar";
		return false;
	}
	if (!TRX::canReadFormat(opts.applying.inputFormat)) {
		error = std::string("--in: the ") + TRX::streamFormatName(opts.applying.inputFormat) + " format is written only";
		return false;
	}
	if (opts.applying.outputFormat && !TRX::canWriteFormat(*opts.applying.outputFormat)) {
		error = std::string("--out: the ") + TRX::streamFormatName(*opts.applying.outputFormat) + " format is read only";
		return false;
	}
	// Without --out the input format must be writable as well.
	if (!opts.applying.outputFormat && !TRX::canWriteFormat(opts.applying.inputFormat)) {
		error = std::string("the ") + TRX::streamFormatName(opts.applying.inputFormat) +
		        " format is read only: name the output format with --out";
		return false;
	}
	if (!opts.readsStream() && !opts.inputs.empty()) {
		error = "unexpected argument '" + opts.inputs.front() + "'";
		return false;
	}
	// streamInputs() yields standard input when no file is named, so "-g -" without any input is
	// refused too.
	if (opts.readsStream() && opts.grammar == STANDARD_STREAM) {
		for (const std::string& input : opts.streamInputs()) {
			if (input == STANDARD_STREAM) {
				error = "standard input cannot be both the grammar and the stream";
				return false;
			}
		}
	}
	return true;
}

}  // namespace

// Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 4294967296 passes the
// length test and fails the range test. On failure `out` is left untouched.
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

// Appends to `out` without clearing it: "1,4-6" adds 1, 4, 5, 6. Items ahead of a bad one have
// already been added when it returns false.
bool parseNumberList(const std::string& text, std::vector<uint32_t>& out) {
	size_t start = 0;
	// The bound includes text.size() so that the empty item after a trailing comma, as in "1,", is
	// parsed and refused; empty text fails the same way.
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
		// The counter is 64 bits wide because a 32-bit one would wrap at hi = 4294967295 and never
		// end the loop.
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
	static const GetoptTables tables = makeGetoptTables(optionTable());
	// Silences getopt's own messages, since errors go back through `error`; resetting optind makes
	// the scan start at the first argument.
	opterr = 0;
	optind = 1;
	int code;
	while ((code = getopt_long(argc, argv, tables.letters.c_str(), tables.longOptions.data(), nullptr)) != -1) {
		if (code == ':') {
			error = missingValue(argv[optind - 1]);
			return false;
		}
		const OptionSpec* spec = findOption(code);
		if (!spec) {
			error = unknownOption(argv[optind - 1]);
			return false;
		}
		// optarg is null when the option came without a value.
		if (!spec->apply(opts, optarg, error)) {
			return false;
		}
		// Help and version end parsing at once: later arguments are not looked at and the
		// combination check is skipped.
		if (opts.action == Action::Help || opts.action == Action::Version) {
			return true;
		}
	}
	for (int i = optind; i < argc; ++i) {
		opts.inputs.push_back(argv[i]);
	}
	return checkCombination(opts, error);
}

}  // namespace trxcmd
