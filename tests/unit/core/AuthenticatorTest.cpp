// Both sides of the secret exchange, each an authenticator with an identity
// of its own, over the pads of two real RSA keys; the pad itself checked
// against Python's pow on an `openssl genrsa` key.

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include "core/AuthDaemonExternalService.h"
#include "core/AuthDaemonInternalService.h"
#include "core/Authenticator.h"
#include "core/NonceException.h"
#include "core/SharedAuthValues.h"
#include "interfaces/authrecords/authrecords_constants.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using tidelink::service::AuthDaemonExternalService;
using tidelink::service::Authenticator;
using tidelink::service::AuthParameters;
using tidelink::service::AuthResultCode;
using tidelink::service::AuthToken;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::ReturnAuthParameters;
using tidelink::service::SharedAuthValues;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// This is the pad text every pad in this file is made from, except where a Pair is given shared
// values with another text.
const std::string& padText() { return tidelink::service::g_authrecords_constants.PAD_TEXT; }

// Makes a fresh 2048-bit RSA key, owned by a unique_ptr that frees it with EVP_PKEY_free.
Key newRsaKey() { return Key(EVP_RSA_gen(2048), &EVP_PKEY_free); }

// makePad returns raw bytes, and base64 turns them into the text form that is compared below and
// carried in Pads.
std::string base64Pad(EVP_PKEY* key) {
    const std::string pad = tidelink::base::makePad(key, padText());
    return tidelink::base::base64Encode(reinterpret_cast<const uint8_t*>(pad.data()), pad.size());
}

// The Python reference loads the PEM key's public numbers and cuts or right-pads the hex-given
// text with zero bytes to the modulus size. It raises that number to e mod n with no padding
// scheme and prints the result in base64, at modulus size.
constexpr char kPythonPow[] = R"(
import base64, sys
from cryptography.hazmat.primitives.serialization import load_pem_private_key
numbers = load_pem_private_key(open(sys.argv[1], 'rb').read(), None).public_key().public_numbers()
size = (numbers.n.bit_length() + 7) // 8
text = bytes.fromhex(sys.argv[2])[:size].ljust(size, b'\0')
print(base64.b64encode(pow(int.from_bytes(text, 'big'), numbers.e, numbers.n).to_bytes(size, 'big')).decode())
)";

TEST(Pad, RawRsaOfThePadTextMatchesPowOnAGenrsaKey) {
    orbelletest::TempFolder folder("orbelle-pad");
    const std::string keyFile = folder.file("key.pem");
    // openssl writes a new PEM key into the temporary folder; a nonzero exit, or no exit within a
    // minute, fails the test and prints the child's output.
    orbelletest::ChildProcess genrsa({"openssl", "genrsa", "-out", keyFile, "2048"});
    ASSERT_EQ(genrsa.wait(std::chrono::seconds(60)), 0) << genrsa.output();
    FILE* file = std::fopen(keyFile.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // PEM_read_PrivateKey returns null when the file cannot be parsed, which the assertion catches
    // after the file is closed.
    Key key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr), &EVP_PKEY_free);
    std::fclose(file);
    ASSERT_TRUE(key);

    // The text goes to Python as hex, two digits per byte, so any byte survives the command line.
    std::string hexText;
    for (unsigned char c : padText()) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", c);
        hexText += two;
    }
    const auto expected = orbelletest::runPython(kPythonPow, {keyFile, hexText});
    ASSERT_EQ(expected.size(), 1u);
    const std::string pad = base64Pad(key.get());
    EXPECT_EQ(pad, expected[0]);
    // A 2048-bit modulus is 256 bytes, and 256 bytes make 86 base64 groups of four, so 344
    // characters.
    EXPECT_EQ(pad.size(), 344u);
    EXPECT_EQ(base64Pad(key.get()), pad) << "a pad depends on the key alone";
    // 133 bytes is shorter than the 256-byte modulus, so the Python side zero-pads it on the
    // right.
    EXPECT_EQ(padText().size(), 133u);
    EXPECT_EQ(tidelink::service::g_authrecords_constants.GUEST_KEY.size(), 11u);

    // makePad works only with an RSA key, so an elliptic-curve key is refused with
    // CryptoException.
    Key ec(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    EXPECT_THROW(tidelink::base::makePad(ec.get(), padText()), tidelink::base::CryptoException);
}

