// SPDX-License-Identifier: LGPL-3.0-or-later
// Runs a fuzz target once on every file named, or on every file in every folder named, without
// the fuzzer: how `make test` replays the inputs that once crashed, leaked or hung. A fault aborts
// the run as it would abort fuzzing; the file at fault is named first.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputsOf(const char* argument) {
	const std::filesystem::path path(argument);
	if (!std::filesystem::is_directory(path)) {
		return {path};
	}
	std::vector<std::filesystem::path> files;
	for (const auto& entry : std::filesystem::directory_iterator(path)) {
		if (entry.is_regular_file()) {
			files.push_back(entry.path());
		}
	}
	std::sort(files.begin(), files.end());
	return files;
}

}  // namespace

int main(int argc, char** argv) {
	size_t replayed = 0;
	for (int i = 1; i < argc; ++i) {
		for (const std::filesystem::path& file : inputsOf(argv[i])) {
			std::ifstream in(file, std::ios::binary);
			if (!in) {
				fprintf(stderr, "replay: cannot read %s\n", file.c_str());
				return 1;
			}
			const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			fprintf(stderr, "replay: %s\n", file.c_str());
			LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
			++replayed;
		}
	}
	fprintf(stderr, "replay: %zu inputs passed\n", replayed);
	return replayed == 0 ? 1 : 0;
}
