#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orbelle::app {

struct MailMessage {
    std::string recipient;
    std::string subject;
    // Plain text.
    std::string body;
    // A file attached as it is, when set.
    std::optional<std::string> attachment;
};

// Hands a mail to the user's mail program, which shows it for editing and
// sending. Main thread only; the completion runs on the main thread.
class MailComposer {
public:
    // True when the mail program took the mail; there is no word on whether
    // it was sent.
    using Completion = std::function<void(bool handedOff)>;

    virtual ~MailComposer() = default;
    // A mail program is set up.
    virtual bool canSendMail() const = 0;
    virtual void compose(const MailMessage& message, Completion completion) = 0;
};

} // namespace orbelle::app