TEST(Pad, RandomSecretLengths) {
    // 128 bits with the flag set come back as base64 of 16 bytes: 24 characters, the last two of
    // them padding.
    const std::string secret = tidelink::base::generateRandomSecret(128, true);
    EXPECT_EQ(secret.size(), 24u);
    EXPECT_EQ(secret.substr(22), "==");
    EXPECT_EQ(tidelink::base::generateRandomSecret(64, false).size(), 8u);
    EXPECT_NE(tidelink::base::generateRandomSecret(128, true), secret);
    // The threadsafe style makes each death test re-execute the binary instead of forking the
    // running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // These bit counts end the process; the empty pattern accepts any message.
    EXPECT_DEATH(tidelink::base::generateRandomSecret(12, true), "");
    EXPECT_DEATH(tidelink::base::generateRandomSecret(8200, true), "");
}

// friendlyName repeats the uuid, so phone-uuid and tv-uuid are all that tell the sides apart.
Device device(const std::string& uuid) {
    Device d;
    d.uuid = uuid;
    d.friendlyName = uuid;
    return d;
}

Description service(const std::string& sid, int32_t accessLevel) {
    Description d;
    d.sid = sid;
    d.accessLevel = accessLevel;
    return d;
}

// A phone and a TV, each with its account id and its shared values, joined
// by one connection; each side makes the connection's pads with its own pad
// text.
struct Pair {
    // Each Authenticator takes three callables, giving its own device, its account id and its
    // shared values. The lambdas capture copies, so they do not depend on the caller's arguments
    // staying alive.
    Pair(const std::string& phoneAccount, const std::string& tvAccount,
         const SharedAuthValues& phoneValues = SharedAuthValues::builtIn(),
         const SharedAuthValues& tvValues = SharedAuthValues::builtIn())
        : phone({[] { return device("phone-uuid"); }, [phoneAccount] { return phoneAccount; },
                 [phoneValues] { return phoneValues; }}),
          tv({[] { return device("tv-uuid"); }, [tvAccount] { return tvAccount; }, [tvValues] { return tvValues; }}) {
        // Function-local statics: both keys are generated once per test binary and shared by every
        // Pair, so one Pair's pads differ from another's only through the pad text.
        static Key phoneKey = newRsaKey();
        static Key tvKey = newRsaKey();
        // Builds one connection's Pads from a pad text, with the phone's key making the initiator
        // pad and the TV's key the responder pad.
        auto padsWith = [](const std::string& text) {
            auto pad = [&text](EVP_PKEY* key) {
                const std::string raw = tidelink::base::makePad(key, text);
                return tidelink::base::base64Encode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
            };
            return Authenticator::Pads{pad(phoneKey.get()), pad(tvKey.get())};
        };
        // Each side uses its own pad text, so when the texts differ the TV holds pads other than
        // the phone's.
        pads = padsWith(phoneValues.padText);
        tvPads = padsWith(tvValues.padText);
    }

    // The phone's exchange with the TV; nothing, or the failure's text.
    std::optional<std::string> exchange(bool manual, const std::function<void(AuthParameters&)>& request,
                                        const std::function<void(ReturnAuthParameters&)>& reply) {
        try {
            // The callback stands in for the connection: it hands the phone's request to the TV
            // and the TV's answer back, and the row's hooks may alter each one on the way.
            phone.runSecretExchange(100, device("tv-uuid"), manual, pads,
                                    [&](const AuthParameters& params, const Device& self) {
                                        AuthParameters sent = params;
                                        request(sent);
                                        answer = tv.authorize(sent, self, tvPads);
                                        // answer keeps the TV's reply before the hook alters the
                                        // copy, so tests see what the TV sent, not what the phone
                                        // received.
                                        ReturnAuthParameters received = answer;
                                        reply(received);
                                        return received;
                                    });
            return std::nullopt;
        } catch (const std::exception& e) {
            // Any exception ends the exchange, and its what() text is returned so that rows
            // compare failures as strings.
            return std::string(e.what());
        }
    }

    Authenticator phone;
    Authenticator tv;
    Authenticator::Pads pads;
    Authenticator::Pads tvPads;
    ReturnAuthParameters answer;
};

std::set<std::string> keys(const std::map<std::string, std::string>& levels) {
    std::set<std::string> out;
    for (const auto& entry : levels) {
        out.insert(entry.first);
    }
    return out;
}

