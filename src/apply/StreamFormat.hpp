// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

namespace TRX {

// The stream formats an applicator reads and writes; Cohort is its own stream.
enum class StreamFormat : uint8_t { Cohort, Apertium, Conllu, Fst, Jsonl };

// The format by its name (cohort, apertium, conllu, fst, jsonl); false for any other name.
bool streamFormatByName(std::string_view name, StreamFormat& format);
const char* streamFormatName(StreamFormat format);
bool canReadFormat(StreamFormat format);
bool canWriteFormat(StreamFormat format);

}  // namespace TRX
