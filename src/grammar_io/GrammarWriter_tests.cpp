// SPDX-License-Identifier: LGPL-3.0-or-later
#include <cstdint>
#include <iterator>

#include "base/Strings.hpp"
#include "grammar_io/GrammarWriter.hpp"

namespace TRX {

namespace {

struct PositionLetter {
	uint64_t bit;
	const char* text;
};

// In the order the reader takes them.
constexpr PositionLetter wordsBeforePosition[] = {
	{TestPos::Negate, "NEGATE "},
	{TestPos::All, "ALL "},
	{TestPos::None, "NONE "},
	{TestPos::Not, "NOT "},
};

// The reader takes the letters of a position in any order; these orders read back in a few passes.
constexpr PositionLetter lettersAfterOffset[] = {
	{TestPos::Careful, "C"},     {TestPos::SpanBoth, "W"},     {TestPos::SpanLeft, "<"},     {TestPos::SpanRight, ">"},
	{TestPos::PassOrigin, "o"},  {TestPos::NoPassOrigin, "O"}, {TestPos::EnclLeft, "L"},     {TestPos::EnclRight, "R"},
	{TestPos::MarkSet, "X"},     {TestPos::MarkJump, "x"},     {TestPos::LookDeleted, "D"}, {TestPos::LookDelayed, "d"},
	{TestPos::Attach, "A"},      {TestPos::TriedReading, "t"},
};

// A doubled letter reads as the outermost, which takes the place of the single letter's bit.
constexpr PositionLetter directionLetters[] = {
	{TestPos::Leftmost, "ll"},
	{TestPos::Leftward, "l"},
	{TestPos::Rightmost, "rr"},
	{TestPos::Rightward, "r"},
};

// Positions that the reader refuses to combine with a written offset, and cc, which never has one.
constexpr uint64_t NoOffsetPositions = TestPos::DepParent | TestPos::DepSibling | TestPos::DepChild |
                                       TestPos::DepGlob | TestPos::EnclLeft | TestPos::EnclRight |
                                       TestPos::Relation;

template<size_t N>
void printLetters(UFILE* output, uint64_t pos, const PositionLetter (&letters)[N]) {
	for (const PositionLetter& letter : letters) {
		if (pos & letter.bit) {
			u_fprintf(output, "%s", letter.text);
		}
	}
}

// c, cc (all descendants), p, pp (all ancestors), s and S. cc stands for the glob without the parent,
// and reading it drops the child bit, so c comes after it.
void printDependencyLetters(UFILE* output, uint64_t pos) {
	const bool glob = (pos & TestPos::DepGlob) != 0;
	const bool parent = (pos & TestPos::DepParent) != 0;
	if (glob && !parent) {
		u_fprintf(output, "cc");
	}
	if (pos & TestPos::DepChild) {
		u_fprintf(output, "c");
	}
	if (parent) {
		u_fprintf(output, glob ? "pp" : "p");
	}
	if (pos & TestPos::DepSibling) {
		u_fprintf(output, "s");
	}
	if (pos & TestPos::Self) {
		u_fprintf(output, "S");
	}
}

void printScan(UFILE* output, uint64_t pos) {
	if (pos & TestPos::ScanAll) {
		u_fprintf(output, "**");
	}
	// A scan over children or siblings was read as the deep dependency position.
	else if (pos & (TestPos::Scan | TestPos::DepDeep)) {
		u_fprintf(output, "*");
	}
}

void printSubReading(UFILE* output, int32_t offsetSub) {
	if (offsetSub == SUB_READING_ANY) {
		u_fprintf(output, "/*");
	}
	else if (offsetSub != 0) {
		u_fprintf(output, "/%d", offsetSub);
	}
}

}  // namespace

void GrammarWriter::printContextualTest(UFILE* output, const ContextualTest& test) {
	for (const ContextualTest* current = &test; current != nullptr; current = current->linked) {
		if (current != &test) {
			u_fprintf(output, "LINK ");
		}
		printCounts(output, "\n#Test", current->numMatch, current->numFail, current->totalTime);
		printTestBody(output, *current);
	}
}

void GrammarWriter::printTestBody(UFILE* output, const ContextualTest& test) {
	printLetters(output, test.pos, wordsBeforePosition);
	if (!test.ors.empty()) {
		printAlternatives(output, test);
		return;
	}
	if (test.tmpl != nullptr) {
		printTemplateReference(output, test);
		printBarriers(output, test);
		return;
	}
	printPosition(output, test);
	u_fprintf(output, " ");
	if (test.target != 0) {
		printSetName(output, test.target);
		u_fprintf(output, " ");
	}
	printBarriers(output, test);
}

void GrammarWriter::printAlternatives(UFILE* output, const ContextualTest& test) {
	for (size_t i = 0; i < test.ors.size(); ++i) {
		if (i > 0) {
			u_fprintf(output, " OR ");
		}
		u_fprintf(output, "(");
		printContextualTest(output, *test.ors[i]);
		u_fprintf(output, ")");
	}
	u_fprintf(output, " ");
}

// A reference with a position of its own overrides the template's position with it.
void GrammarWriter::printTemplateReference(UFILE* output, const ContextualTest& test) {
	if (test.pos & TestPos::TmplOverride) {
		printPosition(output, test);
		u_fprintf(output, " ");
	}
	u_fprintf(output, "T:");
	printTemplateName(output, *test.tmpl);
	u_fprintf(output, " ");
}

void GrammarWriter::printBarriers(UFILE* output, const ContextualTest& test) {
	if (test.cbarrier != 0) {
		u_fprintf(output, "CBARRIER ");
		printSetName(output, test.cbarrier);
		u_fprintf(output, " ");
	}
	if (test.barrier != 0) {
		u_fprintf(output, "BARRIER ");
		printSetName(output, test.barrier);
		u_fprintf(output, " ");
	}
}

void GrammarWriter::printPosition(UFILE* output, const ContextualTest& test) {
	const uint64_t pos = test.pos;
	// '?' stands alone: any other bit of such a test came from the rule's options (LOOKDELETED).
	if (pos & TestPos::Unknown) {
		u_fprintf(output, "?");
		return;
	}
	if (pos & TestPos::Absolute) {
		u_fprintf(output, "@");
	}
	printScan(output, pos);
	printDependencyLetters(output, pos);
	const uint32_t contextCohort = TestPos::contextCohortOf(pos);
	if (contextCohort != 0) {
		u_fprintf(output, "jC%u", contextCohort);
	}
	// The reader rejects any written offset, even 0, on dependency, enclosure and relation positions,
	// and they never carry one; leaving the 0 out keeps such tests readable, and jC1 reads better than jC10.
	if (test.offset != 0 || !((pos & NoOffsetPositions) != 0 || contextCohort != 0)) {
		u_fprintf(output, "%d", test.offset);
	}
	printLetters(output, pos, lettersAfterOffset);
	printLetters(output, pos, directionLetters);
	if (pos & TestPos::Relation) {
		if (const Tag* relation = findTag(test.relation)) {
			u_fprintf(output, "r:%S", relation->tagString.c_str());
		}
	}
	printSubReading(output, test.offsetSub);
}

}  // namespace TRX
