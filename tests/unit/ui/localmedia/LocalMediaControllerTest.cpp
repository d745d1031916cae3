// The local-media screen's controller with a fake view, the manual main
// queue on a virtual clock and the real cast session connected to a
// scripted player; the library and the preparer are the real ones over
// private folders.

#include "app/base/AppSettings.h"
#include "app/cast/CastSession.h"
#include "app/localmedia/LocalCast.h"
#include "localmedia/ImageConverter.h"
#include "localmedia/MediaPreparer.h"
#include "streaming/HandedFiles.h"
#include "tests/support/FakeAlertPresenter.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/TempFolder.h"
#include "unit/localmedia/FfmpegFixtures.h"
#include "tideplay/client/RemoteMediaPlayer.h"
#include "ui/localmedia/LocalMediaController.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orbelle::localmedia::MediaSource;
using orbelle::ui::LocalMediaController;

// A found video of the browser's page.
orbelle::app::FoundVideo pageVideo(const char* address) {
    orbelle::app::FoundVideo video;
    video.address = address;
    return video;
}
using tidelink::base::Task;
using tidelink::base::TaskCompletionSource;

template <typename T>
Task<T> done(T value) {
    TaskCompletionSource<T> source;
    source.setResult(std::move(value));
    return source.task();
}
Task<void> done() {
    TaskCompletionSource<void> source;
    source.setResult();
    return source.task();
}

// A TV player that records its calls; stop() completes when the test says.
class ScriptedPlayer final : public tideplay::RemoteMediaPlayer {
public:
    explicit ScriptedPlayer(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    std::string uniqueIdentifier() const override { return name_; }
    std::vector<std::string> addresses() const override { return {}; }
    Task<double> getVolume() override { return done(0.5); }
    Task<void> setVolume(double) override { return done(); }
    Task<bool> isMute() override { return done(false); }
    Task<void> setMute(bool) override { return done(); }
    Task<int64_t> getPosition() override { return done<int64_t>(0); }
    Task<int64_t> getDuration() override { return done<int64_t>(0); }
    Task<tideplay::MediaPlayerStatus> getStatus() override { return done(tideplay::MediaPlayerStatus{}); }
    Task<bool> isMimeTypeSupported(const std::string&) override { return done(true); }
    Task<void> pause() override { return done(); }
    Task<void> play() override { return done(); }
    Task<void> stop() override {
        calls.push_back("stop");
        stops.emplace_back();
        return stops.back().task();
    }
    Task<void> seekToPosition(int64_t positionMs, uint32_t) override {
        calls.push_back("seek " + std::to_string(positionMs));
        return done();
    }
    Task<void> setMediaSource(const std::string& url, const std::string& metaData, bool autoPlay,
                              bool playInBackground) override {
        calls.push_back("setMediaSource " + url + " " + metaData + (autoPlay ? " true" : " false") +
                        (playInBackground ? " true" : " false"));
        return done();
    }
    Task<void> addStatusListener(std::shared_ptr<tideplay::MediaPlayerStatusListener>) override { return done(); }
    Task<void> removeStatusListener(std::shared_ptr<tideplay::MediaPlayerStatusListener>) override { return done(); }
    Task<void> setPositionUpdateInterval(int64_t) override { return done(); }
    Task<void> sendCommand(const std::string&) override { return done(); }
    Task<void> setPlayerStyle(const std::string&) override { return done(); }
    Task<tideplay::MediaPlayerInfo> getMediaInfo() override { return done(tideplay::MediaPlayerInfo{}); }

    std::vector<std::string> calls;
    std::deque<TaskCompletionSource<void>> stops;

private:
    std::string name_;
};

// The cast session's world: no splash picture is served here.
class CastEnvironment final : public orbelle::app::CastSession::Environment {
public:
    std::string wifiAddress() override { return "10.77.0.1"; }
    bool serversRunning() override { return true; }
    void closeSearch() override {}
    void resumeSearch() override {}
    std::string splashAddress(const std::string&) override { return {}; }
    void openBrowser() override { ++browserOpened; }
    void castingTo(const std::vector<std::string>&) override {}
    std::uint64_t sentToTvCastTo() override { return 0; }
    bool sendingToTvCastTo(const std::string&) override { return false; }
    std::uint16_t webServerPort() override { return 0; }

    int browserOpened = 0;
};

class FakeView final : public orbelle::ui::LocalMediaView {
public:
    void setTitle(const std::string& text) override { title = text; }
    void reloadAll() override { ++reloads; }
    void reloadCell(std::size_t index) override { cellReloads.push_back(index); }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    void setBusy(bool on) override { busy.push_back(on); }
    void setCellSize(int side) override { cellSide = side; }
    void setEmptyFolder(const std::optional<orbelle::ui::EmptyFolder>& shown) override { empty = shown; }
    void showItemSheet(const std::vector<std::string>& buttons) override { sheets.push_back(buttons); }
    void showPicker() override { ++pickers; }
    void playLocal(const std::string& path) override { played.push_back(path); }

    std::string title;
    int reloads = 0;
    std::vector<std::size_t> cellReloads;
    std::vector<double> progress;
    std::vector<bool> busy;
    int cellSide = 0;
    std::vector<std::vector<std::string>> sheets;
    int pickers = 0;
    std::vector<std::string> played;
    std::optional<orbelle::ui::EmptyFolder> empty;
};

// Images "converted" by copying: the toolkit's converter is tested on its own.
class CopyingConverter final : public orbelle::localmedia::ImageConverter {
public:
    bool convertToJpeg(const std::string& input, const std::string& output, int, int) override {
        std::error_code error;
        return fs::copy_file(input, output, error);
    }
};

constexpr char kHost[] = "http://10.77.0.1:8080";

class LocalMediaControllerTest : public ::testing::Test {
protected:
    LocalMediaControllerTest() {
        for (const char* name : {"Pictures", "Videos", "Music", "Documents", "tmp"})
            fs::create_directories(root.file(name));
        makeController();
    }

    void makeController(std::function<void(std::function<void()>)> runInBackground = [](std::function<void()> job) {
        job();
    }) {
        controller.reset();
        cast.reset();
        preparer = std::make_unique<orbelle::localmedia::MediaPreparer>(root.file("Documents"), converter, queue,
                                                                        orbelle::localmedia::LocalMediaLimits{});
        orbelle::app::LocalCast::Services castServices{queue, settings, library, *preparer};
        castServices.urlFor = [](const std::string& path) { return std::optional<std::string>(kHost + path); };
        castServices.runInBackground = runInBackground;
        castServices.lookInBackground = [](std::function<void()> job) { job(); };
        // Every file reads as a clip (with the tags in `tags` under its
        // name) but those named in notMediaNames and those whose text
        // begins with "text:".
        castServices.probe = [this](const std::string& path) -> std::optional<orbelle::localmedia::ProbeResult> {
            probed.push_back(path);
            std::string head(5, '\0');
            std::ifstream(path).read(head.data(), 5);
            std::error_code error;
            probedSizes.push_back(fs::file_size(path, error));
            if (whileProbing)
                whileProbing(path);
            if (notMediaNames.count(fs::path(path).filename().string()) || head == "text:")
                return std::nullopt;
            orbelle::localmedia::ProbeResult clip;
            clip.hasVideo = true;
            if (const auto known = tags.find(fs::path(path).filename().string()); known != tags.end()) {
                clip.title = known->second.first;
                clip.artist = known->second.second;
            }
            return clip;
        };
        castServices.serveHandedFile = [this](int fd, const std::string& name) {
            if (beforeServing)
                beforeServing();
            return handed.add(fd, name);
        };
        castServices.stopServingHandedFile = [this](const std::string& servedPath) { handed.remove(servedPath); };
        cast = std::make_unique<orbelle::app::LocalCast>(std::move(castServices));
        cast->setCastPort(&session);
        LocalMediaController::Services services{queue, alerts, settings, library, *preparer, *cast};
        services.runInBackground = std::move(runInBackground);
        services.openFolder = [this](const std::string& folder) { openedFolders.push_back(folder); };
        controller = LocalMediaController::create(std::move(services), view);
    }

    // The browser's session connected to a player (its splash question
    // settled, unless the clock must not move); what the player was asked
    // so far is forgotten.
    std::shared_ptr<ScriptedPlayer> connect(const std::string& name, bool settleSplash = true) {
        auto tv = std::make_shared<ScriptedPlayer>(name);
        session.deviceDiscovered(tv);
        const auto& devices = session.state().devices;
        session.selectDevice(devices.size() - 1);
        queue.runPending();
        if (settleSplash)
            queue.advance(2s);
        EXPECT_EQ(session.state().selectedPlayer, tv);
        EXPECT_TRUE(session.state().isConnected);
        tv->calls.clear();
        return tv;
    }

    void write(const std::string& relative, int minute = 0) {
        const fs::path path = root.file(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path) << relative;
        fs::last_write_time(path, fs::file_time_type(std::chrono::hours(480000) + std::chrono::minutes(minute)));
    }

    // Marks the item prepared, as a finished job leaves it.
    void markPrepared(const std::string& id, const char* extension = ".mp4") {
        fs::create_directories(root.file("Documents/videos/cache"));
        std::ofstream(root.file("Documents/videos/cache/" + id + extension)) << "prepared";
    }

