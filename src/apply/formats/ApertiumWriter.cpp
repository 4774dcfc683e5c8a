// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/ApertiumWriter.hpp"

#include <optional>
#include <string>

#include "apply/GrammarApplicator.hpp"
#include "apply/StreamWriter.hpp"
#include "apply/formats/ApertiumText.hpp"
#include "apply/formats/TagText.hpp"
#include "grammar/Tag.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"

namespace TRX {

namespace {

// An empty text is the usual case between adjacent units and needs no call.
void write(U16StringView text, UFILE* output) {
	if (!text.empty()) {
		u_file_write(text.data(), static_cast<int32_t>(text.size()), output);
	}
}

U16String number(uint32_t n) {
	const std::string digits = std::to_string(n);
	return U16String(digits.begin(), digits.end());
}

}  // namespace

ApertiumWriter::ApertiumWriter(GrammarApplicator& applicator)
  : ga(applicator)
  , tags(applicator.streamWriter()) {
}

// The window's own text comes before its cohorts, and the output is flushed after each window.
void ApertiumWriter::writeWindow(SingleWindow& window, UFILE* output) {
	write(window.text, output);
	for (Cohort* cohort : window.cohorts) {
		writeCohort(*cohort, output);
	}
	u_fflush(output);
}

void ApertiumWriter::writeText(const UChar* text, size_t length, UFILE* output) {
	write(U16StringView(text, length), output);
}

// Records how this writer would write the cohort as it stands now. writeCohort compares against it
// rather than against the source, because the two can differ without any change: ^dog<n>$ is built
// anew as ^dog/dog<n>$.
void ApertiumWriter::noteRead(Cohort& cohort) {
	if (!cohort.sourceText.empty()) {
		cohort.sourceForm = unitText(cohort);
	}
}

// A removed cohort's unit is gone, but the text after it stays where it was.
void ApertiumWriter::writeCohort(Cohort& cohort, UFILE* output) {
	const bool removed = (cohort.flags & CohortFlag::Removed) != 0;
	// The cohort numbered 0 has no unit of its own, only text. Mappings are merged before the unit
	// is built, so that the comparison and the output both see the merged readings.
	if (cohort.localNumber != 0 && !removed) {
		ga.mergeMappings(cohort);
		const U16String unit = unitText(cohort);
		write(!cohort.sourceText.empty() && unit == cohort.sourceForm ? cohort.sourceText : unit, output);
	}
	write(cohort.text, output);
	// Removed cohorts come after this cohort's text, each passing through the same function so
	// that its text and those of the cohorts it holds are written.
	for (Cohort* gone : cohort.removed) {
		writeCohort(*gone, output);
	}
}

U16String ApertiumWriter::unitText(Cohort& cohort) {
	const U16String surface = apertium::escape(wordformText(*cohort.wordform), apertium::SURFACE_SPECIALS);
	U16String out(u"^");
	out += surface;
	bool analysed = false;
	for (const Reading* reading : cohort.readings) {
		if (reading->madeUp || reading->deleted) {
			continue;
		}
		out.push_back(u'/');
		appendReading(out, cohort, *reading);
		analysed = true;
	}
	if (!analysed) {
		out += u"/*";
		out += surface;
	}
	out.push_back(u'$');
	return out;
}

// The parts in order, the multiword's invariable part after the last of them.
void ApertiumWriter::appendReading(U16String& out, Cohort& cohort, const Reading& reading) {
	// Set only when the first part's base form holds a bare #, so that an empty invariable part
	// still gets its #. The base form take# out with the sub-reading it comes out as
	// take<vblex>+it<prn># out.
	std::optional<U16String> invariable;
	for (const Reading* part = &reading; part; part = part->next) {
		if (part != &reading) {
			out.push_back(u'+');
		}
		// Later parts pass null, so a # in their base form is written escaped, as part of the
		// lemma.
		appendPart(out, *part, part == &reading ? &invariable : nullptr);
		// Links describe the whole cohort and go once into each reading, after the first part's
		// tags and before any +.
		if (part == &reading) {
			appendLinks(out, cohort);
		}
	}
	if (invariable) {
		out.push_back(u'#');
		out += apertium::escape(*invariable, apertium::LEMMA_SPECIALS);
	}
}

void ApertiumWriter::appendPart(U16String& out, const Reading& part, std::optional<U16String>* invariable) {
	if (const Tag* base = part.baseform ? tags.tagByHash(part.baseform) : nullptr) {
		const U16String text = baseformText(*base);
		const size_t hash = invariable ? apertium::findBare(text, u'#') : U16String::npos;
		// The base form still carries the escapes ApertiumParser kept. They are taken off before
		// the stream's are put on; otherwise \# would come out as \\\#.
		out += apertium::escape(apertium::unescape(U16StringView(text).substr(0, hash)), apertium::LEMMA_SPECIALS,
		                        apertium::LEMMA_LEADING);
		if (hash != U16String::npos) {
			*invariable = apertium::unescape(U16StringView(text).substr(hash + 1));
		}
	}
	for (uint32_t hash : tags.outputTags(part)) {
		const Tag* tag = tags.tagByHash(hash);
		// An input dependency that no rule took up is written with the arrow that needs no escape.
		if (tag->type & TagType::Dependency) {
			appendTag(out, u"#" + number(tag->depSelf) + u"\u2192" + number(tag->depParent));
			continue;
		}
		appendTag(out, tag->tagString);
	}
}

// Dependencies and relations are written as the tags the cohort stream gives them, the arrow as
// U+2192, which needs no escape in a tag.
void ApertiumWriter::appendLinks(U16String& out, Cohort& cohort) {
	// Adds to each reading the dependency first, then the cohort's ID, then one tag for each
	// relation and target: targets 4 and 7 of one relation give two R: tags. A relation without a
	// name tag is written with its number.
	if (ga.hasDependencies && !(cohort.flags & CohortFlag::Removed)) {
		const auto [self, head] = tags.dependencyNumbers(cohort);
		appendTag(out, u"#" + number(self) + u"\u2192" + number(head));
	}
	if (cohort.flags & CohortFlag::Related) {
		appendTag(out, u"ID:" + number(cohort.globalNumber));
		for (const auto& [name, targets] : cohort.relations) {
			const Tag* tag = tags.relationName(name);
			for (uint32_t target : targets) {
				appendTag(out, u"R:" + (tag ? tag->tagString : number(name)) + u":" + number(target));
			}
		}
	}
}

// The tag is escaped before the brackets are added, so only the brackets here are bare. Characters
// such as # and + stay as they are, since the parser does not look for them inside tags.
void ApertiumWriter::appendTag(U16String& out, U16StringView tag) {
	out.push_back(u'<');
	out += apertium::escape(tag, apertium::TAG_SPECIALS);
	out.push_back(u'>');
}

}  // namespace TRX
