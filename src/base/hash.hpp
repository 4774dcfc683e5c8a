// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <unicode/ustring.h>
#include "base/types.hpp"

namespace TRX {

constexpr uint32_t TRX_HASH_SEED = 705577479;

inline uint32_t hash_avalanche(uint32_t h) {
	h ^= h << 3;
	h += h >> 5;
	h ^= h << 4;
	h += h >> 17;
	h ^= h << 25;
	h += h >> 6;
	return h;
}

// 0 means "no hash computed yet" and 1 is kept free as well, so neither may come out.
inline uint32_t hash_fixup(uint32_t h) {
	return (h == 0 || h == 1) ? TRX_HASH_SEED : h;
}

inline uint32_t hash_seed(uint32_t seed) {
	return seed ? seed : TRX_HASH_SEED;
}

// SuperFastHash over 16-bit code units; the length is not mixed in.
inline uint32_t hash_value(const UChar* s, uint32_t seed = 0, size_t len = 0) {
	if (s == nullptr) {
		return 0;
	}
	if (len == 0) {
		len = static_cast<size_t>(u_strlen(s));
	}
	if (len == 0) {
		return 0;
	}
	uint32_t h = hash_seed(seed);
	size_t i = 0;
	for (; i + 1 < len; i += 2) {
		h += s[i];
		h = (h << 16) ^ (static_cast<uint32_t>(s[i + 1]) << 11) ^ h;
		h += h >> 11;
	}
	if (len & 1) {
		h += s[len - 1];
		h ^= h << 11;
		h += h >> 17;
	}
	return hash_fixup(hash_avalanche(h));
}

inline uint32_t hash_value(U16StringView s, uint32_t seed = 0) {
	if (s.empty()) {
		return 0;
	}
	return hash_value(s.data(), seed, s.size());
}

inline uint32_t hash_value(const U16String& s, uint32_t seed = 0) {
	return hash_value(U16StringView(s), seed);
}

inline uint32_t hash_char(uint32_t c, uint32_t seed = 0) {
	uint32_t h = hash_seed(seed) + c;
	h ^= h << 10;
	h += h >> 1;
	return hash_fixup(hash_avalanche(h));
}

// Byte-wise SuperFastHash over an ASCII text.
inline uint32_t hash_bytes(const char* text, uint32_t seed = 0) {
	const auto* b = reinterpret_cast<const unsigned char*>(text);
	size_t len = 0;
	while (b[len]) {
		++len;
	}
	uint32_t h = hash_seed(seed);
	size_t i = 0;
	for (; i + 4 <= len; i += 4) {
		h += b[i] | (static_cast<uint32_t>(b[i + 1]) << 8);
		h = (h << 16) ^ ((b[i + 2] | (static_cast<uint32_t>(b[i + 3]) << 8)) << 11) ^ h;
		h += h >> 11;
	}
	// Only the one-byte tail occurs in practice; the two- and three-byte tails follow SuperFastHash.
	switch (len - i) {
	case 3:
		h += b[i] | (static_cast<uint32_t>(b[i + 1]) << 8);
		h ^= h << 16;
		h ^= static_cast<uint32_t>(b[i + 2]) << 18;
		h += h >> 11;
		break;
	case 2:
		h += b[i] | (static_cast<uint32_t>(b[i + 1]) << 8);
		h ^= h << 11;
		h += h >> 17;
		break;
	case 1:
		h += b[i];
		h ^= h << 10;
		h += h >> 1;
		break;
	default:
		break;
	}
	return hash_fixup(hash_avalanche(h));
}

inline uint32_t hash_uint(uint32_t v, uint32_t seed = 0) {
	return hash_fixup(v + hash_seed(seed) * 65599u);
}

// The pair (v, seed) as one key that no other pair shares, where hash_uint's combination is
// linear and many pairs share each value. The low half is that combination, so the keys spread
// over a table's slots as the combined hashes do; the high half keeps seed, which with the low
// half gives v back.
inline uint64_t hash_pair(uint32_t v, uint32_t seed) {
	return (static_cast<uint64_t>(seed) << 32) | static_cast<uint32_t>(v + hash_seed(seed) * 65599u);
}

}
