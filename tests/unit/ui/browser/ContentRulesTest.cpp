// The content-rule reload over a fake store: what is compiled, loaded and
// installed, in which order, with which messages, and what a late or
// outdated completion may still do.

#include "app/base/NotificationCenter.h"
#include "ui/browser/navigation/ContentRuleStore.h"
#include "ui/browser/navigation/ContentRules.h"
#include "ui/base/Toast.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace orbelle::ui;

namespace {

using Log = std::vector<std::string>;

// Completions wait until the test delivers them, in the order asked.
class FakeStore final : public ContentRuleStore {
public:
    // Carries only its identifier, so install can log which list it was handed.
    struct List final : CompiledList {
        explicit List(std::string identifier) : identifier(std::move(identifier)) {}
        std::string identifier;
    };
    struct Request {
        std::string identifier;
        Ready ready;
    };

    explicit FakeStore(Log& log) : log_(log) {}

    // compile erases the identifier's digest and only a successful completion stores the new one,
    // so a pending or failed compile leaves no digest here.
    std::optional<std::string> storedDigest(const std::string& identifier) const override {
        auto found = digests.find(identifier);
        return found == digests.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void load(const std::string& identifier, Ready ready) override {
        log_.push_back("load " + identifier);
        pending.push_back({identifier, std::move(ready)});
    }
    void compile(const std::string& identifier, const std::string& source, const std::string& digest,
                 Ready ready) override {
        log_.push_back("compile " + identifier + " " + source);
        // With the old digest gone, a reload that runs before this compile succeeds sees nothing
        // stored and compiles again rather than loading.
        digests.erase(identifier);
        // Staged here and copied into digests only when complete succeeds.
        pendingDigests[identifier] = digest;
        pending.push_back({identifier, std::move(ready)});
    }
    void install(const CompiledList& list) override {
        // The downcast holds only for lists this store created, which are the only ones complete
        // hands out.
        log_.push_back("install " + static_cast<const List&>(list).identifier);
    }
    void removeAllInstalled() override { log_.push_back("remove all"); }

    // Completes the oldest request: compiled or loaded, or failed.
    void complete(bool ok = true) {
        // With nothing pending, the test fails and complete returns without running anything.
        ASSERT_FALSE(pending.empty());
        Request request = std::move(pending.front());
        pending.pop_front();
        if (ok && pendingDigests.count(request.identifier))
            digests[request.identifier] = pendingDigests[request.identifier];
        // Success hands the callback a fresh List named after the request; failure hands it
        // nullptr.
        request.ready(ok ? std::make_shared<List>(request.identifier) : nullptr);
    }
    void completeAll() {
        // The loop checks pending again after each completion, so requests queued while a
        // completion runs (a failed load's recompile) are drained too.
        while (!pending.empty())
            complete();
    }

    std::deque<Request> pending;
    std::map<std::string, std::string> digests;
    std::map<std::string, std::string> pendingDigests;

private:
    Log& log_;
};

class RecordingToast final : public Toast {
public:
    explicit RecordingToast(Log& log) : log_(log) {}
    void show(ToastMessage message, Completion) override {
        // Every message in these tests must last five seconds; the completion is dropped, so no
        // toast is ever tapped here.
        EXPECT_EQ(message.seconds, 5);
        log_.push_back("toast " + message.text);
    }

private:
    Log& log_;
};

// Expected log entries, with the "toast " prefix that RecordingToast adds.
constexpr char kLoading[] = "toast Ad-Blocker is loading. Please wait!";
constexpr char kReady[] = "toast Ad-Blocker is ready.";

class ContentRulesTest : public ::testing::Test {
protected:
    ContentRules::Sources sources() {
        // The lambdas read the fixture's fields when called, so a test that changes adblocker or
        // easylist after construction is seen by the next reload or completion.
        return {[this] { return easylist; }, [this] { return nocoin; }, [this] { return adblocker; }};
    }
    ContentRules& rules() {
        // Built lazily, so a test can seed store digests or change fields first, and can reset
        // rules_ to destroy it.
        if (!rules_)
            rules_ = std::make_unique<ContentRules>(store, toast, sources());
        return *rules_;
    }

