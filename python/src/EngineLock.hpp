// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <mutex>

namespace trxpy {

// Grammars are loaded one at a time in the whole process (the readers keep a little process-wide
// state: the hash dump and the random names of generated sets). Applying needs no such lock: a
// loaded grammar is only read while applied, so each applicator has a lock of its own
// (Applicator::lockEngine). Neither is ever taken while holding the GIL (the holder may take the
// GIL, never the other way round).
std::unique_lock<std::mutex> lockLoading();

}  // namespace trxpy
