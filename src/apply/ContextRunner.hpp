// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "apply/IteratorPool.hpp"
#include "base/sorted_vector.hpp"
#include "grammar/ContextualTest.hpp"

namespace TRX {

class Cohort;
class GrammarApplicator;
class RunStatistics;
class SetMatcher;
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
	Cohort* runContextualTest(SingleWindow* window, uint32_t position, const ContextualTest* test,
	                          Cohort** deep = nullptr, Cohort* origin = nullptr);
	Cohort* runSingleTest(Cohort* cohort, const ContextualTest* test, uint8_t& bits, bool* result,
	                      Cohort** deep = nullptr, Cohort* origin = nullptr);
	Cohort* runSingleTest(SingleWindow* window, uint32_t index, const ContextualTest* test, uint8_t& bits,
	                      bool* result, Cohort** deep = nullptr, Cohort* origin = nullptr);
	Cohort* runDependencyTest(SingleWindow* window, Cohort* cohort, const ContextualTest* test,
	                          Cohort** deep = nullptr, Cohort* origin = nullptr, const Cohort* self = nullptr);
	Cohort* runRelationTest(SingleWindow* window, Cohort* cohort, const ContextualTest* test,
	                        Cohort** deep = nullptr, Cohort* origin = nullptr);
	Cohort* runParenthesisTest(SingleWindow* window, Cohort* cohort, const ContextualTest* test,
	                           Cohort** deep = nullptr, Cohort* origin = nullptr);

	// The test a referring test evaluates when its position overrides: a copy of the template or OR
	// alternative under the referrer's position, offset and barriers, made once per pair. A
	// dependency target stepped one cohort further in the direction of its offset, likewise. The
	// grammar's own tests are never changed, as other applicators may be reading them.
	const ContextualTest& overridden(const ContextualTest& target, const ContextualTest& referrer, uint64_t dropped);
	const ContextualTest& stepped(const ContextualTest& target);
	// Forgets the copies made of the tests of the grammar bound before.
	void forgetGrammar();

	GrammarApplicator& applicator() const {
		return ga;
	}

private:
	class TemplateEntry;
	struct ActiveTemplate;

	const sorted_vector<uint32_t>* dependencyList(const Cohort& c, uint64_t pos);
	bool holds(Cohort* cohort, const ContextualTest* test, uint8_t& bits, Cohort** deep, Cohort* origin);

	GrammarApplicator& ga;
	SetMatcher& matcher;
	RunStatistics& stats;
	sorted_vector<uint32_t> depVisited;
	// The innermost template reference being evaluated; the chain itself lives on the stack.
	const ActiveTemplate* activeTemplates = nullptr;
	// The copies made by overridden (keyed by target and referrer) and stepped (by target alone).
	std::map<std::pair<const ContextualTest*, const ContextualTest*>, std::unique_ptr<ContextualTest>> variants;
};

// The start cohort of a positional test, possibly in a neighbouring window (window is moved there).
Cohort* getCohortInWindow(SingleWindow*& window, uint32_t position, const ContextualTest* test, int32_t& index);

}  // namespace TRX
