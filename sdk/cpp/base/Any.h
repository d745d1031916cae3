/*
 * Type erasure: Any owns a heap-allocated holder<T> through the placeholder interface. It copies
 * by clone() and checks typeid on every read. any_cast is the only way to reach the stored value;
 * the pointer forms return nullptr on a mismatch and the value form throws bad_any_cast.
 */
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

namespace tidelink::base {

// Thrown by a typed read of an Any that holds another type (or nothing).
class bad_any_cast : public std::bad_cast {
public:
    const char* what() const noexcept override { return "bad_any_cast: failed conversion using any_cast"; }
};

// Holds zero or one copyable value. A typed read needs the exact held type:
// no conversions, so an int never reads as a wider integer.
class Any {
public:
    Any() = default;

    // Excluding Any makes copies and moves use the constructors below instead of wrapping an Any
    // inside an Any. decay_t means Any("abc") holds a const char*, so any_cast<std::string> on it
    // fails.
    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Any>>>
    Any(T&& value) : content_(std::make_unique<holder<std::decay_t<T>>>(std::forward<T>(value))) {}

    // Copying clones the held value into a new holder. Copying an empty Any gives an empty Any.
    Any(const Any& other) : content_(other.content_ ? other.content_->clone() : nullptr) {}
    Any(Any&& other) noexcept = default;

    Any& operator=(const Any& other) {
        // Copy and swap: if the copy throws, *this is left unchanged.
        Any(other).swap(*this);
        return *this;
    }
    Any& operator=(Any&& other) noexcept = default;

    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Any>>>
    Any& operator=(T&& value) {
        Any(std::forward<T>(value)).swap(*this);
        return *this;
    }

    void swap(Any& other) noexcept { content_.swap(other.content_); }
    bool empty() const noexcept { return !content_; }
    // An empty Any reports typeid(void).
    const std::type_info& type() const noexcept { return content_ ? content_->type() : typeid(void); }

    class placeholder {
    public:
        virtual ~placeholder() = default;
        virtual const std::type_info& type() const noexcept = 0;
        virtual std::unique_ptr<placeholder> clone() const = 0;
    };

    template <typename T>
    class holder final : public placeholder {
    public:
        template <typename U>
        explicit holder(U&& value) : held(std::forward<U>(value)) {}
        const std::type_info& type() const noexcept override { return typeid(T); }
        std::unique_ptr<placeholder> clone() const override { return std::make_unique<holder>(held); }
        T held;
    };

private:
    template <typename T>
    friend T* any_cast(Any*) noexcept;

    std::unique_ptr<placeholder> content_;
};

template <typename T>
T* any_cast(Any* operand) noexcept {
    // The type must match exactly: any_cast<long> on an Any holding an int returns nullptr.
    if (!operand || !operand->content_ || operand->content_->type() != typeid(T)) {
        return nullptr;
    }
    return &static_cast<Any::holder<T>*>(operand->content_.get())->held;
}

template <typename T>
const T* any_cast(const Any* operand) noexcept {
    // const_cast only reuses the lookup; the caller still receives a pointer to const.
    return any_cast<T>(const_cast<Any*>(operand));
}

template <typename T>
T any_cast(const Any& operand) {
    const T* value = any_cast<T>(&operand);
    if (!value) {
        throw bad_any_cast();
    }
    // Returns a copy of the held value, not a reference into the Any.
    return *value;
}

} // namespace tidelink::base
