// The content rules and downloads over real WebKitGTK on a virtual display,
// against the loopback origin (origin.py), with the real content-rule store
// in a folder of the test's own.

#include "app/shell/UserAgent.h"
#include "browser/WebKitContentRuleStore.h"
#include "browser/WebKitSession.h"
#include "browser/WebKitView.h"
#include "integration/browser/LoopbackOrigin.h"
#include "integration/browser/WebKitScreenTest.h"
#include "integration/browser/WebKitTestSupport.h"
#include "support/TempFolder.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/browser/navigation/ContentRules.h"
#include "ui/browser/screen/ErrorPage.h"
#include "ui/base/Toast.h"
#include "tests/support/RecordingToast.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using orbelle::browser::WebKitContentRuleStore;
using orbelle::browser::WebKitSession;
using orbelle::browser::WebKitView;
using orbelle::ui::BrowserController;
using orbelle::ui::ContentRules;
using orbelle::ui::ContentRuleStore;

namespace {

// One limit for every wait in this file, well under the 180 s watchdog each test is given, so a
// wait that hangs fails at its own assertion first.
constexpr auto kDeadline = 60s;

// Compiling the lists takes longer than a page load.
bool spinUntil(const std::function<bool()>& condition) { return orbelletest::spinUntil(condition, kDeadline); }

// The origin script logs to `log`, binds any free port (0), and may take the whole deadline to
// report that port.
class Origin : public orbelletest::LoopbackOrigin {
public:
    explicit Origin(const std::string& log) : LoopbackOrigin(ORIGIN_SCRIPT, log, 0, kDeadline) {}
};

// The real store, with every call and completion noted on the way through.
class NotingStore final : public ContentRuleStore {
public:
    // Holds only a reference: the wrapped store must outlive this, which is why startRules and the
    // test's destructor reset the NotingStore before replacing or dropping the store.
    explicit NotingStore(ContentRuleStore& store) : store_(store) {}
    std::optional<std::string> storedDigest(const std::string& identifier) const override {
        return store_.storedDigest(identifier);
    }
    // Notes the call at once, and through noted() its completion later, so a test can tell a load
    // answered from the folder from one that failed.
    void load(const std::string& identifier, Ready ready) override {
        notes.push_back("load " + identifier);
        store_.load(identifier, noted(identifier, std::move(ready)));
    }
    void compile(const std::string& identifier, const std::string& source, const std::string& digest,
                 Ready ready) override {
        notes.push_back("compile " + identifier);
        store_.compile(identifier, source, digest, noted(identifier, std::move(ready)));
    }
    void install(const CompiledList& list) override {
        notes.push_back("install");
        store_.install(list);
    }
    // Passed through without a note, so "install" counts only what the rules installed.
    void removeAllInstalled() override { store_.removeAllInstalled(); }

    // has() asks whether something happened at all; count() is for checks that need an exact
    // number, such as two installs.
    bool has(const std::string& note) const { return std::count(notes.begin(), notes.end(), note) > 0; }
    std::size_t count(const std::string& note) const {
        return static_cast<std::size_t>(std::count(notes.begin(), notes.end(), note));
    }

    std::vector<std::string> notes;

private:
    // Wraps the callback so that the completion is noted before it is passed on: a list means
    // "ready identifier", a null list means "failed identifier".
    Ready noted(const std::string& identifier, Ready ready) {
        return [this, identifier, ready = std::move(ready)](std::shared_ptr<CompiledList> list) {
            notes.push_back((list ? "ready " : "failed ") + identifier);
            ready(std::move(list));
        };
    }
    ContentRuleStore& store_;
};

// One rule that blocks any load whose URL matches the url-filter regex; blockRule("/ads/") blocks
// every URL with "/ads/" in it.
std::string blockRule(const std::string& urlFilter) {
    return R"({"trigger":{"url-filter":")" + urlFilter + R"("},"action":{"type":"block"}})";
}

// `rule` first, then `fillers` rules that match nothing here (a list that
// takes a while to compile).
std::string ruleList(const std::string& rule, int fillers = 0) {
    // With fillers = 2 this gives "[rule,filler0,filler1]"; the default 0 gives "[rule]".
    std::string json = "[" + rule;
    for (int i = 0; i < fillers; ++i)
        json += "," + blockRule("^[^:]+://+([^/:]+\\\\.)?filler" + std::to_string(i) + "\\\\.invalid[/:]");
    return json + "]";
}

// One session for the whole program, as the application has: views of
// sessions already gone may share a cached web process, and loads in a
// fresh session beside it then fail inside the engine now and then.
WebKitSession& sharedSession() {
    // Made on the first call and kept until the program ends; the folder is made first, so it is
    // destroyed after the session that writes into it.
    static orbelletest::TempFolder folder{"content-rules-session"};
    static WebKitSession session({folder.file("data"), folder.file("cache")}, orbelle::app::UserAgent::current());
    return session;
}

class ContentRulesWebKitTest : public orbelletest::WebKitScreenTest {
protected:
    // Members start in declaration order after the base: the session before the view made from it,
    // and the origin after the base's folder that holds its log.
    ContentRulesWebKitTest()
        : WebKitScreenTest(
              {180s, "content-rule integration test", "org.orbelle.ContentRulesTest", "content-rules-webkit"}),
          session(sharedSession()),
          main(session.createView()),
          origin(folder.file("origin.log")) {
        orbelletest::presentInWindow(window, *main);
    }
    // Torn down in dependency order: the controller uses the view, the rules use the noting store,
    // and the noting store uses the real store.
    ~ContentRulesWebKitTest() override {
        controller.reset();
        rules.reset();
        noting.reset();
        // The next test starts from a content manager without lists.
        if (store)
            store->removeAllInstalled();
        store.reset();
        // The callback a test set may capture that test's locals, so it is cleared before they are
        // gone.
        session.setDownloadCancelled({});
        orbelletest::closeWindow(window);
    }

