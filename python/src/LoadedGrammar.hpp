// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GrammarViews.hpp"
#include "grammar/Grammar.hpp"
#include "host/StringOutput.hpp"

namespace trxpy {

// How the text of a grammar is read: the command's grammar-reading options.
struct ReadSettings {
	std::string codepage = "UTF-8";
	std::optional<std::string> locale;
	bool compat = false;
	uint32_t verbosity = 0;
};

// A grammar loaded and indexed, with what the module shows of it; shared by the Python Grammar
// and every Applicator made from it, so it lives as long as the last of them. Each function takes
// the engine lock itself and must be called without the GIL.
class LoadedGrammar {
public:
	// Throw TRX::GrammarLoadError when the grammar has errors or the reader gives up.
	static std::shared_ptr<LoadedGrammar> fromFile(const std::string& path, const ReadSettings& settings);
	// The bytes of a whole grammar file, textual or binary; INCLUDEs are found beside path.
	static std::shared_ptr<LoadedGrammar> fromBytes(const std::string& bytes, const std::optional<std::string>& path,
	                                                const ReadSettings& settings);

	LoadedGrammar(const LoadedGrammar&) = delete;
	LoadedGrammar& operator=(const LoadedGrammar&) = delete;

	// Only for binding an applicator: the applicators change nothing in it that the module shows.
	TRX::Grammar& grammar() {
		return grammar_;
	}
	const TRX::Grammar& grammar() const {
		return grammar_;
	}
	bool isBinary() const {
		return grammar_.isBinary;
	}
	size_t sectionCount() const {
		return grammar_.sections.size();
	}
	// The warnings of loading.
	const std::vector<std::string>& messages() const {
		return messages_;
	}
	const std::vector<std::shared_ptr<RuleInfo>>& rulesByNumber() const {
		return rules_;
	}
	const std::vector<SetInfo>& sets() const {
		return sets_;
	}

	// The binary form, as --compile writes it.
	std::string compiled();
	// The text form, as --print writes it.
	std::string text();

private:
	LoadedGrammar() = default;
	template <typename Load>
	static std::shared_ptr<LoadedGrammar> load(Load load);

	// The grammar's message file, so it outlives the grammar.
	TRX::StringOutput messageFile;
	TRX::Grammar grammar_;
	std::vector<std::string> messages_;
	std::vector<std::shared_ptr<RuleInfo>> rules_;
	std::vector<SetInfo> sets_;
};

}  // namespace trxpy
