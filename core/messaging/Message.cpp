/*
 * Defines the abstract message root's virtual destructor once, out of line.
 */
#include "core/messaging/Message.h"

namespace tidelink::base {

Message::~Message() = default;

} // namespace tidelink::base