    void appear(MediaSource source) {
        controller->viewWillAppear();
        queue.runPending();
        if (source != controller->mediaType()) {
            controller->showSource(source);
            queue.runPending();
        }
    }

    std::string idAt(MediaSource source, std::size_t index) {
        return library.list(source).items.at(index).id;
    }

    // Pumps until the preparer delivered its end.
    void waitForPreparation() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (preparer->isBusy() && std::chrono::steady_clock::now() < deadline) {
            queue.runPending();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_FALSE(preparer->isBusy());
    }

    // Every stop the TV was asked for succeeds now.
    void answerStops() {
        for (auto& stop : tv->stops)
            if (!stop.task().isCompleted())
                stop.setResult();
    }

    // Moves the clock in small steps, each after `step` ran, answering the
    // TV's stops as they come.
    void runFor(std::chrono::milliseconds duration, const std::function<void()>& step = {}) {
        for (auto left = duration; left > 0ms; left -= 50ms) {
            if (step)
                step();
            answerStops();
            queue.advance(50ms);
        }
        answerStops();
        queue.runPending();
    }

    // The metadata of a "setMediaSource <url> <json> true false" call.
    static nlohmann::json metadataOf(const std::string& call) {
        const std::size_t json = call.find(' ', std::string("setMediaSource ").size()) + 1;
        return nlohmann::json::parse(call.substr(json, call.size() - json - std::string(" true false").size()),
                                     nullptr, false);
    }

    // Titles of the alerts shown since the last forgetAlerts().
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        const auto history = alerts.history();
        for (std::size_t i = alertsForgotten; i < history.size(); ++i)
            out.push_back(history[i].title);
        return out;
    }
    void forgetAlerts() { alertsForgotten = alerts.history().size(); }

    std::size_t alertsForgotten = 0;

    orbelletest::TempFolder root{"local-media-controller-test"};
    orbelletest::ManualMainQueue queue;
    orbelletest::FakeAlertPresenter alerts;
    orbelle::app::AppSettings settings{root.file("settings.ini"), root.file("group.ini")};
    orbelle::localmedia::MediaLibrary library{{root.file("Pictures"), root.file("Videos"), root.file("Music")}, {}};
    CopyingConverter converter;
    std::unique_ptr<orbelle::localmedia::MediaPreparer> preparer;
    FakeView view;
    CastEnvironment castEnvironment;
    orbelle::app::CastSession session{queue, settings, castEnvironment,
                                      orbelle::app::CastSession::Splash{root.file("none.jpg"), root.file("tmp")}};
    std::vector<orbelle::app::CastEvent> castEvents;
    std::shared_ptr<ScriptedPlayer> tv = [this] {
        session.setEventHandler([this](const orbelle::app::CastEvent& event) { castEvents.push_back(event); });
        return connect("A");
    }();
    std::vector<std::string> openedFolders;
    std::set<std::string> notMediaNames;
    // A file's title and artist tags, by its name.
    std::map<std::string, std::pair<std::string, std::string>> tags;
    std::vector<std::string> probed;
    // The file's size as each probe began to read it.
    std::vector<std::uintmax_t> probedSizes;
    std::function<void(const std::string& path)> whileProbing;
    std::function<void()> beforeServing;
    // The web server's table of files served where they lie.
    orbelle::streaming::HandedFiles handed;
    std::unique_ptr<orbelle::app::LocalCast> cast;
    std::shared_ptr<LocalMediaController> controller;
};

TEST(LocalMediaControllerRules, FormattedTimeAndCellSize) {
    const std::pair<double, const char*> times[] = {
        {59.6, "1:00"}, {3725, "1:02:05"}, {0, "0:00"}, {59.4, "0:59"}, {3599.6, "1:00:00"}, {std::nan(""), ""}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(LocalMediaController::getFormattedTime(seconds), text) << seconds;
    const std::pair<double, int> sizes[] = {{375, 118}, {414, 96}, {390, 123}, {1280, 121}};
    for (const auto& [width, side] : sizes)
        EXPECT_EQ(LocalMediaController::cellSize(width), side) << width;
}

TEST_F(LocalMediaControllerTest, TheCastRoadStopsWaitsTwoSecondsAndHandsTheSelectedPlayerTheSource) {
    write("Videos/film.mkv");
    appear(MediaSource::Videos);
    EXPECT_TRUE(titles().empty()); // the first source is empty: its page says so
    EXPECT_FALSE(view.empty);
    forgetAlerts();
    ASSERT_EQ(controller->itemCount(), 1u);
    const std::string id = idAt(MediaSource::Videos, 0);
    markPrepared(id);
    EXPECT_TRUE(controller->cell(0).prepared);

    // The page's third video was cast before.
    session.castFoundVideo(pageVideo("http://a/3.mp4"));
    controller->select(0);
    ASSERT_EQ(view.sheets.size(), 1u);
    EXPECT_EQ(view.sheets[0], (std::vector<std::string>{"Cast now", "Play local", "Cancel"}));
    controller->sheetAnswered(0);
    // Its file is opened off the main thread.
    queue.runPending();
    EXPECT_EQ(tv->calls, std::vector<std::string>{"stop"});
    const auto& cast = session.state();
    EXPECT_FALSE(cast.isSplashLoaded);
    EXPECT_FALSE(cast.record.has_value());
    EXPECT_TRUE(cast.stopWorkaround);
    // The browser's found videos are not held for it.
    EXPECT_FALSE(cast.pendingUpdate);

    // stop fails: the source follows all the same, two seconds later, on
    // the player selected by then.
    tv->stops.front().setError("Player error");
    queue.runPending();
    auto first = tv;
    session.deviceLost(first);
    auto second = connect("B", false);
    queue.advance(1999ms);
    EXPECT_TRUE(second->calls.empty());
    queue.advance(1ms);
    const std::string address = "ipod-library://item/item.mkv?id=" + id;
    const nlohmann::json metadata = {{"title", "Videos"}, {"description", address}, {"noreplay", true}};
    // The prepared file, served under a token.
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    ASSERT_EQ(second->calls.size(), 1u);
    ASSERT_TRUE(second->calls[0].starts_with(prefix)) << second->calls[0];
    const std::string token = second->calls[0].substr(prefix.size(), 32);
    EXPECT_EQ(second->calls[0], prefix + token + "/" + id + ".mp4 " + metadata.dump() + " true false");
    EXPECT_TRUE(handed.open({token, id + ".mp4"}));
    EXPECT_EQ(first->calls, std::vector<std::string>{"stop"});
    EXPECT_FALSE(cast.stopWorkaround);
    EXPECT_TRUE(titles().empty());
    // Nor does the load question follow.
    queue.advance(10s);
    EXPECT_TRUE(std::none_of(castEvents.begin(), castEvents.end(), [](const orbelle::app::CastEvent& event) {
        return event.kind == orbelle::app::CastEvent::Kind::LoadQuestion;
    }));
    EXPECT_FALSE(cast.record.has_value());
}

TEST_F(LocalMediaControllerTest, ImagesSetTheSplashAndVideosAndMusicOfferThePlaybar) {
    write("Pictures/a.jpg", 2);
    write("Music/song.mp3", 1);
    settings.setBool(orbelle::app::setting::kPlaybar, true);
    appear(MediaSource::Photos);
    markPrepared(idAt(MediaSource::Photos, 0), ".jpg");
    // An image is cast on its tap, without the sheet.
    session.castFoundVideo(pageVideo("http://a/1.mp4"));
    controller->select(0);
    queue.runPending();
    EXPECT_TRUE(view.sheets.empty());
    EXPECT_TRUE(session.state().isSplashLoaded);
    EXPECT_FALSE(session.state().record.has_value());
    EXPECT_TRUE(session.state().stopWorkaround);
    EXPECT_EQ(tv->calls, std::vector<std::string>{"stop"});
    EXPECT_TRUE(titles().empty());

    controller->showSource(MediaSource::Music);
    queue.runPending();
    markPrepared(idAt(MediaSource::Music, 0));
    controller->select(0);
    controller->sheetAnswered(0);
    // Once its tags are read.
    queue.runPending();
    EXPECT_FALSE(session.state().isSplashLoaded);
    EXPECT_TRUE(session.state().stopWorkaround);
    ASSERT_EQ(titles(), std::vector<std::string>{"Playbar"});
    EXPECT_EQ(alerts.top().tag, 101);
    EXPECT_EQ(alerts.top().message, "To control the playback please go to the Browser.");
    alerts.answerTop(1);
    EXPECT_EQ(castEnvironment.browserOpened, 1);
}

TEST_F(LocalMediaControllerTest, NotConnectedOnlyWhenTheUserAskedToCast) {
    write("Pictures/a.jpg");
    write("Videos/film.mkv");
    cast->setCastPort(nullptr);
    appear(MediaSource::Videos);
    markPrepared(idAt(MediaSource::Videos, 0));
    controller->select(0);
    controller->sheetAnswered(0);
    ASSERT_EQ(titles(), std::vector<std::string>{"Not connected"});
    EXPECT_EQ(alerts.top().message, "Please connect to Cast device in the Browser first.");
    alerts.answerTop(0);

    // A finished preparation casts without asking: nothing shows.
    session.deviceLost(tv);
    ASSERT_FALSE(session.state().isConnected);
    cast->setCastPort(&session);
    controller->showSource(MediaSource::Photos);
    queue.runPending();
    controller->select(0);
    EXPECT_TRUE(preparer->isBusy());
    waitForPreparation();
    EXPECT_TRUE(controller->cell(0).prepared);
    EXPECT_EQ(titles(), std::vector<std::string>{"Not connected"});
    EXPECT_TRUE(tv->calls.empty());
    EXPECT_EQ(view.progress.back(), 0);
}

TEST_F(LocalMediaControllerTest, WhileAnItemIsOptimizedSwitchingAndSelectingAskToWait) {
    write("Videos/film.mov", 2);
    write("Videos/other.mov", 1);
    appear(MediaSource::Videos);
    forgetAlerts();
    controller->select(0);
    EXPECT_EQ(view.sheets.at(0), (std::vector<std::string>{"Optimize for casting", "Play local", "Cancel"}));
    controller->sheetAnswered(0);
    ASSERT_TRUE(preparer->isBusy());

    controller->showSource(MediaSource::Music);
    EXPECT_EQ(controller->mediaType(), MediaSource::Videos);
    controller->select(1);
    EXPECT_EQ(view.sheets.size(), 1u);
    ASSERT_EQ(titles(), (std::vector<std::string>{"Optimizing", "Optimizing"}));
    EXPECT_EQ(alerts.top().tag, 102);
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"OK", "Cancel Optimizing"}));
    alerts.answerTop(0);
    alerts.answerTop(1);
    EXPECT_FALSE(preparer->isBusy());
    EXPECT_EQ(view.progress.back(), 0);
    // The cancelled job tells nothing: no DRM or other dialog.
    queue.runPending();
    std::this_thread::sleep_for(50ms);
    queue.runPending();
    EXPECT_EQ(titles().size(), 2u);
    EXPECT_FALSE(controller->cell(0).preparing);
    controller->showSource(MediaSource::Music);
    EXPECT_EQ(controller->mediaType(), MediaSource::Music);
}

