// reloadAdblocker: until "Ad-Blocker is ready." with a 50 000-rule list:
// cold (no compiled copy: the list is compiled) and cached (a second start
// with the same list: the stored copy is loaded), against the engine's bare
// webkit_user_content_filter_store_save and _load of the same bytes in the
// same run. The reload reads "easylist.json" from a documents folder as the
// program does; "nocoin" is left out so that only easylist is timed. As
// information: the bare load with the install into a content manager, the
// source's SHA-256 and its read, the parts of the cached path.

#include "AdBlocker/ListFile.h"
#include "bench/RatioReporter.h"
#include "browser/WebKitContentRuleStore.h"
#include "support/FilterStoreSave.h"
#include "support/TempFolder.h"
#include "ui/browser/navigation/ContentRules.h"
#include "ui/base/Toast.h"

#include <webkit/webkit.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

using orbelle::adblock::ListFile;
using orbelle::browser::WebKitContentRuleStore;
using orbelle::ui::ContentRules;

constexpr int kRules = 50000;

// A seeded list of the translated filter list's shape: host blocks, path
// blocks with resource types, and element hiding.
std::string makeList() {
    std::mt19937 rng(7);
    const char* syllables[] = {"ad", "bo", "cli", "da", "fer", "go", "kun", "li", "mo", "nex",
                               "pa", "quo", "ra", "sti", "tu", "vel", "trak", "pix", "serv", "ban"};
    const char* tlds[] = {"com", "net", "org", "io", "xyz", "info", "de"};
    const char* types[] = {"script", "image", "style-sheet", "raw", "document", "media"};
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto host = [&] {
        std::string name;
        for (int i = 0, parts = 2 + pick(3); i < parts; ++i)
            name += syllables[pick(20)];
        return name + "\\\\." + tlds[pick(7)];
    };
    std::string json = "[";
    for (int i = 0; i < kRules; ++i) {
        if (i)
            json += ",";
        const int kind = pick(100);
        if (kind < 60) {
            json += R"({"trigger":{"url-filter":"^[^:]+://+([^/:]+\\.)?)" + host() +
                    R"([/:]"},"action":{"type":"block"}})";
        } else if (kind < 85) {
            json += R"({"trigger":{"url-filter":"/)" + std::string(syllables[pick(20)]) + syllables[pick(20)] +
                    std::to_string(i) + R"(/","resource-type":[")" + types[pick(6)] +
                    R"("]},"action":{"type":"block"}})";
        } else {
            json += R"({"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":".)" +
                    std::string(syllables[pick(20)]) + "-" + std::to_string(i) + R"("}})";
        }
    }
    return json + "]";
}

struct Setup {
    std::unique_ptr<orbelletest::TempFolder> work;
    std::string list;
    std::string documents;
    int folders = 0;
    std::string freshFolder() { return work->file("store-" + std::to_string(++folders)); }
};

Setup& setup() {
    static Setup s;
    return s;
}

void spin(const bool& done) {
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

class ReadyToast final : public orbelle::ui::Toast {
public:
    void show(orbelle::ui::ToastMessage message, Completion) override {
        if (message.text == ContentRules::kReadyText)
            ready = true;
    }
    bool ready = false;
};

// One start of the program's content rules over `folder`, until ready.
void reloadUntilReady(const std::string& folder, WebKitUserContentManager* manager) {
    WebKitContentRuleStore store(folder, manager);
    ReadyToast toast;
    ContentRules rules(store, toast,
                       {[] { return WebKitContentRuleStore::readSource(setup().documents + "/easylist.json"); },
                        [] { return std::optional<std::string>(); }, [] { return true; }});
    rules.reload();
    spin(toast.ready);
}

void reloadCold(benchmark::State& state) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = setup().freshFolder();
        state.ResumeTiming();
        reloadUntilReady(folder, manager);
    }
    g_object_unref(manager);
}

