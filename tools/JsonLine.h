#pragma once

// One JSON object on one line, built field by field. Numbers never follow
// the user's locale.

#include <cstdint>
#include <string>

namespace tpctl {

class JsonLine {
public:
    JsonLine& add(const std::string& key, const std::string& value);
    JsonLine& add(const std::string& key, const char* value) { return add(key, std::string(value)); }
    JsonLine& add(const std::string& key, int64_t value);
    JsonLine& add(const std::string& key, int value) { return add(key, static_cast<int64_t>(value)); }
    JsonLine& add(const std::string& key, double value);
    JsonLine& add(const std::string& key, bool value);

    std::string text() const { return "{" + body_ + "}"; }

    static std::string quoted(const std::string& text);

private:
    void key(const std::string& name);
    std::string body_;
};

} // namespace tpctl
