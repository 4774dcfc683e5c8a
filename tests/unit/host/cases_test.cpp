// SPDX-License-Identifier: LGPL-3.0-or-later
// The host helpers against the command: each way of loading a grammar and feeding a stream gives
// exactly what trx prints for an end-to-end case.
#include <ostream>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apply/GrammarApplicator.hpp"
#include "host/GrammarLoader.hpp"
#include "host/StringInput.hpp"
#include "host/StringOutput.hpp"
#include "host/UFileInput.hpp"
#include "host/host_helpers.hpp"

namespace TRX::test {
namespace {

// One end-to-end case, named after its directory. The grammar, the input and the expected output
// are found from the name through casePath.
struct Case {
	const char* name;
	bool trace;  // the case's args are -t
};

const Case CASES[] = {
	{"demo", true},
	{"apply_passthrough_crlf", false},
	{"apply_passthrough_long_lines", false},
	{"apply_text_placement", false},
	{"apply_cmd_exit", false},
	{"apply_subreading_tests", false},
};

// Each route pairs one way of loading the grammar with one way of feeding the text, so three
// routes cover all the loaders and inputs without testing every combination.
enum class Route {
	TextInMemory,      // loadString on the grammar's bytes, StringInput
	FileByPath,        // loadFile, UFileInput::open
	BinaryInMemory,    // loadString on the compiled grammar, UFileInput::fromDescriptor
};

// Indexed by the numeric value of Route, so the order here must follow the enumerators.
const char* const ROUTE_NAMES[] = {"text_in_memory", "file_by_path", "binary_in_memory"};

// Names in test listings instead of gtest's byte dumps.
void PrintTo(const Case& c, std::ostream* out) {
	*out << c.name;
}
void PrintTo(Route route, std::ostream* out) {
	*out << ROUTE_NAMES[static_cast<int>(route)];
}

// Returns 0 when the grammar has loaded. The binary route first loads the text grammar, and if
// that reports errors it returns them without compiling; otherwise it loads the compiled bytes
// into the caller's grammar. The final -1 is reached only for a value outside the enum.
int load(Route route, const GrammarLoader& loader, Grammar& grammar, const std::string& path) {
	switch (route) {
	case Route::TextInMemory:
		return loader.loadString(grammar, readBytes(path), path.c_str());
	case Route::FileByPath:
		return loader.loadFile(grammar, path.c_str());
	case Route::BinaryInMemory: {
		Grammar text;
		int errors = loader.loadFile(text, path.c_str());
		return errors ? errors : loader.loadString(grammar, compiledGrammar(text));
	}
	}
	return -1;
}

// Each input is a local of its branch and so lives for the whole of the run that reads from it.
void run(Route route, GrammarApplicator& applicator, const std::string& path, UFILE* output) {
	if (route == Route::TextInMemory) {
		StringInput input(readBytes(path));
		applicator.runGrammarOnText(input, output);
		return;
	}
	if (route == Route::FileByPath) {
		UFileInput input = UFileInput::open(path);
		applicator.runGrammarOnText(input, output);
		return;
	}
	// UFileInput does not close a descriptor it was handed, so this function closes it after the
	// run.
	const int fd = open(path.c_str(), O_RDONLY);
	UFileInput input = UFileInput::fromDescriptor(fd);
	applicator.runGrammarOnText(input, output);
	close(fd);
}

class HostCases : public testing::TestWithParam<std::tuple<Case, Route>> {};

TEST_P(HostCases, PrintWhatTheCommandPrints) {
	const auto& [c, route] = GetParam();
	StringOutput messages;
	GrammarLoader loader(messages.file());
	Grammar grammar;
	// Stops the test on a load error, since a run would mean nothing then, and shows the messages
	// the loader collected.
	ASSERT_EQ(load(route, loader, grammar, casePath(c.name, "grammar.trx")), 0) << messages.str();
	StringOutput output;
	{
		// The inner block destroys the applicator before the output is compared, while the grammar
		// it points to is still alive.
		GrammarApplicator applicator(messages.file());
		applicator.trace = c.trace;
		applicator.setGrammar(&grammar);
		run(route, applicator, casePath(c.name, "input.txt"), output.file());
	}
	EXPECT_EQ(output.str(), readBytes(casePath(c.name, "expected.txt")));
}

// Joins case and route with underscores, as in demo_text_in_memory, because gtest accepts only
// letters, digits and underscores in these names.
std::string caseName(const testing::TestParamInfo<HostCases::ParamType>& info) {
	return std::string(std::get<0>(info.param).name) + "_" + ROUTE_NAMES[static_cast<int>(std::get<1>(info.param))];
}

// Six cases on three routes make 18 tests.
INSTANTIATE_TEST_SUITE_P(Routes, HostCases,
                         testing::Combine(testing::ValuesIn(CASES),
                                          testing::Values(Route::TextInMemory, Route::FileByPath,
                                                          Route::BinaryInMemory)),
                         caseName);

}  // namespace
}  // namespace TRX::test
