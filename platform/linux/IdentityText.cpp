/*
 * Text helpers for the platform layer. The file splits strings on one separator, draws unbiased
 * random A-Z/0-9 strings from the kernel's getrandom source, computes a wrapping 32-bit
 * multiplicative hash, and prints a 32-bit value as fixed-width hex.
 */
#include "platform/linux/IdentityText.h"

#include "sdk/cpp/base/Exception.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

using tidelink::base::SyscallException;

namespace tideplay {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// sizeof counts the terminating NUL, so subtracting one leaves the 36 usable characters.
constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;
// The largest multiple of 36 that fits a byte: bytes at or above it would
// favour the first letters, so they are drawn again.
constexpr unsigned kAcceptBelow = 256 / kAlphabetSize * kAlphabetSize;

// getrandom may return fewer bytes than asked, so the loop keeps asking for the rest. EINTR is
// retried. errno is copied before the message string is built, so that building it cannot change
// the reported error.
void fillRandom(unsigned char* bytes, size_t length) {
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::getrandom(bytes + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int number = errno;
            throw SyscallException(number, std::string("getrandom: ") + std::strerror(number));
        }
        filled += static_cast<size_t>(got);
    }
}

} // namespace

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Bytes come in batches of 64 and each is tested on its own. With kAcceptBelow = 7 * 36 = 252,
// bytes 252 to 255 are skipped, and byte 37 gives 37 % 36 = 1, which is 'B'. Bytes still left in a
// batch after `count` is reached are discarded.
std::string randomString(uint32_t count) {
    std::string text;
    text.reserve(count);
    unsigned char bytes[64];
    while (text.size() < count) {
        fillRandom(bytes, sizeof bytes);
        for (unsigned char byte : bytes) {
            if (byte < kAcceptBelow && text.size() < count) {
                text += kAlphabet[byte % kAlphabetSize];
            }
        }
    }
    return text;
}

uint32_t hashText(const std::string& text) {
    uint32_t hash = 0;
    for (char c : text) {
        // Going through signed char makes a byte such as 0xE9 count as -23, which wraps to 2^32 -
        // 23 when added. Example: "AB" gives 65, then 65 * 101 + 66 = 6631.
        hash = hash * 101u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return hash;
}

std::string hashToHex(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(8, '0');
    // Digits are filled from the right, lowest nibble first. For example, 0x1a becomes "0000001a".
    for (int i = 7; i >= 0; --i) {
        text[static_cast<size_t>(i)] = kDigits[value & 0xf];
        value >>= 4;
    }
    return text;
}

} // namespace tideplay
