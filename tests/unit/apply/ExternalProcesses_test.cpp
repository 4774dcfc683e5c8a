// SPDX-License-Identifier: LGPL-3.0-or-later
#include <gtest/gtest.h>

#include "expect_fatal.hpp"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "apply/ExternalProcesses.hpp"
#include "apply/GrammarApplicator.hpp"
#include "apply/RuleEngine.hpp"
#include "apply/apply_fixture.hpp"
#include "grammar/test_helpers.hpp"
#include "platform/exec_stream_t.hpp"

namespace TRX {

namespace {

using test::ApplyFixture;
using test::utf8;

// Packet bytes written field by field, native byte order.
class Bytes {
public:
	// Grows as the methods append to it. Each method returns the object itself, so a packet is
	// written as one chain in wire order, and a test can take the bytes at whatever point it wants
	// the packet to stop.
	std::string data;

	// Copies the in-memory bytes of the value, so the hex strings in the tests, which put the low
	// byte first (51 as "33 00 00 00"), match on a little-endian machine.
	Bytes& u32(uint32_t v) {
		data.append(reinterpret_cast<const char*>(&v), sizeof(v));
		return *this;
	}
	Bytes& str(const std::string& s) {
		// The length is narrowed to 16 bits while the whole string is appended, so s must stay
		// within 65535 bytes or the prefix and the data disagree.
		const auto n = static_cast<uint16_t>(s.size());
		data.append(reinterpret_cast<const char*>(&n), sizeof(n));
		data += s;
		return *this;
	}
	Bytes& framed(const Bytes& inner) {
		// The length counts only the inner bytes, not its own four: a 16-byte reading takes 20
		// bytes once framed. Inner packets must be complete before they are framed, because their
		// size is taken here.
		u32(static_cast<uint32_t>(inner.data.size()));
		data += inner.data;
		return *this;
	}
	Bytes& raw(const std::string& s) {
		// Adds bytes without a length, for padding and for fields whose prefix promises more than
		// follows.
		data += s;
		return *this;
	}
};

// "33 00 00 00, 01 ..." -> bytes; spaces and commas separate.
std::string hexBytes(const std::string& text) {
	std::string out;
	std::istringstream in(text);
	std::string word;
	while (in >> word) {
		// Only a comma at the end of a word is stripped, so a comma needs a space after it: stoi
		// stops at the first non-hex character and "01,02" would give the single byte 01.
		if (!word.empty() && word.back() == ',') {
			word.pop_back();
		}
		if (!word.empty()) {
			// Converts through int, so values from 80 to ff become the matching byte even where
			// char is signed. A word that is not hex makes stoi throw.
			out.push_back(static_cast<char>(std::stoi(word, nullptr, 16)));
		}
	}
	return out;
}

// Turns packets into readable text for EXPECT_EQ, so that a mismatch shows which byte differs and
// zero bytes stay visible.
std::string hexOf(const std::string& bytes) {
	static const char* digits = "0123456789abcdef";
	std::string out;
	// Iterating as unsigned char keeps c >> 4 within 0 to 15; a negative char would index outside
	// digits.
	for (unsigned char c : bytes) {
		out += digits[c >> 4];
		out += digits[c & 0xf];
		out += ' ';
	}
	return out;
}

// The flags do not steer the layout here: the base form is written whenever base is not null, so
// the caller must set 0x8 to match. An empty string still writes a two-byte zero length, while
// nullptr writes nothing. This freedom lets tests build inconsistent packets.
Bytes readingPacket(uint32_t flags, const char* base, const std::vector<std::string>& tags) {
	Bytes b;
	b.u32(flags);
	if (base) {
		b.str(base);
	}
	b.u32(static_cast<uint32_t>(tags.size()));
	for (const std::string& t : tags) {
		b.str(t);
	}
	return b;
}

// Unlike in readingPacket, the flags decide the layout: parent is written only with 0x2 and text
// only with 0x1, and otherwise those arguments are ignored. The text comes after the readings, so
// a reader must get past each reading frame correctly to find it.
Bytes cohortPacket(uint32_t number, uint32_t flags, uint32_t parent, const std::string& wordform,
                   const std::vector<Bytes>& readings, const std::string& text = "") {
	Bytes b;
	b.u32(number).u32(flags);
	if (flags & 0x2) {
		b.u32(parent);
	}
	b.str(wordform).u32(static_cast<uint32_t>(readings.size()));
	for (const Bytes& r : readings) {
		b.framed(r);
	}
	if (flags & 0x1) {
		b.str(text);
	}
	return b;
}

// Builds a complete reply: an outer length, then window number, cohort count and framed cohorts.
// With no cohorts the outer length is 8. The count comes from the vector, so a wrong count needs
// extra cohorts or hand-written bytes.
std::string windowReply(uint32_t number, const std::vector<Bytes>& cohorts) {
	Bytes w;
	w.u32(number).u32(static_cast<uint32_t>(cohorts.size()));
	for (const Bytes& c : cohorts) {
		w.framed(c);
	}
	return Bytes().framed(w).data;
}

// Leaves the length prefixes untouched, so they promise more than the stream holds. drop must not
// exceed the size; otherwise the subtraction wraps and substr returns the whole string.
std::string cutShort(const std::string& bytes, size_t drop) {
	return bytes.substr(0, bytes.size() - drop);
}

// A death-test pattern matching text exactly.
std::string literally(const std::string& text) {
	std::string out;
	for (char c : text) {
		// Puts a backslash before each regex metacharacter, so "signal 9 (SIGKILL)" becomes
		// "signal 9 \(SIGKILL\)" and the parentheses are matched as text instead of forming a
		// group.
		if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
			out += '\\';
		}
		out += c;
	}
	return out;
}

// Follows tagsList, so order and repeats are kept and the word form shows up as an entry too. Each
// hash must be registered in tagsByHash, as the lookup result is dereferenced directly.
std::vector<std::string> tagTexts(GrammarApplicator& app, const Reading* r) {
	std::vector<std::string> out;
	for (uint32_t h : r->tagsList) {
		out.push_back(utf8(app.tagsByHash.find(h)->second->tagString));
	}
	return out;
}

// An applicator with window 1 holding its window-start cohort, ready for cohorts.
class Scene {
public:
	ApplyFixture f;

