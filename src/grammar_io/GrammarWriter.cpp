// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar_io/GrammarWriter.hpp"

#include <cmath>
#include <unordered_set>

#include "base/Error.hpp"
#include "base/Strings.hpp"

namespace TRX {

namespace {

// Whole times get no decimals; anything else, NaN included, gets six.
bool isWhole(double time) {
	return std::ceil(time) == std::floor(time);
}

bool startsWith(const U16String& text, const char16_t* prefix) {
	return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

[[noreturn]] void failWith(const char* message) {
	throw Error(message);
}

}  // namespace

GrammarWriter::GrammarWriter(Grammar& grammar, UFILE* uxStderr)
  : uxStderr(uxStderr)
  , grammar(&grammar) {
}

int GrammarWriter::writeGrammar(UFILE* output) {
	if (output == nullptr) {
		failWith("Error: Output is null - cannot write to nothing!\n");
	}
	if (grammar == nullptr) {
		failWith("Error: No grammar provided - cannot continue!\n");
	}
	if (grammar->isBinary) {
		failWith("Error: Grammar is binary and cannot be output in textual form!\n");
	}

	printHeader(output);
	u_fprintf(output, "\n");

	printedSets.clear();
	renameGeneratedSets();
	printUsedSets(output);
	u_fprintf(output, "\n");

	printTemplates(output);
	u_fprintf(output, "\n");

	printRules(output);
	return 0;
}

void GrammarWriter::printHeader(UFILE* output) {
	if (statistics) {
		u_fprintf(output,
		          isWhole(grammar->totalTime) ? "# Total ticks spent applying grammar: %.0f\n"
		                                      : "# Total ticks spent applying grammar: %f\n",
		          grammar->totalTime);
	}
	u_fprintf(output, "# DELIMITERS and SOFT-DELIMITERS do not exist. Instead, look for the sets _S_DELIMITERS_ and "
	                  "_S_SOFT_DELIMITERS_.\n");
	u_fprintf(output, "MAPPING-PREFIX = %C ;\n", grammar->mappingPrefix);
	u_fprintf(output, grammar->subReadingsLtr ? "SUBREADINGS = LTR ;\n" : "SUBREADINGS = RTL ;\n");

	if (!grammar->commandArgs.empty()) {
		u_fprintf(output, "CMDARGS +=");
		for (const GrammarArg& arg : grammar->commandArgs) {
			u_fprintf(output, " %S", arg.word.c_str());
		}
		u_fprintf(output, " ;\n");
	}

	if (!grammar->staticSets.empty()) {
		u_fprintf(output, "STATIC-SETS =");
		for (const U16String& name : grammar->staticSets) {
			u_fprintf(output, " %S", name.c_str());
		}
		u_fprintf(output, " ;\n");
	}
	printPreferredTargets(output);
	printParentheses(output);
}

void GrammarWriter::printPreferredTargets(UFILE* output) {
	if (grammar->preferredTargets.empty()) {
		return;
	}
	u_fprintf(output, "PREFERRED-TARGETS = ");
	for (uint32_t hash : grammar->preferredTargets) {
		if (const Tag* tag = findTag(hash)) {
			printTag(output, *tag);
			u_fprintf(output, " ");
		}
	}
	u_fprintf(output, " ;\n");
}

void GrammarWriter::printParentheses(UFILE* output) {
	if (grammar->parentheses.empty()) {
		return;
	}
	u_fprintf(output, "PARENTHESES =");
	for (const auto& [left, right] : grammar->parentheses) {
		const Tag* leftTag = findTag(left);
		const Tag* rightTag = findTag(right);
		if (leftTag == nullptr || rightTag == nullptr) {
			continue;
		}
		u_fprintf(output, " (");
		printTag(output, *leftTag);
		u_fprintf(output, " ");
		printTag(output, *rightTag);
		u_fprintf(output, ")");
	}
	u_fprintf(output, " ;\n");
}

// Generated names begin with "_G_", which the reader keeps for the sets it names itself; the written
// text gets its own prefix so that reading it back cannot collide with the names of that new load.
// The rename is made in the grammar, so it is done once: a second write finds nothing to rename.
// Nothing later finds a set by a generated name: such names are never entered in setsByName (addSet
// passes over them), and application works by content hash only. The one visible effect is that a
// later unused-sets report of reindex no longer passes over these sets.
void GrammarWriter::renameGeneratedSets() {
	for (Set* set : grammar->setsAll) {
		if (startsWith(set->name, u"_G_")) {
			set->name.insert(0, u"TRX");
		}
	}
}

// Each template once, under the name it was defined with: templates with the same test share one,
// and every reference to them is written with the name that test carries.
void GrammarWriter::printTemplates(UFILE* output) {
	std::unordered_set<const ContextualTest*> written;
	for (const ContextualTest* tmpl : grammar->templateList) {
		if (!written.insert(tmpl).second) {
			continue;
		}
		u_fprintf(output, "TEMPLATE ");
		printTemplateName(output, *tmpl);
		u_fprintf(output, " = ");
		printContextualTest(output, *tmpl);
		u_fprintf(output, " ;\n");
	}
}

void GrammarWriter::printTemplateName(UFILE* output, const ContextualTest& tmpl) {
	auto name = grammar->templateNames.find(tmpl.name);
	if (name == grammar->templateNames.end()) {
		u_fprintf(output, "%u", tmpl.name);
		return;
	}
	u_fprintf(output, "%S", name->second.c_str());
}

const Set* GrammarWriter::findSet(uint32_t hash) const {
	auto it = grammar->setsByContents.find(hash);
	return it == grammar->setsByContents.end() ? nullptr : it->second;
}

const Tag* GrammarWriter::findTag(uint32_t hash) const {
	auto it = grammar->singleTags.find(hash);
	return it == grammar->singleTags.end() ? nullptr : it->second;
}

void GrammarWriter::printTag(UFILE* output, const Tag& tag) {
	U16String text = tag.toUString(true);
	u_file_write(text.data(), static_cast<int32_t>(text.size()), output);
}

void GrammarWriter::printCounts(UFILE* output, const char* label, uint32_t numMatch, uint32_t numFail,
                                double totalTime) {
	if (!statistics) {
		return;
	}
	u_fprintf(output, isWhole(totalTime) ? "%s Matched: %u ; NoMatch: %u ; TotalTime: %.0f\n"
	                                     : "%s Matched: %u ; NoMatch: %u ; TotalTime: %f\n",
	          label, numMatch, numFail, totalTime);
}

}  // namespace TRX
