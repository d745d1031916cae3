#pragma once

namespace tidelink::base {

// The root of everything a message thread takes. Messages live on the heap
// and posting hands them over: whoever ends up holding one destroys it.
class Message {
public:
    Message() = default;
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;
    virtual ~Message();

    // A short text for log lines.
    virtual const char* name() const = 0;
};

} // namespace tidelink::base
