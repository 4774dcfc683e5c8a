// SPDX-License-Identifier: LGPL-3.0-or-later
// The external process of fuzz_external: it answers with the bytes of the file that
// TRX_FUZZ_REPLY names, all at once and before it reads anything, then closes its output and reads
// its input to the end. The applicator so reads those bytes as the replies to its windows, one after
// the other, and meets the end of them instead of waiting for more.
// With TRX_FUZZ_RECORD naming a file instead, it answers every window with the window itself (a
// reply that changes nothing) and appends the replies to that file: how the seeds are made.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string fileBytes(const char* path) {
	std::string bytes;
	if (FILE* file = std::fopen(path, "rb")) {
		char chunk[4096];
		size_t got = 0;
		while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
			bytes.append(chunk, got);
		}
		std::fclose(file);
	}
	return bytes;
}

// The protocol number, then framed windows until a length of 0.
int echoAndRecord(const char* path) {
	uint32_t protocol = 0;
	if (std::fread(&protocol, sizeof(protocol), 1, stdin) != 1) {
		return 0;
	}
	for (;;) {
		uint32_t length = 0;
		if (std::fread(&length, sizeof(length), 1, stdin) != 1 || length == 0) {
			return 0;
		}
		std::string reply(reinterpret_cast<const char*>(&length), sizeof(length));
		reply.resize(sizeof(length) + length);
		if (std::fread(reply.data() + sizeof(length), 1, length, stdin) != length) {
			return 1;
		}
		if (FILE* record = std::fopen(path, "ab")) {
			std::fwrite(reply.data(), 1, reply.size(), record);
			std::fclose(record);
		}
		if (std::fwrite(reply.data(), 1, reply.size(), stdout) != reply.size() || std::fflush(stdout) != 0) {
			return 1;
		}
	}
}

}  // namespace

int main() {
	if (const char* record = std::getenv("TRX_FUZZ_RECORD")) {
		return echoAndRecord(record);
	}
	const char* reply = std::getenv("TRX_FUZZ_REPLY");
	if (reply == nullptr) {
		std::fprintf(stderr, "reply_child: TRX_FUZZ_REPLY names no file\n");
		return 2;
	}
	const std::string bytes = fileBytes(reply);
	std::fwrite(bytes.data(), 1, bytes.size(), stdout);
	std::fclose(stdout);
	char ignored[4096];
	while (std::fread(ignored, 1, sizeof(ignored), stdin) > 0) {
	}
	return 0;
}
