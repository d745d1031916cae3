/*
 * Gathers the stack's OpenSSL helpers: HMAC-SHA256 over a sequence of strings, short hashes for
 * logs, SHA-256 hex digests, random secrets and raw RSA encryption. Failures inside OpenSSL become
 * a CryptoException carrying the library's newest error reason, while a secret length outside the
 * allowed range aborts the process. makePad logs the public key and delegates to encryptPkeyRaw.
 */
#include "sdk/cpp/base/sslUtil.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"

#include <cstdlib>
#include <memory>

#include <openssl/evp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace tidelink::base {

void computeHmac(const std::string* const* texts, uint32_t count, int64_t value, const std::string& key,
                 std::string& out) {
    std::string message;
    // A non-zero value is prefixed as eight big-endian bytes, e.g. 0x0102 becomes 00 00 00 00 00
    // 00 01 02; a zero value hashes the texts alone.
    if (value != 0) {
        const auto bits = static_cast<uint64_t>(value);
        for (int shift = 56; shift >= 0; shift -= 8) {
            message.push_back(static_cast<char>((bits >> shift) & 0xff));
        }
    }
    // Texts are joined with no separator, so {"ab","c"} and {"a","bc"} give the same digest.
    for (uint32_t i = 0; i < count; ++i) {
        message.append(*texts[i]);
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // std::string::data() is never null, so an empty key is a valid zero-length key.
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &digestLength) == nullptr) {
        // Only an allocation failure inside the library gets here; a made-up
        // hash would silently fail every later comparison.
        throw CryptoException("HMAC-SHA256 failed");
    }
    out = base64Encode(digest, digestLength);
}

std::string hashForLog(const std::string& text) {
    // Empty text passes through unchanged, so an empty value stays visibly empty in a log line.
    if (text.empty()) {
        return text;
    }
    const std::string* texts[] = {&text};
    std::string hash;
    // Uses an empty key and no value prefix; the first 12 characters of the encoded digest are a
    // short tag that still lets equal inputs be matched across log lines.
    computeHmac(texts, 1, 0, std::string(), hash);
    return hash.substr(0, 12);
}

} // namespace tidelink::base

namespace {
constexpr char kLogTag[] = "sslutil";
constexpr uint32_t kMaxSecretLength = 1024;
// Upper bound on EVP_PKEY_get_size, which for RSA is the modulus length in bytes.
constexpr int kMaxModulusBytes = 8192;

// Checked in release builds too: a wrong length would silently weaken
// every secret made from it.
void requireSecretLength(bool holds, const char* condition) {
    if (!holds) {
        TPLOGE("assertion failed: %s", condition);
        // Aborts rather than throwing, so no caller can catch its way past a bad length.
        std::abort();
    }
}

std::string newestErrorText() {
    // Takes the most recent error on OpenSSL's error queue, then clears the whole queue so stale
    // entries do not show up in a later report.
    unsigned long code = ERR_peek_last_error();
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    ERR_clear_error();
    return reason != nullptr ? reason : "unknown crypto failure";
}
} // namespace

namespace tidelink::base {

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw CryptoException(newestErrorText());
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High nibble first, e.g. byte 0x3a gives '3' then 'a'; a 32-byte SHA-256 digest gives 64
        // characters.
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0xf]);
    }
    return hex;
}

std::string generateRandomSecret(uint32_t bitlen, bool base64) {
    // E.g. bitlen 256 gives 32 random bytes; bitlen 12 (not whole bytes) or 8200 (1025 bytes)
    // aborts.
    requireSecretLength((bitlen % 8) == 0, "(bitlen % 8) == 0");
    requireSecretLength(bitlen / 8 <= kMaxSecretLength, "bitlen / 8 <= max_secret_len");
    std::string bytes(bitlen / 8, '\0');
    // Zero bits yields an empty string without calling RAND_bytes.
    if (!bytes.empty() &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
        throw CryptoException(newestErrorText());
    }
    // Without base64 the result is raw bytes and may contain NUL characters.
    return base64 ? base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) : bytes;
}

std::string encryptPkeyRaw(const std::string& text, EVP_PKEY* key) {
    if (key == nullptr || EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
        throw CryptoException("not an RSA key");
    }
    const int modulusBytes = EVP_PKEY_get_size(key);
    if (modulusBytes <= 0 || modulusBytes > kMaxModulusBytes) {
        throw CryptoException("unsupported RSA key size");
    }
    // With RSA_NO_PADDING the input must be exactly the modulus length, so the text is zero-filled
    // or cut to it; e.g. a 256-byte key turns a 10-byte text into those 10 bytes plus 246 zeros.
    std::string input = text;
    input.resize(static_cast<size_t>(modulusBytes), '\0');
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key, nullptr),
                                                                        &EVP_PKEY_CTX_free);
    size_t outLength = static_cast<size_t>(modulusBytes);
    std::string out(outLength, '\0');
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) <= 0 ||
        EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength,
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) <= 0) {
        throw CryptoException(newestErrorText());
    }
    // outLength comes back as the number of bytes actually written, at most the modulus size.
    out.resize(outLength);
    return out;
}

std::string keyToString(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> buffer(BIO_new(BIO_s_mem()), &BIO_free);
    // Any failure, including a null key, yields an empty string and clears the error queue instead
    // of throwing.
    if (!buffer || key == nullptr || EVP_PKEY_print_public(buffer.get(), key, 0, nullptr) <= 0) {
        ERR_clear_error();
        return std::string();
    }
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
    long length = BIO_get_mem_data(buffer.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string makePad(EVP_PKEY* key, const std::string& padText) {
    // keyToString runs only when debug logging is enabled, because the macro tests the level
    // before evaluating its arguments.
    TPLOGD("makePad() key=%s", keyToString(key).c_str());
    return encryptPkeyRaw(padText, key);
}

} // namespace tidelink::base
