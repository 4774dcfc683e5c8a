// SPDX-License-Identifier: LGPL-3.0-or-later
// The library's one translation unit of its own: the umbrella header must
// compile on its own, so every public header stays self-contained.
#include "trx.hpp"
