#pragma once

#include <thrift/concurrency/Thread.h>
#include <thrift/transport/TTransport.h>

#include <openssl/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tidelink::base {

// Joins pairs of sockets: each connection another device opened to an
// external server is paired with a unix-domain connection to the
// in-process server it asked for, and every byte that arrives on one side
// is copied to the other until either side ends. One engine serves the
// whole process on one thread.
//
// Sockets are switched to non-blocking when they are added and each
// direction has a buffer of its own, so a peer that stops reading only
// stalls its own pair: the engine waits for it to drain instead of
// blocking in a write while it holds its lock. The wait is poll(), since
// descriptors of a desktop process can be above select()'s 1024.
class SocketForwardEngine : public apache::thrift::concurrency::Runnable {
public:
    using TTransport = apache::thrift::transport::TTransport;

    static constexpr size_t kBufferBytes = 16384;

    // Throws SyscallException when the wake-up pipe cannot be made.
    SocketForwardEngine();
    ~SocketForwardEngine() override;
    SocketForwardEngine(const SocketForwardEngine&) = delete;
    SocketForwardEngine& operator=(const SocketForwardEngine&) = delete;

    // The loop; returns after stop(). Pairs still present stay open until
    // the engine is destroyed.
    void run() override;
    void stop();

    // Both transports must be open sockets (TSocket, or the stack's TLS
    // socket); otherwise nothing is added and the caller keeps them. From
    // then on the engine alone reads, writes and closes them.
    void addTransportPair(std::shared_ptr<TTransport> external, std::shared_ptr<TTransport> local,
                          const std::string& label, const std::string& serviceId);
    // Closes the pair of either descriptor and every pair with its label.
    void removeTransportPair(int fd1, int fd2);
    // The external transports currently joined to the service, in
    // descriptor order.
    std::vector<std::shared_ptr<TTransport>> getTransportsForService(const std::string& serviceId);
    // How many directions (two per pair) are held.
    size_t recordCount();

    // The socket descriptor of a socket transport, -1 for anything else.
    static int descriptorOf(const std::shared_ptr<TTransport>& transport);

private:
    // One direction of one pair: bytes read from `first` wait in `buffer`
    // until `second` takes them.
    struct TransportRecord {
        std::shared_ptr<TTransport> first;
        std::shared_ptr<TTransport> second;
        std::string label;
        std::string serviceId;
        int firstFd = -1;
        int secondFd = -1;
        SSL* firstTls = nullptr;
        SSL* secondTls = nullptr;
        std::vector<uint8_t> buffer;
        size_t begin = 0;
        size_t end = 0;
        bool endOfStream = false;
        // poll() events the last blocked read (on first) and write (on
        // second) wait for; TLS can need the other direction.
        short readWaitsFor = 0;
        short writeWaitsFor = 0;
    };

    enum class Progress { Idle, Moved, Failed };

    void wake();
    void drainWakePipe();
    // Moves what it can in one direction without blocking.
    Progress pump(TransportRecord& record);
    Progress readInto(TransportRecord& record);
    Progress writeFrom(TransportRecord& record);
    bool hasDecryptedBytes(const TransportRecord& record) const;
    void _removeTransportPair(int fd1, int fd2);
    void cleanup(int fd);
    static void closeTransport(const std::shared_ptr<TTransport>& transport, SSL* tls);

    std::map<int, TransportRecord> records_;
    std::mutex mutex_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopRequested_{false};
};

} // namespace tidelink::base
