/*
 * Owns one descriptor on a registrar persistence file and hands out JSON protocols that write to
 * it. The file is deleted when the manager is destroyed.
 */
#include "core/registry/FilePersistenceManager.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <thrift/protocol/TJSONProtocol.h>
#include <thrift/transport/TFDTransport.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using tidelink::base::SyscallException;

namespace tidelink::service {

namespace {
constexpr char kLogTag[] = "persist";
}

// O_APPEND makes each write land at the end so records accumulate. O_NOFOLLOW refuses a symbolic
// link as the last path component, and O_CLOEXEC keeps the descriptor out of executed programs.
FilePersistenceManager::FilePersistenceManager(const std::string& fileName) : fileName_(fileName) {
    // Registrations are the process's own business: nobody else may read them.
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        throw SyscallException(errno, "cannot open the persistence file");
    }
}

// The descriptor is closed first and the file then unlinked, so persisted records last only as
// long as this manager. Neither result is checked.
FilePersistenceManager::~FilePersistenceManager() {
    TPLOGI("dtor fname=%s", fileName_.c_str());
    ::close(fd_);
    ::unlink(fileName_.c_str());
}

std::shared_ptr<apache::thrift::protocol::TProtocol> FilePersistenceManager::getProtocol() {
    using apache::thrift::transport::TFDTransport;
    // NO_CLOSE_ON_DESTROY lets any number of protocols share fd_: dropping one leaves the
    // descriptor open for the next.
    auto transport = std::make_shared<TFDTransport>(fd_, TFDTransport::NO_CLOSE_ON_DESTROY);
    return std::make_shared<apache::thrift::protocol::TJSONProtocol>(transport);
}

} // namespace tidelink::service
