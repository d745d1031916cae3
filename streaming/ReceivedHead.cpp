/*
 * Finds where a request head ends and takes chosen field lines out of it. lengthIn keeps its place
 * across calls in scanned_ and lineStart_, so a line split between arrivals is still judged from
 * its own start.
 */
#include "streaming/ReceivedHead.h"

#include "streaming/HttpText.h"

namespace orbelle::streaming {

std::optional<size_t> ReceivedHead::lengthIn(std::string_view received) {
    while (scanned_ < received.size()) {
        const size_t newline = received.find('\n', scanned_);
        if (newline == std::string_view::npos) {
            scanned_ = received.size();
            return std::nullopt;
        }
        const size_t lineStart = lineStart_;
        scanned_ = lineStart_ = newline + 1;
        if (inRequestLine_) {
            inRequestLine_ = false;
        } else if (newline == lineStart + 1 && received[lineStart] == '\r') {
            return newline + 1;
        }
    }
    return std::nullopt;
}

ReceivedHead::Split ReceivedHead::splitOff(std::string_view head, std::string_view fieldName) {
    Split split;
    split.rest.reserve(head.size());
    bool requestLine = true;
    while (!head.empty()) {
        const size_t newline = head.find('\n');
        const size_t lineLength = newline == std::string_view::npos ? head.size() : newline + 1;
        const std::string_view line = head.substr(0, lineLength);
        head.remove_prefix(lineLength);
        const size_t colon = line.find(':');
        // The first line is never taken, even when it holds a colon, and a last line without a
        // newline is kept whole.
        if (!requestLine && colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), fieldName)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
                value.remove_suffix(1);
            }
            split.values.emplace_back(trimmedOfSpaces(value));
        } else {
            split.rest.append(line);
        }
        requestLine = false;
    }
    return split;
}

} // namespace orbelle::streaming
