#pragma once

#include <memory>
#include <string>

namespace apache::thrift::protocol {
class TProtocol;
}

namespace tidelink::service {

// A file in which the registrar can keep its registrations, written through
// the JSON protocol. The file lives only as long as its manager.
class FilePersistenceManager {
public:
    // Opens (creating, mode 0600) the file; the caller chooses the path.
    // Throws SyscallException when it cannot be opened.
    explicit FilePersistenceManager(const std::string& fileName);
    // Closes the descriptor and deletes the file.
    virtual ~FilePersistenceManager();
    FilePersistenceManager(const FilePersistenceManager&) = delete;
    FilePersistenceManager& operator=(const FilePersistenceManager&) = delete;

    // A new JSON protocol on the file; it never closes the descriptor.
    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol();

    const std::string& fileName() const noexcept { return fileName_; }

private:
    int fd_;
    std::string fileName_;
};

} // namespace tidelink::service
