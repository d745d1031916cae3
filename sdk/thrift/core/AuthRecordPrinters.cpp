#include "sdk/thrift/core/AuthRecordPrinters.h"

#include "sdk/thrift/core/RecordPrinters.h"

#include <charconv>

namespace {

void appendNumber(std::string& out, int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

std::string toString(const tidelink::service::AuthParameters& parameters) {
    std::string out = "levels:<" + toString(parameters.levels) + "> nonce: ";
    appendNumber(out, parameters.nonce);
    out += " manual: ";
    out += parameters.useManualApproval ? '1' : '0';
    return out;
}

std::string toString(const tidelink::service::ReturnAuthParameters& parameters) {
    std::string out = "levels:<" + toString(parameters.levels) + "> nonce: ";
    appendNumber(out, parameters.cnonce);
    out += " secret: [censored] fingerprint: " + parameters.fingerprint;
    return out;
}

std::string toString(const tidelink::service::AuthResult& result) {
    std::string out = "level: ";
    appendNumber(out, result.currentHighLevel);
    out += ", code: ";
    appendNumber(out, result.result);
    return out;
}
