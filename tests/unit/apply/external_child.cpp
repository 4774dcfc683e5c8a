// SPDX-License-Identifier: LGPL-3.0-or-later
// A stand-in external process for the unit tests of the external protocol. The applicator runs it
// without arguments, so what it does is chosen by the end of its own file name (the tests run it
// through symbolic links):
//   -echo   answers every window with the request itself, which as a reply changes nothing
//   -tag    answers with every reading marked changed and the tag EXT appended to it
//   -close  closes its output at once, then reads its input to the end
//   -exit   exits at once
//   -hang   reads the first window and then never answers
//   -half   answers the first window with a packet cut short, then exits
//   -fail   reads the first window, then exits with status 9
//   -crash  reads the first window, then kills itself (SIGKILL)
//   -stuck  reads the first window, then sleeps until a signal ends it, whatever its input does
// When the environment variable TRX_EXTERNAL_CHILD_LOG names a file, the child writes there what
// it received: "pid N" (its own process id) first, then "protocol N", "window N cohorts N" per request, "end"
// for the end signal, "eof".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

FILE* logFile = nullptr;

bool readAll(void* data, size_t size) {
	char* at = static_cast<char*>(data);
	while (size > 0) {
		const ssize_t got = ::read(0, at, size);
		if (got <= 0) {
			return false;
		}
		at += got;
		size -= static_cast<size_t>(got);
	}
	return true;
}

void writeAll(const std::string& bytes) {
	const char* at = bytes.data();
	size_t size = bytes.size();
	while (size > 0) {
		const ssize_t put = ::write(1, at, size);
		if (put <= 0) {
			std::exit(4);
		}
		at += put;
		size -= static_cast<size_t>(put);
	}
}

void note(const std::string& line) {
	if (logFile) {
		std::fprintf(logFile, "%s\n", line.c_str());
		std::fflush(logFile);
	}
}

// Reads the fields of a packet in order; a packet that does not parse ends the child.
class Cursor {
public:
	explicit Cursor(const std::string& bytes) : bytes_(bytes) {}

	uint32_t u32() {
		uint32_t v = 0;
		take(&v, sizeof(v));
		return v;
	}

	std::string str() {
		uint16_t n = 0;
		take(&n, sizeof(n));
		std::string s(n, '\0');
		take(s.data(), n);
		return s;
	}

	std::string bytes(size_t n) {
		std::string s(n, '\0');
		take(s.data(), n);
		return s;
	}

private:
	void take(void* out, size_t n) {
		if (at_ + n > bytes_.size()) {
			note("bad packet");
			std::exit(5);
		}
		std::memcpy(out, bytes_.data() + at_, n);
		at_ += n;
	}

	const std::string& bytes_;
	size_t at_ = 0;
};

void putU32(std::string& out, uint32_t v) {
	out.append(reinterpret_cast<const char*>(&v), sizeof(v));
}

void putStr(std::string& out, const std::string& s) {
	const uint16_t n = static_cast<uint16_t>(s.size());
	out.append(reinterpret_cast<const char*>(&n), sizeof(n));
	out += s;
}

void putFramed(std::string& out, const std::string& packet) {
	putU32(out, static_cast<uint32_t>(packet.size()));
	out += packet;
}

std::string taggedReading(const std::string& bytes) {
	Cursor in(bytes);
	const uint32_t flags = in.u32();
	std::string out;
	putU32(out, flags | 0x1);
	if (flags & 0x8) {
		putStr(out, in.str());
	}
	const uint32_t count = in.u32();
	putU32(out, count + 1);
	for (uint32_t i = 0; i < count; ++i) {
		putStr(out, in.str());
	}
	putStr(out, "EXT");
	return out;
}

std::string taggedCohort(const std::string& bytes) {
	Cursor in(bytes);
	std::string out;
	putU32(out, in.u32());
	const uint32_t flags = in.u32();
	putU32(out, flags);
	if (flags & 0x2) {
		putU32(out, in.u32());
	}
	putStr(out, in.str());
	const uint32_t count = in.u32();
	putU32(out, count);
	for (uint32_t i = 0; i < count; ++i) {
		putFramed(out, taggedReading(in.bytes(in.u32())));
	}
	if (flags & 0x1) {
		putStr(out, in.str());
	}
	return out;
}

std::string taggedWindow(const std::string& bytes) {
	Cursor in(bytes);
	std::string out;
	putU32(out, in.u32());
	const uint32_t count = in.u32();
	putU32(out, count);
	for (uint32_t i = 0; i < count; ++i) {
		putFramed(out, taggedCohort(in.bytes(in.u32())));
	}
	std::string framed;
	putFramed(framed, out);
	return framed;
}

bool endsWith(const std::string& text, const std::string& tail) {
	return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int, char** argv) {
	const std::string name = argv[0];
	if (const char* log = std::getenv("TRX_EXTERNAL_CHILD_LOG")) {
		logFile = std::fopen(log, "a");
		note("pid " + std::to_string(::getpid()));
	}
	if (endsWith(name, "-exit")) {
		return 0;
	}
	if (endsWith(name, "-close")) {
		::close(1);
	}

	uint32_t protocol = 0;
	if (!readAll(&protocol, sizeof(protocol))) {
		note("eof");
		return 3;
	}
	note("protocol " + std::to_string(protocol));
	if (protocol != 7226) {
		return 2;
	}

	for (;;) {
		uint32_t length = 0;
		if (!readAll(&length, sizeof(length))) {
			note("eof");
			return 3;
		}
		if (length == 0) {
			note("end");
			return 0;
		}
		std::string packet(length, '\0');
		if (!readAll(packet.data(), length)) {
			note("eof");
			return 3;
		}
		Cursor head(packet);
		const uint32_t number = head.u32();
		const uint32_t count = head.u32();
		note("window " + std::to_string(number) + " cohorts " + std::to_string(count));

		if (endsWith(name, "-close")) {
			continue;
		}
		if (endsWith(name, "-fail")) {
			return 9;
		}
		if (endsWith(name, "-crash")) {
			::kill(::getpid(), SIGKILL);
		}
		if (endsWith(name, "-stuck")) {
			for (;;) {
				::pause();
			}
		}
		if (endsWith(name, "-hang")) {
			char ignored;
			while (::read(0, &ignored, 1) > 0) {
			}
			return 0;
		}
		std::string reply;
		putFramed(reply, packet);
		if (endsWith(name, "-half")) {
			writeAll(reply.substr(0, reply.size() / 2));
			return 0;
		}
		if (endsWith(name, "-tag")) {
			reply = taggedWindow(packet);
		}
		writeAll(reply);
	}
}