TEST(Authenticator, SecretExchangeGrantsOnlyVerifiedLevels) {
    // A generic no-op lambda converts to both hook types and leaves the request or reply
    // unchanged.
    auto same = [](auto&) {};
    struct Row {
        const char* name;
        std::string phoneAccount;
        std::string tvAccount;
        bool manual;
        std::function<void(AuthParameters&)> request;
        std::function<void(ReturnAuthParameters&)> reply;
        std::optional<std::string> failure;
        std::set<std::string> answered;
        int32_t phoneLevel;  // -1: no record
        int32_t tvLevel;
    };
    const std::string illegal = "AuthenticationException: Illegal returned secret";
    const std::string none = "AuthenticationException: Not authorized for any private access";
    // With matching account ids the TV answers levels 100, 1000 and 1337, and both sides record
    // 1337; with default or differing ids it answers only 100. When the reply hook spoils the
    // returned secret, the phone throws and records nothing, while the TV has already recorded
    // 100.
    const std::vector<Row> rows = {
        {"right guest, garbage account secret", "", "", false,
         [](AuthParameters& p) { p.levels["1337"] = "garbage"; }, same, std::nullopt, {"100"}, 100, 100},
        {"household under the default id proves nothing", "", "", false, same, same, std::nullopt, {"100"}, 100, 100},
        {"one configured account id", "acct-1", "acct-1", false, same, same, std::nullopt, {"100", "1000", "1337"},
         1337, 1337},
        {"another account", "acct-1", "acct-2", false, same, same, std::nullopt, {"100"}, 100, 100},
        {"nothing right, manual approval", "", "", true,
         [](AuthParameters& p) { p.levels = {{"100", "x"}, {"1000", "y"}, {"1337", "z"}}; }, same, none, {}, -1, -1},
        {"nothing right, no approval", "acct-1", "acct-1", false,
         [](AuthParameters& p) { p.levels = {{"100", "x"}, {"1000", "y"}, {"1337", "z"}}; }, same, none, {}, -1, -1},
        {"an unknown level in the answer is ignored", "", "", false, same,
         [](ReturnAuthParameters& r) { r.levels["42"] = "whatever"; }, std::nullopt, {"100"}, 100, 100},
        {"wrong returned secret", "", "", false, same, [](ReturnAuthParameters& r) { r.levels["100"] = "bad"; },
         illegal, {"100"}, -1, 100},
        {"bad fingerprint", "", "", false, same, [](ReturnAuthParameters& r) { r.fingerprint[3] ^= 1; },
         "AuthenticationException: secret fingerprint check failed", {"100"}, -1, 100},
    };
    for (const Row& row : rows) {
        Pair pair(row.phoneAccount, row.tvAccount);
        EXPECT_EQ(pair.exchange(row.manual, row.request, row.reply), row.failure) << row.name;
        EXPECT_EQ(keys(pair.answer.levels), row.answered) << row.name;
        // getCurrentAuths is copied into a local map, so operator[] on that copy adds nothing to
        // the authenticator.
        auto level = [](Authenticator& side, const std::string& peer) {
            auto auths = side.getCurrentAuths();
            return auths.count(peer) ? auths[peer] : -1;
        };
        EXPECT_EQ(level(pair.phone, "tv-uuid"), row.phoneLevel) << row.name;
        EXPECT_EQ(level(pair.tv, "phone-uuid"), row.tvLevel) << row.name;
        // After a successful exchange both sides hold the same secret for each other. The second
        // argument of get is false on the phone's side and true on the TV's.
        if (row.phoneLevel > 0) {
            EXPECT_EQ(pair.phone.get("tv-uuid", false).secret, pair.tv.get("phone-uuid", true).secret) << row.name;
        }
    }
}

