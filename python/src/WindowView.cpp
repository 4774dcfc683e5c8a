// SPDX-License-Identifier: LGPL-3.0-or-later
#include "WindowView.hpp"

#include "Text.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"

namespace trxpy {

namespace {

// "<word>" and "base" come with the delimiters the stream format puts around them.
std::string unquoted(std::u16string_view text, std::u16string_view open, std::u16string_view close) {
	// The length check keeps the subtraction from wrapping and stops one character from serving as
	// both delimiters: a lone quote stays as it is. Text lacking either delimiter is also returned
	// whole.
	if (text.size() >= open.size() + close.size() && text.substr(0, open.size()) == open &&
	    text.substr(text.size() - close.size()) == close) {
		text = text.substr(open.size(), text.size() - open.size() - close.size());
	}
	return toUtf8(text);
}

// Builds the view tree from the top down, window to cohorts to readings. It keeps only references
// to the applicator and the rules, so it must not outlive them.
class WindowReader {
public:
	WindowReader(const HookedApplicator& applicator, const std::vector<std::shared_ptr<RuleInfo>>& rules)
	  : app(applicator)
	  , rules(rules) {
	}

	std::shared_ptr<WindowView> window(const TRX::SingleWindow& window) const {
		auto view = std::make_shared<WindowView>();
		view->number = window.number;
		// Holds the text not yet given to a shown cohort. With window text T and cohorts 0, 1, 2
		// (removed) and 3 followed by A, B, C and D, cohort 1 gets TA, cohort 3 gets BC, and D is
		// left for textAfter.
		std::u16string before = window.text;
		for (const TRX::Cohort* cohort : window.cohorts) {
			// The window-start cohort and removed cohorts are not shown, but their text is carried
			// on so that none is lost.
			if (cohort->localNumber == 0 || (cohort->flags & TRX::CohortFlag::Removed)) {
				before += cohort->text;
				continue;
			}
			view->cohorts.push_back(this->cohort(*cohort, before));
			before = cohort->text;
		}
		view->textAfter = toUtf8(before);
		return view;
	}

private:
	const HookedApplicator& app;
	const std::vector<std::shared_ptr<RuleInfo>>& rules;

	std::shared_ptr<CohortView> cohort(const TRX::Cohort& cohort, const std::u16string& before) const {
		auto view = std::make_shared<CohortView>();
		view->number = cohort.localNumber;
		view->id = cohort.globalNumber;
		view->wordform = unquoted(cohort.wordform->tagString, u"\"<", u">\"");
		// In the order the stream writes them.
		TRX::ReadingList ordered;
		// The same ordered list is passed for each group of readings, so one loop must end before
		// the next call can reuse it.
		for (const TRX::Reading* reading : TRX::inReadOrder(cohort.readings, ordered)) {
			addReading(view->readings, reading);
		}
		for (const TRX::ReadingList* gone : {&cohort.delayed, &cohort.deleted}) {
			for (const TRX::Reading* reading : TRX::inReadOrder(*gone, ordered)) {
				addReading(view->removed, reading);
			}
		}
		// No parent leaves the field empty, which keeps it distinct from parent 0.
		if (cohort.depParent != TRX::DEP_NO_PARENT) {
			view->parent = cohort.depParent;
		}
		for (const auto& [name, targets] : cohort.relations) {
			// A relation whose name has no known tag is kept under its number in decimal.
			const TRX::Tag* tag = app.findTag(name);
			auto& ids = view->relations[tag ? toUtf8(tag->tagString) : std::to_string(name)];
			ids.assign(targets.begin(), targets.end());
		}
		view->text = toUtf8(before);
		return view;
	}

	// Readings the engine made up for its own use are not written, so they are not shown.
	void addReading(std::vector<std::shared_ptr<ReadingView>>& out, const TRX::Reading* reading) const {
		if (!reading->madeUp) {
			out.push_back(this->reading(*reading));
		}
	}

	std::shared_ptr<ReadingView> reading(const TRX::Reading& reading) const {
		auto view = std::make_shared<ReadingView>();
		// A zero baseform means there is none, and a hash without a tag leaves the field empty as
		// well.
		if (const TRX::Tag* base = reading.baseform ? app.findTag(reading.baseform) : nullptr) {
			view->baseform = unquoted(base->tagString, u"\"", u"\"");
		}
		for (uint32_t hash : reading.tagsList) {
			if (const TRX::Tag* tag = shownTag(reading, hash)) {
				view->tags.push_back(toUtf8(tag->tagString));
			}
		}
		if (reading.mapping) {
			view->mapping = toUtf8(reading.mapping->tagString);
		}
		// Numbers beyond the table or with an empty entry have no rule to show and are skipped.
		for (uint32_t number : reading.hitBy) {
			if (number < rules.size() && rules[number]) {
				view->rules.push_back(rules[number]);
			}
		}
		// Recursion follows the whole chain of subreadings. It does not pass through addReading,
		// so the madeUp check is not applied to them.
		if (reading.next) {
			view->subreading = this->reading(*reading.next);
		}
		return view;
	}

	// Returns null for a tag that the view leaves out of tags. The mapping tag is not filtered, so
	// when tagsList contains it, it appears both in tags and in mapping.
	const TRX::Tag* shownTag(const TRX::Reading& reading, uint32_t hash) const {
		const bool wordform = reading.parent && reading.parent->wordform && reading.parent->wordform->hash == hash;
		if (hash == reading.baseform || wordform || hash == app.beginTagHash || hash == app.endTagHash) {
			return nullptr;
		}
		const TRX::Tag* tag = app.findTag(hash);
		if (!tag || (tag->type & (TRX::TagType::Dependency | TRX::TagType::Relation))) {
			return nullptr;
		}
		return tag;
	}
};

}  // namespace

// The result holds copied values and shared rules, with no pointer into the engine's window. The
// rules must be indexed by the same numbers that hitBy records.
std::shared_ptr<WindowView> viewWindow(const HookedApplicator& applicator, const TRX::SingleWindow& window,
                                       const std::vector<std::shared_ptr<RuleInfo>>& rules) {
	return WindowReader(applicator, rules).window(window);
}

}  // namespace trxpy
