/*
 * Builds the message of SyscallException from the text, with null taken as empty, followed by the
 * error number in parentheses: text "read" with 5 gives "read (5)".
 */
#include "sdk/cpp/base/Exception.h"

#include "sdk/cpp/base/stringex.h"

namespace tidelink::base {

namespace {

std::string withErrorNumber(const char* text, int errorNumber) {
    std::string message = text ? text : "";
    return message + " (" + toDecimal(errorNumber) + ")";
}

} // namespace

SyscallException::SyscallException(int errorNumber, const char* text)
    : Exception(withErrorNumber(text, errorNumber)), errorNumber_(errorNumber) {}

} // namespace tidelink::base
