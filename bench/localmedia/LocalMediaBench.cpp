// Preparing 10 s of 1080p30 for the TV: through MediaPreparer (probe, job
// thread, progress parsing, rename) against the very same ffmpeg command
// started directly, and against real time (the clip's own 10 s).
//   cmake --build build/release --target localmedia_bench_run

#include "../RatioReporter.h"
#include "app/base/GlibMainQueue.h"
#include "localmedia/ImageConverter.h"
#include "localmedia/MediaPreparer.h"
#include "localmedia/MediaProbe.h"
#include "localmedia/PreparationPlan.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

// environ is given to posix_spawnp, so ffmpeg is found through this process's PATH and runs with
// its environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using orbelle::localmedia::LocalMediaLimits;
using orbelle::localmedia::MediaPreparer;
using orbelle::localmedia::PreparationPlan;

// This matches duration=10 in the fixture's ffmpeg input and turns iterations into seconds of clip
// for x_realtime.
constexpr double kClipSeconds = 10;

// Every image conversion is reported as failed. The benchmark only prepares the video clip.
class NoImages final : public orbelle::localmedia::ImageConverter {
public:
    bool convertToJpeg(const std::string&, const std::string&, int, int) override { return false; }
};

// It returns the child's exit status, or -1 when the spawn fails or the child does not exit
// normally. Only stdout is redirected; stderr stays.
int spawnAndWait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Its progress lines go nowhere, as the preparer only reads them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Fixture {
    Fixture() {
        // mkdtemp fills in the XXXXXX of pattern, and folder copies the result.
        char pattern[] = "/tmp/localmedia-bench-XXXXXX";
        folder = mkdtemp(pattern);
        clip = folder + "/clip.mov";
        fs::create_directories(folder + "/Documents");
        // This makes a 10 s, 1920x1080, 30 fps test pattern with a 440 Hz tone, encoded as H.264
        // and AAC into clip.mov. Each benchmark checks ok before running.
        ok = spawnAndWait({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=1920x1080:rate=30:duration=10", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                           clip}) == 0;
        // The probe and plan are computed once. The plan's ffmpegArguments give the command that
        // BM_SameFfmpegCommandDirectly runs.
        const auto probe = orbelle::localmedia::MediaProbe::probe(clip, LocalMediaLimits{});
        plan = PreparationPlan::decide("mov", probe);
    }
    ~Fixture() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    std::string folder;
    std::string clip;
    bool ok = false;
    PreparationPlan plan;
};

Fixture& fixture() {
    // The fixture is built on the first call and shared by both benchmarks, so the clip is
    // generated once. The heap object is never deleted.
    static Fixture* made = new Fixture();
    return *made;
}

void BM_ThroughMediaPreparer(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    orbelle::app::GlibMainQueue queue;
    NoImages images;
    MediaPreparer preparer(f.folder + "/Documents", images, queue, LocalMediaLimits{});
    // round makes the first field of each preparation request differ between iterations: bench0,
    // bench1.
    int round = 0;
    for (auto _ : state) {
        bool done = false;
        preparer.prepare({"bench" + std::to_string(round++), f.clip, "mov"}, {},
                         [&](MediaPreparer::Outcome outcome) {
                             done = true;
                             if (outcome != MediaPreparer::Outcome::Prepared)
                                 state.SkipWithError("the preparation failed");
                         });
        // The default GLib main context is pumped, blocking, until the completion callback sets
        // done.
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
    }
    // kIsRate divides by elapsed time. Two iterations of the 10 s clip taking 4 s in total give 20
    // / 4 = 5 times real time.
    state.counters["x_realtime"] =
        benchmark::Counter(kClipSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SameFfmpegCommandDirectly(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const std::string out = f.folder + "/direct.tmp";
    for (auto _ : state) {
        // Both iterations write to the same out path.
        if (spawnAndWait(f.plan.ffmpegArguments(f.clip, out)) != 0)
            state.SkipWithError("ffmpeg failed");
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kClipSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Iterations(2) fixes each benchmark at exactly two transcodes instead of letting the library
// choose a count.
BENCHMARK(BM_ThroughMediaPreparer)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameFfmpegCommandDirectly)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orbellebench::RatioReporter reporter({{"BM_ThroughMediaPreparer", "BM_SameFfmpegCommandDirectly", 1.1}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
