// SPDX-License-Identifier: LGPL-3.0-or-later
#include <algorithm>
#include <vector>

#include "base/Strings.hpp"
#include "grammar_io/GrammarWriter.hpp"

namespace TRX {

namespace {

// The two values the hash set reserves for its own use stand in for 0 and 1, which no set hash takes.
uint32_t printedKey(uint32_t hash) {
	constexpr uint32_t reserved = flat_unordered_set<uint32_t>::res_del;
	return hash >= reserved ? hash - reserved : hash;
}

// Every path from the top down to a node that ends an entry, in trie (tag hash) order.
void collectEntries(const trie_t& trie, TagVector& path, std::vector<TagVector>& entries) {
	for (const auto& [tag, node] : trie) {
		path.push_back(tag);
		if (node.terminal) {
			entries.push_back(path);
		}
		else if (node.trie != nullptr) {
			collectEntries(*node.trie, path, entries);
		}
		path.pop_back();
	}
}

// The entries of a set of tags, those of the plain trie first.
std::vector<TagVector> entriesOf(const Set& set) {
	std::vector<TagVector> entries;
	TagVector path;
	collectEntries(set.trie, path, entries);
	collectEntries(set.trieSpecial, path, entries);
	return entries;
}

bool hasCombination(const std::vector<TagVector>& entries) {
	return std::any_of(entries.begin(), entries.end(), [](const TagVector& entry) { return entry.size() > 1; });
}

}  // namespace

// Sorted by written name (then hash) so that the order does not depend on the hash table's history, and a
// grammar read back from this text is written in the same order. printSet puts every set a set refers
// to before it.
void GrammarWriter::printUsedSets(UFILE* output) {
	collectSetsOfOneCombination();
	writtenOrders.clear();
	std::vector<const Set*> used;
	for (const auto& kv : grammar->setsByContents) {
		if (kv.second->type & SetType::Used) {
			used.push_back(kv.second);
		}
	}
	std::sort(used.begin(), used.end(), [this](const Set* a, const Set* b) {
		const U16String nameA = writtenName(*a);
		const U16String nameB = writtenName(*b);
		return nameA != nameB ? nameA < nameB : a->hash < b->hash;
	});
	for (const Set* set : used) {
		printSet(output, *set);
	}
}

void GrammarWriter::collectSetsOfOneCombination() {
	setsOfOneCombination.clear();
	for (const auto& [hash, set] : grammar->setsByContents) {
		if ((set->type & SetType::Used) && !set->onlyEntry().empty()) {
			setsOfOneCombination.emplace(hash, set);
		}
	}
}

// Read back, a combination written in parentheses becomes the set with its content hash, which does not
// tell every order of the same tags apart.
const Set* GrammarWriter::setOfOneCombination(const TagVector& entry, const Set& inside) const {
	auto named = setsOfOneCombination.find(Set::combinationHash(entry));
	return named != setsOfOneCombination.end() && named->second != &inside ? named->second : nullptr;
}

void GrammarWriter::printSet(UFILE* output, const Set& set) {
	// Marked first, so that a set that leads back here cannot recurse without end.
	if (printedSets.contains(printedKey(set.hash))) {
		return;
	}
	printedSets.insert(printedKey(set.hash));
	for (const Set* referred : setsReferredTo(set)) {
		printSet(output, *referred);
	}
	if (!set.sets.empty()) {
		printSetExpression(output, set);
	}
	else if (hasCombination(entriesOf(set))) {
		printCombinations(output, set);
	}
	else {
		printList(output, set);
	}
}

// The sets that must be defined before the set is: its operands, the sets its combinations are written
// as, and the sets named in {braces} in its tags.
std::vector<const Set*> GrammarWriter::setsReferredTo(const Set& set) const {
	std::vector<const Set*> referred;
	for (uint32_t operand : set.sets) {
		if (const Set* sub = findSet(operand)) {
			referred.push_back(sub);
		}
	}
	const std::vector<TagVector> entries = entriesOf(set);
	if (hasCombination(entries)) {
		for (const TagVector& entry : entries) {
			if (const Set* named = setOfOneCombination(entry, set)) {
				referred.push_back(named);
			}
		}
	}
	for (const TagVector& entry : entries) {
		for (const Tag* tag : entry) {
			if (tag->vsSets != nullptr) {
				referred.insert(referred.end(), tag->vsSets->begin(), tag->vsSets->end());
			}
		}
	}
	return referred;
}

// A list of single tags; a LIST would sort the tags of a combination, so combinations are written apart.
void GrammarWriter::printList(UFILE* output, const Set& set) {
	printCounts(output, "#List", set.numMatch, set.numFail, set.totalTime);
	u_fprintf(output, "LIST %S = ", set.name.c_str());
	for (const TagVector& entry : entriesOf(set)) {
		printTag(output, *entry.front());
		u_fprintf(output, " ");
	}
	u_fprintf(output, " ;\n");
}

// A set of tags with combinations, as the set expression "(a b) OR (c) ...": a combination written in
// parentheses keeps the order of its tags, which is the order the set's matching goes through them.
void GrammarWriter::printCombinations(UFILE* output, const Set& set) {
	printCounts(output, "#List", set.numMatch, set.numFail, set.totalTime);
	u_fprintf(output, "SET %S =", set.name.c_str());
	const char* separator = " ";
	for (const TagVector& entry : entriesOf(set)) {
		u_fprintf(output, "%s", separator);
		separator = " OR ";
		if (const Set* named = setOfOneCombination(entry, set)) {
			u_fprintf(output, "%S", writtenName(*named).c_str());
			continue;
		}
		const TagVector& order = writtenOrder(entry);
		u_fprintf(output, "(");
		for (size_t i = 0; i < order.size(); ++i) {
			u_fprintf(output, i == 0 ? "" : " ");
			printTag(output, *order[i]);
		}
		u_fprintf(output, ")");
	}
	u_fprintf(output, " ;\n");
}

// Read back, a combination becomes the first one read with its content hash, which may be that of the
// same tags in another order; every later one is written as that first one, which it becomes anyway.
const TagVector& GrammarWriter::writtenOrder(const TagVector& entry) {
	return writtenOrders.emplace(Set::combinationHash(entry), entry).first->second;
}

void GrammarWriter::printSetExpression(UFILE* output, const Set& set) {
	printCounts(output, "#Set", set.numMatch, set.numFail, set.totalTime);
	// The reader makes unification sets itself when their name is used, so their definition is only shown.
	if (set.type & (SetType::TagUnify | SetType::SetUnify)) {
		u_fprintf(output, "# ");
	}
	u_fprintf(output, "SET %S = ", writtenName(set).c_str());
	printSetName(output, set.sets.front());
	u_fprintf(output, " ");
	for (size_t i = 1; i < set.sets.size(); ++i) {
		uint32_t op = i - 1 < set.setOps.size() ? set.setOps[i - 1] : static_cast<uint32_t>(S_OR);
		const U16String& opText = op < STRINGS_COUNT ? stringbits[op] : stringbits[S_OR];
		u_fprintf(output, "%S ", opText.c_str());
		printSetName(output, set.sets[i]);
		u_fprintf(output, " ");
	}
	u_fprintf(output, " ;\n\n");
}

void GrammarWriter::printSetName(UFILE* output, uint32_t hash) {
	if (const Set* set = findSet(hash)) {
		u_fprintf(output, "%S", writtenName(*set).c_str());
	}
}

// A unification set is named after the set it wraps, which may have been known by another name (an
// alias, or a name of a set merged with an equal one) that the text does not define.
U16String GrammarWriter::writtenName(const Set& set) const {
	const Set* wrapped = set.sets.size() == 1 ? findSet(set.sets.front()) : nullptr;
	if (wrapped != nullptr && (set.type & SetType::TagUnify)) {
		return u"$$" + writtenName(*wrapped);
	}
	if (wrapped != nullptr && (set.type & SetType::SetUnify)) {
		return u"&&" + writtenName(*wrapped);
	}
	return set.name;
}

}  // namespace TRX
