// SPDX-License-Identifier: LGPL-3.0-or-later
#include "OptionTable.hpp"

#include <unicode/ucnv.h>

#include "host/GrammarArgs.hpp"

namespace trxcmd {

namespace {

// The options fill in either the command's own part of Options or the applicator's settings in it.
template <typename Part>
Part& part(Options& opts);
// The compiler deduces Part from the member pointer an option is made with: &Options::quiet
// selects this version, and &S::trace the one below, which leads into opts.applying. A member of
// some third struct would need its own specialization, as the general template has no body.
template <>
Options& part<Options>(Options& opts) {
	return opts;
}
template <>
TRX::ApplicatorSettings& part<TRX::ApplicatorSettings>(Options& opts) {
	return opts.applying;
}

// The setter captures a member pointer rather than a reference to one Options object, so the same
// table can fill any of them. It only ever sets the field to true: giving a flag twice changes
// nothing.
template <typename Part>
OptionSpec flag(const char* name, char letter, bool Part::*field, OptionGroup group, const char* help) {
	return {name, letter, OptionArg::None, "", group, help, [field](Options& opts, const char*, std::string&) {
		        part<Part>(opts).*field = true;
		        return true;
	        }};
}

// Reads a number for the option called name, which is used only in the message. A null value is
// treated as empty text, both for the parser and in the message, because a std::string must not be
// built from null.
bool numberValue(const char* name, const char* value, uint32_t& out, std::string& error) {
	if (!parseUnsigned(value ? value : "", out)) {
		error = std::string("--") + name + " needs a whole non-negative number, not '" + (value ? value : "") + "'";
		return false;
	}
	return true;
}

// The settings a grammar may also give (CMDARGS) have their option names from the library's list of them.
OptionSpec settingFlag(bool TRX::ApplicatorSettings::*field, char letter, const char* help) {
	return flag(TRX::settingName(field), letter, field, OptionGroup::Applying, help);
}

// The field is an optional, so a setting given as 0 can be told from one that was not given at
// all.
OptionSpec number(std::optional<uint32_t> TRX::ApplicatorSettings::*field, const char* help) {
	const char* name = TRX::settingName(field);
	return {name, 0, OptionArg::Required, "N", OptionGroup::Applying, help,
	        [name, field](Options& opts, const char* value, std::string& error) {
		        // The number is parsed into a local first, and a rejected value leaves the setting
		        // as it was.
		        uint32_t n = 0;
		        if (!numberValue(name, value, n, error)) return false;
		        opts.applying.*field = n;
		        return true;
	        }};
}

// -v and --debug: alone they mean level 1.
template <typename Part>
OptionSpec level(const char* name, char letter, uint32_t Part::*field, OptionGroup group, const char* help) {
	return {name, letter, OptionArg::Optional, "N", group, help,
	        [name, field](Options& opts, const char* value, std::string& error) {
		        // A null value means the option stood alone: --debug sets 1, while --debug=2 goes
		        // through numberValue() and sets 2. A repeated option replaces the level and does
		        // not add to it.
		        if (!value) {
			        part<Part>(opts).*field = 1;
			        return true;
		        }
		        return numberValue(name, value, part<Part>(opts).*field, error);
	        }};
}

// The list is parsed straight into the setting. The value must not be null, since the error
// message joins it to a string; the option is therefore declared with a required argument.
OptionSpec list(const char* name, char letter, std::vector<uint32_t> TRX::ApplicatorSettings::*field, const char* help) {
	return {name, letter, OptionArg::Required, "LIST", OptionGroup::Applying, help,
	        [name, field](Options& opts, const char* value, std::string& error) {
		        if (!parseNumberList(value, opts.applying.*field)) {
			        error = std::string("--") + name + " needs a list of numbers such as 1,3 or 1-3, not '" + value + "'";
			        return false;
		        }
		        return true;
	        }};
}

// Here value is the placeholder shown in the help, such as FILE, and given is what the user typed.
// Nothing is checked, and a repeated option replaces the earlier text.
OptionSpec text(const char* name, char letter, const char* value, std::string Options::*field, OptionGroup group,
                const char* help) {
	return {name, letter, OptionArg::Required, value, group, help,
	        [field](Options& opts, const char* given, std::string&) {
		        opts.*field = given;
		        return true;
	        }};
}

// The stream's code pages are known before anything is read, so a misspelt one is a usage error.
OptionSpec codepage(const char* name, std::string Options::*field, const char* help) {
	return {name, 0, OptionArg::Required, "NAME", OptionGroup::Stream, help,
	        [name, field](Options& opts, const char* given, std::string& error) {
		        // The converter is opened only to try the name and is closed at once; what is
		        // stored is the name. Closing before the status check covers both outcomes,
		        // because ucnv_close accepts the null of a failed open.
		        UErrorCode status = U_ZERO_ERROR;
		        UConverter* converter = ucnv_open(given, &status);
		        ucnv_close(converter);
		        if (U_FAILURE(status)) {
			        error = std::string("unknown code page '") + given + "' for --" + name;
			        return false;
		        }
		        opts.*field = given;
		        return true;
	        }};
}

// An empty placeholder makes an action without an argument, so "" for --check and "FILE" for
// --compile decide how each is parsed as well as how it is shown.
OptionSpec action(const char* name, Action what, const char* value, const char* help) {
	return {name, 0, *value ? OptionArg::Required : OptionArg::None, value, OptionGroup::Actions, help,
	        [what](Options& opts, const char* file, std::string& error) {
		        // Apply stands for no action chosen yet. After --print, a --check is refused, but
		        // a second --print is accepted and its file replaces the first.
		        if (opts.action != Action::Apply && opts.action != what) {
			        error = "only one of --check, --compile, --print and --profile may be given";
			        return false;
		        }
		        opts.action = what;
		        // An action without an argument gets no file and leaves actionFile alone.
		        if (file) opts.actionFile = file;
		        return true;
	        }};
}

// --progress and --no-progress write the same field, so the later one on the command line wins.
OptionSpec progress(const char* name, ProgressMode mode, const char* help) {
	return {name, 0, OptionArg::None, "", OptionGroup::Other, help, [mode](Options& opts, const char*, std::string&) {
		        opts.progress = mode;
		        return true;
	        }};
}

// Lists the options in the order in which the help and the manual page show them within each
// group. Most entries come from the helpers above; an option with a rule of its own is written out
// with its setter in place. The setters run one by one as options are met, so a check in one of
// them sees only what earlier options have set.
std::vector<OptionSpec> makeTable() {
	using G = OptionGroup;
	using S = TRX::ApplicatorSettings;
	return {
	    text("grammar", 'g', "FILE", &Options::grammar, G::Actions, "the grammar to load (- = standard input)"),
	    action("check", Action::Check, "", "load and index the grammar, read no stream"),
	    action("compile", Action::Compile, "FILE", "write the grammar in binary form to FILE"),
	    action("print", Action::Print, "FILE", "write the grammar as text to FILE"),
	    action("profile", Action::Profile, "FILE", "apply, then write the grammar with statistics"),
	    flag("unused-sets", 0, &Options::unusedSets, G::Actions, "report the sets no rule uses, on standard output"),
	    flag("dump-hashes", 0, &Options::dumpHashes, G::Actions, "print every tag's and set's hash on standard error"),

	    text("codepage", 0, "NAME", &Options::codepage, G::GrammarReading,
	         "code page of the grammar file (default: UTF-8)"),
	    text("locale", 0, "NAME", &Options::locale, G::GrammarReading, "locale of the grammar file"),
	    flag("compat", 0, &Options::compat, G::GrammarReading, "compatibility: a top-level NOT test means NEGATE"),
	    {"message-format", 0, OptionArg::Required, "F", G::GrammarReading, "gnu: grammar messages begin FILE:LINE:",
	     [](Options& opts, const char* format, std::string& error) {
		     // The format is checked before anything is stored, so a wrong one leaves gnuMessages
		     // unchanged. The comparison is exact: "GNU" is refused.
		     if (std::string(format) != "gnu" && std::string(format) != "plain") {
			     error = std::string("--message-format needs gnu or plain, not '") + format + "'";
			     return false;
		     }
		     opts.gnuMessages = std::string(format) == "gnu";
		     return true;
	     }},
	    level("verbose", 'v', &Options::verbosity, G::GrammarReading,
	          "more warnings (1) and information (2)"),

	    settingFlag(&S::alwaysSpan, 0, "let every contextual test span window boundaries"),
	    settingFlag(&S::noMappings, 0, "do not run MAP, ADD and REPLACE rules"),
	    settingFlag(&S::noCorrections, 0, "do not run SUBSTITUTE and APPEND rules"),
	    settingFlag(&S::noBeforeSections, 0, "skip BEFORE-SECTIONS"),
	    settingFlag(&S::noSections, 0, "skip the numbered sections"),
	    settingFlag(&S::noAfterSections, 0, "skip AFTER-SECTIONS"),
	    flag("trace", 't', &S::trace, G::Applying, "tag each reading with the rules that acted on it"),
	    flag("trace-name-only", 0, &S::traceNameOnly, G::Applying, "trace rule names only, not line numbers"),
	    flag("trace-no-removed", 0, &S::traceNoRemoved, G::Applying, "trace, but do not print removed readings"),
	    flag("trace-enclosures", 0, &S::traceEnclosures, G::Applying,
	         "mark readings with the pass over enclosures"),
	    settingFlag(&S::noMadeUpReadings, 0,
	         "rules skip cohorts that came without readings"),
	    settingFlag(&S::noPassOrigin, 0,
	         "no scan passes the origin unless its test allows"),
	    settingFlag(&S::unsafe, 'u', "let rules remove the last reading of a cohort"),
	    settingFlag(&S::showEndTags, 0,
	         "print <<< on the last cohort of each window"),
	    settingFlag(&S::unicodeTags, 0, "print dependency arrows as Unicode characters"),
	    settingFlag(&S::uniqueTags, 0, "print each tag of a reading only once"),
	    flag("dry-run", 0, &S::dryRun, G::Applying, "run the rules but change nothing"),
	    settingFlag(&S::keepInputDependencyTags, 0,
	         "print the dependency tags of the input too"),
	    settingFlag(&S::allowDependencyLoops, 0,
	         "let dependency rules create loops"),
	    settingFlag(&S::noDependencyCrossing, 0,
	         "forbid crossing dependency branches"),
	    number(&S::depDelimit, "new window where input dependency numbers restart"),
	    number(&S::numWindows, "windows kept on each side of the current one"),
	    number(&S::softLimit, "cohorts after which a soft delimiter ends a window"),
	    number(&S::hardLimit, "cohorts after which a window is always cut"),
	    list("sections", 's', &S::sections, "run only these sections (1-based: 1,3 or 1-3)"),
	    list("rules", 0, &S::rules, "run only the rules on these grammar lines"),
	    number(&S::sectionMaxCount, "re-run a section at most N times"),
	    flag("statistics", 0, &S::statistics, G::Applying, "gather match statistics while applying"),
	    level("debug", 0, &S::debugLevel, G::Applying, "debug output of the rule engine on standard error"),

	    {"input", 'I', OptionArg::Required, "FILE", G::Stream, "read the stream from FILE, like a FILE argument",
	     [](Options& opts, const char* file, std::string&) {
		     // Each use adds a file instead of replacing the last, so -I a -I b keeps both, in
		     // that order.
		     opts.inputs.push_back(file);
		     return true;
	     }},
	    text("output", 'O', "FILE", &Options::output, G::Stream, "write the stream to FILE, not standard output"),
	    text("profile-html", 0, "FILE", &Options::profileHtml, G::Stream,
	         "also write where the time went, rule by rule, as an HTML page to FILE (applies with statistics)"),
	    codepage("input-codepage", &Options::inputCodepage, "code page of the input stream (default: UTF-8)"),
	    codepage("output-codepage", &Options::outputCodepage, "code page of the output stream (default: UTF-8)"),
	    flag("replace-invalid", 0, &Options::replaceInvalid, G::Stream,
	         "replace bad bytes and unwritable characters"),
	    flag("quiet", 'q', &Options::quiet, G::Other, "no warnings or information while applying"),
	    progress("progress", ProgressMode::On, "show cohorts, windows and rate on standard error"),
	    progress("no-progress", ProgressMode::Off, "no progress line, also on a terminal"),

	    {"help", 'h', OptionArg::Optional, "FORMAT", G::Other, "this text; --help=man: the manual page in roff",
	     [](Options& opts, const char* format, std::string& error) {
		     // Unlike the setters made by action(), this one replaces an action already chosen, so
		     // --check --help asks for the help.
		     opts.action = Action::Help;
		     // A null format, from --help alone, is stored as empty text and passes the check
		     // below; --help=man stores "man", and any other non-empty format is an error.
		     opts.helpFormat = format ? format : "";
		     if (!opts.helpFormat.empty() && opts.helpFormat != "man") {
			     error = "--help knows only the format 'man', not '" + opts.helpFormat + "'";
			     return false;
		     }
		     return true;
	     }},
	    {"version", 0, OptionArg::None, "", G::Other, "the version",
	     [](Options& opts, const char*, std::string&) {
		     // This also overrides an earlier action, so of --help and --version the later one
		     // decides.
		     opts.action = Action::Version;
		     return true;
	     }},
	};
}

}  // namespace

// The table is built on the first call and kept until the program ends, so references to it and to
// its entries stay valid. Building it inside the function also avoids depending on the order in
// which static objects of different source files are initialized.
const std::vector<OptionSpec>& optionTable() {
	static const std::vector<OptionSpec> table = makeTable();
	return table;
}

const char* groupTitle(OptionGroup group) {
	// There is no default case, so a compiler that warns about unhandled enumerators can point out
	// a group added without a title. The return after the switch serves a value outside the
	// enumeration.
	switch (group) {
	case OptionGroup::Actions: return "Actions";
	case OptionGroup::GrammarReading: return "Grammar reading";
	case OptionGroup::Applying: return "Applying";
	case OptionGroup::Stream: return "Stream";
	case OptionGroup::Other: return "Other";
	}
	return "";
}

// Gives the plain form of an option, without indentation: "-g, --grammar FILE" for a required
// value, "-v, --verbose[=N]" for an optional one and "--check" for none. manOption() builds the
// same form with roff fonts on its own, so a change to the layout has to be made in both.
std::string optionSynopsis(const OptionSpec& spec) {
	std::string out;
	if (spec.letter) {
		out = std::string("-") + spec.letter + ", ";
	}
	out += std::string("--") + spec.name;
	if (spec.arg == OptionArg::Required) {
		out += std::string(" ") + spec.value;
	}
	else if (spec.arg == OptionArg::Optional) {
		// The equals sign stands inside the brackets because it is left out together with the
		// value.
		out += std::string("[=") + spec.value + "]";
	}
	return out;
}

}  // namespace trxcmd