    // A start of the program: a store over the folder and the rules over it.
    void startRules() {
        // Nothing may still refer to the old store when it is replaced, so rules and noting go
        // first; the new store opens the same folder, so lists compiled by an earlier start are
        // still there.
        rules.reset();
        noting.reset();
        store = std::make_unique<WebKitContentRuleStore>(folder.file("content-rules"), session.contentManager());
        noting = std::make_unique<NotingStore>(*store);
        // The sources are lambdas that read the fields when the rules ask, so a test can change
        // adblocker or a list after this call and the rules see the new value.
        rules = std::make_unique<ContentRules>(
            *noting, toast,
            ContentRules::Sources{[this] { return easylist; }, [this] { return nocoin; },
                                  [this] { return adblocker; }});
    }
    // True once the ready toast has been shown at least once, whatever else was shown.
    bool easylistReady() const {
        const auto texts = toast.texts();
        return std::count(texts.begin(), texts.end(), ContentRules::kReadyText) > 0;
    }
    bool waitForTitle(const std::string& title) { return orbelletest::waitForTitle(*main, title, kDeadline); }
    // Loads the page with the three images and waits for its end.
    void loadAdPage(const std::string& query) {
        main->load({origin.url("/adpage.html" + query), ""});
        ASSERT_TRUE(waitForTitle("Ads"));
        // The plain pixel being logged shows the page's images were requested, so a blocked image
        // missing from the log later means it was blocked, not merely not yet loaded.
        ASSERT_TRUE(origin.request("/pixel.png?plain"));
    }
    // Builds the controller over the fake screen view and the real WebKit view, and starts it; a
    // test calls this before go().
    BrowserController& screen() {
        controller = std::make_unique<BrowserController>(
            dependencies(), view, *main);
        controller->start();
        return *controller;
    }

    WebKitSession& session;
    std::unique_ptr<WebKitView> main;
    Gtk::Window window;
    Origin origin;
    orbelletest::RecordingToast toast;
    std::unique_ptr<WebKitContentRuleStore> store;
    std::unique_ptr<NotingStore> noting;
    std::unique_ptr<ContentRules> rules;
    std::unique_ptr<BrowserController> controller;