TEST_F(LocalMediaControllerTest, ClearingTheCacheStopsTheTvAndDeletesPreparedAndHandedOverFiles) {
    write("Videos/film.mkv");
    write("Videos/other.mkv");
    appear(MediaSource::Videos);
    markPrepared(idAt(MediaSource::Videos, 0));
    // Another one is being prepared, to be cast.
    controller->castFile(root.file("Videos/other.mkv"));
    queue.runPending();
    ASSERT_TRUE(preparer->isBusy());
    ASSERT_TRUE(session.handOverInFlight());
    fs::create_directories(root.file("Documents/Inbox"));
    std::ofstream(root.file("Documents/Inbox/handed.mp4")) << "x";
    const int reloads = view.reloads;
    controller->clearCacheAction();
    EXPECT_EQ(alerts.top().tag, 105);
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"Cancel", "OK"}));
    alerts.answerTop(0);
    EXPECT_TRUE(fs::exists(root.file("Documents/Inbox")));
    controller->clearCacheAction();
    alerts.answerTop(1);
    EXPECT_EQ(tv->calls, std::vector<std::string>{"stop"});
    EXPECT_FALSE(fs::exists(root.file("Documents/videos/cache")));
    EXPECT_FALSE(fs::exists(root.file("Documents/Inbox")));
    EXPECT_GT(view.reloads, reloads);
    EXPECT_FALSE(controller->cell(0).prepared);
    // Its preparation went with the cache: nothing is on its way.
    EXPECT_FALSE(preparer->isBusy());
    EXPECT_FALSE(session.handOverInFlight());
}

TEST_F(LocalMediaControllerTest, AnEmptySourceSaysSoAndLoadsAgainOnTheNextAppearance) {
    appear(MediaSource::Videos);
    EXPECT_EQ(controller->itemCount(), 0u);
    // Said by the page, with the folder it read, not by a modal alert.
    EXPECT_TRUE(titles().empty());
    ASSERT_TRUE(view.empty);
    EXPECT_EQ(*view.empty, (orbelle::ui::EmptyFolder{"You have no Videos!", root.file("Videos")}));
    EXPECT_EQ(view.busy, (std::vector<bool>{true, false, true, false}));
    write("Videos/new.mp4");
    controller->viewWillAppear();
    queue.runPending();
    EXPECT_EQ(controller->itemCount(), 1u);
    EXPECT_FALSE(view.empty);
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(view.title, "Videos");
}

TEST_F(LocalMediaControllerTest, AHandedOverFileIsCastOnceASecondAfterTheScreenAppears) {
    fs::create_directories(root.file("elsewhere"));
    std::ofstream(root.file("elsewhere/my clip.mp4")) << "x";
    const std::string fileUrl = orbelle::localmedia::CastRequest::fileUrlOf(root.file("elsewhere/my clip.mp4"));
    settings.setText(orbelle::app::setting::kFileUrl, fileUrl);
    write("Pictures/a.jpg");
    controller->viewWillAppear();
    queue.advance(999ms);
    EXPECT_TRUE(tv->calls.empty());
    queue.advance(1ms);
    EXPECT_EQ(tv->calls, std::vector<std::string>{"stop"});
    EXPECT_EQ(settings.text(orbelle::app::setting::kFileUrl), "");
    tv->stops.front().setResult();
    queue.advance(2s);
    const nlohmann::json metadata = {{"title", "Files"}, {"description", "Test"}, {"noreplay", true}};
    // Served where it lies, under a token.
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    ASSERT_TRUE(tv->calls.back().starts_with(prefix));
    const std::string token = tv->calls.back().substr(prefix.size(), 32);
    EXPECT_EQ(tv->calls.back(), prefix + token + "/my clip.mp4 " + metadata.dump() + " true false");
    EXPECT_TRUE(handed.open({token, "my clip.mp4"}));

    // Not a file address: ignored and kept.
    settings.setText(orbelle::app::setting::kFileUrl, "http://example.com/a.mp4");
    controller->viewWillAppear();
    queue.advance(1s);
    EXPECT_EQ(tv->calls.size(), 2u);
    EXPECT_EQ(settings.text(orbelle::app::setting::kFileUrl), "http://example.com/a.mp4");
}

// Nothing is copied; only media is served, only the file that was read, and
// only until the TV gets something else or the cache is cleared.
TEST_F(LocalMediaControllerTest, AHandedOverFileIsServedWhereItLiesOnlyWhileItIsTheTvs) {
    fs::create_directories(root.file("elsewhere"));
    for (const char* name : {"a.mp4", "b.mp4", "notes.txt", "changing.mp4"})
        std::ofstream(root.file(std::string("elsewhere/") + name)) << name;
    notMediaNames = {"notes.txt"};
    const auto handOver = [&](const std::string& name) {
        settings.setText(orbelle::app::setting::kFileUrl,
                         orbelle::localmedia::CastRequest::fileUrlOf(root.file("elsewhere/" + name)));
        controller->takeHandedOverFile();
        queue.runPending();
        if (!tv->stops.empty())
            tv->stops.back().setResult();
        queue.advance(2s);
    };
    const auto castToken = [&] {
        const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
        return tv->calls.back().starts_with(prefix) ? tv->calls.back().substr(prefix.size(), 32) : std::string();
    };

    handOver("notes.txt");
    EXPECT_EQ(titles(), std::vector<std::string>{"Item not playable"});
    EXPECT_TRUE(tv->calls.empty());
    EXPECT_EQ(handed.size(), 0u);

    // Changed while it was read: what was read is not what would be served.
    whileProbing = [&](const std::string& path) {
        if (fs::path(path).filename() == "changing.mp4")
            std::ofstream(path, std::ios::app) << "more";
    };
    handOver("changing.mp4");
    EXPECT_TRUE(tv->calls.empty());
    EXPECT_EQ(handed.size(), 0u);
    whileProbing = nullptr;

    handOver("a.mp4");
    const std::string first = castToken();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(handed.open({first, "a.mp4"}));
    handOver("b.mp4");
    const std::string second = castToken();
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    // Superseded: the first is no longer served.
    EXPECT_FALSE(handed.open({first, "a.mp4"}));
    EXPECT_TRUE(handed.open({second, "b.mp4"}));
    EXPECT_EQ(handed.size(), 1u);

    controller->clearCacheAction();
    EXPECT_EQ(alerts.top().message, "This function stops casting, deletes all optimized files and stops serving the "
                                    "files opened with Orbelle. Do you want to proceed?\n\nNote: Your photos, "
                                    "videos, music and the files you opened will not be deleted.");
    alerts.answerTop(1);
    EXPECT_EQ(handed.size(), 0u);
    // Nothing of them was put anywhere of ours.
    EXPECT_FALSE(fs::exists(root.file("Documents/Inbox")));
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        EXPECT_TRUE(entry.path().parent_path() == root.file("elsewhere") || entry.path().extension() != ".mp4")
            << entry.path();
    EXPECT_TRUE(fs::exists(root.file("elsewhere/b.mp4")));
}

