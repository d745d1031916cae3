#pragma once

#include <cstdint>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace tidelink::base {

// HMAC-SHA256 keyed with the bytes of `key` (empty allowed) over: the value's
// 8 big-endian bytes when it is not 0, then the bytes of each text in order,
// with no separators. `out` receives the 44-character padded base64 text.
// Texts are byte strings: pads and secrets may hold zero bytes.
void computeHmac(const std::string* const* texts, uint32_t count, int64_t value, const std::string& key,
                 std::string& out);

// The form in which addresses and identifiers appear in log lines: the first
// 12 characters of computeHmac over the text under an empty key. An empty
// text stays empty.
std::string hashForLog(const std::string& text);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// `bitlen` / 8 bytes from OpenSSL's random generator; with `base64` their
// base64 text, else the raw bytes. `bitlen` must be a multiple of 8 and at
// most 8192: anything else is a programming error and aborts in every build.
std::string generateRandomSecret(uint32_t bitlen, bool base64);

// Raw RSA (no padding) of `text` cut or zero-filled to the modulus length,
// under the RSA public key `key`. Throws CryptoException with OpenSSL's
// reason text for its newest queued error; a key that is not RSA is refused.
std::string encryptPkeyRaw(const std::string& text, EVP_PKEY* key);

// The key as OpenSSL prints a public key; debug lines only.
std::string keyToString(EVP_PKEY* key);

// The pad of a key: encryptPkeyRaw of the shared pad text. A deterministic
// function of the key, so either side of a TLS connection can make both.
std::string makePad(EVP_PKEY* key, const std::string& padText);

} // namespace tidelink::base