	Scene() {
		f.bind();
		// Takes number 0, so the first cohort a test adds is number 1. It is not sent: a window
		// holding nothing else produces a request with a cohort count of 0.
		Cohort* start = new Cohort(f.window);
		start->globalNumber = 0;
		start->wordform = f.app->beginTag;
		f.window->appendCohort(start);
	}

	GrammarApplicator& app() {
		return *f.app;
	}
	SingleWindow& window() {
		return *f.window;
	}
	Cohort* cohort(const U16String& wordform, std::initializer_list<U16String> readings) {
		return f.cohort(wordform, readings);
	}
	std::string request() {
		std::stringstream out;
		app().pipeOutSingleWindow(window(), out);
		return out.str();
	}
	// Applies the reply and returns what is left unread of it.
	std::string reply(const std::string& bytes) {
		std::stringstream in(bytes);
		app().pipeInSingleWindow(window(), in);
		std::string rest;
		// A read that ran past the end leaves the stream not good, and the rest is then reported
		// as empty. A reply consumed exactly keeps it good, and getline simply finds nothing. The
		// rest is returned only up to its first zero byte.
		if (in.good()) {
			std::getline(in, rest, '\0');
		}
		return rest;
	}
};

// ---- Requests ----

struct RequestCase {
	const char* name;
	// Works on a fresh Scene, so a case can set applicator options as well as add cohorts.
	std::function<void(Scene&)> build;
	std::string expected;
};

TEST(ExternalRequest, PacketsAreByteExact) {
	// The lengths nest. In the second case the reading is 4 flags + 5 base form + 4 tag count + 3
	// tag = 16 (10 hex), the cohort 4 + 4 + 7 + 4 + 4 + 16 = 39 (27 hex), and the window 4 + 4 + 4
	// + 39 = 51 (33 hex). A changed field therefore alters each length around it.
	const std::vector<RequestCase> cases = {
	    {"only the window-start cohort", [](Scene&) {}, hexBytes("08 00 00 00, 01 00 00 00, 00 00 00 00")},
	    {"one cohort, one reading",
	     [](Scene& s) { s.cohort(u"\"<a>\"", {u"\"a\" N"}); },
	     hexBytes("33 00 00 00, 01 00 00 00, 01 00 00 00, 27 00 00 00, 01 00 00 00, 00 00 00 00, "
	              "05 00 22 3c 61 3e 22, 01 00 00 00, 10 00 00 00, 08 00 00 00, 03 00 22 61 22, "
	              "01 00 00 00, 01 00 4e")},
	    {"no base form, base form only, flags and cohort text",
	     [](Scene& s) {
		     Cohort* c = s.cohort(u"\"<b>\"", {u"X", u"\"b\""});
		     // The two readings show separate bits: made up gives 2, and deleted (4) together with
		     // a base form (8) gives 0c. The first reading has no base form, so its tag count
		     // follows the flags directly.
		     c->readings[0]->madeUp = true;
		     c->readings[1]->deleted = true;
		     c->text = u" x";
	     },
	     hexBytes("43 00 00 00, 01 00 00 00, 01 00 00 00, "
	              "37 00 00 00, 01 00 00 00, 01 00 00 00, 05 00 22 3c 62 3e 22, 02 00 00 00, "
	              "0b 00 00 00, 02 00 00 00, 01 00 00 00, 01 00 58, "
	              "0d 00 00 00, 0c 00 00 00, 03 00 22 62 22, 00 00 00 00, "
	              "02 00 20 78")},
	    {"with dependencies: parent sent, dependency tags not, no parent no flag",
	     [](Scene& s) {
		     // Parent 0 is a real value here: the first cohort is sent with flag 2 and a zero
		     // parent field. The second, whose depParent is left alone, gets flags 0 and no field,
		     // so a test for zero could not tell them apart.
		     s.app().hasDependencies = true;
		     s.cohort(u"\"<a>\"", {u"\"a\" N #1->0"})->depParent = 0;
		     s.cohort(u"\"<b>\"", {u"\"b\" V"});
	     },
	     hexBytes("62 00 00 00, 01 00 00 00, 02 00 00 00, "
	              "2b 00 00 00, 01 00 00 00, 02 00 00 00, 00 00 00 00, 05 00 22 3c 61 3e 22, 01 00 00 00, "
	              "10 00 00 00, 08 00 00 00, 03 00 22 61 22, 01 00 00 00, 01 00 4e, "
	              "27 00 00 00, 02 00 00 00, 00 00 00 00, 05 00 22 3c 62 3e 22, 01 00 00 00, "
	              "10 00 00 00, 08 00 00 00, 03 00 22 62 22, 01 00 00 00, 01 00 56")},
	    {"without dependencies: no parent field, dependency tags are plain tags",
	     [](Scene& s) { s.cohort(u"\"<a>\"", {u"\"a\" N #1->0"})->depParent = 0; },
	     hexBytes("3a 00 00 00, 01 00 00 00, 01 00 00 00, "
	              "2e 00 00 00, 01 00 00 00, 00 00 00 00, 05 00 22 3c 61 3e 22, 01 00 00 00, "
	              "17 00 00 00, 08 00 00 00, 03 00 22 61 22, 02 00 00 00, 01 00 4e, 05 00 23 31 2d 3e 30")},
	    {"repeated and mapping tags kept, the word form left out wherever it stands",
	     [](Scene& s) { s.cohort(u"\"<a>\"", {u"\"a\" N \"<a>\" N @X"}); },
	     hexBytes("3a 00 00 00, 01 00 00 00, 01 00 00 00, "
	              "2e 00 00 00, 01 00 00 00, 00 00 00 00, 05 00 22 3c 61 3e 22, 01 00 00 00, "
	              "17 00 00 00, 08 00 00 00, 03 00 22 61 22, 03 00 00 00, 01 00 4e, 01 00 4e, 02 00 40 58")},
	};
	for (const RequestCase& c : cases) {
		Scene s;
		c.build(s);
		EXPECT_EQ(hexOf(s.request()), hexOf(c.expected)) << c.name;
	}
}

// Flushing an ostream ends in a call to the virtual sync of its buffer, so counting those calls
// reveals flushes that the written bytes alone would not show.
class SyncCounter : public std::stringbuf {
public:
	int syncs = 0;

protected:
	int sync() override {
		++syncs;
		return std::stringbuf::sync();
	}
};

// A child waiting for input sees nothing that is still buffered, so the window has to be flushed
// before a reply is awaited. A cohort is only a part of it, and flushing there would add writes
// without letting the child answer sooner.
TEST(ExternalRequest, WindowIsFlushedCohortIsNot) {
	Scene s;
	Cohort* c = s.cohort(u"\"<a>\"", {u"\"a\" N"});
	SyncCounter cohortBuffer;
	std::ostream cohortOut(&cohortBuffer);
	s.app().pipeOutCohort(c, cohortOut);
	EXPECT_EQ(cohortBuffer.syncs, 0);
	SyncCounter windowBuffer;
	std::ostream windowOut(&windowBuffer);
	s.app().pipeOutSingleWindow(s.window(), windowOut);
	EXPECT_GE(windowBuffer.syncs, 1);
	// 55 is the 4-byte length plus the 51 bytes it announces for this one-reading cohort.
	EXPECT_EQ(windowBuffer.str().size(), 55u);
}

// A string is never cut to fit its 16-bit length: that would send other text, or half a character.
TEST(ExternalRequest, StringsBeyondTheProtocolLimitEndTheRun) {
	struct Case {
		const char* name;
		size_t units;
		char16_t unit;
		bool fits;
	};
	// The limit counts UTF-8 bytes, including the four ASCII characters "< and >" around the
	// filler. 65531 + 4 gives exactly 65535 and fits. 21844 three-byte characters give 65532 + 4 =
	// 65536, one too many although the string has only 21848 UTF-16 units.
	const std::vector<Case> cases = {
	    {"65,535 bytes of ASCII", 65535 - 4, u'x', true},
	    {"65,536 bytes of ASCII", 65536 - 4, u'x', false},
	    {"a three-byte character across the limit", 21844, u'\u20ac', false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		auto run = [&]() {
			Scene s;
			s.cohort(u"\"<" + U16String(c.units, c.unit) + u">\"", {u"\"a\" N"});
			return s.request();
		};
		if (c.fits) {
			// The word form alone fills 65535 bytes, so a larger request shows that it went out
			// whole along with the other fields.
			EXPECT_GT(run().size(), 65535u);
		}
		else {
			EXPECT_FATAL(run(), literally("Error: External cannot send cohort 1 of window 1: its word form is longer "
			                              "than the 65535 bytes of UTF-8 a string of the protocol holds\n"));
		}
	}
}

// ---- Replies ----

TEST(ExternalReply, NothingChangesOnZeroEmptyOrEchoedReplies) {
	struct Case {
		const char* name;
		// An echo is the request of the scene itself, which exists only inside the loop; bytes is
		// not used then.
		bool echo;
		std::string bytes;
		std::string left;
	};
	const std::vector<Case> cases = {
	    {"zero length", false, hexBytes("00 00 00 00"), ""},
	    {"zero length, next bytes stay unread", false, hexBytes("00 00 00 00 ff"), "\xff"},
	    {"request echoed", true, "", ""},
	};
	for (const Case& c : cases) {
		Scene s;
		s.app().hasDependencies = true;
		// Two readings, a parent and a text put optional fields into the request, so the echo case
		// covers them too. The echoed readings do not carry the changed bit 0x1, which is why
		// their tags stay as they are.
		Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N", u"\"a\" V"});
		a->depParent = 2;
		a->text = u" t";
		s.cohort(u"\"<b>\"", {u"X"});
		const std::string before = s.request();
		const uint32_t hash = a->readings[0]->hash;
		EXPECT_EQ(s.reply(c.echo ? before : c.bytes), c.left) << c.name;
		// A second request serves as a snapshot of the window: whatever the protocol carries would
		// differ here if the reply had altered it. The reading hash is not sent, so it is compared
		// separately.
		EXPECT_EQ(hexOf(s.request()), hexOf(before)) << c.name;
		EXPECT_EQ(a->readings[0]->hash, hash) << c.name;
	}
}