// What the TV was handed is served only while it has it: a disconnect, a
// stop, and a web video or any other item handed over in its place end the
// file's serving, whichever screen did it.
TEST_F(LocalMediaControllerTest, AHandedOverFileIsServedNoLongerThanTheTvHasIt) {
    fs::create_directories(root.file("elsewhere"));
    std::ofstream(root.file("elsewhere/a.mp4")) << "a";
    const auto castFile = [&] {
        settings.setText(orbelle::app::setting::kFileUrl,
                         orbelle::localmedia::CastRequest::fileUrlOf(root.file("elsewhere/a.mp4")));
        controller->takeHandedOverFile();
        queue.runPending();
        if (!tv->stops.empty())
            tv->stops.back().setResult();
        queue.advance(2s);
        ASSERT_TRUE(tv->calls.back().starts_with("setMediaSource " + std::string(kHost) + "/handed/"))
            << tv->calls.back();
        ASSERT_EQ(handed.size(), 1u);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"disconnected", [&] { session.doDisconnect(); }},
        {"stopped", [&] { session.stopCastMedia(); }},
        {"given a web video",
         [&] {
             ASSERT_TRUE(session.handOver("http://web.example/v.mp4", "{}", orbelle::app::HandOverOptions::foundVideo()));
         }},
    };
    for (const auto& [what, end] : endings) {
        if (!session.state().isConnected)
            tv = connect("A");
        castFile();
        end();
        queue.runPending();
        EXPECT_EQ(handed.size(), 0u) << what;
    }
}

// However a file of the user's was chosen (picked, named to cast-file, a
// prepared video or photo of the screen's grid), it is served like one
// handed over: under a token, only while the TV has it.
TEST_F(LocalMediaControllerTest, EveryFileOfTheUsersIsServedUnderATokenOnlyWhileTheTvHasIt) {
    write("Videos/film.mkv");
    write("Pictures/a.jpg");
    fs::create_directories(root.file("elsewhere"));
    std::ofstream(root.file("elsewhere/picked.mp4")) << "picked";
    std::ofstream(root.file("elsewhere/named.jpg")) << "named";
    appear(MediaSource::Videos);
    markPrepared(idAt(MediaSource::Videos, 0));
    const std::string photoId = idAt(MediaSource::Photos, 0);
    markPrepared(photoId, ".jpg");
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"picked", [&] { controller->picked(root.file("elsewhere/picked.mp4")); }},
        {"named to cast-file", [&] { controller->castFile(root.file("elsewhere/named.jpg")); }},
        {"a prepared video",
         [&] {
             controller->showSource(MediaSource::Videos);
             controller->select(0);
             controller->sheetAnswered(0);
         }},
        {"a prepared photo",
         [&] {
             controller->showSource(MediaSource::Photos);
             queue.runPending();
             controller->select(0);
         }},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"disconnected", [&] { session.doDisconnect(); }},
        {"stopped", [&] { session.stopCastMedia(); }},
        {"given a web video",
         [&] {
             ASSERT_TRUE(session.handOver("http://web.example/v.mp4", "{}", orbelle::app::HandOverOptions::foundVideo()));
         }},
    };
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    for (const auto& [way, choose] : ways) {
        for (const auto& [what, end] : endings) {
            SCOPED_TRACE(std::string(way) + ", then " + what);
            if (!session.state().isConnected)
                tv = connect("A");
            tv->calls.clear();
            choose();
            queue.runPending();
            if (!tv->stops.empty())
                tv->stops.back().setResult();
            queue.advance(2s);
            ASSERT_FALSE(tv->calls.empty());
            ASSERT_TRUE(tv->calls.back().starts_with(prefix)) << tv->calls.back();
            const std::string rest = tv->calls.back().substr(prefix.size());
            const std::string token = rest.substr(0, 32);
            const std::string name = rest.substr(33, rest.find(' ') - 33);
            EXPECT_TRUE(handed.open({token, name})) << name;
            EXPECT_EQ(handed.size(), 1u);
            end();
            queue.runPending();
            EXPECT_EQ(handed.size(), 0u);
        }
    }
    // Nothing of them went into the temporary folder.
    EXPECT_TRUE(fs::is_empty(root.file("tmp")));
}

// The main thread may take the probe's answer late: a file changed after it
// was read, before its source would be sent, is not sent. Changing so after
// every read, each a rest after the one before, it is a file written in
// bursts: waited for, the TV sent nothing; once it stops, the TV gets it
// whole, once.
TEST_F(LocalMediaControllerTest, AHandedOverFileChangedBeforeItIsServedIsNotServed) {
    fs::create_directories(root.file("elsewhere"));
    const std::string path = root.file("elsewhere/clip.mp4");
    std::ofstream(path) << "clip";
    bool changesAfterReads = true;
    makeController([&path, &changesAfterReads](std::function<void()> job) {
        job();
        if (changesAfterReads)
            std::ofstream(path, std::ios::app) << "more";
    });
    settings.setText(orbelle::app::setting::kFileUrl, orbelle::localmedia::CastRequest::fileUrlOf(path));
    controller->takeHandedOverFile();
    const auto sources = [&] {
        return std::count_if(tv->calls.begin(), tv->calls.end(),
                             [](const std::string& call) { return call.starts_with("setMediaSource"); });
    };
    runFor(30s);
    EXPECT_EQ(sources(), 0) << tv->calls.back();
    EXPECT_TRUE(titles().empty()) << alerts.history().back().title;
    EXPECT_TRUE(session.handOverInFlight());

    changesAfterReads = false;
    runFor(30s);
    EXPECT_EQ(sources(), 1);
    EXPECT_TRUE(titles().empty()) << alerts.history().back().title;
    ASSERT_EQ(handed.size(), 1u);
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    ASSERT_TRUE(tv->calls.back().starts_with(prefix)) << tv->calls.back();
    const auto served = handed.open({tv->calls.back().substr(prefix.size(), 32), "clip.mp4"});
    ASSERT_TRUE(served);
    EXPECT_EQ(static_cast<std::uintmax_t>(served->size()), fs::file_size(path));
    session.stopCastMedia();
    EXPECT_EQ(handed.size(), 0u);
    EXPECT_FALSE(session.handOverInFlight());
}

// A file still being written (a download, a sync) changes after it was
// read: it is read again once it has stopped changing, and the TV gets what
// was read last; the progress bar shows the wait meanwhile. Only a file
// that is not media is called so; one still being written when the wait
// ends is said to be.
TEST_F(LocalMediaControllerTest, AFileThatChangedAfterItWasReadIsReadAgainOnceItStoppedChanging) {
    fs::create_directories(root.file("elsewhere"));
    const std::string path = root.file("elsewhere/clip.mp4");
    const auto append = [&path] { std::ofstream(path, std::ios::app) << std::string(128, 'x'); };
    enum class Change { GrowsWhileRead, GrowsBeforeServed, ReplacedByText, Written };
    struct Case {
        const char* name;
        Change change;
        // How long a Written file keeps growing from its choice on.
        std::chrono::milliseconds writtenFor;
        // The alert when it is refused; none: it is cast.
        const char* refusedTitle;
        const char* refused;
    };
    const Case cases[] = {
        {"grows once while it is read", Change::GrowsWhileRead, 0ms, nullptr, nullptr},
        {"grows once between its check and its serving", Change::GrowsBeforeServed, 0ms, nullptr, nullptr},
        {"replaced by text while it is read", Change::ReplacedByText, 0ms, "Item not playable",
         "\"clip.mp4\" is not a video, a song or a picture. Nothing was sent to the TV."},
        {"written for 3 s", Change::Written, 3s, nullptr, nullptr},
        {"written for 6 s", Change::Written, 6s, nullptr, nullptr},
        {"written for a minute", Change::Written, 60s, "File still being written",
         "\"clip.mp4\" is still being written. Nothing was sent to the TV: cast it again once it is complete."},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"picked", [&] { controller->picked(path); }},
        {"named to cast-file", [&] { controller->castFile(path); }},
    };
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    for (const auto& [way, choose] : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way) + ", " + c.name);
            std::ofstream(path, std::ios::trunc) << "clip";
            probedSizes.clear();
            int reads = 0;
            int servings = 0;
            const auto writtenUntil = queue.now() + c.writtenFor;
            const auto written = [&] { return c.change == Change::Written && queue.now() < writtenUntil; };
            whileProbing = [&](const std::string&) {
                ++reads;
                if ((c.change == Change::GrowsWhileRead && reads == 1) || written())
                    append();
                if (c.change == Change::ReplacedByText && reads == 1) {
                    std::ofstream(path + ".part") << "text: shopping list";
                    fs::rename(path + ".part", path);
                }
            };
            beforeServing = [&] {
                if (c.change == Change::GrowsBeforeServed && ++servings == 1)
                    append();
            };
            tv->calls.clear();
            forgetAlerts();
            view.progress.assign(1, 0);
            const std::size_t timers = queue.activeTimers();
            std::optional<std::chrono::milliseconds> stoppedAt;
            choose();
            runFor(30s, [&] {
                if (written())
                    append();
                if (!stoppedAt && !tv->calls.empty())
                    stoppedAt = queue.now();
            });
            // The wait was shown, and is no more; nor is a refused cast in
            // flight (one handed over is until the TV settles it).
            EXPECT_GT(*std::max_element(view.progress.begin(), view.progress.end()), 0);
            EXPECT_EQ(view.progress.back(), 0);
            EXPECT_EQ(session.handOverInFlight(), !c.refused);
            if (c.refused) {
                EXPECT_TRUE(tv->calls.empty());
                EXPECT_EQ(handed.size(), 0u);
                ASSERT_EQ(titles(), std::vector<std::string>{c.refusedTitle});
                EXPECT_EQ(alerts.history().back().message, c.refused);
                // Nothing of the wait is left to run.
                EXPECT_EQ(queue.activeTimers(), timers);
                continue;
            }
            EXPECT_TRUE(titles().empty()) << alerts.history().back().title << ": " << alerts.history().back().message;
            const std::string last = tv->calls.empty() ? std::string() : tv->calls.back();
            EXPECT_TRUE(last.starts_with(prefix)) << last;
            if (last.starts_with(prefix)) {
                EXPECT_TRUE(handed.open({last.substr(prefix.size(), 32), "clip.mp4"}));
            }
            // Not before it stopped changing, and what is served is what
            // was read last.
            ASSERT_TRUE(stoppedAt);
            EXPECT_GE(*stoppedAt, writtenUntil);
            EXPECT_EQ(fs::file_size(path), probedSizes.empty() ? 0 : probedSizes.back());
            session.stopCastMedia();
            EXPECT_EQ(handed.size(), 0u);
            EXPECT_FALSE(session.handOverInFlight());
        }
    }
    whileProbing = nullptr;
    beforeServing = nullptr;
}

