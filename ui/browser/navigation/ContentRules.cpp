/*
 * Installs the two content-rule lists into the shared content manager through ContentRuleStore.
 * Each reload bumps generation_, removes everything installed, and prepares each list. A list
 * whose digest matches the stored copy is loaded; otherwise it is compiled. Completions check
 * alive_ and then current(), so only the newest reload installs, and easylist only while ad
 * blocking is still on.
 */
#include "ui/browser/navigation/ContentRules.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/Localization.h"
#include "sdk/cpp/base/sslUtil.h"
#include "ui/base/Toast.h"

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "browser";

} // namespace

ContentRules::ContentRules(ContentRuleStore& store, Toast& toast, Sources sources)
    : store_(store), toast_(toast), sources_(std::move(sources)) {}

ContentRules::~ContentRules() {
    *alive_ = false;
}

void ContentRules::start(app::NotificationCenter& notifications) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Once subscribed, every later notification triggers another reload.
    subscription_ =
        notifications.subscribe(app::notification::kReloadAdblocker, [this](const std::any&) { reload(); });
    reload();
}

void ContentRules::reload() {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::uint64_t generation = ++generation_;
    // Everything goes out first, and lists come back only as their completions arrive.
    store_.removeAllInstalled();
    if (sources_.adblockerOn()) {
        std::optional<std::string> easylist = sources_.easylist();
        // A missing or empty list is skipped, and both toasts with it.
        if (easylist && !easylist->empty()) {
            toast_.show({"", app::tr(kLoadingText), kToastSeconds});
            prepare(kEasylist, std::move(*easylist), generation, true,
                    [this] { toast_.show({"", app::tr(kReadyText), kToastSeconds}); });
        }
    }
    std::optional<std::string> nocoin = sources_.nocoin();
    if (nocoin && !nocoin->empty())
        prepare(kNocoin, std::move(*nocoin), generation, false, {});
}

void ContentRules::prepare(const std::string& identifier, std::string source, std::uint64_t generation,
                           bool needsAdblocker, Installed installed) {
    // Lists run to megabytes: one copy, shared by the closures.
    auto text = std::make_shared<const std::string>(std::move(source));
    const std::string digest = digestOf(*text);
    std::weak_ptr<bool> alive = alive_;
    // The compile step is kept as a closure so the load path can fall back to it.
    auto compile = [this, alive, identifier, text, digest, generation, needsAdblocker, installed] {
        APPLOGI("content rules %s: compiling", identifier.c_str());
        store_.compile(identifier, *text, digest,
                       [this, alive, identifier, generation, needsAdblocker, installed](auto list) {
                           // The weak pointer fails once the owner is gone, and the flag reads
                           // false while the owner is being destroyed. Either way the result is
                           // dropped.
                           if (auto living = alive.lock(); living && *living)
                               install(identifier, generation, needsAdblocker, list, installed);
                       });
    };
    // A nullopt stored digest never equals the new one, so a list never compiled goes straight to
    // compile.
    if (store_.storedDigest(identifier) != digest) {
        compile();
        return;
    }
    APPLOGI("content rules %s: loading the compiled copy", identifier.c_str());
    store_.load(identifier, [this, alive, identifier, generation, needsAdblocker, installed,
                             compile](std::shared_ptr<ContentRuleStore::CompiledList> list) {
        auto living = alive.lock();
        if (!living || !*living)
            return;
        // A failed load recompiles only while its reload is still current. A null list from
        // compile is logged in install instead.
        if (list) {
            install(identifier, generation, needsAdblocker, list, installed);
        } else if (current(generation, needsAdblocker)) {
            // The copy went missing: build it again.
            compile();
        }
    });
}

bool ContentRules::current(std::uint64_t generation, bool needsAdblocker) const {
    return generation == generation_ && (!needsAdblocker || sources_.adblockerOn());
}

void ContentRules::install(const std::string& identifier, std::uint64_t generation, bool needsAdblocker,
                           const std::shared_ptr<ContentRuleStore::CompiledList>& list, const Installed& installed) {
    if (!list) {
        APPLOGW("content rules %s: not compiled, left out", identifier.c_str());
        return;
    }
    // Completions of older reloads, and easylist after ad blocking went off, are dropped here.
    if (!current(generation, needsAdblocker)) {
        APPLOGI("content rules %s: outdated, not installed", identifier.c_str());
        return;
    }
    store_.install(*list);
    APPLOGI("content rules %s: installed", identifier.c_str());
    if (installed)
        installed();
}

std::string ContentRules::digestOf(const std::string& source) {
    return tidelink::base::sha256Hex(source);
}

} // namespace orbelle::ui