TEST(ExternalReply, ChangedReadingIsRebuiltUnchangedOneIsKept) {
	Scene s;
	Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N", u"\"a\" V"});
	const std::vector<std::string> secondBefore = tagTexts(s.app(), a->readings[1]);
	const uint32_t secondHash = a->readings[1]->hash;
	const uint32_t firstHash = a->readings[0]->hash;

	// The first reading sets changed (1), deleted (4) and base form (8). The second has flags 0
	// and an empty tag list, which must be read as "keep what you have", not as "remove the tags".
	s.reply(windowReply(1, {cohortPacket(1, 0, 0, "\"<a>\"",
	                                     {readingPacket(0x1 | 0x4 | 0x8, "\"b\"", {"Pl", "N", "Pl"}),
	                                      readingPacket(0, nullptr, {})})}));

	const Reading* r = a->readings[0];
	// The word form heads the list although the packet did not send it: rebuilding puts it back.
	// The repeated Pl survives in the reply's order.
	EXPECT_EQ(tagTexts(s.app(), r), (std::vector<std::string>{"\"<a>\"", "\"b\"", "Pl", "N", "Pl"}));
	EXPECT_EQ(r->baseform, s.app().addTag(u"\"b\"")->hash);
	EXPECT_TRUE(r->deleted);
	EXPECT_FALSE(r->madeUp);
	EXPECT_TRUE(r->tags.count(s.app().addTag(u"Pl")->hash));
	// The lookup set must be rebuilt along with the list, or rules could still match the old base
	// form.
	EXPECT_FALSE(r->tags.count(s.app().addTag(u"\"a\"")->hash));
	EXPECT_NE(r->hash, firstHash);
	EXPECT_EQ(tagTexts(s.app(), a->readings[1]), secondBefore);
	EXPECT_EQ(a->readings[1]->hash, secondHash);
}