// A choice made while a file is waited for wins over it: another file, the
// same file again (waited for afresh, said once), an item of the grid.
TEST_F(LocalMediaControllerTest, AChoiceMadeWhileAFileIsWaitedForWinsOverIt) {
    write("Videos/film.mkv");
    appear(MediaSource::Videos);
    const std::string film = idAt(MediaSource::Videos, 0);
    markPrepared(film);
    fs::create_directories(root.file("elsewhere"));
    const std::string growing = root.file("elsewhere/download.mp4");
    const std::string other = root.file("elsewhere/other.mp4");
    std::ofstream(other) << "other";
    const auto append = [&growing] { std::ofstream(growing, std::ios::app) << std::string(128, 'x'); };
    struct Way {
        const char* name;
        std::function<void()> choose;
        // What the TV is cast last, none: nothing; the alerts shown.
        const char* castName;
        std::vector<std::string> titles;
    };
    const Way ways[] = {
        {"another file picked", [&] { controller->picked(other); }, "other.mp4", {}},
        {"the same file picked again", [&] { controller->picked(growing); }, nullptr, {"File still being written"}},
        // Opening the item's sheet casts nothing yet; its "Cast now" does.
        {"an item of the grid cast",
         [&] {
             controller->select(0);
             controller->sheetAnswered(0);
         },
         "film", {}},
    };
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        std::ofstream(growing, std::ios::trunc) << "clip";
        const auto writtenUntil = queue.now() + 60s;
        const auto write = [&] {
            if (queue.now() < writtenUntil)
                append();
        };
        whileProbing = [&](const std::string& path) {
            if (path == growing)
                write();
        };
        tv->calls.clear();
        forgetAlerts();
        view.progress.clear();
        const std::size_t timers = queue.activeTimers();
        controller->picked(growing);
        runFor(5s, write);
        // The cast waited for is a hand-over in flight: the program stays
        // for it whatever the window does.
        EXPECT_TRUE(session.handOverInFlight());
        EXPECT_TRUE(tv->calls.empty());
        EXPECT_TRUE(titles().empty()) << alerts.history().back().title << ": " << alerts.history().back().message;
        ASSERT_FALSE(view.progress.empty());
        EXPECT_GT(view.progress.back(), 0);

        way.choose();
        runFor(30s, write);
        EXPECT_EQ(titles(), way.titles);
        if (way.castName) {
            ASSERT_FALSE(tv->calls.empty());
            const std::string& last = tv->calls.back();
            ASSERT_TRUE(last.starts_with(prefix)) << last;
            const std::string rest = last.substr(prefix.size());
            EXPECT_EQ(rest.substr(33, rest.find(' ') - 33),
                      way.castName == std::string("film") ? film + ".mp4" : std::string(way.castName));
            EXPECT_EQ(std::count(tv->calls.begin(), tv->calls.end(), "stop"), 1);
            session.stopCastMedia();
            queue.runPending();
        } else {
            EXPECT_TRUE(tv->calls.empty());
            // Nothing of the wait is left to run.
            EXPECT_EQ(queue.activeTimers(), timers);
        }
        EXPECT_EQ(handed.size(), 0u);
        EXPECT_EQ(view.progress.back(), 0);
        EXPECT_FALSE(session.handOverInFlight());
    }
    whileProbing = nullptr;
}

