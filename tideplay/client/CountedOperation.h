#pragma once

#include "tideplay/client/OperationsInFlight.h"

namespace tideplay {

// Counts one operation body for as long as it runs.
class CountedOperation {
public:
    explicit CountedOperation(OperationsInFlight& operations) : operations_(operations) { operations_.increment(); }
    ~CountedOperation() { operations_.decrement(); }
    CountedOperation(const CountedOperation&) = delete;
    CountedOperation& operator=(const CountedOperation&) = delete;

private:
    OperationsInFlight& operations_;
};

} // namespace tideplay