TEST(ExternalReply, ReadingFlagsAndBaseForm) {
	struct Case {
		const char* name;
		Bytes packet;
		std::vector<std::string> tags;
		bool madeUp;
		bool deleted;
		bool hasBase;
	};
	// Changed (1) is the gate for the rest: with 0xc the base form, tags and deleted bit in the
	// packet have no effect. An empty packet has no room for flags and is also passed over without
	// an error, whereas a packet that sets the changed bit and then runs short ends the run, as
	// ProtocolErrorsEndTheRun checks.
	const std::vector<Case> cases = {
	    {"changed without base form loses it", readingPacket(0x1 | 0x2, nullptr, {"N"}), {"\"<a>\"", "N"}, true, false,
	     false},
	    {"same base form kept", readingPacket(0x1 | 0x8, "\"a\"", {}), {"\"<a>\"", "\"a\""}, false, false, true},
	    {"empty base form counts as none", readingPacket(0x1 | 0x8, "", {"N"}), {"\"<a>\"", "N"}, false, false, false},
	    {"empty tag strings are passed over", readingPacket(0x1 | 0x8, "\"a\"", {"", "V", ""}),
	     {"\"<a>\"", "\"a\"", "V"}, false, false, true},
	    {"base form bit without changed bit leaves the reading", readingPacket(0x8 | 0x4, "\"q\"", {"Q"}),
	     {"\"<a>\"", "\"a\"", "N"}, true, false, true},
	    {"packet too short for flags leaves the reading", Bytes(), {"\"<a>\"", "\"a\"", "N"}, true, false, true},
	};
	for (const Case& c : cases) {
		Scene s;
		Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N"});
		// Starting from true tells the outcomes apart: a rebuilt reading takes the bit from the
		// packet and usually loses it, while an untouched one keeps it.
		a->readings[0]->madeUp = true;
		s.reply(windowReply(1, {cohortPacket(1, 0, 0, "\"<a>\"", {c.packet})}));
		const Reading* r = a->readings[0];
		EXPECT_EQ(tagTexts(s.app(), r), c.tags) << c.name;
		EXPECT_EQ(r->madeUp, c.madeUp) << c.name;
		EXPECT_EQ(r->deleted, c.deleted) << c.name;
		EXPECT_EQ(r->baseform != 0, c.hasBase) << c.name;
	}
}