// A download that pauses is handed over in the pause. What the TV was
// handed is served on as it was handed (its address answers) while the
// file grows; once it stops growing the TV gets it whole, and never an
// address already known to be short of it; a step that comes long after
// is one more change, handed over once it rests. A file that goes on
// growing is told once, truly: the TV has what was written when it was
// cast.
TEST_F(LocalMediaControllerTest, AFileThatChangesAfterItWasHandedOverIsHandedOverAgainOnceItStopsChanging) {
    fs::create_directories(root.file("elsewhere"));
    const std::string path = root.file("elsewhere/download.mp4");
    struct Case {
        const char* name;
        // The writing's pause, from the pick on, and how long it goes on
        // after it.
        std::chrono::milliseconds pause;
        std::chrono::milliseconds writtenFor;
        // Written once more this long after that; none: not.
        std::chrono::milliseconds againAfter;
        // The sources the TV is sent.
        std::size_t sources;
        // The alert; none: the file reaches the TV whole.
        const char* refused;
    };
    const Case cases[] = {
        {"written for a minute more", 3s, 60s, 0s, 1,
         "\"download.mp4\" is still being written. The TV has only what was written when it was cast: cast it "
         "again once it is complete."},
        {"written for 3 s more", 3s, 3s, 0s, 2, nullptr},
        // The pause learnt (15 s) is more than the bound: the second step
        // waits the bound's time once it rests, and goes.
        {"written for 3 s more, and once again 15 s later", 3s, 3s, 15s, 3, nullptr},
        // The first source is not sent: it would be short of the file.
        {"written again during the stop's pause, for 3 s more", 1s, 3s, 0s, 1, nullptr},
    };
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    const auto tokensCast = [&] {
        std::vector<std::string> tokens;
        for (const auto& call : tv->calls)
            if (call.starts_with(prefix))
                tokens.push_back(call.substr(prefix.size(), 32));
        return tokens;
    };
    const auto servedWhole = [&](const std::string& token) {
        const auto served = handed.open({token, "download.mp4"});
        if (!served)
            return std::string("not served");
        std::string bytes(served->size(), '\0');
        EXPECT_EQ(served->readAt(bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        std::ostringstream onDisk;
        onDisk << std::ifstream(path).rdbuf();
        return bytes == onDisk.str() ? std::string("whole") : std::to_string(bytes.size()) + " bytes";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::trunc) << std::string(4000, 'x');
        tv->calls.clear();
        forgetAlerts();
        view.progress.assign(1, 0);
        const std::size_t timers = queue.activeTimers();
        controller->picked(path);
        const auto pauseEnds = queue.now() + c.pause;
        const auto writtenUntil = pauseEnds + c.writtenFor;
        const auto writtenAgain = writtenUntil + c.againAfter;
        std::optional<std::chrono::milliseconds> lastAt;
        // The TV plays each source once it took it: its hand-over settles.
        std::size_t sources = 0;
        bool taken = false;
        runFor(40s, [&] {
            if (queue.now() >= pauseEnds && queue.now() < writtenUntil)
                std::ofstream(path, std::ios::app) << std::string(1000, 'y');
            if (c.againAfter > 0ms && queue.now() == writtenAgain)
                std::ofstream(path, std::ios::app) << std::string(1000, 'z');
            if (std::exchange(taken, false))
                session.onStatusChange(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
            if (tokensCast().size() > sources) {
                sources = tokensCast().size();
                lastAt = queue.now();
                taken = true;
            }
        });
        const auto tokens = tokensCast();
        ASSERT_EQ(tokens.size(), c.sources);
        EXPECT_FALSE(session.handOverInFlight());
        EXPECT_EQ(view.progress.back(), 0);
        // One lease: what the TV was sent last.
        EXPECT_EQ(handed.size(), 1u);
        if (c.refused) {
            ASSERT_EQ(titles(), std::vector<std::string>{"File still being written"});
            EXPECT_EQ(alerts.history().back().message, c.refused);
            // Its address still answers, with the bytes it was handed.
            EXPECT_EQ(servedWhole(tokens.back()), "4000 bytes");
        } else {
            EXPECT_TRUE(titles().empty()) << alerts.history().back().title;
            EXPECT_EQ(servedWhole(tokens.back()), "whole");
            for (std::size_t earlier = 0; earlier + 1 < tokens.size(); ++earlier) {
                EXPECT_NE(tokens[earlier], tokens.back());
                EXPECT_EQ(servedWhole(tokens[earlier]), "not served");
            }
            // Not before it stopped changing.
            ASSERT_TRUE(lastAt);
            EXPECT_GE(*lastAt, c.againAfter > 0ms ? writtenAgain : writtenUntil);
        }
        // Hinted once, whatever was handed again: no "Playbar" here, and no
        // other alert.
        EXPECT_LE(titles().size(), 1u);
        session.stopCastMedia();
        EXPECT_EQ(handed.size(), 0u);
        EXPECT_EQ(queue.activeTimers(), timers);
    }
}

// What the TV was handed of a file is its own: a new name, a move to
// another folder, its deletion, a new time or an edit that leaves its size
// neither stop the TV nor hand it anything again, nothing is told, and its
// address goes on serving the bytes the TV was handed.
TEST_F(LocalMediaControllerTest, WhatTheTvHasOfAFileIsLeftAloneWhenItsNameOrTimeChanges) {
    fs::create_directories(root.file("elsewhere"));
    fs::create_directories(root.file("tidied"));
    const std::string path = root.file("elsewhere/clip.mp4");
    const std::string bytes(4000, 'c');
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"renamed", [&] { fs::rename(path, root.file("elsewhere/renamed.mp4")); }},
        {"moved to another folder", [&] { fs::rename(path, root.file("tidied/clip.mp4")); }},
        {"deleted", [&] { fs::remove(path); }},
        {"touched", [&] { fs::last_write_time(path, fs::last_write_time(path) + 1h); }},
        {"its tags edited in place", [&] {
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(10);
             file << "new title";
         }},
    };
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    for (const auto& [change, make] : changes) {
        SCOPED_TRACE(change);
        std::ofstream(path, std::ios::trunc) << bytes;
        tv->calls.clear();
        forgetAlerts();
        controller->picked(path);
        runFor(3s);
        ASSERT_EQ(tv->calls.size(), 2u);
        ASSERT_TRUE(tv->calls.back().starts_with(prefix)) << tv->calls.back();
        const std::string token = tv->calls.back().substr(prefix.size(), 32);
        session.onStatusChange(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 20000);
        tv->calls.clear();

        make();
        runFor(20s);
        EXPECT_TRUE(tv->calls.empty()) << tv->calls.front();
        EXPECT_TRUE(titles().empty()) << alerts.history().back().title;
        EXPECT_FALSE(session.handOverInFlight());
        const auto served = handed.open({token, "clip.mp4"});
        ASSERT_TRUE(served);
        std::string read(served->size(), '\0');
        ASSERT_EQ(served->readAt(read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
        EXPECT_EQ(read.size(), bytes.size());
        session.stopCastMedia();
        for (const char* left : {"elsewhere/renamed.mp4", "tidied/clip.mp4"})
            fs::remove(root.file(left));
    }
}

// A file written in bursts while the TV has it (a recording flushed every
// few seconds for 48 s): its first burst looks like any single change and
// is handed again once it rests; from then on the wait knows its pause and
// hands it again only after its last burst, however long it is written.
// Each time the TV goes on from where it was; hinted once, nothing told.
TEST_F(LocalMediaControllerTest, AFileWrittenInBurstsWhileTheTvHasItIsHandedAgainAfterItsLastBurst) {
    settings.setBool(orbelle::app::setting::kPlaybar, true);
    fs::create_directories(root.file("elsewhere"));
    const std::string path = root.file("elsewhere/recording.mp4");
    std::ofstream(path) << std::string(16384, 'r');
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    controller->picked(path);
    // The TV plays what it is sent from its start, a second a second.
    std::int64_t playedMs = 0;
    bool playing = false;
    std::size_t done = 0;
    std::vector<std::chrono::milliseconds> sourcesAt;
    const auto began = queue.now();
    runFor(60s, [&] {
        const auto at = queue.now() - began;
        // 16 KiB every 4 s for 48 s.
        if (at >= 4s && at < 52s && at.count() % 4000 == 0)
            std::ofstream(path, std::ios::app) << std::string(16384, 'r');
        for (; done < tv->calls.size(); ++done) {
            const std::string call = tv->calls[done];
            if (call == "stop") {
                playing = false;
            } else if (call.starts_with(prefix)) {
                sourcesAt.push_back(at);
                playing = true;
                playedMs = 0;
                session.onStatusChange(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), playedMs);
            } else if (call.starts_with("seek ")) {
                playedMs = std::stoll(call.substr(5));
            }
        }
        if (playing && at.count() % 1000 == 0) {
            playedMs += 1000;
            session.onStatusChange(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), playedMs);
        }
    });
    const auto sources = std::count_if(tv->calls.begin(), tv->calls.end(),
                                       [&](const std::string& call) { return call.starts_with(prefix); });
    std::vector<std::string> seeks;
    std::copy_if(tv->calls.begin(), tv->calls.end(), std::back_inserter(seeks),
                 [](const std::string& call) { return call.starts_with("seek "); });
    // Handed at first, after the first burst, and after the last: each time
    // again where the TV was, never from its start.
    EXPECT_EQ(sources, 3);
    ASSERT_EQ(sourcesAt.size(), 3u);
    EXPECT_LT(sourcesAt[1], 8s);
    EXPECT_GT(sourcesAt[2], 48s);
    EXPECT_EQ(seeks.size(), static_cast<std::size_t>(sources - 1));
    for (const auto& seek : seeks)
        EXPECT_NE(seek, "seek 0");
    EXPECT_GT(playedMs, 40000);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Playbar"}));
    EXPECT_FALSE(session.handOverInFlight());
    EXPECT_EQ(handed.size(), 1u);
    session.stopCastMedia();
}

// The latest cast asked for wins at every door: a preparation or a wait of
// an earlier one ends (nothing of it is handed over after), and the later
// one is never dropped, nor held behind an "Optimizing" alert. The user's
// Stop ends them as a later cast does.
TEST_F(LocalMediaControllerTest, TheLatestCastAskedForEndsEveryEarlierWaitAndPreparation) {
    REQUIRE_FFMPEG();
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=20", "-c:v", "mpeg4",
                                root.file("Videos/holiday.avi")}));
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                                root.file("Music/song.mp3")}));
    fs::create_directories(root.file("elsewhere"));
    const std::string clip = root.file("elsewhere/clip.mp4");
    std::ofstream(clip) << "clip";
    const std::string growing = root.file("elsewhere/download.mp4");
    fs::create_directories(root.file("Documents/videos/cache"));
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    enum class Earlier { Preparation, Wait };
    struct Case {
        const char* name;
        Earlier earlier;
        std::function<void()> later;
        // What the TV is sent last; none: nothing (another screen's cast).
        const char* sent;
    };
    const Case cases[] = {
        {"a preparation, then a file handed over", Earlier::Preparation, [&] { controller->picked(clip); }, "clip.mp4"},
        {"a preparation, then a song named to cast-file", Earlier::Preparation,
         [&] { controller->castFile(root.file("Music/song.mp3")); }, ".mp4"},
        {"a preparation, then a video of the page", Earlier::Preparation,
         [&] { auto turn = session.beginCast({}); }, nullptr},
        {"a wait for a file, then a video of the page", Earlier::Wait, [&] { auto turn = session.beginCast({}); },
         nullptr},
        // The user's Stop ends the cast under way wherever it stands.
        {"a preparation, then Stop", Earlier::Preparation, [&] { session.stopCastMedia(); }, nullptr},
        {"a wait for a file, then Stop", Earlier::Wait, [&] { session.stopCastMedia(); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preparer->clearCache();
        fs::create_directories(root.file("Documents/videos/cache"));
        tv->calls.clear();
        forgetAlerts();
        // With the window closed, as a file manager's "Open With" finds it.
        cast->setInBackground(true);
        const auto writtenUntil = queue.now() + 4s;
        whileProbing = [&](const std::string& read) {
            if (read == growing && queue.now() < writtenUntil)
                std::ofstream(growing, std::ios::app) << "more";
        };
        if (c.earlier == Earlier::Preparation) {
            controller->castFile(root.file("Videos/holiday.avi"));
            queue.runPending();
            ASSERT_TRUE(preparer->isBusy());
        } else {
            std::ofstream(growing, std::ios::trunc) << "download";
            controller->picked(growing);
            runFor(1s);
            ASSERT_TRUE(tv->calls.empty());
        }
        ASSERT_TRUE(session.handOverInFlight());
        c.later();
        queue.runPending();
        waitForPreparation();
        runFor(8s, [&] {
            if (queue.now() < writtenUntil)
                std::ofstream(growing, std::ios::app) << "more";
        });
        waitForPreparation();
        runFor(5s);
        std::vector<std::string> sent;
        std::copy_if(tv->calls.begin(), tv->calls.end(), std::back_inserter(sent),
                     [&](const std::string& call) { return call.starts_with("setMediaSource"); });
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_TRUE(sent.front().starts_with(prefix)) << sent.front();
            EXPECT_NE(sent.front().find(c.sent), std::string::npos) << sent.front();
        } else {
            EXPECT_TRUE(sent.empty()) << sent.front();
        }
        EXPECT_TRUE(titles().empty()) << alerts.history().back().title;
        // Nothing of the holiday video was prepared for the earlier cast.
        EXPECT_FALSE(std::any_of(fs::directory_iterator(root.file("Documents/videos/cache")), fs::directory_iterator(),
                                 [&](const fs::directory_entry& entry) {
                                     return entry.path().stem() == idAt(MediaSource::Videos, 0);
                                 }));
        session.stopCastMedia();
        runFor(1s);
        EXPECT_FALSE(session.handOverInFlight());
        cast->setInBackground(false);
    }
    whileProbing = nullptr;
}