    // By default ad blocking is on, easylist blocks "/ads/" and nocoin blocks "/coin/", one rule
    // each.
    bool adblocker = true;
    std::optional<std::string> easylist = ruleList(blockRule("/ads/"));
    std::optional<std::string> nocoin = ruleList(blockRule("/coin/"));
};

TEST_F(ContentRulesWebKitTest, AdsAreNeverRequestedWithAdBlockingOnAndOnlyNocoinHoldsWithItOff) {
    startRules();
    rules->reload();
    // Two installs: one for each list.
    ASSERT_TRUE(spinUntil([&] { return noting->count("install") == 2; }));
    EXPECT_EQ(toast.texts(), (std::vector<std::string>{ContentRules::kLoadingText, ContentRules::kReadyText}));
    loadAdPage("?on");
    EXPECT_FALSE(origin.request("/ads/banner.png"));
    EXPECT_FALSE(origin.request("/coin/miner.png"));

    adblocker = false;
    // Cleared so the last check sees only what the second reload shows.
    toast.shown.clear();
    rules->reload();
    // The count goes from 2 to 3: only one list is installed again, and the checks below show it
    // is nocoin.
    ASSERT_TRUE(spinUntil([&] { return noting->count("install") == 3; }));
    loadAdPage("?off");
    EXPECT_TRUE(origin.request("/ads/banner.png"));
    EXPECT_FALSE(origin.request("/coin/miner.png"));
    EXPECT_TRUE(toast.shown.empty());
}

TEST_F(ContentRulesWebKitTest, ABlockedMainFrameShowsTheErrorPage) {
    startRules();
    rules->reload();
    ASSERT_TRUE(spinUntil([&] { return easylistReady(); }));
    screen();
    // The address matches the "/ads/" rule, so the main frame itself is blocked.
    view.address = origin.url("/ads/page.html");
    controller->go();
    ASSERT_TRUE(waitForTitle(orbelle::ui::ErrorPage::kTitle));
    EXPECT_FALSE(origin.request("/ads/page.html"));
    // The view keeps the blocked address although the error page is what it shows.
    EXPECT_EQ(main->uri(), origin.url("/ads/page.html"));
}

TEST_F(ContentRulesWebKitTest, AdBlockingSwitchedOffWhileCompilingInstallsNothing) {
    // 3000 rules that match nothing make easylist compile slowly.
    easylist = ruleList(blockRule("/ads/"), 3000);
    startRules();
    rules->reload();
    // The compile completes on the main loop, which has not run yet.
    adblocker = false;
    // Both compiles finish, but only one install is expected: with ad blocking off by then, the
    // finished easylist is not installed and its ready toast is never shown.
    ASSERT_TRUE(spinUntil([&] { return noting->has("ready easylist") && noting->has("ready nocoin"); }));
    EXPECT_EQ(noting->count("install"), 1u);
    EXPECT_FALSE(easylistReady());
    loadAdPage("?late");
    EXPECT_TRUE(origin.request("/ads/banner.png"));
    EXPECT_FALSE(origin.request("/coin/miner.png"));
}

TEST_F(ContentRulesWebKitTest, ASecondStartWithTheSameListsLoadsTheCompiledCopies) {
    startRules();
    rules->reload();
    ASSERT_TRUE(spinUntil([&] { return noting->count("install") == 2; }));
    EXPECT_TRUE(noting->has("compile easylist"));
    EXPECT_TRUE(noting->has("compile nocoin"));

    toast.shown.clear();
    // A new NotingStore starts with no notes, so the count below is 2 again, not 4.
    startRules();
    rules->reload();
    ASSERT_TRUE(spinUntil([&] { return noting->count("install") == 2; }));
    EXPECT_TRUE(noting->has("ready easylist"));
    EXPECT_TRUE(noting->has("ready nocoin"));
    // No compile on the second start: both lists came from the folder the first start compiled
    // into.
    EXPECT_FALSE(noting->has("compile easylist"));
    EXPECT_FALSE(noting->has("compile nocoin"));
    EXPECT_EQ(toast.texts(), (std::vector<std::string>{ContentRules::kLoadingText, ContentRules::kReadyText}));
    loadAdPage("?cached");
    EXPECT_FALSE(origin.request("/ads/banner.png"));
    EXPECT_FALSE(origin.request("/coin/miner.png"));
}

// Every regular file below `root` whose name contains `part`.
std::vector<std::string> filesNamed(const std::string& root, const std::string& part) {
    // The error_code overloads stop the walk at the first error instead of throwing; a root that
    // does not exist gives an empty list.
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().find(part) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

TEST_F(ContentRulesWebKitTest, ADownloadLinkWritesNoFile) {
    std::vector<std::string> cancelled;
    // The session calls this with the URI of each download it cancels; the destructor clears it.
    session.setDownloadCancelled([&](const std::string& uri) { cancelled.push_back(uri); });
    main->load({origin.url("/download.html"), ""});
    ASSERT_TRUE(waitForTitle("Download"));
    main->callFunction("document.querySelector('a').click();", {});
    ASSERT_TRUE(spinUntil([&] { return !cancelled.empty(); }));
    EXPECT_EQ(cancelled, std::vector<std::string>{origin.url("/file.bin")});
    // What the engine reports after the cancel has arrived by the next load's end.
    main->load({origin.url("/page.html"), ""});
    ASSERT_TRUE(waitForTitle("Fixture"));
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // The places a download could have been written: the home folder, the test's folder, and the
    // user's download folder when GLib knows one.
    std::vector<std::string> roots{home, folder.path()};
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        roots.push_back(downloads);
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        EXPECT_EQ(filesNamed(root, "orbelle-download-probe"), std::vector<std::string>{});
        EXPECT_EQ(filesNamed(root, "file.bin"), std::vector<std::string>{});
    }
}

TEST(ContentRuleSourceTest, IsReadWholeAndAMissingFileIsNone) {
    orbelletest::TempFolder folder("content-rule-source");
    // The explicit length of 13 keeps the embedded NUL byte, which the literal alone would end at;
    // with the 100000 'x' the file is 100013 bytes, so a short or text-mode read would not match.
    const std::string bytes = std::string("[{\"a\":1}]\0\xc3\xa9\n", 13) + std::string(100000, 'x');
    std::ofstream(folder.file("list.json"), std::ios::binary) << bytes;
    EXPECT_EQ(WebKitContentRuleStore::readSource(folder.file("list.json")), bytes);
    std::ofstream(folder.file("empty.json"), std::ios::binary).flush();
    // An empty file reads as an empty string, while a missing one below reads as no value.
    EXPECT_EQ(WebKitContentRuleStore::readSource(folder.file("empty.json")), std::string());
    EXPECT_EQ(WebKitContentRuleStore::readSource(folder.file("missing.json")), std::nullopt);
}

} // namespace