TEST(ExternalReply, NewWordFormRebuildsEveryReadingInTheReply) {
	Scene s;
	Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N", u"\"a\" V", u"\"a\" A"});
	// Neither reading sets the changed bit, yet both are rebuilt because the cohort's word form
	// differs. A program that renames a cohort must therefore resend the tags it wants kept: the
	// second reading sends none and ends up with just the new word form and no base form.
	s.reply(windowReply(1, {cohortPacket(1, 0, 0, "\"<z>\"",
	                                     {readingPacket(0x8, "\"z\"", {"N"}), readingPacket(0, nullptr, {})})}));
	EXPECT_EQ(utf8(a->wordform->tagString), "\"<z>\"");
	EXPECT_EQ(tagTexts(s.app(), a->readings[0]), (std::vector<std::string>{"\"<z>\"", "\"z\"", "N"}));
	EXPECT_EQ(tagTexts(s.app(), a->readings[1]), (std::vector<std::string>{"\"<z>\""}));
	EXPECT_EQ(a->readings[1]->baseform, 0u);
	// Not in the reply: left as it was, old word form included.
	EXPECT_EQ(tagTexts(s.app(), a->readings[2]), (std::vector<std::string>{"\"<a>\"", "\"a\"", "A"}));
}

TEST(ExternalReply, CohortTextAndParentOnlyWithTheirFlags) {
	struct Case {
		const char* name;
		uint32_t flags;
		uint32_t parent;
		const char* text;
		uint32_t wantParent;
		std::u16string wantText;
	};
	// The starting values 4 and " old" are distinct from what is sent, so a field that was skipped
	// can be told from one that was set. With its flag, an empty text clears the old one and
	// parent 0 replaces 4; without it, the old value stays.
	const std::vector<Case> cases = {
	    {"neither", 0, 0, "", 4, u" old"},
	    {"text", 0x1, 0, "new", 4, u"new"},
	    {"empty text", 0x1, 0, "", 4, u""},
	    {"parent", 0x2, 9, "", 9, u" old"},
	    {"both", 0x3, 0, "\xc3\xa6", 0, u"\u00e6"},
	};
	for (const Case& c : cases) {
		Scene s;
		Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N"});
		a->depParent = 4;
		a->text = u" old";
		s.reply(windowReply(1, {cohortPacket(1, c.flags, c.parent, "\"<a>\"", {readingPacket(0, nullptr, {})},
		                                     c.text)}));
		EXPECT_EQ(a->depParent, c.wantParent) << c.name;
		EXPECT_EQ(a->text, c.wantText) << c.name;
	}
}

TEST(ExternalReply, ShorterListsUpdateOnlyTheLeadingEntries) {
	Scene s;
	Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N", u"\"a\" V"});
	Cohort* b = s.cohort(u"\"<b>\"", {u"\"b\" N"});
	const std::string rest =
	    s.reply(windowReply(1, {cohortPacket(1, 0, 0, "\"<a>\"", {readingPacket(0x1 | 0x8, "\"a\"", {"Q"})})}) + "?");
	// Reading stops at the end of the window packet, so bytes of a following reply are not
	// swallowed.
	EXPECT_EQ(rest, "?");
	EXPECT_EQ(tagTexts(s.app(), a->readings[0]), (std::vector<std::string>{"\"<a>\"", "\"a\"", "Q"}));
	EXPECT_EQ(tagTexts(s.app(), a->readings[1]), (std::vector<std::string>{"\"<a>\"", "\"a\"", "V"}));
	EXPECT_EQ(tagTexts(s.app(), b->readings[0]), (std::vector<std::string>{"\"<b>\"", "\"b\"", "N"}));
}

TEST(ExternalReply, ExtraBytesInAReadingPacketAreSkipped) {
	Scene s;
	Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N", u"\"a\" V"});
	Bytes padded = readingPacket(0x1 | 0x8, "\"a\"", {"P"});
	// The tag count is already satisfied, so these six bytes must not be taken for more tags.
	padded.raw(hexBytes("05 00 00 00 ff ff"));
	Bytes skipped = readingPacket(0, nullptr, {});
	skipped.raw("junk");
	s.reply(windowReply(1, {cohortPacket(1, 0x1, 0, "\"<a>\"", {padded, skipped}, "end")}));
	EXPECT_EQ(tagTexts(s.app(), a->readings[0]), (std::vector<std::string>{"\"<a>\"", "\"a\"", "P"}));
	EXPECT_EQ(tagTexts(s.app(), a->readings[1]), (std::vector<std::string>{"\"<a>\"", "\"a\"", "V"}));
	// The text lies behind both padded readings; it comes out right only if each reading is left
	// at its announced end rather than after its last known field.
	EXPECT_EQ(a->text, u"end");
}

