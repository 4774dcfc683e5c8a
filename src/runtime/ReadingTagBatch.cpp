// SPDX-License-Identifier: LGPL-3.0-or-later
#include "runtime/ReadingTagBatch.hpp"

#include "runtime/Reading.hpp"

namespace TRX {

// Bulk-inserts the gathered tags into the reading's blocks, empties the batch for reuse, and
// rehashes last, when `tags` is complete.
void ReadingTagBatch::flushInto(Reading& reading) {
	reading.tags.insert(tags.begin(), tags.end());
	reading.tagsPlain.insert(tagsPlain.begin(), tagsPlain.end());
	reading.tagsTextual.insert(tagsTextual.begin(), tagsTextual.end());
	tags.clear();
	tagsPlain.clear();
	tagsTextual.clear();
	reading.rehash();
}

}  // namespace TRX
