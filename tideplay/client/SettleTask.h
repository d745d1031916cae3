#pragma once

#include "sdk/cpp/base/Task.h"

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

namespace tideplay {

// Runs one operation's call on its queue and completes its task with what
// the call returned, or with the failure's text after handing it to
// logFailure. The task is completed outside the try: a continuation's own
// failure must not be taken for the call's.
template <typename T, typename Call, typename LogFailure>
void settleTask(tidelink::base::TaskCompletionSource<T>& source, Call&& call, LogFailure&& logFailure) {
    std::optional<typename tidelink::base::Task<T>::Value> value;
    std::string failure;
    try {
        value = call();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    if (value) {
        if constexpr (std::is_void_v<T>) {
            source.setResult();
        } else {
            source.setResult(std::move(*value));
        }
    } else {
        logFailure(failure);
        source.setError(failure);
    }
}

} // namespace tideplay
