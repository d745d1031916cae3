/*
 * Out-of-line parts of ExtensibleMessage: the key spelling for positional parameters and the
 * lookup behind getPositional.
 */
#include "core/messaging/ExtensibleMessage.h"

#include "sdk/cpp/base/stringex.h"

#include <stdexcept>

namespace tidelink::base {

ExtensibleMessage::~ExtensibleMessage() = default;

// Position 3 gives "positional-3"; setPositional and getPositional both build their keys here, so
// the two always agree.
std::string ExtensibleMessage::positionalKey(int32_t position) { return "positional-" + toString(position); }

const Any& ExtensibleMessage::parameter(const std::string& key) const {
    auto found = parameters_.find(key);
    if (found == parameters_.end()) {
        // The text readers of these messages log and expect.
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

} // namespace tidelink::base
