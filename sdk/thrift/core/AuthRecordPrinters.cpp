#include "sdk/thrift/core/AuthRecordPrinters.h"

#include "sdk/cpp/base/stringex.h"
#include "sdk/thrift/core/RecordPrinters.h"

using tidelink::base::toDecimal;

namespace tidelink::service {

std::string toString(const tidelink::service::AuthParameters& parameters) {
    std::string out = "levels:<" + toString(parameters.levels) + "> nonce: ";
    out += toDecimal(parameters.nonce);
    out += " manual: ";
    out += parameters.useManualApproval ? '1' : '0';
    return out;
}

std::string toString(const tidelink::service::ReturnAuthParameters& parameters) {
    std::string out = "levels:<" + toString(parameters.levels) + "> nonce: ";
    out += toDecimal(parameters.cnonce);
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
