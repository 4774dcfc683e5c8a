// SPDX-License-Identifier: LGPL-3.0-or-later
#include <string>

#include <pybind11/stl.h>

#include "Bindings.hpp"
#include "GrammarViews.hpp"
#include "Text.hpp"
#include "WindowView.hpp"

namespace trxpy {

namespace {

// A numbered section becomes its decimal digits, and one outside the numbered sections is already
// held as its name.
std::string sectionText(const SectionName& section) {
	if (const auto* number = std::get_if<uint32_t>(&section)) {
		return std::to_string(*number);
	}
	return std::get<std::string>(section);
}

std::string ruleRepr(const RuleInfo& rule) {
	std::string out = "<trx.Rule " + rule.keyword;
	if (rule.name) {
		out += ":" + *rule.name;
	}
	return out + " line " + std::to_string(rule.line) + ", section " + sectionText(rule.section) + ">";
}

// A reading as the stream writes it: "base" TAG TAG.
std::string readingText(const ReadingView& reading) {
	// The separating space depends on what is already there, so a reading without a base form
	// starts directly with its first tag. Base form dog with tags N and SG gives "dog" N SG.
	std::string out = reading.baseform ? "\"" + *reading.baseform + "\"" : "";
	for (const std::string& tag : reading.tags) {
		out += (out.empty() ? "" : " ") + tag;
	}
	return out;
}

// The holder is a shared_ptr because readings keep shared pointers to the same RuleInfo objects. A
// rule taken from a reading therefore stays valid in Python after that reading is gone. An absent
// name arrives as None, and the section as an int or a str.
void bindRule(py::module_& module) {
	py::class_<RuleInfo, std::shared_ptr<RuleInfo>>(module, "Rule",
	                                                 "A rule of a grammar: where it stands and what it is.")
	    .def_readonly("name", &RuleInfo::name, "Its name (SELECT:name), or None.")
	    .def_readonly("keyword", &RuleInfo::keyword, "Its keyword: SELECT, MAP, SETPARENT, ...")
	    .def_readonly("line", &RuleInfo::line, "The grammar line it starts on.")
	    .def_readonly("section", &RuleInfo::section,
	                  "Its section: the number sections= counts (from 1), or 'BEFORE-SECTIONS', 'AFTER-SECTIONS' "
	                  "or 'NULL-SECTION'.")
	    .def("__repr__", [](const RuleInfo& rule) { return pyText(ruleRepr(rule)); });
}

// Unlike the other classes here, Set keeps pybind11's default holder: no view bound in this module
// part has a set as a member, so ownership need not be shared. Returning one through a shared_ptr
// would need the holder changed first.
void bindSet(py::module_& module) {
	py::class_<SetInfo>(module, "Set", "A set the grammar defines.")
	    .def_readonly("name", &SetInfo::name, "Its name.")
	    .def_readonly("line", &SetInfo::line, "The grammar line that defines it.")
	    .def_readonly("used", &SetInfo::used, "Whether a rule or another used set refers to it.")
	    .def("__repr__", [](const SetInfo& set) {
		    // Going through pyText means that a name with bytes that are not UTF-8 still gives a
		    // printable repr instead of raising.
		    return pyText("<trx.Set " + set.name + " line " + std::to_string(set.line) + ">");
	    });
}

// The lists are converted on access, so changing a returned list in Python leaves the view as it
// was. The readings and rules in them are shared objects, not copies.
void bindReading(py::module_& module) {
	py::class_<ReadingView, std::shared_ptr<ReadingView>>(module, "Reading", "One reading of a cohort.")
	    .def_readonly("baseform", &ReadingView::baseform, "The base form without its quotes, or None.")
	    .def_readonly("tags", &ReadingView::tags,
	                  "Its tags as written, without the base form (dependency and relation tags are in the "
	                  "cohort's parent and relations).")
	    .def_readonly("mapping", &ReadingView::mapping, "The mapping tag a rule gave it (@SUBJ), or None.")
	    .def_readonly("rules", &ReadingView::rules, "The rules that acted on it, in order.")
	    .def_readonly("subreading", &ReadingView::subreading, "The reading it is built on, or None.")
	    .def("__repr__", [](const ReadingView& reading) { return pyText("<trx.Reading " + readingText(reading) + ">"); });
}

// Parent must be compared with None, not tested for truth: 0 is a real value that stands for the
// window start.
void bindCohort(py::module_& module) {
	py::class_<CohortView, std::shared_ptr<CohortView>>(module, "Cohort", "A word form with its readings.")
	    .def_readonly("number", &CohortView::number, "Its place in the window, from 1, as dependencies count.")
	    .def_readonly("id", &CohortView::id, "Its number in the stream, by which parent and relations name it.")
	    .def_readonly("wordform", &CohortView::wordform, "The word form, without its quotes and angle brackets.")
	    .def_readonly("readings", &CohortView::readings, "The readings it keeps.")
	    .def_readonly("removed", &CohortView::removed, "The readings rules removed.")
	    .def_readonly("parent", &CohortView::parent,
	                  "The id of its dependency head (0: the window start), or None when it has none.")
	    .def_readonly("relations", &CohortView::relations, "Its relations: name -> ids of the cohorts related.")
	    .def_readonly("text", &CohortView::text, "The text lines before it in the stream.")
	    .def("__repr__", [](const CohortView& cohort) {
		    // The count covers the readings kept; those in removed are not included.
		    return pyText("<trx.Cohort " + std::to_string(cohort.number) + " \"<" + cohort.wordform + ">\", " +
		                  std::to_string(cohort.readings.size()) + " readings>");
	    });
}

// Because the length is the number of cohorts, a window that only carries text is false in a
// Python condition, though its output is not empty. Iteration runs over a fresh list that holds
// the cohorts itself, so it can go on after the window object is dropped.
void bindWindow(py::module_& module) {
	py::class_<WindowView, std::shared_ptr<WindowView>>(
	    module, "Window",
	    "A window as the engine finished it. Iterating it gives its cohorts; str() is what the trx command writes "
	    "for it. A window without cohorts holds text the stream passes through outside any window.")
	    .def_readonly("number", &WindowView::number, "Its number in the stream; 0 for text outside windows.")
	    .def_readonly("cohorts", &WindowView::cohorts, "Its cohorts, in order.")
	    .def_readonly("text_after", &WindowView::textAfter, "The text lines after its last cohort.")
	    .def_property_readonly(
	        "output", [](const WindowView& window) { return pyText(window.output); },
	        "What the trx command writes for it.")
	    .def("__str__", [](const WindowView& window) { return pyText(window.output); })
	    .def("__len__", [](const WindowView& window) { return window.cohorts.size(); })
	    .def("__iter__", [](const WindowView& window) { return py::iter(py::cast(window.cohorts)); })
	    .def("__getitem__",
	         [](const WindowView& window, const py::object& index) {
		         // A Python list does the indexing, which brings negative indexes, slices and
		         // IndexError with it: -1 gives the last cohort and a slice gives a list. The
		         // price is a new list of the whole window for each lookup, so iterating is
		         // cheaper than indexing in a loop.
		         const py::list cohorts = py::cast(window.cohorts);
		         // Indexing a py::list gives only a lazy accessor; making an object of it performs
		         // the lookup here, while the list is still alive.
		         return py::object(cohorts[index]);
	         })
	    .def("__repr__", [](const WindowView& window) {
		    return "<trx.Window " + std::to_string(window.number) + ", " + std::to_string(window.cohorts.size()) +
		           " cohorts>";
	    });
}

}  // namespace

// Rule comes before Reading, Reading before Cohort and Cohort before Window, so that each class is
// known when the one holding it is bound. All of them must be registered before the first view is
// converted, or the conversion raises TypeError.
void bindViews(py::module_& module) {
	bindRule(module);
	bindSet(module);
	bindReading(module);
	bindCohort(module);
	bindWindow(module);
}

}  // namespace trxpy
