#pragma once

// While alive, the calling thread (and threads it starts) obeys file modes
// even as root: the capabilities that override them are dropped from its
// effective set and given back at the end. Tests of read-only folders use
// it, so they check the same thing as root and as a user.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace orbelletest {

class NoFileOverride {
public:
    NoFileOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            throw std::runtime_error("capget failed");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        if (::syscall(SYS_capset, &header_, reduced) != 0)
            throw std::runtime_error("capset failed");
    }
    ~NoFileOverride() { ::syscall(SYS_capset, &header_, saved_); }
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

} // namespace orbelletest
