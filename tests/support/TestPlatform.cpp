/*
 * Answers the stack's platform questions from public fields that a test may edit. Constructing
 * installs this object as the stack platform, and destroying it installs nullptr. Each getter
 * copies its field under the mutex, so stack threads read consistent values.
 */
#include "support/TestPlatform.h"

namespace orbelletest {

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

// The family is ignored, so every address family gets the same list.
std::vector<std::string> TestPlatform::interfaceNames(uint32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    return interfaces;
}

std::string TestPlatform::applicationId() {
    std::lock_guard<std::mutex> lock(mutex);
    return appId;
}

std::string TestPlatform::systemVersion() {
    std::lock_guard<std::mutex> lock(mutex);
    return osVersion;
}

} // namespace orbelletest
