// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Help.hpp"

#include "OptionTable.hpp"

namespace trxcmd {

namespace {

// Builds the --help text and the roff manual page from one option table, so an option added to the
// table shows up in both. Each builder walks the groups in the order given here and, inside a
// group, keeps the order of the table. An option whose group is not in this list would appear in
// neither text. Option names and help sentences pass through roff() on their way into the manual
// page, while the help text takes them unchanged.
constexpr OptionGroup GROUPS[] = {OptionGroup::Actions, OptionGroup::GrammarReading, OptionGroup::Applying,
                                  OptionGroup::Stream, OptionGroup::Other};

constexpr const char* SUMMARY =
    "Applies a rule grammar to a stream of cohorts (word forms with their readings)\n"
    "and writes the annotated stream. The grammar may be textual or binary. The\n"
    "stream is read from the FILEs in order, as one stream, or from standard input\n"
    "when none is given; - names standard input or output wherever a file is named.\n";

constexpr const char* EXIT_STATUS =
    "Exit status: 0 on success, 1 when the grammar has errors, a file cannot be read\n"
    "or written, or the run ends on a fatal error, 2 for a usage error.\n";

// Where the help lines start: option synopses longer than this push their line two spaces on.
constexpr size_t HELP_COLUMN = 30;

// An option without a letter is indented by six columns, the width of "  -g, ", so that the long
// names line up.
std::string helpLine(const OptionSpec& spec) {
	std::string line = spec.letter ? "  " : "      ";
	line += optionSynopsis(spec);
	// At least two spaces stay before the help: "  -g, --grammar FILE" has 20 characters and gets
	// 10 more, one of 28 gets 2, and one of 29 also gets 2, so its help starts one column late.
	line += line.size() + 2 <= HELP_COLUMN ? std::string(HELP_COLUMN - line.size(), ' ') : "  ";
	return line + spec.help + "\n";
}

// Roff reads a backslash as an escape and a hyphen as a hyphen, not as the minus of an option.
std::string roff(const std::string& text) {
	std::string out;
	for (char c : text) {
		if (c == '\\') out += "\\\\";
		else if (c == '-') out += "\\-";
		else out += c;
	}
	return out;
}

// A paragraph of the manual page: the sentences of the help text, without its line breaks.
std::string roffParagraph(const char* text) {
	std::string joined;
	for (const char* p = text; *p; ++p) {
		// A line break becomes a space to keep the words apart; the one that ends the text leaves
		// a trailing space, which the next loop removes.
		joined += *p == '\n' ? ' ' : *p;
	}
	while (!joined.empty() && joined.back() == ' ') joined.pop_back();
	return roff(joined) + "\n";
}

std::string manOption(const OptionSpec& spec) {
	std::string head = ".TP\n.B ";
	if (spec.letter) {
		head += roff(std::string("-") + spec.letter) + ", ";
	}
	head += roff(std::string("--") + spec.name);
	if (spec.arg == OptionArg::Required) {
		// The font escapes are joined outside roff(), which would double their backslashes and
		// make them print as text.
		head += std::string(" \\fI") + spec.value + "\\fR";
	}
	else if (spec.arg == OptionArg::Optional) {
		head += std::string("[=\\fI") + spec.value + "\\fR]";
	}
	// The help starts a line of its own here, so one that began with a dot or an apostrophe would
	// be taken for a roff request.
	return head + "\n" + roff(spec.help) + "\n";
}

}  // namespace

std::string helpText() {
	std::string out = "Usage: trx -g GRAMMAR [options] [FILE...]\n";
	out += SUMMARY;
	for (OptionGroup group : GROUPS) {
		out += std::string("\n") + groupTitle(group);
		out += group == OptionGroup::Actions ? " (default: apply the grammar to the stream):\n" : ":\n";
		for (const OptionSpec& spec : optionTable()) {
			if (spec.group == group) out += helpLine(spec);
		}
	}
	return out + "\n" + EXIT_STATUS;
}

std::string manPage(const char* version) {
	std::string out = std::string(".TH TRX 1 \"\" \"trx ") + version + "\" \"User Commands\"\n";
	out += ".SH NAME\ntrx \\- apply a rule grammar to a stream of cohorts\n";
	out += ".SH SYNOPSIS\n.B trx\n.B \\-g\n.I GRAMMAR\n[\\fIoptions\\fR] [\\fIFILE\\fR...]\n";
	out += ".SH DESCRIPTION\n" + roffParagraph(SUMMARY);
	out += ".PP\nMessages go to standard error; numbers are written in ASCII digits whatever the locale.\n";
	out += ".SH OPTIONS\n";
	for (OptionGroup group : GROUPS) {
		out += std::string(".SS ") + groupTitle(group) + "\n";
		for (const OptionSpec& spec : optionTable()) {
			if (spec.group == group) out += manOption(spec);
		}
	}
	out += ".SH EXIT STATUS\n" + roffParagraph(EXIT_STATUS);
	out += ".PP\nWhen standard output is a closed pipe, trx ends at once: by the signal SIGPIPE, as other filters do, "
	       "or, when that signal is ignored, with a message and status 1.\n";
	out += ".SH SEE ALSO\nThe user guide: docs/command.md (this command), docs/grammar.md (the grammar language), "
	       "docs/stream.md (the stream format).\n";
	return out;
}

}  // namespace trxcmd
