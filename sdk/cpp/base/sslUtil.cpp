#include "sdk/cpp/base/sslUtil.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/stringex.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tidelink::base {

void computeHmac(const std::string* const* texts, uint32_t count, int64_t value, const std::string& key,
                 std::string& out) {
    std::string message;
    if (value != 0) {
        const auto bits = static_cast<uint64_t>(value);
        for (int shift = 56; shift >= 0; shift -= 8) {
            message.push_back(static_cast<char>((bits >> shift) & 0xff));
        }
    }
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
    if (text.empty()) {
        return text;
    }
    const std::string* texts[] = {&text};
    std::string hash;
    computeHmac(texts, 1, 0, std::string(), hash);
    return hash.substr(0, 12);
}

} // namespace tidelink::base