// A TV that fails what it was handed of the user's own, or takes nothing of
// it for a whole bound, is a cast that did not go: the user is told, and
// with the window closed that is told too.
TEST_F(LocalMediaControllerTest, AnItemTheTvFailsIsTold) {
    fs::create_directories(root.file("elsewhere"));
    const std::string path = root.file("elsewhere/clip.mp4");
    std::ofstream(path) << "clip";
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"it reports an error",
         [&] { session.onStatusChange(tideplay::MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0); }},
        {"it takes nothing of it", [&] { runFor(70s); }},
    };
    for (const auto& [failure, make] : failures) {
        SCOPED_TRACE(failure);
        forgetAlerts();
        controller->picked(path);
        runFor(3s);
        ASSERT_TRUE(tv->calls.back().starts_with("setMediaSource")) << tv->calls.back();
        EXPECT_TRUE(titles().empty());
        make();
        queue.runPending();
        ASSERT_EQ(titles(), std::vector<std::string>{"Item not playable"});
        EXPECT_TRUE(alerts.history().back().failure);
        EXPECT_FALSE(session.handOverInFlight());
        session.stopCastMedia();
        tv->calls.clear();
    }
}

// The file is looked at only while the TV has it: once anything ends that,
// nothing is left to look at it, and a change hands nothing over.
TEST_F(LocalMediaControllerTest, AHandedOverFileIsLookedAtOnlyWhileTheTvHasIt) {
    fs::create_directories(root.file("elsewhere"));
    const std::string path = root.file("elsewhere/download.mp4");
    const std::string other = root.file("elsewhere/other.mp4");
    std::ofstream(other) << "other";
    // The TV reports it plays what it was handed: that hand-over settled.
    const auto tvPlays = [&] {
        session.onStatusChange(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
        runFor(2s);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"disconnected", [&] { session.doDisconnect(); }},
        {"stopped", [&] { session.stopCastMedia(); }},
        {"given a web video",
         [&] {
             ASSERT_TRUE(session.handOver("http://web.example/v.mp4", "{}", orbelle::app::HandOverOptions::foundVideo()));
             runFor(3s);
             tvPlays();
         }},
        {"another file cast",
         [&] {
             controller->picked(other);
             runFor(10s);
             session.stopCastMedia();
         }},
        {"the cache cleared",
         [&] {
             controller->clearCacheAction();
             alerts.answerTop(1);
         }},
        {"the local cast gone",
         [&] {
             controller.reset();
             cast.reset();
         }},
    };
    for (const auto& [what, end] : endings) {
        SCOPED_TRACE(what);
        if (!controller)
            makeController();
        if (!session.state().isConnected)
            tv = connect("A");
        std::ofstream(path, std::ios::trunc) << "clip";
        const std::size_t timers = queue.activeTimers();
        controller->picked(path);
        runFor(10s);
        tvPlays();
        ASSERT_EQ(handed.size(), 1u);
        // Looked at while the TV has it.
        EXPECT_EQ(queue.activeTimers(), timers + 1);
        end();
        runFor(10s);
        EXPECT_EQ(queue.activeTimers(), timers);
        tv->calls.clear();
        forgetAlerts();
        std::ofstream(path, std::ios::app) << "more";
        runFor(20s);
        EXPECT_TRUE(tv->calls.empty()) << tv->calls.front();
        EXPECT_TRUE(titles().empty());
        EXPECT_FALSE(session.handOverInFlight());
        // Served until the TV has it no more, whatever became of the screen.
        session.stopCastMedia();
        EXPECT_EQ(handed.size(), 0u);
    }
}

TEST_F(LocalMediaControllerTest, CastFileSelectsListedItemsAndTakesOthersAsPicked) {
    write("Videos/film.mkv");
    write("Pictures/a.jpg");
    fs::create_directories(root.file("elsewhere"));
    std::ofstream(root.file("elsewhere/clip.mp4")) << "mp4";
    std::ofstream(root.file("elsewhere/notes.txt")) << "text";
    controller->viewWillAppear();
    queue.runPending();

    // A listed video gets the sheet's first button: here its preparation.
    controller->castFile(root.file("Videos/film.mkv"));
    queue.runPending();
    EXPECT_EQ(controller->mediaType(), MediaSource::Videos);
    EXPECT_EQ(cast->castAddress(), library.list(MediaSource::Videos).items.at(0).address);
    EXPECT_TRUE(view.sheets.empty());
    EXPECT_TRUE(preparer->isBusy());
    // Prepared, it is cast: the program stays for it meanwhile, and no
    // longer once the user cancelled the preparation ("Cancel Optimizing").
    EXPECT_TRUE(session.handOverInFlight());
    controller->select(0);
    ASSERT_EQ(alerts.top().title, "Optimizing");
    alerts.answerTop(1);
    EXPECT_FALSE(preparer->isBusy());
    EXPECT_FALSE(session.handOverInFlight());
    forgetAlerts();

    // Anything else that is MPEG-4, JPEG or MP3: taken as picked, cast from
    // where it lies under a token; nothing is put in the temporary folder.
    controller->castFile(root.file("elsewhere/clip.mp4"));
    queue.runPending();
    EXPECT_EQ(cast->castKind(), orbelle::localmedia::CastKind::File);
    EXPECT_EQ(orbelle::localmedia::CastRequest::pathOfFileUrl(cast->castAddress()),
              root.file("elsewhere/clip.mp4"));
    EXPECT_EQ(tv->calls, std::vector<std::string>{"stop"});
    tv->stops.front().setResult();
    queue.advance(2s);
    const std::string prefix = "setMediaSource " + std::string(kHost) + "/handed/";
    ASSERT_TRUE(tv->calls.back().starts_with(prefix)) << tv->calls.back();
    EXPECT_TRUE(handed.open({tv->calls.back().substr(prefix.size(), 32), "clip.mp4"}));
    EXPECT_TRUE(fs::is_empty(root.file("tmp")));

    controller->castFile(root.file("elsewhere/notes.txt"));
    queue.runPending();
    EXPECT_EQ(titles(), std::vector<std::string>{"Item not playable"});
}

TEST_F(LocalMediaControllerTest, AFileFromOutsideThatIsNotMediaIsNamedInAMessageAndNeverReachesTheTv) {
    notMediaNames = {"notes.txt", "clip.mp4"};
    write("Pictures/a.jpg");
    fs::create_directories(root.file("Documents/Inbox"));
    std::ofstream(root.file("Documents/Inbox/notes.txt")) << "Shopping list";
    fs::create_directories(root.file("elsewhere"));
    std::ofstream(root.file("elsewhere/clip.mp4")) << "random bytes";
    const std::string message = "\" is not a video, a song or a picture. Nothing was sent to the TV.";

    // Handed over by another program, and named to the cast-file action.
    settings.setText(orbelle::app::setting::kFileUrl,
                     orbelle::localmedia::CastRequest::fileUrlOf(root.file("Documents/Inbox/notes.txt")));
    controller->viewWillAppear();
    queue.advance(1s);
    controller->castFile(root.file("elsewhere/clip.mp4"));
    queue.runPending();
    queue.advance(3s);

    EXPECT_TRUE(tv->calls.empty());
    ASSERT_EQ(probed.size(), 2u);
    EXPECT_EQ(probed[0], root.file("Documents/Inbox/notes.txt"));
    EXPECT_EQ(fs::path(probed[1]).filename(), "clip.mp4");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Item not playable", "Item not playable"}));
    const auto history = alerts.history();
    EXPECT_EQ(history[history.size() - 2].message, "\"notes.txt" + message);
    EXPECT_EQ(history.back().message, "\"clip.mp4" + message);
    EXPECT_EQ(settings.text(orbelle::app::setting::kFileUrl), "");

    // The same kind of file that is media goes on.
    notMediaNames.clear();
    controller->castFile(root.file("elsewhere/clip.mp4"));
    queue.runPending();
    EXPECT_EQ(tv->calls, std::vector<std::string>{"stop"});
}

