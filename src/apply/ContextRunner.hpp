// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>

#include "apply/IteratorPool.hpp"
#include "base/sorted_vector.hpp"

namespace TRX {

class Cohort;
class ContextualTest;
class GrammarApplicator;
class SingleWindow;

// Evaluates contextual tests: finds the cohort a test starts from, walks from there the way its
// position asks (offset, scan, dependency, relation, enclosure), and tries each cohort against the
// test's sets, following LINKs, templates and OR-lists. It owns what one top-level evaluation
// needs: the iterator pool, the cohorts a deep dependency walk has visited, and the chain of
// template references being evaluated (to refuse a template re-entering itself).
class ContextRunner {
public:
	explicit ContextRunner(GrammarApplicator& applicator);

	// Set when a barrier stopped a test, until the engine clears it.
	bool barrierHit = false;
	IteratorPool iterators;

	// Readies the pool and the visited cohorts for a new top-level test.
	void startTest();
	void forgetVisited();

	// The cohort the test found, the window-start cohort for a test that held without finding one,
	// or null when it failed; deep receives the cohort its last LINK found.
	Cohort* runContextualTest(SingleWindow* window, uint32_t position, ContextualTest* test,
	                          Cohort** deep = nullptr, Cohort* origin = nullptr);
	Cohort* runSingleTest(Cohort* cohort, ContextualTest* test, uint8_t& bits, bool* result,
	                      Cohort** deep = nullptr, Cohort* origin = nullptr);
	Cohort* runSingleTest(SingleWindow* window, uint32_t index, ContextualTest* test, uint8_t& bits,
	                      bool* result, Cohort** deep = nullptr, Cohort* origin = nullptr);
	Cohort* runDependencyTest(SingleWindow* window, Cohort* cohort, ContextualTest* test,
	                          Cohort** deep = nullptr, Cohort* origin = nullptr, const Cohort* self = nullptr);
	Cohort* runRelationTest(SingleWindow* window, Cohort* cohort, ContextualTest* test,
	                        Cohort** deep = nullptr, Cohort* origin = nullptr);
	Cohort* runParenthesisTest(SingleWindow* window, Cohort* cohort, ContextualTest* test,
	                           Cohort** deep = nullptr, Cohort* origin = nullptr);

	GrammarApplicator& applicator() const {
		return ga;
	}

private:
	class TemplateEntry;
	struct ActiveTemplate;

	GrammarApplicator& ga;
	sorted_vector<uint32_t> depVisited;
	// The innermost template reference being evaluated; the chain itself lives on the stack.
	const ActiveTemplate* activeTemplates = nullptr;
};

// The start cohort of a positional test, possibly in a neighbouring window (window is moved there).
Cohort* getCohortInWindow(SingleWindow*& window, uint32_t position, const ContextualTest* test, int32_t& index);

}  // namespace TRX
