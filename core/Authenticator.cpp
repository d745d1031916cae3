/*
 * Holds per-peer shared secrets in a multimap keyed by uuid, where the local flag tells the record
 * this device gave a peer as responder from one a peer gave it. The initiator path,
 * runSecretExchange, sends an HMAC per level over the connection pads and a fresh nonce, checks
 * the returned level secrets and fingerprint under the peer's cnonce, and stores a non-local
 * record. The responder path, evaluate then answer, finds which levels verify, checks the request
 * nonce and stores a local record with a new random secret. makeToken hashes the two uuids, and
 * for DOVAVA services the verified data, under a record's secret; checkToken rebuilds that hash
 * and checks the nonce with NonceManager.
 */
#include "core/Authenticator.h"

#include "interfaces/authd/AuthDaemonExternal.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TlsSecurity.h"
#include "sdk/thrift/core/AuthRecordPrinters.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <openssl/crypto.h>
#include <thrift/transport/TTransportException.h>

#include <sys/random.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {
constexpr char kLogTag[] = "authenticator";
// A granted level is the largest of those verified, so comparisons rely on this numeric order.
constexpr int32_t kGuest = 100;
constexpr int32_t kHousehold = 1000;
constexpr int32_t kAccount = 1337;
constexpr int32_t kDovava = tidelink::service::AccessLevel::DOVAVA;
constexpr uint32_t kSharedSecretBits = 128;

using tidelink::base::computeHmac;
using tidelink::base::parseInt;
using tidelink::service::AuthenticationException;

// Secrets, hashes and fingerprints are compared without leaking where they
// differ.
bool sameSecret(const std::string& first, const std::string& second) {
    // Unequal lengths return false before the constant-time compare, which only runs over
    // equal-length buffers.
    return first.size() == second.size() && CRYPTO_memcmp(first.data(), second.data(), first.size()) == 0;
}

// The texts go in the order listed, so both sides must list them alike: tokens and fingerprints
// put the initiator's or token maker's uuid first.
std::string hmac(std::initializer_list<const std::string*> texts, int64_t value, const std::string& key) {
    std::vector<const std::string*> list(texts);
    std::string out;
    computeHmac(list.data(), static_cast<uint32_t>(list.size()), value, key, out);
    return out;
}

// Builds a log line of level keys only, e.g. "100:[censored] 1000:[censored] ", so secrets never
// reach the log.
std::string levelKeys(const std::map<std::string, std::string>& levels) {
    std::string out;
    for (const auto& entry : levels) {
        out += entry.first + ":[censored] ";
    }
    return out;
}

// A responder nonce for an answer that grants nothing: well formed, but
// kept in no table, so requests that verify nothing leave nothing behind.
int64_t unrecordedResponderNonce() {
    uint32_t random = 0;
    // A failed or short read leaves random at 0, which gives increment 1.
    if (::getrandom(&random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
        random = 0;
    }
    tidelink::service::NonceValue value;
    // increment falls in 1..65536; timeSlot counts 4096-second slots of the current time, masked
    // to stay a non-negative int32.
    value.increment = static_cast<int32_t>(random % 65536) + 1;
    value.timeSlot = static_cast<int32_t>((tidelink::base::currentTimeSeconds() >> 12) & 0x7fffffff);
    return value.toNonce();
}

std::string base64Pad(EVP_PKEY* key, const std::string& padText) {
    const std::string pad = tidelink::base::makePad(key, padText);
    return tidelink::base::base64Encode(reinterpret_cast<const uint8_t*>(pad.data()), pad.size());
}

} // namespace

