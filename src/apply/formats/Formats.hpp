// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <memory>

#include "apply/StreamFormat.hpp"

namespace TRX {

class FormatParser;
class GrammarApplicator;
class WindowWriter;

// The parser of an input format, null for the cohort stream (the stream reader's own).
std::unique_ptr<FormatParser> makeFormatParser(StreamFormat format, GrammarApplicator& applicator);
// The writer of an output format, null for the cohort stream (StreamWriter).
std::unique_ptr<WindowWriter> makeWindowWriter(StreamFormat format, GrammarApplicator& applicator);

}  // namespace TRX
