// SPDX-License-Identifier: LGPL-3.0-or-later
#include "grammar/Grammar.hpp"

#include <algorithm>
#include <memory>

#include <unicode/ustring.h>

#include "base/Strings.hpp"
#include "base/hash.hpp"
#include "grammar/set_walk.hpp"

namespace TRX {

namespace {

// Holds the tables a grammar is built in, and keeps shared copies of equal tags, sets and
// contextual tests. Tags are shared as they are allocated; sets and tests are filled in first and
// then added, which may delete the argument in favour of an equal one, so callers must go on with
// the result. Names lead to content hashes and content hashes to sets, with a seed added where two
// hashes collide. Member sets must be added before the sets that refer to them, because the
// reference is their content hash.
constexpr uint8_t UnifyBits = SetType::TagUnify | SetType::SetUnify | SetType::ChildUnify;

bool isGenerated(const U16String& name) {
	return name.compare(0, 3, u"_G_") == 0;
}

// Matches one operator character, or OR in any mix of cases. Each unit is read only after the one
// before it proved non-zero, so empty and one-unit texts are never read past their terminator.
bool isSetOperator(const UChar* text) {
	if (text[0] != 0 && text[1] == 0) {
		UChar c = text[0];
		return c == u'+' || c == u'-' || c == u'^' || c == u'|' || c == u'\\' || c == u'\u2206' || c == u'\u2229';
	}
	return (text[0] == u'O' || text[0] == u'o') && (text[1] == u'R' || text[1] == u'r') && text[2] == 0;
}

bool anySpecial(const TagVector& tags) {
	for (const Tag* tag : tags) {
		if (tag->type & TagType::Special) {
			return true;
		}
	}
	return false;
}

}  // namespace

// Ownership follows registration: a set belongs to the grammar from allocateSet on, while rules
// and tests are freed here only once addRule or addContextualTest has listed them.
Grammar::~Grammar() {
	for (Set* set : setsAll) {
		delete set;
	}
	for (auto& kv : singleTags) {
		delete kv.second;
	}
	for (Rule* rule : ruleByNumber) {
		delete rule;
	}
	for (ContextualTest* test : contextsList) {
		delete test;
	}
}

Tag* Grammar::allocateTag() {
	return new Tag;
}

Tag* Grammar::allocateTag(const U16String& text, bool raw) {
	return allocateTag(text.c_str(), raw);
}

void Grammar::checkTagStart(const UChar* text, uint32_t line) const {
	if (text != nullptr && text[0] == u'(') {
		messages.fail(line,
		              "Error: Tag '%S' cannot start with ( on line %u! Possible extra opening ( or missing closing ) to "
		              "the left. If you really meant it, escape it as \\(.\n",
		              text, line);
	}
}

uint32_t Grammar::parseLine() const {
	return lines;
}

const GrammarMessages& Grammar::tagMessages() const {
	return messages;
}

const std::set<URegularExpression*>& Grammar::textualRegexps() const {
	return regexTags;
}

const sorted_vector<Tag*, compare_Tag>& Grammar::textualIcaseTags() const {
	return icaseTags;
}

Set* Grammar::varstringSet(const U16String& name) {
	return parseSet(name);
}

// A relation name is kept as a raw tag, and the hash of that tag stands for the name.
uint32_t Grammar::relationName(const UChar* name) {
	return allocateTag(name, true)->hash;
}

Tag* Grammar::allocateTag(const UChar* text, bool raw) {
	checkTagStart(text, lines);
	if (!raw && text != nullptr && isSetOperator(text)) {
		messages.print(uxStderr, lines,
		               "Warning: Tag '%S' on line %u looks like a set operator. Maybe you meant to do SET instead of LIST?\n",
		               text, lines);
	}

	// This is only a shortcut. The key of a tag comes from rehash after parsing, so a miss here
	// proves nothing, and a hit must also match in text because different texts can share a hash.
	auto fast = singleTags.find(hash_value(text));
	if (fast != singleTags.end() && !fast->second->tagString.empty() && fast->second->tagString == text) {
		return fast->second;
	}

	// Owned here until it is registered: parsing may give up half-way.
	std::unique_ptr<Tag> owned(new Tag);
	Tag* tag = owned.get();
	if (raw) {
		tag->parseTagRaw(text, *this);
	}
	else {
		tag->parseTag(text, uxStderr, *this);
	}
	tag->type |= TagType::Grammar;
	uint32_t h = tag->rehash();

	uint32_t seed = 0;
	// Probes upward from the parsed tag's hash. A slot with the same text returns the tag already
	// held, and the new one is freed by its owner; a slot with another text moves on. If h and h +
	// 1 hold other texts and h + 2 is free, the seed becomes 2.
	for (; seed < 10000; ++seed) {
		auto it = singleTags.find(h + seed);
		if (it == singleTags.end()) {
			break;
		}
		if (it->second->tagString == tag->tagString) {
			return it->second;
		}
	}
	// Every seed taken cannot happen in practice; the tag under the unseeded hash stands in.
	if (seed == 10000) {
		return singleTags.find(h)->second;
	}

	if (seed != 0 && verbosityLevel > 0) {
		messages.print(uxStderr, lines, "Warning: Tag %S got hash seed %u.\n", text, seed);
	}
	tag->seed = seed;
	// The hash is taken again now that the seed is set, because tag->hash is the key the tag is
	// stored under.
	tag->rehash();
	// The number is the tag's index in singleTagsList, so it must be read before the push.
	tag->number = static_cast<uint32_t>(singleTagsList.size());
	singleTagsList.push_back(owned.release());
	singleTags[tag->hash] = tag;
	return tag;
}

void Grammar::destroyTag(Tag* tag) {
	delete tag;
}

Set* Grammar::allocateSet() {
	Set* set = new Set;
	setsAll.insert(set);
	return set;
}

// Leaving setsAll first keeps the destructor from deleting the set a second time. The name and
// content tables are not touched, so the caller must make sure that none of them still leads to
// this pointer.
void Grammar::destroySet(Set* set) {
	auto it = setsAll.find(set);
	if (it != setsAll.end()) {
		setsAll.erase(it);
	}
	delete set;
}

ContextualTest* Grammar::allocateContextualTest() {
	return new ContextualTest;
}

uint32_t Grammar::sourceFileIndex(const std::string& path) {
	for (size_t i = 0; i < sourceFiles.size(); ++i) {
		if (sourceFiles[i] == path) {
			return static_cast<uint32_t>(i);
		}
	}
	sourceFiles.push_back(path);
	return static_cast<uint32_t>(sourceFiles.size() - 1);
}

Rule* Grammar::allocateRule() {
	return new Rule;
}

void Grammar::destroyRule(Rule* rule) {
	delete rule;
}

void Grammar::addTagToSet(Tag* tag, Set* set) {
	if (tag->type & TagType::Any) {
		set->type |= SetType::Any;
	}
	// A fail-fast tag is recorded here and also stored in a trie below; addSet compares the two
	// sizes to decide whether the list must be split.
	if (tag->type & TagType::FailFast) {
		set->ffTags.insert(tag);
	}
	if (tag->type & TagType::Special) {
		set->type |= SetType::Special;
		trie_insert(set->trieSpecial, TagVector{tag});
	}
	else {
		trie_insert(set->trie, TagVector{tag});
	}
}

// Brings the set into its simplest form, measures and hashes it, then registers its name and
// contents. If an equal set is already held, the new one is destroyed, and both the reference and
// the return value point to the survivor.
Set* Grammar::addSet(Set*& set) {
	Set* const original = set;

	if (delimiters == nullptr && set->name == stringbits[S_DELIMITERS_SET]) {
		delimiters = set;
	}
	else if (softDelimiters == nullptr && set->name == stringbits[S_SOFT_DELIMITERS_SET]) {
		softDelimiters = set;
	}

	if (verbosityLevel > 0 && set->name.compare(0, 2, u"T:") == 0) {
		messages.print(uxStderr, set->line, "Warning: Set name %S looks like a misattempt of template usage on line %u.\n",
		               set->name.c_str(), set->line);
	}

	// A union whose members each hold a single entry can be stored as a plain list: A OR B with
	// the entries a and b becomes a list of a and b with no member sets. All entries are gathered
	// before anything is changed, so a member that is unknown or yields no single entry leaves the
	// set as it was. Unifying sets keep their members.
	if (!set->sets.empty() && !(set->type & UnifyBits)) {
		bool allOr = true;
		for (uint32_t op : set->setOps) {
			allOr = allOr && op == S_OR;
		}
		std::vector<TagVector> lists;
		for (uint32_t x : set->sets) {
			if (!allOr) {
				break;
			}
			auto it = setsByContents.find(x);
			TagVector list;
			if (it != setsByContents.end()) {
				list = it->second->onlyEntry();
			}
			allOr = !list.empty();
			lists.push_back(std::move(list));
		}
		if (allOr) {
			for (const TagVector& list : lists) {
				if (list.size() == 1) {
					addTagToSet(list.front(), set);
				}
				else {
					// One special tag is enough to send the whole combination to the special trie.
					trie_insert(anySpecial(list) ? set->trieSpecial : set->trie, list);
				}
			}
			set->sets.clear();
			set->setOps.clear();
			set->reindex(*this);
			if (verbosityLevel > 1 && !isGenerated(set->name)) {
				messages.print(uxStderr, set->line, "Info: SET %S on line %u changed to a LIST.\n", set->name.c_str(),
				               set->line);
			}
		}
	}

	// A list that mixes fail-fast tags with others becomes a difference of two sets. For a, b and
	// ^c the test is 1 < 3, so the positive half keeps a and b, the negative half gets c, and the
	// set itself becomes positive minus negative. A list of nothing but single fail-fast tags is
	// not split.
	if (!set->ffTags.empty() && set->ffTags.size() < set->trie.size() + set->trieSpecial.size()) {
		Set* positive = allocateSet();
		Set* negative = allocateSet();
		positive->name = stringbits[S_GENERATED_PREFIX] + set->name + u"_" + stringbits[S_POSITIVE];
		negative->name = stringbits[S_GENERATED_PREFIX] + set->name + u"_" + stringbits[S_NEGATIVE];
		// The halves report the line of the list they came from.
		positive->line = set->line;
		negative->line = set->line;
		positive->trie.swap(set->trie);
		positive->trieSpecial.swap(set->trieSpecial);

		for (Tag* ff : set->ffTags) {
			auto entry = positive->trieSpecial.find(ff);
			if (entry != positive->trieSpecial.end() && entry->second.terminal) {
				// Erasing the entry does not free the trie below it, so that is deleted first.
				if (entry->second.trie) {
					trie_delete(*entry->second.trie);
					delete entry->second.trie;
				}
				positive->trieSpecial.erase(entry);
			}
			U16String text = ff->toUString(true);
			// The subtraction now does the excluding, so the negative half needs the tag without
			// its caret; the shortened text is looked up or parsed as a tag of its own.
			size_t caret = text.find(u'^');
			if (caret != U16String::npos) {
				text.erase(caret, 1);
			}
			addTagToSet(allocateTag(text, false), negative);
		}

		positive->reindex(*this);
		negative->reindex(*this);
		// The halves must be added before their hashes are read: addSet computes the hash and may
		// replace either pointer with an equal set.
		addSet(positive);
		addSet(negative);

		set->ffTags.clear();
		set->sets = {positive->hash, negative->hash};
		set->setOps = {S_MINUS};
		set->reindex(*this);
		if (verbosityLevel > 1) {
			messages.print(uxStderr, set->line, "Info: LIST %S on line %u was split into two sets.\n", set->name.c_str(),
			               set->line);
		}
	}

	measureNesting(*set);
	uint32_t h = set->rehash();

	// The name is tied to the content hash and not to the pointer, so it stays valid even when
	// this set is destroyed below in favour of an equal one.
	if (!isGenerated(set->name)) {
		registerSetName(set, h);
	}

	// Sets with the same contents share one object, whatever their names. The masked type bits and
	// the sizes are compared first, so that a hash shared by sets of different shape is reported
	// instead of merged.
	auto existing = setsByContents.find(h);
	if (existing != setsByContents.end() && existing->second != set) {
		Set* kept = existing->second;
		kept->reindex(*this);
		set->reindex(*this);
		if ((kept->type & 0x1E) != (set->type & 0x1E) || kept->setOps.size() != set->setOps.size() ||
		    kept->sets.size() != set->sets.size() || kept->trie.size() != set->trie.size() ||
		    kept->trieSpecial.size() != set->trieSpecial.size()) {
			messages.fail(set->line, "Error: Content hash collision between set %S on line %u and %S on line %u!\n",
			              kept->name.c_str(), kept->line, set->name.c_str(), set->line);
		}
		destroySet(set);
	}
	else if (existing == setsByContents.end()) {
		setsByContents[h] = set;
	}

	set = setsByContents[h];
	// The delimiter pointers must not outlive a set merged into an equal one.
	if (delimiters == original) {
		delimiters = set;
	}
	if (softDelimiters == original) {
		softDelimiters = set;
	}
	return set;
}

// A list has nesting 0, a set of lists 1, and a set holding that one 2. Direct members are enough
// to look at, because each was measured when it was added.
void Grammar::measureNesting(Set& set) const {
	set.nesting = 0;
	for (uint32_t x : set.sets) {
		if (const Set* member = findSetByContents(x)) {
			set.nesting = std::max(set.nesting, member->nesting + 1);
		}
	}
	if (set.nesting > Set::MAX_NESTING) {
		messages.fail(set.line,
		              "Error: Sets nested too deeply on line %u: set %S is %u levels deep, at most %u are allowed!\n",
		              set.line, set.name.c_str(), set.nesting, Set::MAX_NESTING);
	}
}

void Grammar::registerSetName(Set* set, uint32_t h) {
	uint32_t n = hash_value(set->name);
	auto byName = setsByName.find(n);
	if (byName != setsByName.end() && (byName->second == h || findSetByContents(byName->second) == set)) {
		return;
	}

	// A name that was given a seed earlier starts from its seeded slot, since the plain hash
	// belongs to another name.
	uint32_t d = n;
	auto seeded = setNameSeeds.find(set->name);
	if (seeded != setNameSeeds.end()) {
		d += seeded->second;
	}

	placeSetName(set, h, d, "Error: Set %S already defined at line %u. Redefinition attempted at line %u!\n",
	             "Warning: Set %S got hash seed %u.\n");
}

// A free slot is taken at once, and a slot that already leads to the same contents needs nothing.
// Otherwise the same name with other contents is a redefinition, while a different name is a mere
// hash collision and is moved to a seeded slot.
void Grammar::placeSetName(Set* set, uint32_t contentHash, uint32_t nameHash, const char* redefinedError,
                           const char* seededWarning) {
	auto taken = setsByName.find(nameHash);
	if (taken == setsByName.end()) {
		setsByName[nameHash] = contentHash;
		return;
	}
	if (taken->second == contentHash) {
		return;
	}
	Set* other = findSetByContents(taken->second);
	if (other != nullptr && other->name == set->name) {
		// Both lines are always passed; a message that names only the set leaves them unused.
		messages.fail(set->line, redefinedError, set->name.c_str(), other->line, set->line);
	}

	// Seed 0 is the slot just found taken, so the search settles on 1 or more. If nameHash + 1 is
	// taken too and nameHash + 2 is free, the seed is 2; it is kept in setNameSeeds because
	// lookupSet cannot work it out from the name.
	for (uint32_t s = 0; s < 1000; ++s) {
		if (setsByName.find(nameHash + s) != setsByName.end()) {
			continue;
		}
		if (verbosityLevel > 0) {
			messages.print(uxStderr, set->line, seededWarning, set->name.c_str(), s);
		}
		setNameSeeds[set->name] = s;
		setsByName[nameHash + s] = contentHash;
		return;
	}
}

// Zero is never handed out, as it is the value sets are reset to when the counter wraps.
uint32_t Grammar::newSetWalkMark() {
	if (++lastSetWalkMark == 0) {
		// After four thousand million walks the marks start again; no set may keep an old one.
		for (Set* set : setsAll) {
			set->walkMark = 0;
		}
		lastSetWalkMark = 1;
	}
	return lastSetWalkMark;
}

Set* Grammar::findSetByContents(uint32_t hash) const {
	auto it = setsByContents.find(hash);
	return it == setsByContents.end() ? nullptr : it->second;
}

void Grammar::addSetToList(Set* set) {
	// A listed set's members are listed before it.
	auto unlisted = [this](const Set* s) { return s->number == 0 && (setsList.empty() || setsList.front() != s); };
	// The number is the index in setsList, so the first listed set has number 0 just like an
	// unlisted one; the comparison with the front of the list tells them apart.
	walkSetsMembersFirst(*this, set, unlisted, [this](Set* s) {
		s->number = static_cast<uint32_t>(setsList.size());
		setsList.push_back(s);
	});
}

// The id may be a content hash or a name hash. Contents are tried first, then the name table
// supplies the content hash to look for; null means that neither led to a set.
Set* Grammar::getSet(uint32_t id) const {
	// Seeded names cannot chain forever in a sound grammar; the bound only guards against a corrupt one.
	for (uint32_t round = 0; round < 1000; ++round) {
		if (Set* set = findSetByContents(id)) {
			return set;
		}
		auto byName = setsByName.find(id);
		if (byName == setsByName.end()) {
			return nullptr;
		}
		uint32_t c = byName->second;
		Set* s = findSetByContents(c);
		if (s == nullptr) {
			return nullptr;
		}
		auto seeded = setNameSeeds.find(s->name);
		if (seeded == setNameSeeds.end()) {
			return s;
		}
		id = c + seeded->second;
	}
	return nullptr;
}

Set* Grammar::parseSet(const U16String& name) {
	return parseSet(name.c_str());
}

// A name such as $$X or &&X makes a unifying set on first use, with X as its only member,
// registered under the full prefixed name so that later references find it. The prefix alone, with
// nothing after it, is treated as an ordinary name.
Set* Grammar::parseSet(const UChar* name) {
	bool tagUnify = name[0] == u'$' && name[1] == u'$';
	bool setUnify = name[0] == u'&' && name[1] == u'&';
	if ((tagUnify || setUnify) && name[2] != 0) {
		const UChar* inner = name + 2;
		Set* wrapped = getSet(hash_value(inner));
		if (wrapped == nullptr) {
			// The wrapped set is used below without another check, so this call must not return.
			messages.fail(lines, "Error: Attempted to reference undefined set '%S' on line %u!\n", inner, lines);
		}
		if (getSet(hash_value(name)) == nullptr) {
			Set* unify = allocateSet();
			unify->line = lines;
			unify->setName(name);
			unify->sets.push_back(wrapped->hash);
			unify->type |= tagUnify ? SetType::TagUnify : SetType::SetUnify;
			addSet(unify);
		}
	}
	if (contextCohortNumber(name) != 0 && getSet(hash_value(name)) == nullptr) {
		addContextCohortSet(name);
	}
	return lookupSet(name, lines);
}

// Made where first named, so that grammars without WITH rules keep the sets they had.
void Grammar::addContextCohortSet(const UChar* name) {
	Set* set = allocateSet();
	set->line = 0;
	set->setName(name);
	addTagToSet(allocateTag(name, false), set);
	addSet(set);
}

Set* Grammar::lookupSet(const UChar* name, uint32_t line) const {
	if (isSetOperator(name)) {
		messages.fail(line, "Error: Found set operator '%S' where set name expected on line %u!\n", name, line);
	}
	uint32_t n = hash_value(name);
	// A name that had to take a seed is only found under its seeded hash; getSet cannot know the seed.
	auto seeded = setNameSeeds.empty() ? setNameSeeds.end() : setNameSeeds.find(U16String(name));
	if (seeded != setNameSeeds.end()) {
		auto byName = setsByName.find(n + seeded->second);
		if (byName != setsByName.end()) {
			if (Set* set = findSetByContents(byName->second)) {
				return set;
			}
		}
	}
	// An alias swaps the name's hash for another before the lookup. A name found under its seed
	// has already been returned, so the seed takes precedence over the alias.
	auto alias = setAlias.find(n);
	if (alias != setAlias.end()) {
		n = alias->second;
	}
	Set* set = getSet(n);
	if (set == nullptr) {
		messages.fail(line, "Error: Attempted to reference undefined set '%S' on line %u!\n", name, line);
	}
	return set;
}

// Takes over the test and returns the one to use from then on. Linked tests and alternatives are
// registered first, so that equal ones become the same pointer before operator== compares them.
// The template pointer is not followed; a template has to be registered by its own call.
ContextualTest* Grammar::addContextualTest(ContextualTest* test) {
	if (test == nullptr) {
		return nullptr;
	}
	test->rehash();
	test->linked = addContextualTest(test->linked);
	for (ContextualTest*& member : test->ors) {
		member = addContextualTest(member);
	}

	uint32_t s = 0;
	for (;; ++s) {
		if (s == 999) {
			return test;
		}
		auto it = contexts.find(test->hash + s);
		if (it == contexts.end()) {
			break;
		}
		// Finding the very same object means it was registered before, and it must not be deleted
		// as a duplicate of itself.
		if (it->second == test) {
			return test;
		}
		if (*it->second == *test) {
			ContextualTest* kept = it->second;
			// Only the test itself is deleted: its linked test and alternatives have been
			// registered in their own right and may be shared with the kept one.
			delete test;
			return kept;
		}
	}

	contexts[test->hash + s] = test;
	// The seed is added by hand because rehash would return the cached value unchanged. With 500
	// and 501 held by different tests and 502 free, s is 2 and both the key and the hash become
	// 502.
	test->hash += s;
	test->seed = s;
	contextsList.push_back(test);
	// Numbered after the push, so the first test gets 1, unlike rules and tags, which start at 0.
	test->number = static_cast<uint32_t>(contextsList.size());
	if (s > 0 && verbosityLevel > 1) {
		messages.print(uxStderr, test->line, "Warning: Context on line %u got hash seed %u.\n", test->line, s);
	}
	return test;
}

// Records the template under its name but does not take ownership: the destructor frees tests
// through contextsList alone, so the test must also pass through addContextualTest.
void Grammar::addTemplate(ContextualTest* test, const UChar* name) {
	uint32_t key = templateKey(name);
	// A reference may already have created the key, so only an entry in templates, not one in
	// templateNames, shows that the template is defined.
	if (templates.find(key) != templates.end()) {
		messages.fail(lines, "Error: Redefinition attempt for template '%S' on line %u!\n", name, lines);
	}
	test->name = key;
	templates[key] = test;
	templateList.push_back(test);
}

// The name is stored beside its key, so asking again gives the same key. If two names both hash to
// 70, the first one seen gets 70 and the other 71, provided that slot is free.
uint32_t Grammar::templateKey(const U16String& name) {
	const uint32_t h = hash_value(name);
	for (uint32_t seed = 0;; ++seed) {
		auto taken = templateNames.find(h + seed);
		if (taken == templateNames.end()) {
			if (seed != 0 && verbosityLevel > 0) {
				messages.print(uxStderr, lines, "Warning: Template %S got hash seed %u.\n", name.c_str(), seed);
			}
			templateNames.emplace(h + seed, name);
			return h + seed;
		}
		if (taken->second == name) {
			return h + seed;
		}
	}
}

void Grammar::addAnchor(const UChar* name, uint32_t ruleNumber, bool primary) {
	uint32_t key = allocateTag(name, true)->hash;
	auto it = anchors.find(key);
	// The first anchor of a name is kept. A later primary one is an error, while a later one that
	// is not primary is ignored.
	if (it != anchors.end() && primary) {
		messages.fail(lines, "Error: Redefinition attempt for anchor '%S' on line %u!\n", name, lines);
	}
	// A number equal to the rule count is accepted, because it is the one addRule gives to the
	// next rule. With five rules, numbered 0 to 4, an anchor at 5 is fine, and 6 is cut back to 5
	// with a warning.
	if (ruleNumber > ruleByNumber.size()) {
		messages.print(uxStderr, lines, "Warning: No corresponding rule available for anchor '%S' on line %u!\n", name, lines);
		ruleNumber = static_cast<uint32_t>(ruleByNumber.size());
	}
	if (it == anchors.end()) {
		anchors[key] = ruleNumber;
	}
}

void Grammar::addPreferredTarget(const UChar* text) {
	preferredTargets.push_back(allocateTag(text, false)->hash);
}

// The number is the rule's index in ruleByNumber. From here on the destructor frees the rule, so
// passing it to destroyRule would leave a dangling entry in the list.
void Grammar::addRule(Rule* rule) {
	rule->number = static_cast<uint32_t>(ruleByNumber.size());
	ruleByNumber.push_back(rule);
}

void Grammar::renameAllRules() {
	for (Rule* rule : ruleByNumber) {
		UChar name[16];
		// The letter, at most ten digits of a 32-bit number and the terminator take 12 units,
		// which fits the 16.
		u_sprintf(name, "L%u", rule->line);
		rule->setName(name);
	}
}

void Grammar::resetStatistics() {
	totalTime = 0;
	// Goes through rules and not ruleByNumber, so a rule that was added but is not in that list
	// keeps its figures.
	for (Rule* rule : rules) {
		rule->resetStatistics();
	}
}

}  // namespace TRX