TEST(ExternalReply, TraceLinesOnlyAboveDebugLevelOne) {
	const std::string reply =
	    windowReply(1, {cohortPacket(1, 0x3, 0, "\"<z>\"", {readingPacket(0x9, "\"z\"", {"N", "Pl"})}, "t")});
	// The lengths follow from the reply: the reading is 4 + 5 + 4 + 3 + 4 = 20, the cohort 4 + 4 +
	// 4 + 7 + 4 + 4 + 20 + 3 = 50 and the window 4 + 4 + 4 + 50 = 62. Changing a tag or text above
	// changes these lines too.
	const std::string expected = "DEBUG: window packet length 62\n"
	                             "DEBUG: window number 1\n"
	                             "DEBUG: cohort packet length 50\n"
	                             "DEBUG: cohort number 1\n"
	                             "DEBUG: cohort flags 3\n"
	                             "DEBUG: cohort parent 0\n"
	                             "DEBUG: cohort wordform \"<z>\"\n"
	                             "DEBUG: num readings 1\n"
	                             "DEBUG: reading packet length 20\n"
	                             "DEBUG: reading flags 9\n"
	                             "DEBUG: reading baseform \"z\"\n"
	                             "DEBUG: num tags 2\n"
	                             "DEBUG: tag N\n"
	                             "DEBUG: tag Pl\n"
	                             "DEBUG: cohort text t\n";
	for (uint32_t level : {0u, 1u, 2u}) {
		Scene s;
		s.cohort(u"\"<a>\"", {u"\"a\" N"});
		test::Capture capture;
		s.app().errorOutput = capture.ufile;
		s.app().debugLevel = level;
		s.reply(reply);
		// The capture is destroyed before the Scene, being declared after it, so the applicator
		// gets its former stream back before the captured one goes away.
		s.app().errorOutput = s.f.ux;
		EXPECT_EQ(capture.text(), level > 1 ? expected : "") << "debugLevel " << level;
	}
}

// A zero length means no changes, and reading ends right there: no window number line follows.
TEST(ExternalReply, ZeroReplyTracesItsLength) {
	Scene s;
	test::Capture capture;
	s.app().errorOutput = capture.ufile;
	s.app().debugLevel = 2;
	s.reply(hexBytes("00 00 00 00"));
	s.app().errorOutput = s.f.ux;
	EXPECT_EQ(capture.text(), "DEBUG: window packet length 0\n");
}

// ---- Fatal replies ----

TEST(ExternalReplyFatal, ProtocolErrorsEndTheRun) {
	struct Case {
		const char* name;
		std::string bytes;
		const char* message;
	};
	// Valid and without changes, so the cases that use it fail for the structure around it and not
	// for the reading itself.
	const Bytes oneReading = readingPacket(0, nullptr, {});
	// Hand-written cases announce lengths such as 40 or 30 that the stream does not reach, so each
	// stops at the field named. The bound is 67108864 (0x04000000); 0x04000001 is one above it and
	// is rejected from the length alone, before data is awaited. For short readings the message
	// gives the packet's real size: flags 4 + count 4 + one tag of 3 = 11 where two tags were
	// promised.
	const std::vector<Case> cases = {
	    {"window number", windowReply(2, {}), "Error: External returned data for window 2 but we expected window 1!\n"},
	    {"cohort number", windowReply(1, {cohortPacket(7, 0, 0, "\"<a>\"", {})}),
	     "Error: External returned data for cohort 7 but we expected cohort 1!\n"},
	    {"more cohorts", windowReply(1, {cohortPacket(1, 0, 0, "\"<a>\"", {}), cohortPacket(2, 0, 0, "\"<b>\"", {})}),
	     "Error: External returned 2 cohorts for window 1 which holds 1!\n"},
	    {"more readings", windowReply(1, {cohortPacket(1, 0, 0, "\"<a>\"", {oneReading, oneReading})}),
	     "Error: External returned 2 readings for cohort 1 which holds 1!\n"},
	    {"a window packet beyond the bound", Bytes().u32(0xfffffff0u).data,
	     "Error: External announced a window packet of 4294967280 bytes for window 1; a packet holds at most "
	     "67108864 bytes\n"},
	    {"a cohort packet beyond the bound", Bytes().u32(40).u32(1).u32(1).u32(0x04000001u).data,
	     "Error: External announced a cohort packet of 67108865 bytes for cohort 1; a packet holds at most "
	     "67108864 bytes\n"},
	    {"no reply at all", "", "Error: External gave no reply for window 1: the reply stream ended\n"},
	    {"half a window length", hexBytes("10 00"),
	     "Error: External gave no complete reply for window 1: the reply ended early\n"},
	    {"ends after the window number", Bytes().u32(40).u32(1).data,
	     "Error: External gave no complete reply for window 1: the reply ended early\n"},
	    {"ends inside a cohort", Bytes().u32(40).u32(1).u32(1).u32(30).u32(1).data,
	     "Error: External gave no complete reply for cohort 1: the reply ended early\n"},
	    {"ends inside the cohort text", cutShort(windowReply(1, {cohortPacket(1, 0x1, 0, "\"<a>\"", {oneReading}, "abc")}), 2),
	     "Error: External gave no complete reply for cohort 1: the reply ended early\n"},
	    {"ends inside a reading packet",
	     Bytes().u32(40).u32(1).u32(1).u32(30).u32(1).u32(0).str("\"<a>\"").u32(1).u32(20).u32(1).data,
	     "Error: External gave no complete reading packet for cohort 1: the reply ended early\n"},
	    {"reading packet too short for its base form",
	     windowReply(1, {cohortPacket(1, 0, 0, "\"<a>\"", {Bytes().u32(0x9).raw(hexBytes("03 00 22"))})}),
	     "Error: External returned a reading packet of 7 bytes for cohort 1, too short for its fields!\n"},
	    {"reading packet too short for its tags",
	     windowReply(1, {cohortPacket(1, 0, 0, "\"<a>\"", {Bytes().u32(0x1).u32(2).str("N")})}),
	     "Error: External returned a reading packet of 11 bytes for cohort 1, too short for its fields!\n"},
	    {"reading packet without a tag count",
	     windowReply(1, {cohortPacket(1, 0, 0, "\"<a>\"", {Bytes().u32(0x1)})}),
	     "Error: External returned a reading packet of 4 bytes for cohort 1, too short for its fields!\n"},
	};
	for (const Case& c : cases) {
		auto run = [&]() {
			Scene s;
			// One cohort with one reading is the measure for the count cases: two of either is
			// already too many.
			s.cohort(u"\"<a>\"", {u"\"a\" N"});
			s.reply(c.bytes);
		};
		SCOPED_TRACE(c.name);
		EXPECT_FATAL(run(), literally(c.message));
	}
}

}  // namespace