namespace tidelink::service {

// Built once under a static mutex and never deleted; the identity lambdas ask the stack platform
// on each call, so a changed account or setting is seen by the next exchange.
Authenticator& Authenticator::getInstance() {
    static std::mutex creation;
    static Authenticator* instance = nullptr;
    std::lock_guard<std::mutex> lock(creation);
    if (instance == nullptr) {
        Identity identity;
        identity.ownDevice = [] { return stackPlatform().localDevice(); };
        identity.accountId = [] { return stackPlatform().accountId(); };
        identity.sharedValues = [] {
            return SharedAuthValues::fromSettings(
                [](const std::string& name) { return stackPlatform().userSetting(name); });
        };
        instance = new Authenticator(std::move(identity));
    }
    return *instance;
}

Authenticator::Authenticator(Identity identity, NonceManager::Limits nonceLimits)
    : identity_(std::move(identity)), nonces_(std::move(nonceLimits)) {}

std::string Authenticator::ownUuid() { return identity_.ownDevice().uuid; }

SharedAuthValues Authenticator::sharedValues() {
    return identity_.sharedValues ? identity_.sharedValues() : SharedAuthValues::builtIn();
}

std::string Authenticator::accountKey(const SharedAuthValues& values) {
    // An empty configured id falls back to the default account id, which accountConfigured then
    // reports as not configured.
    const std::string id = identity_.accountId ? identity_.accountId() : std::string();
    return id.empty() ? values.defaultAccountId : id;
}

bool Authenticator::accountConfigured(const SharedAuthValues& values) {
    return accountKey(values) != values.defaultAccountId;
}

std::string Authenticator::levelSecret(int32_t level, const Pads& pads, int64_t nonce,
                                       const SharedAuthValues& values) {
    // The household secret is keyed exactly as the account secret.
    const std::string key = level == kGuest ? values.guestKey : accountKey(values);
    // Both pads enter the HMAC, so a different connection's pads give a different secret.
    return hmac({&pads.initiator, &pads.responder}, nonce, key);
}

// One record is returned whatever its side; with two, the one whose local flag matches; two of the
// same side, or three and more, throw InternalException.
Authenticator::Record Authenticator::get(const std::string& uuid, bool local) {
    std::lock_guard<std::mutex> lock(recordsMonitor_);
    auto [first, last] = records_.equal_range(uuid);
    const auto count = std::distance(first, last);
    if (count == 0) {
        throw std::out_of_range("auth record not found");
    }
    if (count == 1) {
        return first->second;
    }
    if (count == 2) {
        TPLOGW("Ambiguous get(uuid=%s)", uuid.c_str());
        for (auto it = first; it != last; ++it) {
            if (it->second.local == local) {
                return it->second;
            }
        }
    }
    throw tidelink::base::InternalException("unexpected data");
}

bool Authenticator::hasRecord(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(recordsMonitor_);
    return records_.count(uuid) != 0;
}

void Authenticator::put(const std::string& uuid, const Record& record) {
    std::lock_guard<std::mutex> lock(recordsMonitor_);
    TPLOGD("auth record updated: (%s)", toString(record).c_str());
    // emplace adds beside any existing record of the uuid; answer removes the initiator's records
    // before calling this.
    records_.emplace(uuid, record);
}

bool Authenticator::removeRecords(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(recordsMonitor_);
    return records_.erase(uuid) != 0;
}

std::map<std::string, int32_t> Authenticator::getCurrentAuths() {
    std::lock_guard<std::mutex> lock(recordsMonitor_);
    std::map<std::string, int32_t> auths;
    for (const auto& [uuid, record] : records_) {
        auths[uuid] = record.level;
    }
    return auths;
}

void Authenticator::clearRecords() {
    std::lock_guard<std::mutex> lock(recordsMonitor_);
    records_.clear();
}

void Authenticator::forgetPeer(const std::string& uuid) {
    TPLOGI("forgetting the pairing with device %s", uuid.c_str());
    removeRecords(uuid);
    nonces_.forget(uuid);
}

AuthToken Authenticator::token_nowait(int32_t level, const Device& peer, const Description& description) {
    const Record record = get(peer.uuid, false);
    // Asks for the non-local record, but when the uuid has a single record get returns it whatever
    // its side.
    if (record.level < level) {
        TPLOGW("Requested level %d with device %s is higher than %d", level, toString(peer).c_str(), record.level);
        throw AuthenticationException("Not authorized at requested level");
    }
    return makeToken(peer, description, record);
}

AuthToken Authenticator::makeToken(const Device& peer, const Description& description, const Record& record) {
    AuthToken token;
    // The nonce comes from the table chosen by the record's local flag.
    token.nonce = nonces_.generateNonce(peer.uuid, record.local);
    const std::string own = ownUuid();
    // For a DOVAVA service with a sid, the verification data and its decimal length (e.g. 12 bytes
    // gives "12") enter the HMAC and the data travels in the token, matching the four texts
    // checkToken rebuilds.
    if ((description.accessLevel & kDovava) != 0 && !description.sid.empty()) {
        const std::string data = makeVerifiedData(description.sid);
        const std::string length = std::to_string(data.size());
        token.hashedSecret = hmac({&own, &peer.uuid, &data, &length}, token.nonce, record.secret);
        token.__set_verifiedData(data);
    } else {
        token.hashedSecret = hmac({&own, &peer.uuid}, token.nonce, record.secret);
    }
    return token;
}

void Authenticator::runSecretExchange(int32_t level, const Device& peer, bool useManualApproval) {
    using apache::thrift::transport::TTransportException;
    auto& config = tidelink::base::Configuration::getInstance();
    const ClientFactory::OptionMap options{
        {"ACCESSS_TOKEN", config.getOrDefault("access-token", "uninit-value")},
        // A stalling peer must not hold the caller's queue.
        {"CONNECT_TIMEOUT", "5000"},
        {"READ_TIMEOUT", "15000"},
        {"WRITE_TIMEOUT", "15000"},
    };
    std::unique_ptr<ClientFactory::ScopedTransportClient<AuthDaemonExternalClient>> client;
    Pads pads;
    // A transport error here is only logged: with no client the call below returns an empty
    // answer, and the exchange then throws on its empty secret.
    try {
        client = ClientFactory::getClient<AuthDaemonExternalClient>(peer, AuthExternalDescription(), options);
        auto [localKey, peerKey] = transport_keys(client->getInputProtocol()->getTransport());
        if (localKey && peerKey) {
            const std::string padText = sharedValues().padText;
            // Own key gives the initiator pad and the peer's the responder pad, mirroring
            // authDevice, so both ends compute the same pads for one connection.
            pads.initiator = base64Pad(localKey.get(), padText);
            pads.responder = base64Pad(peerKey.get(), padText);
        }
    } catch (const TTransportException& error) {
        TPLOGW("** Network error during secret exchange: %s", error.what());
    }
    runSecretExchange(level, peer, useManualApproval, pads,
                      [&client](const AuthParameters& params, const Device& self) {
                          ReturnAuthParameters answer;
                          if (!client) {
                              return answer;
                          }
                          try {
                              client->authDevice(answer, params, self);
                          } catch (const TTransportException& error) {
                              TPLOGW("** Network error during secret exchange: %s", error.what());
                              answer = ReturnAuthParameters();
                          }
                          return answer;
                      });
}

void Authenticator::runSecretExchange(int32_t level, const Device& peer, bool useManualApproval, const Pads& pads,
                                      const AuthDeviceCall& call) {
    TPLOGI("runSecretExchange: level=%d, device=[%s]", level, toString(peer).c_str());
    const SharedAuthValues values = sharedValues();
    // Drawn from the non-local table; the responder checks it in its local one when a level
    // verifies.
    const int64_t nonce = nonces_.generateNonce(peer.uuid, false);
    TPLOGD("local-key=%s,\nremote-key=%s", pads.initiator.c_str(), pads.responder.c_str());
    AuthParameters params;
    // All three level secrets go at once; the responder keeps whichever its own keys reproduce.
    for (int32_t each : {kGuest, kHousehold, kAccount}) {
        params.levels[std::to_string(each)] = levelSecret(each, pads, nonce, values);
    }
    params.nonce = nonce;
    params.__set_useManualApproval(useManualApproval);
    const ReturnAuthParameters answer = call(params, identity_.ownDevice());
    // An empty secret covers a failed call and a responder waiting for manual approval alike.
    if (answer.secret.empty()) {
        TPLOGW("Failed to create shared secret with device %s", toString(peer).c_str());
        throw AuthenticationException("Not authorized for any private access");
    }
    // Used from here on, whatever the checks below decide: a cnonce of an
    // answer that fails them must not pass in a later exchange.
    nonces_.checkNonce(peer.uuid, false, answer.cnonce);
    int32_t granted = 0;
    // E.g. matching "100" and "1000" give granted 1000; a single mismatch throws and nothing is
    // stored, while unknown keys are only skipped.
    for (const auto& [key, value] : answer.levels) {
        const int32_t level = parseInt(key);
        const char* name = level == kGuest ? "Guest" : level == kHousehold ? "Household" : "Account";
        if (level != kGuest && level != kHousehold && level != kAccount) {
            TPLOGE("Unknown account level ignored: %d", level);
            continue;
        }
        if (!sameSecret(value, levelSecret(level, pads, answer.cnonce, values))) {
            TPLOGE("Secrets for %s level do not match! Possible hack attempt.", name);
            throw AuthenticationException("Illegal returned secret");
        }
        granted = std::max(granted, level);
    }
    const std::string own = ownUuid();
    // The fingerprint binds the returned secret to both uuids, initiator first, and to the cnonce.
    if (!sameSecret(answer.fingerprint, hmac({&own, &peer.uuid}, answer.cnonce, answer.secret))) {
        TPLOGE("Invalid fingerprint on secret exchange with device: %s", toString(peer).c_str());
        throw AuthenticationException("secret fingerprint check failed");
    }
    // A secret that grants nothing would only stop later exchanges.
    if (granted == 0) {
        TPLOGW("Failed to create shared secret with device %s", toString(peer).c_str());
        throw AuthenticationException("Not authorized for any private access");
    }
    // Removal and insertion under one lock mean no reader sees the peer between losing the old
    // non-local record and gaining the new one.
    std::lock_guard<std::mutex> lock(recordsMonitor_);
    auto [first, last] = records_.equal_range(peer.uuid);
    for (auto it = first; it != last;) {
        // Only non-local records go; a record this device gave the peer as responder stays.
        it = it->second.local ? std::next(it) : records_.erase(it);
    }
    // Fields in order: secret, granted level, and local false for a secret the peer gave.
    Record record{answer.secret, granted, false};
    TPLOGD("auth record updated: (%s)", toString(record).c_str());
    records_.emplace(peer.uuid, record);
}

Authenticator::Evaluation Authenticator::evaluate(const AuthParameters& params, const Pads& pads) {
    // Empty pads come from a transport lacking a key; throwing lets authDevice try its other
    // transports.
    if (pads.initiator.empty() || pads.responder.empty()) {
        throw AuthenticationException("Public SSL keys invalid");
    }
    // Without a configured account the household and account keys are the
    // default every device knows: they prove nothing beyond the guest level.
    const SharedAuthValues values = sharedValues();
    const bool account = accountConfigured(values);
    Evaluation evaluation;
    for (const auto& [key, value] : params.levels) {
        const int32_t level = parseInt(key);
        if (level != kGuest && level != kHousehold && level != kAccount) {
            TPLOGW("Unknown account level ignored: %d", level);
            continue;
        }
        // Household and account are skipped without a configured account, so then only guest can
        // verify.
        if (level != kGuest && !account) {
            continue;
        }
        if (sameSecret(value, levelSecret(level, pads, params.nonce, values))) {
            // The request's own keys are kept, and answer reuses them as the reply's level keys.
            evaluation.verified[key] = level;
            evaluation.granted = std::max(evaluation.granted, level);
        }
    }
    return evaluation;
}

ReturnAuthParameters Authenticator::answer(const AuthParameters& params, const Device& initiator, const Pads& pads,
                                           const Evaluation& evaluation) {
    TPLOGD("local-key=%s, remote-key=%s", pads.responder.c_str(), pads.initiator.c_str());
    ReturnAuthParameters answer;
    if (evaluation.verified.empty()) {
        TPLOGD("authorizedAtLeastOnce=0, returnLevels=");
        // With manual approval asked, the empty answer makes the initiator fail on its empty
        // secret.
        if (params.__isset.useManualApproval && params.useManualApproval) {
            TPLOGI("No authorization found, waiting for manual acceptance");
            return answer;
        }
        // Without manual approval the answer has a valid fingerprint but no levels, so the
        // initiator reaches granted 0 and stores nothing.
        answer.cnonce = unrecordedResponderNonce();
        answer.secret = tidelink::base::generateRandomSecret(kSharedSecretBits, true);
        const std::string own = ownUuid();
        answer.fingerprint = hmac({&initiator.uuid, &own}, answer.cnonce, answer.secret);
        return answer;
    }
    // The request nonce is checked only once a level verified, so unverifiable requests never
    // reach the nonce table.
    nonces_.checkNonce(initiator.uuid, true, params.nonce);
    // Erases every record of the initiator, of both sides, before the new local one is put.
    if (removeRecords(initiator.uuid)) {
        TPLOGW("Already Authenticated with that device! (removing old record)");
    }
    answer.cnonce = nonces_.generateNonce(initiator.uuid, true);
    const SharedAuthValues values = sharedValues();
    for (const auto& [key, level] : evaluation.verified) {
        // Level secrets use the responder's cnonce, which is what the initiator recomputes them
        // with.
        answer.levels[key] = levelSecret(level, pads, answer.cnonce, values);
    }
    TPLOGD("authorizedAtLeastOnce=1, returnLevels=%s", levelKeys(answer.levels).c_str());
    answer.secret = tidelink::base::generateRandomSecret(kSharedSecretBits, true);
    // Stored before the answer leaves, so a token made from this secret can be checked as soon as
    // the initiator holds it.
    put(initiator.uuid, Record{answer.secret, evaluation.granted, true});
    const std::string own = ownUuid();
    answer.fingerprint = hmac({&initiator.uuid, &own}, answer.cnonce, answer.secret);
    return answer;
}

ReturnAuthParameters Authenticator::authorize(const AuthParameters& params, const Device& initiator,
                                              const Pads& pads) {
    TPLOGI("authorize([%s])", toString(params).c_str());
    return answer(params, initiator, pads, evaluate(params, pads));
}

AuthResult Authenticator::checkToken(const AuthToken& token, int32_t level, const std::string& peerUuid,
                                     const std::string& verifiedData) {
    AuthResult result;
    result.result = AuthResultCode::SUCCESS;
    // Level 0 needs no record or token and always succeeds.
    if (level == 0) {
        return result;
    }
    result.result = AuthResultCode::NO_AUTHORIZATION_RECORD;
    if (!hasRecord(peerUuid)) {
        return result;
    }
    Record record;
    try {
        // Asks for the local record; a uuid with a single record returns it whatever its side.
        record = get(peerUuid, true);
    } catch (const std::exception&) {
        return result;
    }
    // A record with an empty secret counts as no record at all.
    if (record.secret.empty()) {
        return result;
    }
    if (record.level < level) {
        TPLOGI("Current access level=%d less than requested-level=%d", record.level, level);
        result.result = AuthResultCode::NOT_AUTHORIZED;
        result.currentHighLevel = record.level;
        return result;
    }
    const std::string own = ownUuid();
    std::string expected;
    bool dataMatches = true;
    if (!verifiedData.empty()) {
        // A token without verifiedData, or with other data, fails even when its hash matches.
        dataMatches = token.__isset.verifiedData && sameSecret(token.verifiedData, verifiedData);
        const std::string length = std::to_string(verifiedData.size());
        expected = hmac({&peerUuid, &own, &verifiedData, &length}, token.nonce, record.secret);
    } else {
        expected = hmac({&peerUuid, &own}, token.nonce, record.secret);
    }
    // A wrong token keeps the pairing: anyone on the network can send one.
    if (!dataMatches || !sameSecret(token.hashedSecret, expected)) {
        result.result = AuthResultCode::INVALID_AUTHORIZATION_RECORD;
        return result;
    }
    // The nonce is checked only after the hash matches, in the table of the record's side.
    nonces_.checkNonce(peerUuid, record.local, token.nonce);
    result.result = AuthResultCode::SUCCESS;
    result.currentHighLevel = record.level;
    return result;
}

int32_t Authenticator::maxAuthLevel(const std::map<std::string, std::string>& levels) {
    // Ranks by which keys are present, never by their values: {"100": x, "1000": y} gives 1000,
    // and no known key gives 0.
    if (levels.count("1337") != 0) {
        return kAccount;
    }
    if (levels.count("1000") != 0) {
        return kHousehold;
    }
    return levels.count("100") != 0 ? kGuest : 0;
}

int32_t Authenticator::compareAuthLevels(const std::map<std::string, std::string>& first,
                                         const std::map<std::string, std::string>& second) {
    const int32_t a = maxAuthLevel(first);
    const int32_t b = maxAuthLevel(second);
    // -1, 0 or 1 as the first map's highest level is below, equal to or above the second's.
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace tidelink::service
