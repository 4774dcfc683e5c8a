// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace TRX {

class Reading;

// The tags of a reading being read, gathered for its sorted blocks and put in all at once: inserted
// one by one, each moves the tail of the block, and a reading of N tags would cost N² steps.
class ReadingTagBatch {
public:
	std::vector<uint32_t> tags;
	std::vector<uint32_t> tagsPlain;
	std::vector<uint32_t> tagsTextual;

	// Merges the gathered tags into the reading's blocks and rehashes it once; the batch is left empty.
	void flushInto(Reading& reading);
};

}  // namespace TRX
