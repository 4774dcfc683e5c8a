// SPDX-License-Identifier: LGPL-3.0-or-later
#include "apply/ExternalProcesses.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include <unicode/ustring.h>

#include "apply/GrammarApplicator.hpp"
#include "base/Error.hpp"
#include "base/utf8io.hpp"
#include "grammar/Tag.hpp"
#include "platform/exec_stream_t.hpp"
#include "runtime/Cohort.hpp"
#include "runtime/Reading.hpp"
#include "runtime/SingleWindow.hpp"

namespace TRX {

namespace {

// Cohort packet flags.
constexpr uint32_t COHORT_HAS_TEXT = 0x1;
constexpr uint32_t COHORT_HAS_PARENT = 0x2;
// Reading packet flags.
constexpr uint32_t READING_CHANGED = 0x1;
constexpr uint32_t READING_MADE_UP = 0x2;
constexpr uint32_t READING_DELETED = 0x4;
constexpr uint32_t READING_HAS_BASEFORM = 0x8;

// How long a write to or a read from an external process may block.
constexpr unsigned EXTERNAL_TIMEOUT_MS = 10000;
// The command text is converted into a buffer of this many bytes; a longer command cannot be run.
constexpr int32_t EXTERNAL_COMMAND_BYTES = 8191;
// Reply reading packets are read in pieces of this size, so that a bogus length makes the buffer
// grow only as far as the bytes that actually arrive.
constexpr size_t PACKET_CHUNK = 65536;

void writeU32(std::ostream& out, uint32_t value) {
	out.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

// False when fewer than four bytes could be read; value is then left as it was.
bool readU32(std::istream& in, uint32_t& value) {
	uint32_t got = 0;
	in.read(reinterpret_cast<char*>(&got), sizeof(got));
	if (in.gcount() != static_cast<std::streamsize>(sizeof(got))) {
		return false;
	}
	value = got;
	return true;
}

// A framed packet: its byte count, then its bytes.
void writeFramed(std::ostream& out, const std::ostringstream& buffer) {
	const std::string_view bytes = buffer.view();
	writeU32(out, static_cast<uint32_t>(bytes.size()));
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads exactly length bytes into packet; false when the stream gave out before.
bool readPacket(std::istream& in, uint32_t length, std::vector<char>& packet) {
	packet.clear();
	while (packet.size() < length) {
		const size_t have = packet.size();
		const size_t want = std::min(PACKET_CHUNK, static_cast<size_t>(length) - have);
		packet.resize(have + want);
		in.read(packet.data() + have, static_cast<std::streamsize>(want));
		if (in.gcount() != static_cast<std::streamsize>(want)) {
			packet.resize(have + static_cast<size_t>(in.gcount()));
			return false;
		}
	}
	return true;
}

// An input stream over bytes already in memory, without copying them.
class ByteView : public std::streambuf {
public:
	ByteView(char* data, size_t size) {
		setg(data, data, data + size);
	}
};

const Tag* findTag(const flat_unordered_map<uint32_t, Tag*>& tags, uint32_t hash) {
	auto found = tags.find(hash);
	return found == tags.end() ? nullptr : found->second;
}

std::string commandText(const Tag* tag) {
	if (!tag) {
		throw std::runtime_error("the command is not a known tag");
	}
	std::string program(static_cast<size_t>(EXTERNAL_COMMAND_BYTES), '\0');
	int32_t length = 0;
	UErrorCode status = U_ZERO_ERROR;
	u_strToUTF8(program.data(), EXTERNAL_COMMAND_BYTES, &length, tag->tagString.data(),
	            static_cast<int32_t>(tag->tagString.size()), &status);
	if (status == U_BUFFER_OVERFLOW_ERROR) {
		throw std::runtime_error("the command is longer than " + std::to_string(EXTERNAL_COMMAND_BYTES) + " bytes");
	}
	if (U_FAILURE(status)) {
		throw std::runtime_error(std::string("the command cannot be converted to UTF-8: ") + u_errorName(status));
	}
	program.resize(static_cast<size_t>(length));
	return program;
}

}  // namespace

ExternalProcesses::ExternalProcesses(GrammarApplicator& applicator)
  : ga(applicator) {
}

ExternalProcesses::~ExternalProcesses() {
	for (auto& [command, running] : processes) {
		writeU32(running.stream->in(), 0);
		running.stream->in().flush();
	}
}

exec_stream_t& ExternalProcesses::process(uint32_t command, uint32_t line) {
	auto found = processes.find(command);
	if (found != processes.end()) {
		return *found->second.stream;
	}
	Running started{std::make_unique<exec_stream_t>(), std::string()};
	try {
		started.program = commandText(findTag(ga.tagsByHash, command));
		exec_stream_t& stream = *started.stream;
		stream.set_binary_mode(exec_stream_t::s_in);
		stream.set_binary_mode(exec_stream_t::s_out);
		stream.set_wait_timeout(exec_stream_t::s_in, EXTERNAL_TIMEOUT_MS);
		stream.set_wait_timeout(exec_stream_t::s_out, EXTERNAL_TIMEOUT_MS);
		stream.start(started.program, "");
		writeU32(stream.in(), TRX_EXTERNAL_PROTOCOL);
	}
	catch (const std::exception& e) {
		fatal("Error: External on line %u resulted in error: %s\n", line, e.what());
	}
	return *processes.emplace(command, std::move(started)).first->second.stream;
}

size_t ExternalProcesses::size() const {
	return processes.size();
}

void ExternalProcesses::exchange(uint32_t command, uint32_t line, SingleWindow& window) {
	exec_stream_t& stream = process(command, line);
	try {
		pipeOutSingleWindow(window, stream.in());
		if (!stream.in()) {
			fatal("Error: External%s could not be sent window %u: %s\n", who(stream.in()).c_str(), window.number,
			      childAccount(processes.at(command), true).c_str());
		}
		pipeInSingleWindow(window, stream.out());
	}
	catch (...) {
		stream.terminate();
		processes.erase(command);
		throw;
	}
}

void ExternalProcesses::trace(const char* format, ...) const {
	if (ga.debugLevel <= 1 || !ga.errorOutput) {
		return;
	}
	va_list args;
	va_start(args, format);
	u_vfprintf(ga.errorOutput, format, args);
	va_end(args);
}

void ExternalProcesses::fatal(const char* format, ...) const {
	va_list args;
	va_start(args, format);
	std::string message = vformatMessage(format, args);
	va_end(args);
	throw Error(message);
}

const ExternalProcesses::Running* ExternalProcesses::owner(const std::ios& stream) const {
	for (const auto& [command, running] : processes) {
		if (&stream == &running.stream->in() || &stream == &running.stream->out()) {
			return &running;
		}
	}
	return nullptr;
}

// Put after "External" in a message: which program it is about, when the stream is one of ours.
std::string ExternalProcesses::who(const std::ios& stream) const {
	const Running* running = owner(stream);
	return running ? " program '" + running->program + "'" : std::string();
}

// Why a reply could not be read. For one of our processes, the process kit's account (a time-out)
// and how the child ended, which is what a user needs when it crashed or exited; a child that is
// still running after closing its output is said to have done so.
std::string ExternalProcesses::failure(const std::istream& input, bool nothingRead) const {
	const Running* running = owner(input);
	const bool ended = !input.bad();
	const std::string early = ended && !nothingRead ? "the reply ended early" : "";
	if (!running) {
		if (input.bad()) {
			return "reading the reply failed";
		}
		return nothingRead ? "the reply stream ended" : early;
	}
	std::string told = childAccount(*running, ended);
	if (told.empty() && nothingRead) {
		told = "the child closed its output";
	}
	if (early.empty() || told.empty()) {
		return early + told;
	}
	return early + "; " + told;
}

// What the process kit knows: its last failure and how the child ended. waitForEnd: the failure
// was an end of the pipe, which a child that is ending gives a moment before its status is there.
std::string ExternalProcesses::childAccount(const Running& running, bool waitForEnd) const {
	if (waitForEnd) {
		running.stream->wait_until_ended(EXIT_GRACE_MS);
	}
	return running.stream->error();
}

void ExternalProcesses::checkLength(const std::istream& input, const char* packetKind, uint32_t length,
                                    const char* what, uint32_t number) const {
	if (length > PACKET_LIMIT) {
		fatal("Error: External%s announced a %s packet of %u bytes for %s %u; a packet holds at most %u bytes\n",
		      who(input).c_str(), packetKind, length, what, number, PACKET_LIMIT);
	}
}

void ExternalProcesses::sendString(std::ostream& out, const U16String& text, const Cohort* cohort,
                                   const char* what) const {
	const Utf8Written written = writeUTF8String(out, text);
	if (written == Utf8Written::Written) {
		return;
	}
	const uint32_t number = cohort ? cohort->globalNumber : 0;
	const uint32_t window = cohort && cohort->parent ? cohort->parent->number : 0;
	if (written == Utf8Written::TooLong) {
		fatal("Error: External cannot send cohort %u of window %u: %s is longer than the %u bytes of UTF-8 a "
		      "string of the protocol holds\n",
		      number, window, what, static_cast<uint32_t>(UTF8_STRING_LIMIT));
	}
	fatal("Error: External cannot send cohort %u of window %u: %s is not valid Unicode\n", number, window,
	      what);
}

void ExternalProcesses::pipeOutSingleWindow(const SingleWindow& window, std::ostream& output) {
	const uint32_t count = window.cohorts.empty() ? 0 : static_cast<uint32_t>(window.cohorts.size() - 1);
	std::ostringstream buffer;
	writeU32(buffer, window.number);
	writeU32(buffer, count);
	for (uint32_t i = 1; i <= count; ++i) {
		pipeOutCohort(window.cohorts[i], buffer);
	}
	if (buffer.view().size() > PACKET_LIMIT) {
		fatal("Error: External cannot send window %u: its packet of %u bytes is larger than the %u bytes a packet "
		      "holds\n",
		      window.number, static_cast<uint32_t>(std::min<size_t>(buffer.view().size(), UINT32_MAX)), PACKET_LIMIT);
	}
	writeFramed(output, buffer);
	output.flush();
}

void ExternalProcesses::pipeOutCohort(const Cohort* cohort, std::ostream& output) {
	uint32_t flags = 0;
	if (!cohort->text.empty()) {
		flags |= COHORT_HAS_TEXT;
	}
	if (ga.hasDependencies && cohort->depParent != DEP_NO_PARENT) {
		flags |= COHORT_HAS_PARENT;
	}
	std::ostringstream buffer;
	writeU32(buffer, cohort->globalNumber);
	writeU32(buffer, flags);
	if (flags & COHORT_HAS_PARENT) {
		writeU32(buffer, cohort->depParent);
	}
	sendString(buffer, cohort->wordform ? cohort->wordform->tagString : U16String(), cohort, "its word form");
	writeU32(buffer, static_cast<uint32_t>(cohort->readings.size()));
	for (const Reading* reading : cohort->readings) {
		pipeOutReading(reading, buffer);
	}
	if (flags & COHORT_HAS_TEXT) {
		sendString(buffer, cohort->text, cohort, "its text");
	}
	writeFramed(output, buffer);
}

void ExternalProcesses::pipeOutReading(const Reading* reading, std::ostream& output) {
	// A base form hash without a known tag has no text to send, so it travels as no base form.
	const Tag* baseform = reading->baseform ? findTag(ga.tagsByHash, reading->baseform) : nullptr;
	uint32_t flags = 0;
	if (reading->madeUp) {
		flags |= READING_MADE_UP;
	}
	if (reading->deleted) {
		flags |= READING_DELETED;
	}
	if (baseform) {
		flags |= READING_HAS_BASEFORM;
	}
	const uint32_t wordform =
	    reading->parent && reading->parent->wordform ? reading->parent->wordform->hash : 0;

	std::vector<const Tag*> sent;
	sent.reserve(reading->tagsList.size());
	for (uint32_t hash : reading->tagsList) {
		if (hash == reading->baseform || hash == wordform) {
			continue;
		}
		const Tag* tag = findTag(ga.tagsByHash, hash);
		if (!tag || (ga.hasDependencies && (tag->type & TagType::Dependency))) {
			continue;
		}
		sent.push_back(tag);
	}

	std::ostringstream buffer;
	writeU32(buffer, flags);
	if (baseform) {
		sendString(buffer, baseform->tagString, reading->parent, "the base form of a reading");
	}
	writeU32(buffer, static_cast<uint32_t>(sent.size()));
	for (const Tag* tag : sent) {
		sendString(buffer, tag->tagString, reading->parent, "a tag of a reading");
	}
	writeFramed(output, buffer);
}

// Every stream failure inside a reply is fatal: the model cannot be half updated and the exchange
// cannot be resynchronised. A stream that ends where the window length is due is no answer either:
// the child crashed, exited or closed its output, and the windows it did not see would go out as if
// it had passed them.
void ExternalProcesses::pipeInSingleWindow(SingleWindow& window, std::istream& input) {
	auto incomplete = [&]() {
		fatal("Error: External%s gave no complete reply for window %u: %s\n", who(input).c_str(), window.number,
		      failure(input, false).c_str());
	};
	uint32_t length = 0;
	if (!readU32(input, length)) {
		if (input.gcount() != 0 || input.bad()) {
			incomplete();
		}
		fatal("Error: External%s gave no reply for window %u: %s\n", who(input).c_str(), window.number,
		      failure(input, true).c_str());
	}
	trace("DEBUG: window packet length %u\n", length);
	if (length == 0) {
		return;
	}
	checkLength(input, "window", length, "window", window.number);

	uint32_t number = 0;
	if (!readU32(input, number)) {
		incomplete();
	}
	if (number != window.number) {
		fatal("Error: External%s returned data for window %u but we expected window %u!\n", who(input).c_str(),
		      number, window.number);
	}
	trace("DEBUG: window number %u\n", number);

	uint32_t count = 0;
	if (!readU32(input, count)) {
		incomplete();
	}
	// The model has no place for cohorts the window does not hold, so more of them is a protocol error.
	const uint32_t held = window.cohorts.empty() ? 0 : static_cast<uint32_t>(window.cohorts.size() - 1);
	if (count > held) {
		fatal("Error: External%s returned %u cohorts for window %u which holds %u!\n", who(input).c_str(), count,
		      window.number, held);
	}
	for (uint32_t i = 0; i < count; ++i) {
		pipeInCohort(window.cohorts[i + 1], input);
	}
}

void ExternalProcesses::pipeInCohort(Cohort* cohort, std::istream& input) {
	const uint32_t expected = cohort->globalNumber;
	auto incomplete = [&]() {
		fatal("Error: External%s gave no complete reply for cohort %u: %s\n", who(input).c_str(), expected,
		      failure(input, false).c_str());
	};

	uint32_t length = 0;
	if (!readU32(input, length)) {
		incomplete();
	}
	trace("DEBUG: cohort packet length %u\n", length);
	checkLength(input, "cohort", length, "cohort", expected);

	uint32_t number = 0;
	if (!readU32(input, number)) {
		incomplete();
	}
	if (number != expected) {
		fatal("Error: External%s returned data for cohort %u but we expected cohort %u!\n", who(input).c_str(),
		      number, expected);
	}
	trace("DEBUG: cohort number %u\n", number);

	uint32_t flags = 0;
	if (!readU32(input, flags)) {
		incomplete();
	}
	trace("DEBUG: cohort flags %u\n", flags);
	if (flags & COHORT_HAS_PARENT) {
		if (!readU32(input, cohort->depParent)) {
			incomplete();
		}
		trace("DEBUG: cohort parent %u\n", cohort->depParent);
	}

	const U16String wordform = readUTF8String(input);
	if (input.fail()) {
		incomplete();
	}
	bool force = false;
	// An empty word form names no tag, so the cohort keeps its own.
	if (!wordform.empty() && (!cohort->wordform || cohort->wordform->tagString != wordform)) {
		cohort->wordform = ga.addTag(wordform, false);
		trace("DEBUG: cohort wordform %S\n", cohort->wordform->tagString.c_str());
		force = true;
	}

	uint32_t count = 0;
	if (!readU32(input, count)) {
		incomplete();
	}
	trace("DEBUG: num readings %u\n", count);
	// Readings the cohort does not hold have no place in the model: a protocol error.
	if (count > cohort->readings.size()) {
		fatal("Error: External%s returned %u readings for cohort %u which holds %u!\n", who(input).c_str(), count,
		      expected, static_cast<uint32_t>(cohort->readings.size()));
	}
	for (uint32_t i = 0; i < count; ++i) {
		pipeInReading(cohort->readings[i], input, force);
	}

	if (flags & COHORT_HAS_TEXT) {
		U16String text = readUTF8String(input);
		if (input.fail()) {
			incomplete();
		}
		cohort->text = std::move(text);
		trace("DEBUG: cohort text %S\n", cohort->text.c_str());
	}
}

// The packet is parsed in full before the reading is touched. A packet too short for the flags
// counts as flags 0; one too short for the fields its flags and counts announce is a protocol
// error, since applying part of it would lose the reading's tags.
void ExternalProcesses::pipeInReading(Reading* reading, std::istream& input, bool force) {
	const uint32_t cohortNumber = reading->parent ? reading->parent->globalNumber : 0;
	auto incomplete = [&]() {
		fatal("Error: External%s gave no complete reading packet for cohort %u: %s\n", who(input).c_str(),
		      cohortNumber, failure(input, false).c_str());
	};
	uint32_t length = 0;
	if (!readU32(input, length)) {
		incomplete();
	}
	trace("DEBUG: reading packet length %u\n", length);
	checkLength(input, "reading", length, "cohort", cohortNumber);
	if (!readPacket(input, length, packet)) {
		incomplete();
	}
	ByteView view(packet.data(), packet.size());
	std::istream packet(&view);
	auto tooShort = [&]() {
		fatal("Error: External%s returned a reading packet of %u bytes for cohort %u, too short for its "
		      "fields!\n",
		      who(input).c_str(), length, cohortNumber);
	};

	uint32_t flags = 0;
	readU32(packet, flags);
	trace("DEBUG: reading flags %u\n", flags);
	if (!force && !(flags & READING_CHANGED)) {
		return;
	}

	uint32_t baseform = 0;
	if (flags & READING_HAS_BASEFORM) {
		const U16String text = readUTF8String(packet);
		if (packet.fail()) {
			tooShort();
		}
		const Tag* current = reading->baseform ? findTag(ga.tagsByHash, reading->baseform) : nullptr;
		if (current && current->tagString == text) {
			baseform = reading->baseform;
		}
		// An empty base form names no tag: the reading is left without one.
		else if (!text.empty()) {
			baseform = ga.addTag(text, false)->hash;
		}
		trace("DEBUG: reading baseform %S\n", text.c_str());
	}

	uint32_t count = 0;
	if (!readU32(packet, count)) {
		tooShort();
	}
	trace("DEBUG: num tags %u\n", count);
	packetTags.clear();
	for (uint32_t i = 0; i < count; ++i) {
		const U16String text = readUTF8String(packet);
		if (packet.fail()) {
			tooShort();
		}
		// An empty string names no tag and is passed over.
		if (text.empty()) {
			continue;
		}
		const Tag* tag = ga.addTag(text, false);
		packetTags.push_back(tag->hash);
		trace("DEBUG: tag %S\n", tag->tagString.c_str());
	}

	reading->madeUp = (flags & READING_MADE_UP) != 0;
	reading->deleted = (flags & READING_DELETED) != 0;
	reading->baseform = baseform;
	reading->tagsList.clear();
	if (reading->parent && reading->parent->wordform) {
		reading->tagsList.push_back(reading->parent->wordform->hash);
	}
	if (baseform) {
		reading->tagsList.push_back(baseform);
	}
	reading->tagsList.insert(reading->tagsList.end(), packetTags.begin(), packetTags.end());
	ga.reflowReading(*reading);
}

}  // namespace TRX
