// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

// Loads a grammar from text, binds an applicator to it and runs cohort streams through it,
// capturing the annotated stream and the diagnostics.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "apply/GrammarApplicator.hpp"
#include "apply/string_istream.hpp"
#include "grammar/Grammar.hpp"
#include "grammar/test_helpers.hpp"
#include "grammar_io/parse_helpers.hpp"

namespace TRX::test {

// The sets the rule tests build on; seven lines, so a rule written right after them is on line 8.
inline const std::string SETS = "DELIMITERS = \"<.>\" ;\nLIST N = N ;\nLIST V = V ;\nLIST A = A ;\nLIST X = X ;\n"
                                "LIST Y = Y ;\nLIST Z = Z ;\n";

class ApplyHarness {
public:
	ParseHarness files;
	ParseOutput parsed;
	Capture errors;
	std::unique_ptr<GrammarApplicator> applicator;

	explicit ApplyHarness(const std::string& grammarText) {
		parsed = files.parse(grammarText);
		EXPECT_EQ(parsed.errors, 0) << parsed.messages;
		parsed.grammar->uxStderr = errors.ufile;
		parsed.grammar->uxStdout = errors.ufile;
		parsed.grammar->reindex();
		applicator = std::make_unique<GrammarApplicator>(errors.ufile);
		applicator->setGrammar(parsed.grammar.get());
	}
	~ApplyHarness() {
		applicator.reset();
		parsed.grammar->uxStderr = nullptr;
		parsed.grammar->uxStdout = nullptr;
	}
	ApplyHarness(const ApplyHarness&) = delete;
	ApplyHarness& operator=(const ApplyHarness&) = delete;

	GrammarApplicator& app() {
		return *applicator;
	}

	Grammar& grammar() {
		return *parsed.grammar;
	}

	std::string run(StringIStream& input) {
		Capture output;
		applicator->runGrammarOnText(input, output.ufile);
		return output.text();
	}

	std::string run(const std::string& input) {
		StringIStream stream = StringIStream::fromUtf8(input);
		return run(stream);
	}

	std::string messages() {
		return errors.text();
	}
};

// A grammar with the usual delimiters and no rules.
inline const char* const PLAIN_GRAMMAR = "DELIMITERS = \"<.>\" ;\n";

}  // namespace TRX::test
