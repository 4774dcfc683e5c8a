// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include "base/hash.hpp"
#include "base/types.hpp"
#include "grammar/Grammar.hpp"

namespace TRX::test {

// A UFILE backed by a temporary file, so that tests can read back exactly what was printed.
class Capture {
public:
	Capture() : file(tmpfile()), ufile(u_finit(file, nullptr, "UTF-8")) {}
	~Capture() {
		u_fclose(ufile);
		fclose(file);
	}
	Capture(const Capture&) = delete;
	Capture& operator=(const Capture&) = delete;

	std::string text() {
		u_fflush(ufile);
		fflush(file);
		long size = ftell(file);
		std::string out(static_cast<size_t>(size), '\0');
		rewind(file);
		size_t got = fread(out.data(), 1, out.size(), file);
		out.resize(got);
		fseek(file, 0, SEEK_END);
		return out;
	}

	FILE* file;
	UFILE* ufile;
};

inline std::string utf8(const U16String& s) {
	std::string out(s.size() * 4 + 1, '\0');
	int32_t length = 0;
	UErrorCode status = U_ZERO_ERROR;
	u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, s.data(), static_cast<int32_t>(s.size()), &status);
	out.resize(static_cast<size_t>(length));
	return out;
}

inline U16String u16(const std::string& s) {
	return U16String(s.begin(), s.end());
}

// Two distinct four-letter texts with the same hash_value, found by a birthday search.
inline std::pair<U16String, U16String> findHashCollision() {
	static std::pair<U16String, U16String> found;
	if (!found.first.empty()) {
		return found;
	}
	const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
	std::unordered_map<uint32_t, U16String> seen;
	seen.reserve(1 << 21);
	for (char a : std::string(alphabet)) {
		for (char b : std::string(alphabet)) {
			for (char c : std::string(alphabet)) {
				for (char d : std::string(alphabet)) {
					U16String text{static_cast<UChar>(a), static_cast<UChar>(b), static_cast<UChar>(c),
					               static_cast<UChar>(d)};
					auto [it, inserted] = seen.emplace(hash_value(text), text);
					if (!inserted) {
						found = {it->second, text};
						return found;
					}
				}
			}
		}
	}
	return found;
}

// A LIST holding the given one-tag lists, registered with the grammar.
inline Set* makeList(Grammar& g, const char* name, std::initializer_list<const char*> tags, uint32_t line = 1) {
	Set* set = g.allocateSet();
	set->line = line;
	set->setName(u16(name));
	for (const char* text : tags) {
		g.addTagToSet(g.allocateTag(u16(text)), set);
	}
	return g.addSet(set);
}

// A SET of the given sub-sets joined by the given operators (stringbits indexes), registered with the grammar.
inline Set* makeSet(Grammar& g, const char* name, std::initializer_list<Set*> subs, std::initializer_list<uint32_t> ops,
                    uint32_t line = 1) {
	Set* set = g.allocateSet();
	set->line = line;
	set->setName(u16(name));
	for (Set* sub : subs) {
		set->sets.push_back(sub->hash);
	}
	set->setOps.assign(ops.begin(), ops.end());
	return g.addSet(set);
}

}  // namespace TRX::test