TEST_F(LocalMediaControllerTest, AProbeAnswerForAFileNoLongerChosenIsDropped) {
    write("Pictures/a.jpg");
    fs::create_directories(root.file("elsewhere"));
    std::ofstream(root.file("elsewhere/clip.mp4")) << "mp4";
    // The probe's answer comes after another file was chosen: dropped.
    std::vector<std::function<void()>> held;
    makeController([&held](std::function<void()> job) { held.push_back(std::move(job)); });
    // The file picked after the first job began: the first job's answer
    // casts nothing, the second's casts the file.
    const auto pickedAfterwards = [&] {
        controller->picked(root.file("elsewhere/clip.mp4"));
        ASSERT_EQ(held.size(), 2u);
        held[0]();
        queue.runPending();
        EXPECT_TRUE(tv->calls.empty());
        held[1]();
        queue.runPending();
        EXPECT_EQ(tv->calls, std::vector<std::string>{"stop"});
    };
    controller->castFile(root.file("elsewhere/clip.mp4"));
    ASSERT_EQ(held.size(), 1u);
    pickedAfterwards();

    // So is the reading of a song's tags.
    write("Music/song.mp3");
    held.clear();
    controller->showSource(MediaSource::Music);
    ASSERT_EQ(held.size(), 1u);
    held[0]();
    queue.runPending();
    ASSERT_EQ(controller->itemCount(), 1u);
    markPrepared(idAt(MediaSource::Music, 0));
    held.clear();
    tv->calls.clear();
    controller->select(0);
    controller->sheetAnswered(0);
    ASSERT_EQ(held.size(), 1u);
    pickedAfterwards();
}

// A song is cast under its tags even before the grid's reading of them
// arrived (none here: no details worker); one whose tags cannot be read, or
// are empty, under "Music" and its address.
TEST_F(LocalMediaControllerTest, ASongIsCastUnderItsTagsEvenBeforeTheGridReadThem) {
    write("Music/song.mp3", 2);
    write("Music/untagged.mp3", 1);
    write("Music/unreadable.mp3", 0);
    tags["song.mp3"] = {"Blue Monday", "New Order"};
    notMediaNames = {"unreadable.mp3"};
    appear(MediaSource::Music);
    ASSERT_EQ(controller->itemCount(), 3u);
    const auto items = library.list(MediaSource::Music).items;
    for (const auto& item : items)
        markPrepared(item.id);
    const std::vector<std::pair<const char*, std::function<void(std::size_t)>>> ways = {
        {"Cast now in the grid",
         [&](std::size_t index) {
             controller->select(index);
             controller->sheetAnswered(0);
         }},
        {"named to cast-file", [&](std::size_t index) { controller->castFile(items[index].path); }},
    };
    for (const auto& [way, choose] : ways) {
        for (std::size_t index = 0; index < items.size(); ++index) {
            SCOPED_TRACE(std::string(way) + ", " + items[index].name);
            tv->calls.clear();
            choose(index);
            runFor(3s);
            ASSERT_EQ(tv->calls.size(), 2u);
            const nlohmann::json expected =
                index == 0 ? nlohmann::json{{"title", "Blue Monday"}, {"description", "New Order"}}
                           : nlohmann::json{{"title", "Music"}, {"description", items[index].address}};
            EXPECT_EQ(metadataOf(tv->calls.back()), expected);
        }
    }
    EXPECT_TRUE(titles().empty());
}

// The other way into that cast: a song prepared now is cast as its job
// ends, under its tags.
TEST_F(LocalMediaControllerTest, ASongPreparedNowIsCastUnderItsTags) {
    REQUIRE_FFMPEG();
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                                root.file("Music/song.mp3")}));
    tags["song.mp3"] = {"Blue Monday", "New Order"};
    appear(MediaSource::Music);
    ASSERT_EQ(controller->itemCount(), 1u);
    controller->select(0);
    ASSERT_EQ(view.sheets.back().front(), "Optimize for casting");
    controller->sheetAnswered(0);
    waitForPreparation();
    runFor(3s);
    ASSERT_FALSE(tv->calls.empty());
    EXPECT_EQ(metadataOf(tv->calls.back()), (nlohmann::json{{"title", "Blue Monday"}, {"description", "New Order"}}));
    EXPECT_TRUE(titles().empty());
}

// A preparation is a cast on its way until it ends; one that ends once the
// TV went casts nothing and leaves nothing in flight.
TEST_F(LocalMediaControllerTest, APreparationEndingWithoutATvLeavesNothingInFlight) {
    REQUIRE_FFMPEG();
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                                root.file("Music/song.mp3")}));
    appear(MediaSource::Music);
    ASSERT_EQ(controller->itemCount(), 1u);
    controller->select(0);
    controller->sheetAnswered(0);
    EXPECT_TRUE(session.handOverInFlight());
    session.doDisconnect();
    waitForPreparation();
    runFor(3s);
    EXPECT_FALSE(session.handOverInFlight());
    EXPECT_TRUE(std::none_of(tv->calls.begin(), tv->calls.end(),
                             [](const std::string& call) { return call.starts_with("setMediaSource"); }));
}

// The window closed is no suspension: a preparation a cast waits on goes
// on, the program staying for it, and the item is cast when it is ready;
// what keeps it from the TV then is told. Leaving the screen in an open
// window still ends the preparation.
TEST_F(LocalMediaControllerTest, APreparationGoesOnWithTheWindowClosedAndIsCastOrToldWhenItEnds) {
    REQUIRE_FFMPEG();
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame",
                                root.file("Music/song.mp3")}));
    enum class Then { WindowClosed, WindowClosedTvGone, ScreenLeft };
    for (const Then then : {Then::WindowClosed, Then::WindowClosedTvGone, Then::ScreenLeft}) {
        SCOPED_TRACE(static_cast<int>(then));
        preparer->clearCache();
        if (!session.state().isConnected)
            tv = connect("A");
        forgetAlerts();
        appear(MediaSource::Music);
        ASSERT_EQ(controller->itemCount(), 1u);
        controller->select(0);
        controller->sheetAnswered(0);
        ASSERT_TRUE(preparer->isBusy());
        if (then != Then::ScreenLeft) {
            // As the wiring tells both.
            cast->setInBackground(true);
            controller->applicationDidEnterBackground();
        }
        // The page goes with the window, or the user leaves it.
        controller->viewWillDisappear();
        if (then == Then::ScreenLeft) {
            EXPECT_FALSE(preparer->isBusy());
            EXPECT_FALSE(session.handOverInFlight());
            continue;
        }
        EXPECT_TRUE(preparer->isBusy());
        EXPECT_TRUE(session.handOverInFlight());
        // Gone by itself: the user's Disconnect would end the cast too.
        if (then == Then::WindowClosedTvGone)
            session.deviceDisconnected();
        tv->calls.clear();
        waitForPreparation();
        runFor(3s);
        const bool sent = std::any_of(tv->calls.begin(), tv->calls.end(),
                                      [](const std::string& call) { return call.starts_with("setMediaSource"); });
        EXPECT_EQ(sent, then == Then::WindowClosed);
        EXPECT_EQ(titles(), then == Then::WindowClosed ? std::vector<std::string>{}
                                                       : std::vector<std::string>{"Not connected"});
        cast->setInBackground(false);
        controller->applicationWillEnterForeground();
    }
}

// A file named to cast whose folder is listed while the user shows another
// source is still cast; the program stays for it only until then.
TEST_F(LocalMediaControllerTest, ACastFileListedWhileAnotherSourceIsShownIsCast) {
    std::vector<std::function<void()>> listings;
    makeController([&listings](std::function<void()> job) { listings.push_back(std::move(job)); });
    write("Videos/film.mkv");
    markPrepared(idAt(MediaSource::Videos, 0));
    controller->castFile(root.file("Videos/film.mkv"));
    EXPECT_TRUE(session.handOverInFlight());
    controller->showSource(MediaSource::Music);
    ASSERT_EQ(controller->mediaType(), MediaSource::Music);
    while (!listings.empty()) {
        auto pending = std::move(listings);
        listings.clear();
        for (auto& job : pending)
            job();
        queue.runPending();
    }
    EXPECT_EQ(controller->mediaType(), MediaSource::Music);
    EXPECT_EQ(cast->castAddress(), library.list(MediaSource::Videos).items.at(0).address);
    EXPECT_EQ(tv->calls, std::vector<std::string>{"stop"});
    runFor(3s);
    ASSERT_TRUE(tv->calls.back().starts_with("setMediaSource " + std::string(kHost) + "/handed/")) << tv->calls.back();

    // A file of the folder its listing leaves out, named with no TV to cast
    // to: the user is told, and nothing is left in flight.
    session.doDisconnect();
    forgetAlerts();
    std::ofstream(root.file("Videos/song.mp3")) << "song";
    controller->castFile(root.file("Videos/song.mp3"));
    while (!listings.empty()) {
        auto pending = std::move(listings);
        listings.clear();
        for (auto& job : pending)
            job();
        queue.runPending();
    }
    EXPECT_EQ(titles(), std::vector<std::string>{"Not connected"});
    EXPECT_FALSE(session.handOverInFlight());
}

TEST_F(LocalMediaControllerTest, PickerAndPlayLocal) {
    write("Videos/film.mkv");
    appear(MediaSource::Videos);
    controller->filesAction();
    EXPECT_EQ(view.pickers, 1);
    controller->select(0);
    controller->sheetAnswered(1);
    EXPECT_EQ(view.played, std::vector<std::string>{root.file("Videos/film.mkv")});
    controller->select(0);
    controller->sheetAnswered(2);
    EXPECT_FALSE(preparer->isBusy());
    EXPECT_TRUE(tv->calls.empty());
}

} // namespace
