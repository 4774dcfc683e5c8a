// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/Rule.hpp"

#include <algorithm>

#include <unicode/ustring.h>

#include "grammar/ContextualTest.hpp"

namespace TRX {

Rule::~Rule() {
	delete[] name;
}

void Rule::setName(const UChar* text) {
	// The copy is made before the old name is freed, so a rule may be given its own name.
	UChar* copy = nullptr;
	if (text != nullptr) {
		int32_t length = u_strlen(text);
		copy = new UChar[length + 1];
		std::copy(text, text + length + 1, copy);
	}
	delete[] name;
	name = copy;
}

void Rule::addContextualTest(ContextualTest* test, ContextList& list) {
	list.push_front(test);
}

void Rule::reverseContextualTests() {
	tests.reverse();
	depTests.reverse();
}

void Rule::resetStatistics() {
	for (ContextualTest* t : tests) {
		t->resetStatistics();
	}
	for (ContextualTest* t : depTests) {
		t->resetStatistics();
	}
	numFail = 0;
	numMatch = 0;
	totalTime = 0;
}

bool Rule::cmp_quality(const Rule* a, const Rule* b) {
	return a->totalTime > b->totalTime;
}

}  // namespace TRX
