// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/formats/Formats.hpp"

#include "apply/formats/ApertiumParser.hpp"
#include "apply/formats/ApertiumWriter.hpp"
#include "apply/formats/ConlluParser.hpp"
#include "apply/formats/ConlluWriter.hpp"
#include "apply/formats/FormatParser.hpp"
#include "apply/formats/FstParser.hpp"
#include "apply/GrammarApplicator.hpp"
#include "grammar/Grammar.hpp"
#include "apply/formats/JsonLinesWriter.hpp"
#include "base/Error.hpp"

namespace TRX {

// Maps a stream format to the object that reads or writes it, handing the caller ownership. The
// two switches differ: JSON Lines can only be written and the analyser format only read, so each
// ends in an error in the other function. The caller has to test for null before using the result.
std::unique_ptr<FormatParser> makeFormatParser(StreamFormat format, GrammarApplicator& applicator) {
	switch (format) {
	case StreamFormat::Cohort:
		return nullptr;
	case StreamFormat::Apertium:
		return std::make_unique<ApertiumParser>();
	case StreamFormat::Fst:
		return std::make_unique<FstParser>();
	case StreamFormat::Conllu:
		// The prefix is passed by value, so a grammar set later does not change this parser;
		// without a grammar it is @.
		return std::make_unique<ConlluParser>(applicator.grammar ? applicator.grammar->mappingPrefix : u'@');
	default:
		fail("Error: The %s format cannot be read.\n", streamFormatName(format));
	}
}

std::unique_ptr<WindowWriter> makeWindowWriter(StreamFormat format, GrammarApplicator& applicator) {
	switch (format) {
	case StreamFormat::Cohort:
		return nullptr;
	case StreamFormat::Jsonl:
		return std::make_unique<JsonLinesWriter>(applicator);
	case StreamFormat::Apertium:
		return std::make_unique<ApertiumWriter>(applicator);
	case StreamFormat::Conllu:
		return std::make_unique<ConlluWriter>(applicator);
	default:
		fail("Error: The %s format cannot be written.\n", streamFormatName(format));
	}
}

}  // namespace TRX
