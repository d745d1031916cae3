#pragma once

// The engine's content-rule store in a folder of ours
// ($XDG_CACHE_HOME/orbelle/content-rules; there is no default store), with
// the digest of each compiled source beside it, installing into the
// content manager the web views share. Main thread only.

#include "ui/browser/navigation/ContentRules.h"

#include <memory>
#include <string>

struct _WebKitUserContentFilterStore;
struct _WebKitUserContentManager;

namespace orbelle::browser {

class WebKitContentRuleStore final : public ui::ContentRuleStore {
public:
    WebKitContentRuleStore(const std::string& folder, _WebKitUserContentManager* contentManager);
    ~WebKitContentRuleStore() override;
    WebKitContentRuleStore(const WebKitContentRuleStore&) = delete;
    WebKitContentRuleStore& operator=(const WebKitContentRuleStore&) = delete;

    // A list's source file in one read (they run to megabytes); none when
    // it cannot be read.
    static std::optional<std::string> readSource(const std::string& path);

    std::optional<std::string> storedDigest(const std::string& identifier) const override;
    void load(const std::string& identifier, Ready ready) override;
    void compile(const std::string& identifier, const std::string& source, const std::string& digest,
                 Ready ready) override;
    void install(const CompiledList& list) override;
    void removeAllInstalled() override;

private:
    struct Pending;
    std::string digestFile(const std::string& identifier) const;

    std::string folder_;
    _WebKitUserContentFilterStore* store_ = nullptr;
    _WebKitUserContentManager* contentManager_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::browser
