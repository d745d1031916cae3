// The channel-list reader on a generated 20 MB list against
// `xmllint --stream --noout` on the same file, the median of several runs
// each, measured in the same run.
//
// usage: channel_reader_bench [MEGABYTES] [RUNS]

#include "app/channels/ChannelParserOperation.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// environ is passed to posix_spawnp, so xmllint inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Whole channel elements are appended until the text reaches bytes, so the result slightly exceeds
// bytes, plus the closing tag. Each title carries an &amp; entity.
std::string generate(std::size_t bytes) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channels>\n";
    for (std::size_t id = 1; xml.size() < bytes; ++id) {
        xml += "  <channel id=\"" + std::to_string(id) + "\"><icon>http://channels.example/icons/" +
               std::to_string(id) + ".png</icon><title>Channel number " + std::to_string(id) +
               " &amp; friends</title><url>http://channels.example/live/" + std::to_string(id) +
               "/index.m3u8</url></channel>\n";
    }
    return xml + "</channels>\n";
}

// An even count takes the upper middle: {1,2,3,4} gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The time includes starting the xmllint process. The function returns -1 when the spawn fails or
// xmllint exits abnormally or with a non-zero status.
double runXmllint(const std::string& path) {
    const char* argv[] = {"xmllint", "--stream", "--noout", path.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // The size is in MiB: the default 20 becomes 20 << 20 = 20971520 bytes at the generate call.
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // The parser is initialised once, before the list is generated and before any read.
    orbelle::app::ChannelParserOperation::initParser();
    const std::string xml = generate(megabytes << 20);
    char folder[] = "/tmp/orbelle-channel-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(folder) + "/channels.xml";
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before xmllint reads it.
    std::ofstream(path, std::ios::binary) << xml;

    // There are 100 favorites with identifiers 0, 1000, …, 99000, passed to every read.
    std::vector<orbelle::app::Channel> favorites(100);
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        favorites[i].identifier = static_cast<std::int64_t>(i * 1000);
    }
    std::vector<double> reader;
    std::vector<double> anchor;
    std::size_t channels = 0;
    // The reader and xmllint alternate within each run. Each keeps its own vector of times, and
    // each median is taken separately.
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        // The reader parses the in-memory string, while xmllint reads the file written above.
        auto result = orbelle::app::ChannelParserOperation::read(xml, favorites);
        reader.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The channel count printed at the end comes from the last run.
        channels = result.channels.size();
        if (result.error) {
            std::fprintf(stderr, "reader error %d: %s\n", result.error->code, result.error->message.c_str());
            return 1;
        }
        const double lint = runXmllint(path);
        if (lint < 0) {
            std::fprintf(stderr, "xmllint did not run (libxml2-utils installed?)\n");
            return 1;
        }
        anchor.push_back(lint);
    }
    std::filesystem::remove_all(folder);
    const double readerMs = median(reader);
    const double anchorMs = median(anchor);
    std::printf("list: %zu bytes, %zu channels, %d runs (median)\n", xml.size(), channels, runs);
    std::printf("channel reader (SAX2, in memory): %.1f ms\n", readerMs);
    std::printf("anchor xmllint --stream --noout (file, process start included): %.1f ms\n", anchorMs);
    // A ratio below 1 means the reader was faster than xmllint.
    std::printf("channel reader against xmllint: ratio %.2f\n", readerMs / anchorMs);
    return 0;
}