// The guest key, the pad text and the default account id are the shared
// values in force on each side: a pair with the same non-built-in values
// pairs, a pair whose values differ does not.
TEST(Authenticator, TheSharedValuesInForceKeyTheExchange) {
    const SharedAuthValues builtIn = SharedAuthValues::builtIn();
    // An empty argument keeps the built-in value, so each row changes only the value it names.
    auto with = [&builtIn](const std::string& guestKey, const std::string& padText, const std::string& account) {
        return SharedAuthValues{guestKey.empty() ? builtIn.guestKey : guestKey,
                                padText.empty() ? builtIn.padText : padText,
                                account.empty() ? builtIn.defaultAccountId : account};
    };
    const std::string none = "AuthenticationException: Not authorized for any private access";
    struct Row {
        const char* name;
        std::string tvAccount;
        SharedAuthValues phoneValues;
        SharedAuthValues tvValues;
        std::optional<std::string> failure;
        int32_t phoneLevel;  // -1: no record
    };
    const std::vector<Row> rows = {
        {"the same other guest key", "", with("other-key-1", "", ""), with("other-key-1", "", ""), std::nullopt, 100},
        {"guest keys differ", "", with("other-key-1", "", ""), builtIn, none, -1},
        {"the same other pad text", "", with("", "another pad text", ""), with("", "another pad text", ""),
         std::nullopt, 100},
        {"pad texts differ", "", with("", "another pad text", ""), builtIn, none, -1},
        {"the phone's default account id is the TV's account", "other-acct1", with("", "", "other-acct1"), builtIn,
         std::nullopt, 1337},
        {"the built-in default account id is not the TV's account", "other-acct1", builtIn, builtIn, std::nullopt,
         100},
    };
    for (const Row& row : rows) {
        // The phone's own account id is empty, so a level above 100 can come only from its default
        // account id matching the TV's account, as in the other-acct1 row that reaches 1337.
        Pair pair("", row.tvAccount, row.phoneValues, row.tvValues);
        EXPECT_EQ(pair.exchange(false, [](auto&) {}, [](auto&) {}), row.failure) << row.name;
        auto auths = pair.phone.getCurrentAuths();
        EXPECT_EQ(auths.count("tv-uuid") ? auths["tv-uuid"] : -1, row.phoneLevel) << row.name;
    }
    // Settings left empty keep the built-in values.
    const std::map<std::string, std::string> settings = {{"guest-key", "other-key-1"}, {"pad-text", ""}};
    // The lookup returns an empty string for an absent setting, and fromSettings then keeps the
    // built-in value, as it does for an empty one.
    const SharedAuthValues read = SharedAuthValues::fromSettings([&settings](const std::string& name) {
        auto found = settings.find(name);
        return found == settings.end() ? std::string() : found->second;
    });
    EXPECT_EQ(read.guestKey, "other-key-1");
    EXPECT_EQ(read.padText, builtIn.padText);
    EXPECT_EQ(read.defaultAccountId, builtIn.defaultAccountId);
}

TEST(Authenticator, ARequestOverAnotherConnectionsPadsVerifiesNothing) {
    Pair pair("acct-1", "acct-1");
    // Swapping initiator and responder gives the pads of a connection with the roles reversed.
    Authenticator::Pads other = pair.pads;
    std::swap(other.initiator, other.responder);
    EXPECT_EQ(pair.exchange(false, [](auto&) {}, [](auto&) {}), std::nullopt);
    AuthParameters replayed;
    replayed.levels = {{"100", "x"}};
    // Under the wrong pads the TV verifies no level, and it does not throw.
    EXPECT_TRUE(pair.tv.evaluate(replayed, other).verified.empty());
    Authenticator::Pads empty;
    // Empty pads, however, are refused with AuthenticationException.
    EXPECT_THROW(pair.tv.evaluate(replayed, empty), tidelink::service::AuthenticationException);
}

