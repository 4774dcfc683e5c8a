// SPDX-License-Identifier: LGPL-3.0-or-later
#include "LoadedGrammar.hpp"

#include "EngineLock.hpp"
#include "MemoryFile.hpp"
#include "grammar_io/BinaryGrammar.hpp"
#include "grammar_io/GrammarWriter.hpp"
#include "host/GrammarLoader.hpp"

namespace trxpy {

namespace {

// Loads grammars from a file or from bytes, and writes them back out in binary or text form. Both
// ways of loading go through load, which holds the process-wide loading lock while the reader
// fills the grammar and the descriptions of its rules and sets are taken; the two writers hold the
// same lock. The loader is given raw pointers into the caller's settings, which therefore have to
// stay alive until the load returns.
TRX::GrammarLoader makeLoader(UFILE* messages, const ReadSettings& settings) {
	TRX::GrammarLoader loader(messages);
	loader.codepage = settings.codepage.c_str();
	loader.locale = settings.locale ? settings.locale->c_str() : nullptr;
	loader.compatible = settings.compat;
	loader.verbosity = settings.verbosity;
	return loader;
}

}  // namespace

// The callable fills the grammar and returns the reader's messages. If it throws, the half-filled
// object is dropped and the lock released, so callers only ever get a grammar that loaded.
template <typename Load>
std::shared_ptr<LoadedGrammar> LoadedGrammar::load(Load load) {
	// Uses new because make_shared cannot reach the private constructor.
	std::shared_ptr<LoadedGrammar> loaded(new LoadedGrammar());
	auto loading = lockLoading();
	loaded->messages_ = load(loaded->grammar_, loaded->messageFile.file());
	loaded->rules_ = describeRules(loaded->grammar_);
	loaded->sets_ = describeSets(loaded->grammar_);
	return loaded;
}

std::shared_ptr<LoadedGrammar> LoadedGrammar::fromFile(const std::string& path, const ReadSettings& settings) {
	return load([&](TRX::Grammar& grammar, UFILE* messages) {
		return makeLoader(messages, settings).loadFileCollecting(grammar, path.c_str());
	});
}

std::shared_ptr<LoadedGrammar> LoadedGrammar::fromBytes(const std::string& bytes,
                                                        const std::optional<std::string>& path,
                                                        const ReadSettings& settings) {
	return load([&](TRX::Grammar& grammar, UFILE* messages) {
		return makeLoader(messages, settings).loadStringCollecting(grammar, bytes, path ? path->c_str() : nullptr);
	});
}

std::string LoadedGrammar::compiled() {
	auto loading = lockLoading();
	MemoryFile file;
	TRX::BinaryGrammar writer(grammar_, messageFile.file());
	writer.writeBinaryGrammar(file.get());
	return file.close();
}

std::string LoadedGrammar::text() {
	auto loading = lockLoading();
	TRX::StringOutput out;
	TRX::GrammarWriter writer(grammar_, messageFile.file());
	writer.writeGrammar(out.file());
	return out.str();
}

}  // namespace trxpy
