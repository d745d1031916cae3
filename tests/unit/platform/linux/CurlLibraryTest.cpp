/*
 * Checks that the libcurl calls in this test binary reach the library through the forwarding
 * layer, which maps libcurl into the process only when it is first needed. The first test confirms
 * libcurl is not yet in the memory map. It then fetches a local file three times through the easy
 * interface, passing a long, a string, a function pointer, an object pointer and a curl_off_t, and
 * reads results back. The second test loads the library explicitly and drives the multi interface.
 * The easy test has to run before anything else in the process touches curl.
 */
#include "platform/linux/CurlLibrary.h"

#include "support/TempFolder.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Scans this process's own memory map for any mapping whose path contains libcurl, which is true
// once the shared library is loaded.
bool curlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find("libcurl") != std::string::npos;
}

// Write callback that appends each chunk to the std::string given as user data. It reports all
// size * count bytes as consumed, because returning less makes libcurl stop the transfer with a
// write error.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct Transfer {
    CURLcode code = CURLE_OK;
    std::string body;
    // Starts at -1 so that a getinfo call that never filled it stays visible in the checks.
    curl_off_t downloaded = -1;
};

// Options of every kind the forwarding tells apart: long, string, object
// pointer, function pointer and curl_off_t.
Transfer fetch(const std::string& url, curl_off_t from) {
    Transfer transfer;
    CURL* handle = curl_easy_init();
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function. The
    // early return keeps a null handle out of the calls below.
    EXPECT_NE(handle, nullptr);
    if (!handle) {
        return transfer;
    }
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer.body), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, from), CURLE_OK);
    transfer.code = curl_easy_perform(handle);
    // Reads through a curl_off_t out-pointer; for the whole 1000-byte file it should come back as
    // 1000.
    EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &transfer.downloaded), CURLE_OK);
    curl_easy_cleanup(handle);
    return transfer;
}

} // namespace

TEST(CurlLibraryTest, OpensLibcurlOnFirstCallAndForwardsEachKindOfOption) {
    // Nothing in the process has called libcurl yet: the loader did not map it.
    EXPECT_FALSE(curlMapped());

    orbelletest::TempFolder folder;
    const std::string body(1000, 'x');
    std::ofstream(folder.file("body")) << body;
    const std::string url = "file://" + folder.file("body");

    Transfer whole = fetch(url, 0);
    EXPECT_TRUE(curlMapped());
    EXPECT_EQ(whole.code, CURLE_OK);
    EXPECT_EQ(whole.body, body);
    EXPECT_EQ(whole.downloaded, 1000);

    // Resuming at 990 of 1000 bytes leaves only the last 10 characters.
    Transfer tail = fetch(url, 990);
    EXPECT_EQ(tail.code, CURLE_OK);
    EXPECT_EQ(tail.body, body.substr(990));

    // Past the end, as a 64-bit offset.
    Transfer past = fetch(url, curl_off_t{1} << 33);
    // 1 << 33 is 8589934592, beyond any 32-bit value; only if it arrives intact does libcurl see
    // an offset past the 1000-byte file.
    EXPECT_EQ(past.code, CURLE_BAD_DOWNLOAD_RESUME);
    EXPECT_TRUE(past.body.empty());
    EXPECT_STREQ(curl_easy_strerror(CURLE_BAD_DOWNLOAD_RESUME), "Couldn't resume download");
}

TEST(CurlLibraryTest, ForwardsTheMultiInterface) {
    ASSERT_TRUE(orbelle::platform::CurlLibrary::load());
    CURLM* multi = curl_multi_init();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 3L), CURLM_OK);
    // The null is cast to the callback type so that what gets passed on is a function pointer.
    EXPECT_EQ(curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, static_cast<curl_socket_callback>(nullptr)), CURLM_OK);
    int running = -1;
    // With no easy handles added, a timeout action runs nothing and reports zero running
    // transfers.
    EXPECT_EQ(curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running), CURLM_OK);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);
}
