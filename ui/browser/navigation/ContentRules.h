#pragma once

// The content-rule lists of the web views (reloadAdblocker:): "easylist"
// from the documents folder while ad blocking is on, "nocoin" from the
// bundle always. A list whose source is unchanged since it was last
// compiled is loaded from the store instead of compiled again. Only the
// latest reload installs anything, and "easylist" only while ad blocking
// is still on. Main thread only.

#include "app/base/NotificationCenter.h"
#include "ui/browser/navigation/ContentRuleStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbelle::ui {

class Toast;

class ContentRules {
public:
    static constexpr char kEasylist[] = "easylist";
    static constexpr char kNocoin[] = "nocoin";
    static constexpr char kLoadingText[] = "Ad-Blocker is loading. Please wait!";
    static constexpr char kReadyText[] = "Ad-Blocker is ready.";
    static constexpr int kToastSeconds = 5;

    struct Sources {
        // The text of "easylist.json" in the documents folder; none when missing.
        std::function<std::optional<std::string>()> easylist;
        // The bundled "nocoin.json"; none when missing.
        std::function<std::optional<std::string>()> nocoin;
        // The setting "adblocker".
        std::function<bool()> adblockerOn;
    };

    ContentRules(ContentRuleStore& store, Toast& toast, Sources sources);
    ~ContentRules();
    ContentRules(const ContentRules&) = delete;
    ContentRules& operator=(const ContentRules&) = delete;

    // Reloads now and again on every "reloadAdblocker".
    void start(app::NotificationCenter& notifications);
    void reload();

    // Hex SHA-256 of a list's source.
    static std::string digestOf(const std::string& source);

private:
    using Installed = std::function<void()>;
    void prepare(const std::string& identifier, std::string source, std::uint64_t generation,
                 bool needsAdblocker, Installed installed);
    // Whether a list prepared by reload `generation` may still go in.
    bool current(std::uint64_t generation, bool needsAdblocker) const;
    void install(const std::string& identifier, std::uint64_t generation, bool needsAdblocker,
                 const std::shared_ptr<ContentRuleStore::CompiledList>& list, const Installed& installed);

    ContentRuleStore& store_;
    Toast& toast_;
    Sources sources_;
    std::uint64_t generation_ = 0;
    app::NotificationCenter::Subscription subscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
