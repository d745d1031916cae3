/*
 * Provides the TLS test helpers. A stack platform installs itself while it lives and answers from
 * fixed fields under one mutex. A log sink puts itself into the logger at raised levels and
 * restores the earlier levels when it is destroyed. A child-process runner forks, runs the program
 * by argument vector, and drains one combined stdout/stderr pipe by polling. OpenSSL helpers make
 * self-signed RSA identities, write them as PEM, and read a certificate's public key back. Child's
 * waitForOutput, wait and output all read from the same pipe into one buffer, so the output only
 * grows across calls.
 */
#include "tests/unit/tls/TlsTestSupport.h"

#include "sdk/cpp/base/Logger.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using tidelink::base::Logger;

namespace tlstest {

// Fills a fixed device identity, then registers this instance as the process-wide platform. The
// destructor installs nullptr rather than any earlier platform, so nesting two instances leaves
// none installed once the inner one ends.
TestPlatform::TestPlatform(std::string folderPath) : folder(std::move(folderPath)) {
    device.uuid = "phone-uuid-0001";
    device.friendlyName = "Test Phone";
    device.deviceType = 1;
    tidelink::service::installStackPlatform(this);
}

TestPlatform::~TestPlatform() {
    tidelink::service::installStackPlatform(nullptr);
}

std::string TestPlatform::workingFolder() {
    // Each accessor returns a copy taken under the mutex. A test that changes folder, device or
    // interfaces while holding the same mutex never hands out a half-written value.
    std::lock_guard<std::mutex> lock(mutex);
    return folder;
}

tidelink::service::Device TestPlatform::localDevice() {
    std::lock_guard<std::mutex> lock(mutex);
    return device;
}

std::string TestPlatform::localDeviceId() {
    std::lock_guard<std::mutex> lock(mutex);
    return device.uuid;
}

// The family argument is ignored, so every address family gets the same list.
std::vector<std::string> TestPlatform::interfaceNames(uint32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    return interfaces;
}

// The current levels are saved before any are changed, so the destructor can put them back.
LogCapture::LogCapture()
    : savedLevel_(Logger::instance().getLogLevel()), savedPerfLevel_(Logger::instance().getPerformanceLogLevel()) {
    Logger::instance().setLogLevel(7);
    Logger::instance().setPerformanceLogLevel(1);
    Logger::instance().setSink(this);
}

LogCapture::~LogCapture() {
    // The sink is detached before the levels are restored, so no line reaches this object while it
    // is being destroyed.
    Logger::instance().setSink(nullptr);
    Logger::instance().setLogLevel(savedLevel_);
    Logger::instance().setPerformanceLogLevel(savedPerfLevel_);
}

// Formats into a stack buffer outside the lock and takes the lock only for the append. vsnprintf
// cuts any line longer than 4095 characters.
void LogCapture::log(int, const char* format, const char*, const char*, int, va_list args) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
}

void LogCapture::perf(int, const char* format, const char*, const char*, int, va_list args) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    perfLines_.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::perfLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return perfLines_;
}

// Counts matching lines, not occurrences. For lines {"a b a", "c"} and text "a" the result is 1.
// Empty text matches every line, because find("") returns 0.
size_t LogCapture::count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_) {
        n += line.find(text) != std::string::npos;
    }
    return n;
}

// Both pipes are O_CLOEXEC, so the exec'd program keeps only descriptors 0, 1 and 2, which dup2
// creates without that flag.
Child::Child(const std::vector<std::string>& argv, const std::string& input) {
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The pointers refer into argv's strings. They only have to stay valid until execvp, and the
    // child has its own copy of memory after fork.
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // In the child, stdin comes from the input pipe, and stdout and stderr both go to the output
    // pipe, so the two streams interleave into one text.
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        execvp(args[0], args.data());
        // Runs only if execvp failed. _exit leaves the parent's atexit handlers and stream buffers
        // alone in the child.
        _exit(127);
    }
    // The parent drops its copies of the child's pipe ends. Without this, read would never return
    // end-of-file after the child exits.
    close(out[1]);
    close(in[0]);
    outFd_ = out[0];
    if (!input.empty()) {
        // Small inputs only: they fit the pipe without blocking.
        ssize_t ignored = write(in[1], input.data(), input.size());
        (void)ignored;
    }
    // Closing the write end gives the child end-of-file on stdin, also when no input was given.
    close(in[1]);
}

Child::~Child() {
    // kill does nothing for a child that has already been reaped, so destroying a finished Child
    // only closes the pipe.
    kill();
    if (outFd_ >= 0) {
        close(outFd_);
    }
}

