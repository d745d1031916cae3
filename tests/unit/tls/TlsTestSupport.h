#pragma once

// Shared by the TLS, transport-manager and client-factory tests: a private
// working folder behind the platform seam, captured log lines, a watchdog,
// child processes started by argument vector and killed by pid, and
// throw-away certificates.

#include "interfaces/core/core_types.h"
#include "sdk/cpp/base/LogSink.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <openssl/types.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tlstest {

// A peer that goes away mid-write must fail the write, not end the test run;
// every test that includes this header gets it, whatever it uses of it.
inline const bool sigpipeIgnored = (signal(SIGPIPE, SIG_IGN), true);

// A private folder named for these tests.
class TempFolder : public orbelletest::TempFolder {
public:
    TempFolder() : orbelletest::TempFolder("orbelle-tls") {}
};

// The platform seam with fixed answers; installed while it lives.
class TestPlatform : public tidelink::service::StackPlatform {
public:
    explicit TestPlatform(std::string folder);
    ~TestPlatform() override;

    std::string workingFolder() override;
    tidelink::service::Device localDevice() override;
    std::string localDeviceId() override;
    std::vector<std::string> interfaceNames(uint32_t family) override;

    std::mutex mutex;
    std::string folder;
    tidelink::service::Device device;
    std::vector<std::string> interfaces{"lo-test0"};
};

// Collects every log line (all levels) while it lives; any thread may log.
class LogCapture : public tidelink::base::LogSink {
public:
    LogCapture();
    ~LogCapture() override;

    void log(int level, const char* format, const char* file, const char* function, int line, va_list args) override;
    void perf(int level, const char* format, const char* file, const char* function, int line,
              va_list args) override;

    std::vector<std::string> lines();
    std::vector<std::string> perfLines();
    // Lines that contain the text.
    size_t count(const std::string& text);

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> perfLines_;
    int savedLevel_;
    int savedPerfLevel_;
};

using orbelletest::Watchdog;

// A child process started with an argument vector (never a shell), its
// output (stdout and stderr together) collected; killed by its pid when it
// outlives its time.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& input = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads output until the text appears (true) or the time is up or the
    // child closed its output (false).
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    // Waits for the exit (killing the child when the time is up); returns
    // its exit status, or -1 when it had to be killed.
    int wait(std::chrono::milliseconds limit);
    void kill();
    std::string output();
    pid_t pid() const { return pid_; }

private:
    void readAvailable(int timeoutMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int status_ = -1;
    bool exited_ = false;
    std::string output_;
};

// Runs a program to its end (with a time limit); exit status and output.
struct RunResult {
    int status;
    std::string output;
};
RunResult run(const std::vector<std::string>& argv, const std::string& input = {},
              std::chrono::milliseconds limit = std::chrono::seconds(30));

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
struct CertificateDeleter {
    void operator()(X509* certificate) const;
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// A throw-away self-signed RSA certificate valid from `fromSeconds` to
// `toSeconds` relative to now (both may be negative: an expired one).
struct TestIdentity {
    Key key;
    Certificate certificate;
};
TestIdentity makeIdentity(const std::string& commonName, long fromSeconds = 0, long toSeconds = 86400);
// Writes key and certificate as PEM files; returns {keyPath, certPath}.
std::pair<std::string, std::string> writeIdentity(const TestIdentity& identity, const std::string& folder,
                                                  const std::string& stem);
Key readPublicKeyOfCertificate(const std::string& certificatePath);
std::string readFile(const std::string& path);

} // namespace tlstest