TEST(Authenticator, TokenVerdicts) {
    Pair pair("", "");
    ASSERT_EQ(pair.exchange(false, [](auto&) {}, [](auto&) {}), std::nullopt);
    const Device tv = device("tv-uuid");
    const Description guest = service("s.guest", tidelink::service::AccessLevel::GUEST);
    // The bits combine: a service with both GUEST and DOVAVA expects verification data, which
    // makeVerifiedData builds from the sid.
    const int32_t dovavaLevel = tidelink::service::AccessLevel::GUEST | tidelink::service::AccessLevel::DOVAVA;
    const Description dovava = service("s.dv", dovavaLevel);
    const std::string dovavaData = tidelink::service::makeVerifiedData("s.dv");

    // Returns the TV's result code together with the highest level, so each row compares both at
    // once.
    auto verdict = [&](const AuthToken& token, int32_t level, const std::string& peer, const std::string& data = "") {
        auto result = pair.tv.checkToken(token, level, peer, data);
        return std::make_pair(result.result, result.currentHighLevel);
    };
    AuthToken garbage;
    garbage.hashedSecret = "garbage";
    garbage.nonce = 5;
    // Flips the lowest bit of the first character, keeping the length and the nonce.
    AuthToken wrongHash = pair.phone.token_nowait(100, tv, guest);
    wrongHash.hashedSecret[0] ^= 1;
    const AuthToken valid = pair.phone.token_nowait(100, tv, guest);
    const AuthToken validDovava = pair.phone.token_nowait(100, tv, dovava);
    AuthToken otherData = pair.phone.token_nowait(100, tv, dovava);
    // The token keeps its hash for s.dv's data but presents s.other's data, so the hash no longer
    // matches.
    otherData.__set_verifiedData(tidelink::service::makeVerifiedData("s.other"));

    struct Row {
        const char* name;
        std::pair<int32_t, int32_t> actual;
        std::pair<int32_t, int32_t> expected;
    };
    // A braced list evaluates its elements in order, so these checks run top to bottom on one TV.
    // valid is judged at level 1000 before its successful use at level 100, and once more
    // afterwards with verification data.
    const std::vector<Row> rows = {
        {"level 0 needs nothing", verdict(garbage, 0, "stranger"), {AuthResultCode::SUCCESS, 0}},
        {"no record", verdict(garbage, 100, "stranger"), {AuthResultCode::NO_AUTHORIZATION_RECORD, 0}},
        {"level too low", verdict(valid, 1000, "phone-uuid"), {AuthResultCode::NOT_AUTHORIZED, 100}},
        {"wrong hash", verdict(wrongHash, 100, "phone-uuid"), {AuthResultCode::INVALID_AUTHORIZATION_RECORD, 0}},
        {"valid", verdict(valid, 100, "phone-uuid"), {AuthResultCode::SUCCESS, 100}},
        {"verification data hashed", verdict(validDovava, 100, "phone-uuid", dovavaData),
         {AuthResultCode::SUCCESS, 100}},
        {"verification data of another service", verdict(otherData, 100, "phone-uuid", dovavaData),
         {AuthResultCode::INVALID_AUTHORIZATION_RECORD, 0}},
        {"plain token for a verified service", verdict(valid, 100, "phone-uuid", dovavaData),
         {AuthResultCode::INVALID_AUTHORIZATION_RECORD, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.actual, row.expected) << row.name;
    }
    EXPECT_TRUE(pair.tv.hasRecord("phone-uuid")) << "a wrong token keeps the pairing";
    try {
        // valid already succeeded above, so presenting it again is a replay, reported as
        // NonceException code 2 rather than a result code.
        pair.tv.checkToken(valid, 100, "phone-uuid");
        ADD_FAILURE() << "a replayed token passed";
    } catch (const tidelink::service::NonceException& e) {
        EXPECT_EQ(e.code(), 2);
    }
    // The phone recorded only level 100 with the TV, so a token for 1000 is refused.
    EXPECT_THROW(pair.phone.token_nowait(1000, tv, guest), tidelink::service::AuthenticationException);
    pair.phone.forgetPeer("tv-uuid");
    // After forgetPeer the phone has no record of the TV, which surfaces as std::out_of_range.
    EXPECT_THROW(pair.phone.token_nowait(100, tv, guest), std::out_of_range);
}

TEST(Authenticator, AuthDeviceWithoutAJoinedConnectionFails) {
    Pair pair("", "");
    AuthDaemonExternalService external(pair.tv, nullptr, Description());
    AuthParameters params;
    ReturnAuthParameters answer;
    try {
        external.authDevice(answer, params, device("phone-uuid"));
        ADD_FAILURE() << "answered without a connection";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "AuthenticationException: internal auth error");
    }
}

} // namespace

namespace {

TEST(AuthDaemonInternalService, ConcurrentTokenRequestsShareOneExchange) {
    Authenticator phone({[] { return device("phone-uuid"); }, [] { return std::string(); }, nullptr});
    std::atomic<int> exchanges{0};
    std::atomic<int> arrived{0};
    // The callback stands in for the secret exchange: it counts its runs and stores a level-100
    // record for the peer.
    tidelink::service::AuthDaemonInternalService tokens(
        phone, [&](int32_t, const Device& peer, bool) {
            ++exchanges;
            // The exchange runs while every other caller has come in.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Waits until all eight callers have started, bounded by 30 seconds so a stuck caller
            // cannot hang the test.
            while (arrived.load() < 8 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            phone.put(peer.uuid, {"shared-secret", 100, false});
        });
    const Description guest = service("s.guest", tidelink::service::AccessLevel::GUEST);
    std::vector<std::thread> callers;
    std::vector<AuthToken> answers(8);
    for (size_t i = 0; i < answers.size(); ++i) {
        // i is captured by value, so each thread writes its own slot of answers.
        callers.emplace_back([&, i] {
            ++arrived;
            tokens.getToken(answers[i], guest, device("tv-uuid"), false);
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    // Eight concurrent requests for one peer must be served by a single exchange.
    EXPECT_EQ(exchanges.load(), 1);
    std::set<int64_t> nonces;
    for (const AuthToken& token : answers) {
        EXPECT_FALSE(token.hashedSecret.empty());
        nonces.insert(token.nonce);
    }
    EXPECT_EQ(nonces.size(), answers.size()) << "every token has a nonce of its own";
}

} // namespace
