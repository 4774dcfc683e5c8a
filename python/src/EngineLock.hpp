// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <mutex>

namespace trxpy {

// The engine works for one caller at a time in the whole process. Loaded grammars are not yet
// safe to share between threads: an applicator writes into the grammar it runs (the tags it
// interns, the match statistics), and the readers share scratch space. Every piece of library
// work holds this lock; it is never taken while holding the GIL (the holder may take the GIL,
// never the other way round), and it is let go around every call into Python, so that Python code
// run meanwhile may use the module too.
std::unique_lock<std::mutex> lockEngine();

}  // namespace trxpy