// Does one poll and at most one read of up to 4096 bytes. A timeout or poll failure leaves the
// descriptor open. End-of-file or a read error closes it and sets it to -1, which ends the loops
// in waitForOutput and wait.
void Child::readAvailable(int timeoutMs) {
    if (outFd_ < 0) {
        return;
    }
    pollfd pfd{outFd_, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) <= 0) {
        return;
    }
    char buffer[4096];
    ssize_t n = read(outFd_, buffer, sizeof buffer);
    if (n > 0) {
        output_.append(buffer, static_cast<size_t>(n));
    } else {
        close(outFd_);
        outFd_ = -1;
    }
}

// The buffer is checked before the closed-pipe test, so text that was already collected returns
// true even after end-of-file. Reads come in 50 ms steps, so the deadline can be overrun by
// roughly one step.
bool Child::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        if (outFd_ < 0 || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        readAvailable(50);
    }
    return true;
}

int Child::wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Output is drained while polling waitpid without blocking, so a child that fills the pipe is
    // not stuck waiting for a reader.
    while (!exited_) {
        readAvailable(20);
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            // A child ended by a signal also reports -1, the same as one this code killed.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill();
            return -1;
        }
    }
    // After the exit, the pipe is read until end-of-file so that output() holds everything the
    // child wrote.
    while (outFd_ >= 0) {
        readAvailable(20);
    }
    return status_;
}

// SIGKILL is followed by a blocking waitpid that reaps the child. Marking it exited makes later
// calls and the destructor do nothing.
void Child::kill() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        status_ = -1;
    }
}

// Collects at most one pending chunk without waiting, then returns everything gathered so far.
std::string Child::output() {
    readAvailable(0);
    return output_;
}

// After a normal wait the pipe is already closed, so output() just returns the buffer. The Child
// destructor then finds the process reaped.
RunResult run(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds limit) {
    Child child(argv, input);
    int status = child.wait(limit);
    return {status, child.output()};
}

// Lets Key and Certificate release their objects through OpenSSL's own free functions.
void KeyDeleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

void CertificateDeleter::operator()(X509* certificate) const {
    X509_free(certificate);
}

// The serial number is fixed at 7 for every identity. The validity offsets are seconds from now,
// so fromSeconds -7200 with toSeconds -3600 gives a certificate that expired an hour ago. The key
// and names are set before X509_sign because the signature covers them.
TestIdentity makeIdentity(const std::string& commonName, long fromSeconds, long toSeconds) {
    TestIdentity identity{Key(EVP_RSA_gen(2048)), Certificate(X509_new())};
    X509* x509 = identity.certificate.get();
    X509_set_version(x509, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 7);
    X509_gmtime_adj(X509_getm_notBefore(x509), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(x509), toSeconds);
    X509_set_pubkey(x509, identity.key.get());
    X509_NAME* name = X509_get_subject_name(x509);
    // A length of -1 means the string is NUL-terminated. A location of -1 appends the entry.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // The subject is reused as the issuer and the certificate is signed with its own key, which
    // makes it self-signed.
    X509_set_issuer_name(x509, name);
    X509_sign(x509, identity.key.get(), EVP_sha256());
    return identity;
}

std::pair<std::string, std::string> writeIdentity(const TestIdentity& identity, const std::string& folder,
                                                  const std::string& stem) {
    // With folder "/tmp/x" and stem "server", the paths are "/tmp/x/server-key.pem" and
    // "/tmp/x/server-cert.pem". The key is written without a cipher.
    std::string keyPath = folder + "/" + stem + "-key.pem";
    std::string certificatePath = folder + "/" + stem + "-cert.pem";
    FILE* keyFile = fopen(keyPath.c_str(), "wb");
    PEM_write_PrivateKey(keyFile, identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    fclose(keyFile);
    FILE* certificateFile = fopen(certificatePath.c_str(), "wb");
    PEM_write_X509(certificateFile, identity.certificate.get());
    fclose(certificateFile);
    return {keyPath, certificatePath};
}

// Returns an empty Key when the file cannot be opened or holds no PEM certificate. X509_get_pubkey
// hands back its own reference, so the key outlives the certificate freed on return.
Key readPublicKeyOfCertificate(const std::string& certificatePath) {
    FILE* file = fopen(certificatePath.c_str(), "rb");
    if (!file) {
        return nullptr;
    }
    Certificate certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
    fclose(file);
    return Key(certificate ? X509_get_pubkey(certificate.get()) : nullptr);
}

// Returns the bytes unchanged; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace tlstest
