#pragma once

namespace orbelle::app {

// The support mail as other screens start it (the product site's "email"
// page command). The side menu fills it. Main thread only.
class FeedbackHook {
public:
    virtual ~FeedbackHook() = default;
    // Asks the user and hands the mail to their mail program, or says how to
    // reach support when there is none.
    virtual void sendFeedback() = 0;
};

} // namespace orbelle::app
