#pragma once

#include "core/DeviceAuthenticationRecord.h"
#include "core/NonceManager.h"
#include "core/SharedAuthValues.h"
#include "interfaces/authrecords/authrecords_types.h"
#include "interfaces/core/core_types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tidelink::service {

// The process-wide engine of device authentication: the shared secrets per
// peer device, both halves of the secret exchange, the making of connection
// tokens and their verdict. Nothing is persisted.
class Authenticator {
public:
    using Record = tidelink::platform::authentication::DeviceAuthenticationRecord;

    // Who this device is. The process-wide instance asks the stack platform.
    struct Identity {
        std::function<Device()> ownDevice;
        // The configured account id; empty stands for the default one.
        std::function<std::string()> accountId;
        // The values every device shares; the built-in ones when unset.
        std::function<SharedAuthValues()> sharedValues;
    };

    // The two pads of the TLS connection that carries an exchange.
    struct Pads {
        std::string initiator;
        std::string responder;
    };

    // One authDevice call on the peer; transport failures are the caller's.
    using AuthDeviceCall = std::function<ReturnAuthParameters(const AuthParameters& params, const Device& self)>;

    // What the responder finds in a request before anything is stored.
    struct Evaluation {
        // Level key to level of each level whose secret verified.
        std::map<std::string, int32_t> verified;
        int32_t granted = 0;
    };

    static Authenticator& getInstance();

    explicit Authenticator(Identity identity, NonceManager::Limits nonceLimits = {});

    // Record operations; each holds the records lock for its own duration.
    Record get(const std::string& uuid, bool local);
    bool hasRecord(const std::string& uuid);
    void put(const std::string& uuid, const Record& record);
    bool removeRecords(const std::string& uuid);
    std::map<std::string, int32_t> getCurrentAuths();
    void clearRecords();
    // The peer restarted or lost the pairing: its records and both nonce
    // tables go, so the next operation pairs afresh.
    void forgetPeer(const std::string& uuid);

    // A token for the peer's service from the record this device was given;
    // std::out_of_range when there is none, AuthenticationException when
    // its level is below `level`.
    AuthToken token_nowait(int32_t level, const Device& peer, const Description& description);
    AuthToken makeToken(const Device& peer, const Description& description, const Record& record);

    // The initiator's exchange with the peer's "zove.auth.ex" over TLS.
    void runSecretExchange(int32_t level, const Device& peer, bool useManualApproval);
    // The same over a connection whose pads are known: `call` sends the
    // request. Stores the peer's secret only when the answer verifies.
    void runSecretExchange(int32_t level, const Device& peer, bool useManualApproval, const Pads& pads,
                           const AuthDeviceCall& call);

    // Which levels of the request verify over these pads; no side effects.
    Evaluation evaluate(const AuthParameters& params, const Pads& pads);
    // The responder's answer for the best evaluation of one request: with
    // a verified level, checks the request nonce and replaces the
    // initiator's records; with none, answers as specified and stores
    // nothing.
    ReturnAuthParameters answer(const AuthParameters& params, const Device& initiator, const Pads& pads,
                                const Evaluation& evaluation);
    // evaluate, then answer.
    ReturnAuthParameters authorize(const AuthParameters& params, const Device& initiator, const Pads& pads);

    // The verdict on a presented token for a service that needs `level`;
    // `verifiedData` is the service's verification text for DOVAVA
    // services, else empty. Never throws for a bad token; a nonce failure
    // after a matching hash throws NonceException.
    AuthResult checkToken(const AuthToken& token, int32_t level, const std::string& peerUuid,
                          const std::string& verifiedData = std::string());

    static int32_t maxAuthLevel(const std::map<std::string, std::string>& levels);
    static int32_t compareAuthLevels(const std::map<std::string, std::string>& first,
                                     const std::map<std::string, std::string>& second);

    NonceManager& nonces() { return nonces_; }

    // As they stand now: read once per exchange, never logged.
    SharedAuthValues sharedValues();

private:
    std::string accountKey(const SharedAuthValues& values);
    bool accountConfigured(const SharedAuthValues& values);
    std::string levelSecret(int32_t level, const Pads& pads, int64_t nonce, const SharedAuthValues& values);
    std::string ownUuid();

    Identity identity_;
    NonceManager nonces_;
    std::mutex recordsMonitor_;
    std::multimap<std::string, Record> records_;
};

} // namespace tidelink::service
