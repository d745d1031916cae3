#pragma once

#include "app/desktop/MailComposer.h"

#include <string>
#include <vector>

namespace orbelle::app {

// The user's mail program through xdg-email, started with an argument
// vector (no shell sees the texts). It can send when a default handler of
// "mailto" is registered and xdg-email is on PATH. The hand-off succeeded
// when xdg-email exits with status 0. Main thread only.
class XdgEmailComposer final : public MailComposer {
public:
    static constexpr char kProgram[] = "xdg-email";

    // What follows the program's name:
    //   --utf8 --subject S --body B [--attach FILE] RECIPIENT
    static std::vector<std::string> arguments(const MailMessage& message);

    bool canSendMail() const override;
    // The completion runs from the main loop once xdg-email has exited (at
    // once when it cannot be started).
    void compose(const MailMessage& message, Completion completion) override;
};

} // namespace orbelle::app
