#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbelle::ui {

// A page script's message body as the UI sees it: a text, an array whose
// entries are texts or something else, or something else (an object keeps
// its text members, a capped few, and nothing more).
class ScriptValue {
public:
    enum class Kind { Text, Array, Other };
    // An array entry: the text, or none for any other value.
    using Entry = std::optional<std::string>;

    static ScriptValue text(std::string value) {
        ScriptValue result(Kind::Text);
        result.text_ = std::move(value);
        return result;
    }
    static ScriptValue array(std::vector<Entry> entries) {
        ScriptValue result(Kind::Array);
        result.entries_ = std::move(entries);
        return result;
    }
    static ScriptValue other(std::map<std::string, std::string> textMembers = {}) {
        ScriptValue result(Kind::Other);
        result.textMembers_ = std::move(textMembers);
        return result;
    }

    Kind kind() const { return kind_; }
    bool isText() const { return kind_ == Kind::Text; }
    bool isArray() const { return kind_ == Kind::Array; }
    // Empty unless a text.
    const std::string& asText() const { return text_; }
    // Empty unless an array.
    const std::vector<Entry>& entries() const { return entries_; }
    // The text members of an object; empty for anything else.
    const std::map<std::string, std::string>& textMembers() const { return textMembers_; }

private:
    explicit ScriptValue(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string text_;
    std::vector<Entry> entries_;
    std::map<std::string, std::string> textMembers_;
};

} // namespace orbelle::ui