void reloadCached(benchmark::State& state) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string folder = setup().freshFolder();
    reloadUntilReady(folder, manager);
    for (auto _ : state)
        reloadUntilReady(folder, manager);
    g_object_unref(manager);
}

void saveInto(WebKitUserContentFilterStore* store, GBytes* bytes) {
    if (const auto error = orbelletest::saveFilter(store, "easylist", bytes))
        std::fprintf(stderr, "the bare save failed: %s\n", error->c_str());
}

void storeSave(benchmark::State& state) {
    GBytes* bytes = g_bytes_new(setup().list.data(), setup().list.size());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = setup().freshFolder();
        state.ResumeTiming();
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
        saveInto(store, bytes);
        g_object_unref(store);
    }
    g_bytes_unref(bytes);
}

// The bare load, and with `install` the list also into a content manager
// (emptied first), as a reload does.
void storeLoad(benchmark::State& state, bool install) {
    const std::string folder = setup().freshFolder();
    GBytes* bytes = g_bytes_new(setup().list.data(), setup().list.size());
    WebKitUserContentFilterStore* saving = webkit_user_content_filter_store_new(folder.c_str());
    saveInto(saving, bytes);
    g_object_unref(saving);
    g_bytes_unref(bytes);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    struct Loaded {
        bool done = false;
        WebKitUserContentFilter* filter = nullptr;
    };
    for (auto _ : state) {
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
        Loaded loaded;
        webkit_user_content_filter_store_load(
            store, "easylist", nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto& loaded = *static_cast<Loaded*>(data);
                loaded.filter = webkit_user_content_filter_store_load_finish(
                    WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
                loaded.done = true;
            },
            &loaded);
        spin(loaded.done);
        if (!loaded.filter) {
            state.SkipWithError("the bare load failed");
            g_object_unref(store);
            break;
        }
        if (install) {
            webkit_user_content_manager_remove_all_filters(manager);
            webkit_user_content_manager_add_filter(manager, loaded.filter);
        }
        webkit_user_content_filter_unref(loaded.filter);
        g_object_unref(store);
    }
    g_object_unref(manager);
}

void digest(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ContentRules::digestOf(setup().list));
}

void readList(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(WebKitContentRuleStore::readSource(setup().documents + "/easylist.json"));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Setup& s = setup();
    s.work = std::make_unique<orbelletest::TempFolder>("content-rules-bench");
    s.list = makeList();
    s.documents = s.work->file("Documents");
    std::filesystem::create_directories(s.documents);
    ListFile::writeAtomically(s.documents + "/easylist.json", s.list);
    std::printf("list: %d rules, %zu bytes\n", kRules, s.list.size());
    {
        // The engine's start, its heap's growth for a list this size and the
        // first read of the source belong to neither side: each side runs
        // once untimed.
        GBytes* bytes = g_bytes_new(s.list.data(), s.list.size());
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(s.freshFolder().c_str());
        saveInto(store, bytes);
        g_object_unref(store);
        g_bytes_unref(bytes);
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        reloadUntilReady(s.freshFolder(), manager);
        g_object_unref(manager);
    }
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("ReloadCold", reloadCold)->Unit(kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark("StoreSave", storeSave)->Unit(kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark("ReloadCached", reloadCached)->Unit(kMillisecond)->Iterations(20)->UseRealTime();
    benchmark::RegisterBenchmark("StoreLoad", storeLoad, false)->Unit(kMillisecond)->Iterations(20)->UseRealTime();
    benchmark::RegisterBenchmark("StoreLoadInstall", storeLoad, true)
        ->Unit(kMillisecond)
        ->Iterations(20)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Digest", digest)->Unit(kMillisecond)->Iterations(20)->UseRealTime();
    benchmark::RegisterBenchmark("ReadList", readList)->Unit(kMillisecond)->Iterations(20)->UseRealTime();
    orbellebench::RatioReporter reporter({
        {"ReloadCold", "StoreSave", 1.1},
        {"ReloadCached", "StoreLoad", 10.0},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
