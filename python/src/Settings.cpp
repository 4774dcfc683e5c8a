// SPDX-License-Identifier: LGPL-3.0-or-later
#include "Settings.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include <pybind11/stl.h>
#include <unicode/ucnv.h>

namespace trxpy {

namespace {

using A = TRX::ApplicatorSettings;
using Field = std::variant<bool A::*, std::optional<uint32_t> A::*, uint32_t A::*, std::vector<uint32_t> A::*,
                           std::string StreamSettings::*, TRX::StreamFormat A::*,
                           std::optional<TRX::StreamFormat> A::*, std::string A::*>;

// Ties a Python keyword to the member it sets. The type of the member pointer is what set and
// valueOf dispatch on, so naming the field also picks the check and the conversion. An option of a
// type already in Field needs only a row in the table; a new type needs branches in both
// functions, or it lands in their final else.
struct Keyword {
	const char* name;
	Field field;
};

// One keyword per option of the command that sets the applicator or the stream.
const Keyword KEYWORDS[] = {
	{"always_span", &A::alwaysSpan},
	{"no_mappings", &A::noMappings},
	{"no_corrections", &A::noCorrections},
	{"no_before_sections", &A::noBeforeSections},
	{"no_sections", &A::noSections},
	{"no_after_sections", &A::noAfterSections},
	{"trace", &A::trace},
	{"trace_name_only", &A::traceNameOnly},
	{"trace_no_removed", &A::traceNoRemoved},
	{"trace_enclosures", &A::traceEnclosures},
	{"no_made_up_readings", &A::noMadeUpReadings},
	{"no_pass_origin", &A::noPassOrigin},
	{"unsafe", &A::unsafe},
	{"show_end_tags", &A::showEndTags},
	{"unicode_tags", &A::unicodeTags},
	{"unique_tags", &A::uniqueTags},
	{"dry_run", &A::dryRun},
	{"keep_input_dependency_tags", &A::keepInputDependencyTags},
	{"allow_dependency_loops", &A::allowDependencyLoops},
	{"no_dependency_crossing", &A::noDependencyCrossing},
	{"statistics", &A::statistics},
	{"dep_delimit", &A::depDelimit},
	{"num_windows", &A::numWindows},
	{"soft_limit", &A::softLimit},
	{"hard_limit", &A::hardLimit},
	{"section_max_count", &A::sectionMaxCount},
	{"regexp_time_limit", &A::regexpTimeLimit},
	{"verbose", &A::verbosity},
	{"debug", &A::debugLevel},
	{"sections", &A::sections},
	{"rules", &A::rules},
	{"input_codepage", &StreamSettings::inputCodepage},
	{"output_codepage", &StreamSettings::outputCodepage},
	{"format", &A::inputFormat},
	{"output_format", &A::outputFormat},
	{"conllu_map", &A::conlluMap},
};

// The class name of the value, for error messages: 1.5 gives "float".
std::string typeName(const py::handle& value) {
	return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// Takes real bools only: 1 or "yes" raises TypeError instead of counting as true. None is refused
// as well, since set passes it on for flags.
bool toFlag(const char* name, const py::handle& value) {
	if (!py::isinstance<py::bool_>(value)) {
		throw py::type_error(std::string(name) + " must be True or False, not " + typeName(value));
	}
	return value.cast<bool>();
}

// Numbers are whole and non-negative as the options take them; True is no number here.
uint32_t toNumber(const char* name, const py::handle& value) {
	// In Python bool is a subclass of int, so it has to be turned away separately, or True would
	// pass as 1.
	if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
		throw py::type_error(std::string(name) + " must be an int, not " + typeName(value));
	}
	int overflow = 0;
	// A number too large for long long is reported through overflow, not as a Python error, so
	// 2**80 ends in the same ValueError as -1 or 4294967296.
	const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
	if (overflow || number < 0 || number > std::numeric_limits<uint32_t>::max()) {
		throw py::value_error(std::string(name) + " must be a whole number from 0 to 4294967295, not " +
		                      py::repr(value).cast<std::string>());
	}
	return static_cast<uint32_t>(number);
}

// A str is iterable too, but is refused as a whole, so that "12" gets a message about the argument
// and not about its first character. Each item goes through toNumber under the same keyword name,
// and one bad item rejects them all.
std::vector<uint32_t> toNumbers(const char* name, const py::handle& value) {
	if (!py::isinstance<py::iterable>(value) || py::isinstance<py::str>(value)) {
		throw py::type_error(std::string(name) + " must be an iterable of ints, not " + typeName(value));
	}
	std::vector<uint32_t> numbers;
	for (const py::handle item : value) {
		numbers.push_back(toNumber(name, item));
	}
	return numbers;
}

std::string toCodepage(const char* name, const py::handle& value) {
	if (!py::isinstance<py::str>(value)) {
		throw py::type_error(std::string(name) + " must be a str, not " + typeName(value));
	}
	const std::string codepage = value.cast<std::string>();
	UErrorCode status = U_ZERO_ERROR;
	// Opened only to learn whether ICU knows the name, and closed at once; ucnv_close accepts the
	// null that a failed open returns. The status alone decides, and U_FAILURE lets mere warnings
	// through.
	ucnv_close(ucnv_open(codepage.c_str(), &status));
	if (U_FAILURE(status)) {
		throw py::value_error(std::string("unknown code page '") + codepage + "' for " + name);
	}
	return codepage;
}

std::string toText(const char* name, const py::handle& value) {
	if (!py::isinstance<py::str>(value)) {
		throw py::type_error(std::string(name) + " must be a str, not " + typeName(value));
	}
	return value.cast<std::string>();
}

// The format read must be one that is read, the one written one that is written.
TRX::StreamFormat toFormat(const char* name, const py::handle& value, bool read) {
	TRX::StreamFormat format = TRX::StreamFormat::Cohort;
	const std::string text = toText(name, value);
	if (!TRX::streamFormatByName(text, format)) {
		throw py::value_error(std::string(name) + " must be cohort, apertium, conllu, fst or jsonl, not '" + text + "'");
	}
	// A known name may still work one way only. With read true, a format that cannot be read is
	// reported as "written only"; with read false, one that cannot be written is reported as "read
	// only".
	if (read ? !TRX::canReadFormat(format) : !TRX::canWriteFormat(format)) {
		throw py::value_error(std::string(name) + ": the " + text + " format is " + (read ? "written" : "read") +
		                      " only");
	}
	return format;
}

// None leaves a setting as it is by default.
void set(Settings& settings, const Keyword& keyword, const py::handle& value) {
	// Flags are left out of this rule: None for a bool goes on to toFlag, which raises TypeError.
	if (value.is_none() && !std::holds_alternative<bool A::*>(keyword.field)) {
		return;
	}
	const char* name = keyword.name;
	std::visit(
	    [&](auto field) {
		    using F = decltype(field);
		    // The test has to be if constexpr: the lambda is compiled once for each field type,
		    // and an assignment meant for another type would not compile.
		    if constexpr (std::is_same_v<F, bool A::*>) {
			    settings.applying.*field = toFlag(name, value);
		    }
		    else if constexpr (std::is_same_v<F, std::optional<uint32_t> A::*> || std::is_same_v<F, uint32_t A::*>) {
			    // For an optional field the assignment also marks it as given, so an explicit 0
			    // differs from leaving the keyword out.
			    settings.applying.*field = toNumber(name, value);
		    }
		    else if constexpr (std::is_same_v<F, std::vector<uint32_t> A::*>) {
			    settings.applying.*field = toNumbers(name, value);
		    }
		    else if constexpr (std::is_same_v<F, TRX::StreamFormat A::*>) {
			    // The only plain StreamFormat in the table is the input format, hence read is
			    // true; the optional one below is the output format.
			    settings.applying.*field = toFormat(name, value, true);
		    }
		    else if constexpr (std::is_same_v<F, std::optional<TRX::StreamFormat> A::*>) {
			    settings.applying.*field = toFormat(name, value, false);
		    }
		    else if constexpr (std::is_same_v<F, std::string A::*>) {
			    settings.applying.*field = toText(name, value);
		    }
		    else {
			    // What remains is a string of StreamSettings, and both of those in the table are
			    // code pages.
			    settings.stream.*field = toCodepage(name, value);
		    }
	    },
	    keyword.field);
}

// The reverse of set, giving values that set takes back. An unset optional, an empty list and an
// empty text all come out as None, so sections=[] reads back as None, just as if it had never been
// given.
py::object valueOf(const Settings& settings, const Keyword& keyword) {
	return std::visit(
	    [&](auto field) -> py::object {
		    using F = decltype(field);
		    if constexpr (std::is_same_v<F, std::string StreamSettings::*>) {
			    return py::str(settings.stream.*field);
		    }
		    else if constexpr (std::is_same_v<F, std::optional<uint32_t> A::*>) {
			    const auto& value = settings.applying.*field;
			    return value ? py::object(py::int_(*value)) : py::object(py::none());
		    }
		    else if constexpr (std::is_same_v<F, std::vector<uint32_t> A::*>) {
			    const auto& value = settings.applying.*field;
			    return value.empty() ? py::object(py::none()) : py::object(py::cast(value));
		    }
		    else if constexpr (std::is_same_v<F, TRX::StreamFormat A::*>) {
			    return py::str(TRX::streamFormatName(settings.applying.*field));
		    }
		    else if constexpr (std::is_same_v<F, std::optional<TRX::StreamFormat> A::*>) {
			    const auto& value = settings.applying.*field;
			    return value ? py::object(py::str(TRX::streamFormatName(*value))) : py::object(py::none());
		    }
		    else if constexpr (std::is_same_v<F, std::string A::*>) {
			    const auto& value = settings.applying.*field;
			    return value.empty() ? py::object(py::none()) : py::object(py::str(value));
		    }
		    else {
			    // Flags and plain numbers end here, as bool and int; they have no unset state, so
			    // they show their default.
			    return py::cast(settings.applying.*field);
		    }
	    },
	    keyword.field);
}

}  // namespace

// Starts from the defaults and applies the keywords in the order of the dict. The first bad one
// throws, so no partly filled Settings is returned.
Settings Settings::fromKeywords(const py::dict& keywords) {
	Settings settings;
	for (const auto& [key, value] : keywords) {
		const std::string name = py::str(key);
		const Keyword* keyword = nullptr;
		for (const Keyword& k : KEYWORDS) {
			// Keeps the earlier match while the loop runs on; the names in the table are distinct,
			// so at most one row fits.
			keyword = name == k.name ? &k : keyword;
		}
		if (!keyword) {
			// A TypeError, as Python itself raises for an unknown keyword.
			throw py::type_error("Applicator() got an unexpected keyword argument '" + name + "'");
		}
		set(settings, *keyword, value);
	}
	// Checked after the loop because format and output_format may come in either order. Leaving
	// out output_format is accepted only when the input format can be written too.
	const TRX::StreamFormat format = settings.applying.inputFormat;
	if (!settings.applying.outputFormat && !TRX::canWriteFormat(format)) {
		throw py::value_error(std::string("the ") + TRX::streamFormatName(format) +
		                      " format is read only: name the output_format");
	}
	return settings;
}

py::dict Settings::toDict() const {
	py::dict out;
	// Goes through the whole table, so the dict has an entry for every keyword, in table order,
	// whether or not it was given.
	for (const Keyword& keyword : KEYWORDS) {
		out[keyword.name] = valueOf(*this, keyword);
	}
	return out;
}

}  // namespace trxpy
