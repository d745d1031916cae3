// Runs the head reader and header parsing entries over mutations of real
// heads in every build, so their invariants hold even where no fuzzer is
// available.

#include "tests/fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

TEST(HeadFuzzReplay, MutatedHeadsKeepTheInvariants) {
    const std::vector<std::string> seeds = {
        "POST /tidelink HTTP/1.0\r\nx-zove-svc-uuid: zove.dmgr\r\nx-zove-dev-uuid: d\r\n\r\n\x80\x01",
        "HTTP/1.0 200 Accepted\r\nx-zove-channel: inet\r\n\r\n",
        "HTTP/1.0 200\r\n\r\nx: y\r\n\r\n",
        "GET / HTTP/1.0\r\r\n\r\n\r\n",
        std::string(300, 'P'),
    };
    // The NUL is appended separately because a string built from a literal stops at its first NUL.
    const std::string alphabet = std::string("\r\n :GPHxT/1.0") + '\0';
    // A fixed seed makes every run try the same 20000 inputs, so a failure repeats exactly.
    std::mt19937 random(20240607);
    for (int round = 0; round < 20000; ++round) {
        std::string input = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // The position runs from 0 to the size, so an insert may append at the end; the erase
            // and overwrite cases below check that the position is inside the string.
            const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            switch (random() % 4) {
            case 0:
                input.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            case 1:
                if (at < input.size()) {
                    input.erase(at, 1);
                }
                break;
            case 2:
                if (at < input.size()) {
                    // Keeps only the low byte of the draw, so any byte value 0 to 255 can appear.
                    input[at] = static_cast<char>(random());
                }
                break;
            default:
                // Inserts up to 8999 bytes, enough to push a head past the 8000-byte limit the
                // head reader enforces.
                input.insert(at, std::string(random() % 9000, 'v'));
                break;
            }
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
        orbellefuzz::headReader(bytes, input.size());
        orbellefuzz::headerParsing(bytes, input.size());
    }
    SUCCEED();
}
