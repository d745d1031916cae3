#pragma once

#include "ui/base/WebsiteData.h"

#include <memory>

namespace orbelle::browser {

class WebKitSession;

// What the browser's sites stored, cleared over the views' own network
// session. Main thread only.
class WebKitWebsiteData final : public ui::WebsiteData {
public:
    explicit WebKitWebsiteData(WebKitSession& session) : session_(session) {}
    ~WebKitWebsiteData() override;

    void clear(Kind kind, Completion completion) override;

private:
    WebKitSession& session_;
    // Completions after this object went are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::browser
