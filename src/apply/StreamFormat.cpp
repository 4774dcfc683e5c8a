// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/StreamFormat.hpp"

namespace TRX {

namespace {

// One table holds the name and the read and write abilities of every stream format, and all
// lookups scan it.
struct FormatRow {
	StreamFormat format;
	const char* name;
	bool reads;
	bool writes;
};

// The first row doubles as the fallback of row(), so its position matters.
constexpr FormatRow FORMATS[] = {
    {StreamFormat::Cohort, "cohort", true, true},   {StreamFormat::Apertium, "apertium", true, true},
    {StreamFormat::Conllu, "conllu", true, true},   {StreamFormat::Fst, "fst", true, false},
    {StreamFormat::Jsonl, "jsonl", false, true},
};

const FormatRow& row(StreamFormat format) {
	for (const FormatRow& r : FORMATS) {
		if (r.format == format) {
			return r;
		}
	}
	return FORMATS[0];
}

}  // namespace

// The comparison is exact and case-sensitive; format keeps its old value when no name matches.
bool streamFormatByName(std::string_view name, StreamFormat& format) {
	for (const FormatRow& r : FORMATS) {
		if (name == r.name) {
			format = r.format;
			return true;
		}
	}
	return false;
}

const char* streamFormatName(StreamFormat format) {
	return row(format).name;
}

bool canReadFormat(StreamFormat format) {
	return row(format).reads;
}

// Differs from canReadFormat for Fst, which is read-only, and Jsonl, which is write-only.
bool canWriteFormat(StreamFormat format) {
	return row(format).writes;
}

}  // namespace TRX
