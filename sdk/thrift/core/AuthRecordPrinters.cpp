/*
 * Turns authentication records into log lines. Level maps show only their keys, the return secret
 * is replaced by a fixed word, and numbers print in decimal.
 */
#include "sdk/thrift/core/AuthRecordPrinters.h"

#include "sdk/cpp/base/stringex.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <map>

using tidelink::base::toDecimal;

namespace {
// Level secrets never reach a log line: only the level keys show.
std::string censoredLevels(const std::map<std::string, std::string>& levels) {
    // For levels {"a":x, "b":y} this gives "a:[censored] b:[censored] ", in std::map key order
    // with a trailing space; an empty map gives "".
    std::string out;
    for (const auto& entry : levels) {
        out += entry.first + ":[censored] ";
    }
    return out;
}
} // namespace

namespace tidelink::service {

std::string toString(const tidelink::service::AuthParameters& parameters) {
    std::string out = "levels:<" + censoredLevels(parameters.levels) + "> nonce: ";
    out += toDecimal(parameters.nonce);
    out += " manual: ";
    // Manual approval prints as the single character '1' or '0'.
    out += parameters.useManualApproval ? '1' : '0';
    return out;
}

std::string toString(const tidelink::service::ReturnAuthParameters& parameters) {
    std::string out = "levels:<" + censoredLevels(parameters.levels) + "> nonce: ";
    out += toDecimal(parameters.cnonce);
    // The fingerprint is printed as stored; only the secret is masked.
    out += " secret: [censored] fingerprint: " + parameters.fingerprint;
    return out;
}

std::string toString(const tidelink::service::AuthResult& result) {
    std::string out = "level: ";
    out += toDecimal(result.currentHighLevel);
    out += ", code: ";
    out += toDecimal(result.result);
    return out;
}

} // namespace tidelink::service