// ---- With a child process ----

// Runs the test child under names that choose its behaviour, and reaches the process start.
class ExternalProcessTest : public ::testing::Test {
protected:
	std::filesystem::path dir;

	void SetUp() override {
		std::string pattern = (std::filesystem::temp_directory_path() / "trx_external_XXXXXX").string();
		// mkdtemp overwrites the trailing X characters in place, hence the mutable string; pattern
		// holds the real directory name only after this call.
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		dir = pattern;
		// The child inherits this variable from the test's environment, so it has to be set before
		// a process is started.
		setenv("TRX_EXTERNAL_CHILD_LOG", (dir / "log").c_str(), 1);
	}

	void TearDown() override {
		unsetenv("TRX_EXTERNAL_CHILD_LOG");
		// Removes the links to the child program but not the program itself, as remove_all does
		// not follow symbolic links.
		std::filesystem::remove_all(dir);
	}

	// The command text that runs the child in the given mode.
	U16String child(const std::string& mode) {
		// The mode travels in the program's file name, so the command needs no arguments. Creating
		// the link throws if it exists already; use a mode once per test and keep the returned
		// command for reuse.
		const std::filesystem::path link = dir / ("trx_external_child-" + mode);
		std::filesystem::create_symlink(TRX_EXTERNAL_CHILD, link);
		const std::string path = link.string();
		// Widens byte by byte, which is correct only for an ASCII path.
		return U16String(path.begin(), path.end());
	}

	static exec_stream_t* start(GrammarApplicator& app, const U16String& command, uint32_t line) {
		// The command is looked up by tag hash, so it must be registered as a tag of the same
		// applicator first. The line number is the one error messages report.
		return &app.externalProcesses().process(app.addTag(command)->hash, line);
	}

	// Takes a hash as it is, so a test can pass one that belongs to no tag.
	static exec_stream_t* start(GrammarApplicator& app, uint32_t commandHash, uint32_t line) {
		return &app.externalProcesses().process(commandHash, line);
	}

	static void exchange(GrammarApplicator& app, SingleWindow& window, exec_stream_t* process) {
		// The request must go first, since the child answers the window it has read. This drives
		// both halves directly; ChildFailuresEndTheRunAndTheChild uses the exchange of
		// externalProcesses() instead, where the messages name the program.
		app.pipeOutSingleWindow(window, process->in());
		app.pipeInSingleWindow(window, process->out());
	}

	// What the children received, without the process ids they note first.
	std::string log() {
		std::ifstream in(dir / "log");
		std::string text;
		for (std::string line; std::getline(in, line);) {
			// Process ids differ from run to run, so those lines cannot be compared with fixed
			// text.
			if (line.rfind("pid ", 0) != 0) {
				text += line + "\n";
			}
		}
		return text;
	}
};

