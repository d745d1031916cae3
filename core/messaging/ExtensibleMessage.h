#pragma once

#include "core/messaging/Message.h"
#include "sdk/cpp/base/Any.h"

#include <cstdint>
#include <map>
#include <string>

namespace tidelink::base {

// A message with an integer code (each family has its own range) and
// parameters held by value. Every parameter of the stack is positional,
// stored under "positional-<n>".
class ExtensibleMessage : public Message {
public:
    explicit ExtensibleMessage(int32_t code) : code_(code) {}
    ~ExtensibleMessage() override;

    int32_t getCode() const noexcept { return code_; }

    // Replaces (and destroys) a value already at that position.
    template <typename T>
    void setPositional(int32_t position, const T& value) {
        parameters_[positionalKey(position)] = Any(value);
    }

    // Throws std::out_of_range when the position is absent and bad_any_cast
    // when it holds another type.
    template <typename T>
    T getPositional(int32_t position) const {
        return any_cast<T>(parameter(positionalKey(position)));
    }

    static std::string positionalKey(int32_t position);

private:
    const Any& parameter(const std::string& key) const;

    int32_t code_;
    std::map<std::string, Any> parameters_;
};

} // namespace tidelink::base
