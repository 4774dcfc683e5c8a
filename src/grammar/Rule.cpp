#include "grammar/Rule.hpp"

#include <algorithm>

#include <unicode/ustring.h>

#include "grammar/ContextualTest.hpp"

namespace TRX {

Rule::~Rule() {
	delete[] name;
}

void Rule::setName(const UChar* text) {
	delete[] name;
	name = nullptr;
	if (text == nullptr) {
		return;
	}
	int32_t length = u_strlen(text);
	name = new UChar[length + 1];
	std::copy(text, text + length + 1, name);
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