    // One log shared by store and toast puts store calls and messages in a single order; it is
    // declared before both because they bind references to it.
    Log log;
    FakeStore store{log};
    RecordingToast toast{log};
    bool adblocker = true;
    std::optional<std::string> easylist = std::string("[easy]");
    std::optional<std::string> nocoin = std::string("[coin]");
    // Declared last, so it is destroyed before the store and toast it refers to.
    std::unique_ptr<ContentRules> rules_;
};

TEST_F(ContentRulesTest, BothListsWithAdBlockingOnAreCompiledAndInstalledAndOnlyEasylistSpeaks) {
    rules().reload();
    // Everything installed is removed first, the loading message comes before any compile, and
    // both compiles are queued before either completes.
    EXPECT_EQ(log, (Log{"remove all", kLoading, "compile easylist [easy]", "compile nocoin [coin]"}));
    log.clear();
    store.completeAll();
    // Completions arrive oldest first: easylist installs and then the ready message, while nocoin
    // installs without a message.
    EXPECT_EQ(log, (Log{"install easylist", kReady, "install nocoin"}));
}

TEST_F(ContentRulesTest, WhatIsCompiledFollowsTheSettingAndTheTexts) {
    struct Case {
        const char* name;
        bool adblocker;
        std::optional<std::string> easylist;
        std::optional<std::string> nocoin;
        Log expected;
    };
    // Across the cases, nocoin is compiled whenever its text is non-empty, easylist only when the
    // setting is on and its text non-empty, and messages appear only with easylist; an empty text
    // counts the same as a missing one.
    const std::vector<Case> cases = {
        {"off, both present: only nocoin, no message", false, "[easy]", "[coin]",
         {"remove all", "compile nocoin [coin]", "install nocoin"}},
        {"on, easylist empty", true, "", "[coin]", {"remove all", "compile nocoin [coin]", "install nocoin"}},
        {"on, easylist missing", true, std::nullopt, "[coin]",
         {"remove all", "compile nocoin [coin]", "install nocoin"}},
        {"on, nocoin empty", true, "[easy]", "",
         {"remove all", kLoading, "compile easylist [easy]", "install easylist", kReady}},
        {"on, nocoin missing", true, "[easy]", std::nullopt,
         {"remove all", kLoading, "compile easylist [easy]", "install easylist", kReady}},
        {"off, nocoin empty: nothing", false, "[easy]", "", {"remove all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log caseLog;
        // A fresh log, store and toast per case, so no stored digest carries over between cases.
        FakeStore caseStore(caseLog);
        RecordingToast caseToast(caseLog);
        bool on = c.adblocker;
        ContentRules caseRules(caseStore, caseToast,
                               {[&] { return c.easylist; }, [&] { return c.nocoin; }, [&] { return on; }});
        caseRules.reload();
        caseStore.completeAll();
        EXPECT_EQ(caseLog, c.expected);
    }
}

TEST_F(ContentRulesTest, AdBlockingSwitchedOffWhileCompilingInstallsNoEasylist) {
    rules().reload();
    // The setting is read again when the compile completes, so easylist finishes compiling but is
    // neither installed nor announced.
    adblocker = false;
    log.clear();
    store.completeAll();
    EXPECT_EQ(log, (Log{"install nocoin"}));
}

TEST_F(ContentRulesTest, CompletionsOfAnOlderReloadInstallNothing) {
    rules().reload();
    rules().reload();
    log.clear();
    // Two reloads queue four requests; the oldest two belong to the first reload.
    store.complete();  // first reload's easylist
    store.complete();  // first reload's nocoin
    EXPECT_EQ(log, Log{});
    store.completeAll();
    // The first reload's compiles had stored no digest yet, so the second reload compiled both
    // again; only its completions install.
    EXPECT_EQ(log, (Log{"install easylist", kReady, "install nocoin"}));
}

TEST_F(ContentRulesTest, ACompileErrorLeavesThatListOutSilently) {
    rules().reload();
    log.clear();
    // The oldest request is easylist's compile; its failure logs no install and no message of any
    // kind.
    store.complete(false);
    store.complete();
    EXPECT_EQ(log, (Log{"install nocoin"}));
    // No digest is stored after the failure, so the next reload compiles easylist again.
    EXPECT_FALSE(store.storedDigest(ContentRules::kEasylist));
}

TEST_F(ContentRulesTest, AnUnchangedSourceIsLoadedAndAChangedOneCompiledAgain) {
    rules().reload();
    store.completeAll();
    log.clear();
    rules().reload();
    store.completeAll();
    // Both stored digests match the unchanged texts, so each list is loaded instead of compiled,
    // and the loading and ready messages still frame easylist.
    EXPECT_EQ(log, (Log{"remove all", kLoading, "load easylist", "load nocoin", "install easylist", kReady,
                        "install nocoin"}));

    // A new text has a new digest, so only easylist is compiled again while nocoin is still
    // loaded.
    easylist = "[easier]";
    log.clear();
    rules().reload();
    store.completeAll();
    EXPECT_EQ(log, (Log{"remove all", kLoading, "compile easylist [easier]", "load nocoin", "install easylist",
                        kReady, "install nocoin"}));
}

TEST_F(ContentRulesTest, AStoredCopyThatCannotBeLoadedIsCompiledAgain) {
    // A digest matching the text makes the first reload load nocoin; adblocker off keeps easylist
    // out.
    store.digests[ContentRules::kNocoin] = ContentRules::digestOf("[coin]");
    adblocker = false;
    rules().reload();
    log.clear();
    // The failed load queues a compile of the same text while its completion runs.
    store.complete(false);
    EXPECT_EQ(log, (Log{"compile nocoin [coin]"}));
    store.complete();
    // The log was not cleared, so this expectation extends the previous one.
    EXPECT_EQ(log, (Log{"compile nocoin [coin]", "install nocoin"}));
}

TEST_F(ContentRulesTest, CompletionsAfterTheScreenIsGoneDoNothing) {
    rules().reload();
    // Both compiles are still pending when the rules object is destroyed; the test checks that
    // their later completions log nothing.
    rules_.reset();
    log.clear();
    store.completeAll();
    EXPECT_EQ(log, Log{});
}

TEST_F(ContentRulesTest, StartReloadsAndEachNotificationReloadsAgain) {
    orbelle::app::NotificationCenter notifications;
    adblocker = false;
    // start reloads at once and reloads again on each reload notification.
    rules().start(notifications);
    store.completeAll();
    EXPECT_EQ(log, (Log{"remove all", "compile nocoin [coin]", "install nocoin"}));
    log.clear();
    notifications.post(orbelle::app::notification::kReloadAdblocker);
    store.completeAll();
    // The first reload stored nocoin's digest, so this reload loads it.
    EXPECT_EQ(log, (Log{"remove all", "load nocoin", "install nocoin"}));
}

TEST(ContentRulesDigestTest, IsTheHexSha256OfTheSource) {
    // The expected values are the lower-case hex SHA-256 digests, 64 characters each, of the empty
    // string and of "abc".
    EXPECT_EQ(ContentRules::digestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ContentRules::digestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