TEST_F(ExternalProcessTest, EchoChildSeesProtocolWindowsAndEndSignal) {
	{
		Scene s;
		Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N"});
		const U16String command = child("echo");
		exec_stream_t* process = start(s.app(), command, 3);
		ASSERT_NE(process, nullptr);
		// Asking again for the same command yields the running process, not a second one. The log
		// confirms it: the protocol line appears once although two windows were sent.
		EXPECT_EQ(start(s.app(), command, 3), process);
		EXPECT_EQ(s.app().externalProcesses().size(), 1u);
		const std::string before = s.request();
		exchange(s.app(), s.window(), process);
		exchange(s.app(), s.window(), process);
		EXPECT_EQ(hexOf(s.request()), hexOf(before));
		EXPECT_EQ(tagTexts(s.app(), a->readings[0]), (std::vector<std::string>{"\"<a>\"", "\"a\"", "N"}));
	}
	// Read after the inner scope has ended, because destroying the Scene is what shuts the child
	// down and makes it note "end".
	EXPECT_EQ(log(), "protocol 7226\nwindow 1 cohorts 1\nwindow 1 cohorts 1\nend\n");
}

TEST_F(ExternalProcessTest, TagChildChangesEveryReading) {
	Scene s;
	s.app().hasDependencies = true;
	Cohort* a = s.cohort(u"\"<a>\"", {u"\"a\" N", u"V"});
	a->depParent = 0;
	a->text = u" \u00e6";
	Cohort* b = s.cohort(u"\"<b>\"", {u"\"b\""});
	exec_stream_t* process = start(s.app(), child("tag"), 3);
	exchange(s.app(), s.window(), process);
	EXPECT_EQ(tagTexts(s.app(), a->readings[0]), (std::vector<std::string>{"\"<a>\"", "\"a\"", "N", "EXT"}));
	EXPECT_EQ(tagTexts(s.app(), a->readings[1]), (std::vector<std::string>{"\"<a>\"", "V", "EXT"}));
	EXPECT_EQ(tagTexts(s.app(), b->readings[0]), (std::vector<std::string>{"\"<b>\"", "\"b\"", "EXT"}));
	EXPECT_EQ(a->readings[0]->baseform, s.app().addTag(u"\"a\"")->hash);
	EXPECT_EQ(a->depParent, 0u);
	EXPECT_EQ(a->text, u" \u00e6");
	// The second request carries the tags left by the first reply, so EXT is added again and the
	// repeat is kept.
	exchange(s.app(), s.window(), process);
	EXPECT_EQ(tagTexts(s.app(), b->readings[0]), (std::vector<std::string>{"\"<b>\"", "\"b\"", "EXT", "EXT"}));
}

// A child that ends, crashes, hangs or answers half is out of step: the run ends with a message naming
// the program and how it ended, and the child is not left running.
TEST_F(ExternalProcessTest, ChildFailuresEndTheRunAndTheChild) {
	struct Case {
		const char* mode;
		const char* reason;
	};
	// The applicator waits 10 s for a reply; the hanging child gets a shorter wait here. Each child reads the
	// window before it fails, so that the failure is in the reply, not a race with sending the window.
	const std::vector<Case> cases = {
	    {"fail", "gave no reply for window 1: the child exited with status 9\n"},
	    {"crash", "gave no reply for window 1: the child was killed by signal 9 (SIGKILL)\n"},
	    {"close", "gave no reply for window 1: the child closed its output\n"},
	    {"hang", "gave no complete reply for window 1: timed out after 200 ms waiting for the child's output\n"},
	    {"half", "gave no complete reply for cohort 1: the reply ended early; the child exited with status 0\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.mode);
		const U16String command = child(c.mode);
		const std::string program(command.begin(), command.end());
		// Set inside run and checked after it, so EXPECT_FATAL has to execute the lambda in this
		// process; a forked copy would leave it at -1.
		pid_t pid = -1;
		auto run = [&]() {
			Scene s;
			s.cohort(u"\"<a>\"", {u"\"a\" N"});
			const uint32_t hash = s.app().addTag(command)->hash;
			exec_stream_t* process = start(s.app(), hash, 3);
			// Must come after the start and before the exchange. The 200 also appears in the
			// expected message of the "hang" case, so change both together.
			process->set_wait_timeout(exec_stream_t::s_out, 200);
			// Noted before the exchange, which does not return in these cases.
			pid = process->pid();
			s.app().externalProcesses().exchange(hash, 3, s.window());
		};
		EXPECT_FATAL(run(), literally("Error: External program '" + program + "' " + c.reason));
		ASSERT_GT(pid, 0);
		// Signal 0 delivers nothing and only asks whether the process exists. An ended child that
		// has not been waited for still exists in this sense, so the check demands that it was
		// reaped as well.
		EXPECT_NE(::kill(pid, 0), 0) << "the child is still running";
	}
}

TEST_F(ExternalProcessTest, CommandsThatCannotStartEndTheRun) {
	// Starting alone must fail, with no window sent. The 7 passed here is the line number expected
	// in the message.
	EXPECT_FATAL(
	    {
		    Scene s;
		    start(s.app(), u"/nonexistent/trx-child", 7);
	    },
	    literally("Error: External on line 7 resulted in error: cannot start program "
	                         "'/nonexistent/trx-child': No such file or directory\n"));
	EXPECT_FATAL(
	    {
		    Scene s;
		    start(s.app(), 0x12345u, 9);
	    },
	    literally("Error: External on line 9 resulted in error: the command is not a known tag\n"));
}

}  // namespace TRX
