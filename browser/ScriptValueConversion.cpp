/*
 * Converts a value that a page posts into ui::ScriptValue under size limits. A string becomes
 * text, and an array becomes a list of optional strings. A non-function object becomes "other"
 * carrying its string members, and anything else becomes plain "other". Each string is checked by
 * its JavaScript length before copying and by its UTF-8 size after.
 */
#include "browser/ScriptValueConversion.h"

#include <jsc/jsc.h>

#include <memory>

namespace orbelle::browser {
namespace {

struct GFreeDeleter {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

struct GStrvDeleter {
    void operator()(char** texts) const { g_strfreev(texts); }
};

struct ObjectUnref {
    void operator()(JSCValue* value) const { g_object_unref(value); }
};
using ValueRef = std::unique_ptr<JSCValue, ObjectUnref>;

// A null result becomes an empty string.
std::string textOf(JSCValue* value) {
    GText text(jsc_value_to_string(value));
    return text ? std::string(text.get()) : std::string();
}

// Whether a string value may fit in `bytesLeft` UTF-8 bytes, judged by its
// length alone: every UTF-16 unit takes at least one byte, so a text of
// more units is over in any encoding and is never copied (a page may post
// tens of MiB to stall the window).
bool mayFit(JSCValue* text, std::size_t bytesLeft) {
    ValueRef length(jsc_value_object_get_property(text, "length"));
    if (!length || !jsc_value_is_number(length.get()))
        return false;
    // For example, with 10 bytes left, an 11-unit string is refused uncopied. A 10-unit string
    // passes but may still be over once encoded, which callers catch on the copied size.
    const double units = jsc_value_to_double(length.get());
    return units >= 0 && units <= static_cast<double>(bytesLeft);
}

ui::ScriptValue arrayOf(JSCValue* value, const ui::PageMessageLimits& limits) {
    ValueRef lengthValue(jsc_value_object_get_property(value, "length"));
    const double length = lengthValue && jsc_value_is_number(lengthValue.get())
                              ? jsc_value_to_double(lengthValue.get())
                              : -1;
    // A missing length counts as -1 and, like an array over maxArrayEntries, makes the whole value
    // "other".
    if (length < 0 || length > static_cast<double>(limits.maxArrayEntries))
        return ui::ScriptValue::other();
    const auto count = static_cast<unsigned>(length);
    std::vector<ui::ScriptValue::Entry> entries;
    entries.reserve(count);
    std::size_t bytes = 0;
    for (unsigned i = 0; i < count; ++i) {
        ValueRef entry(jsc_value_object_get_property_at_index(value, i));
        // Non-string entries stay as empty slots, so indices match the page's array, and they cost
        // no bytes.
        if (!entry || !jsc_value_is_string(entry.get())) {
            entries.emplace_back(std::nullopt);
            continue;
        }
        // The budget is shared by all entries, and bytes never exceeds the maximum here, so the
        // subtraction cannot wrap. For example, with 100 bytes and a first entry of 60, a 50-unit
        // second entry is refused.
        if (!mayFit(entry.get(), limits.maxMessageBytes - bytes))
            return ui::ScriptValue::other();
        std::string text = textOf(entry.get());
        bytes += text.size();
        if (bytes > limits.maxMessageBytes)
            return ui::ScriptValue::other();
        entries.emplace_back(std::move(text));
    }
    return ui::ScriptValue::array(std::move(entries));
}

ui::ScriptValue objectOf(JSCValue* value, const ui::PageMessageLimits& limits) {
    std::map<std::string, std::string> members;
    std::unique_ptr<char*, GStrvDeleter> names(jsc_value_object_enumerate_properties(value));
    // Stops once maxObjectMembers members are kept. Non-string or oversized members are skipped
    // rather than failing the object.
    for (char** name = names.get(); name && *name && members.size() < limits.maxObjectMembers; ++name) {
        ValueRef member(jsc_value_object_get_property(value, *name));
        if (!member || !jsc_value_is_string(member.get()) || !mayFit(member.get(), limits.maxMemberBytes))
            continue;
        std::string text = textOf(member.get());
        if (text.size() <= limits.maxMemberBytes)
            members.emplace(*name, std::move(text));
    }
    return ui::ScriptValue::other(std::move(members));
}

} // namespace

ui::ScriptValue ScriptValueConversion::convert(JSCValue* value, const ui::PageMessageLimits& limits) {
    if (!value)
        return ui::ScriptValue::other();
    if (jsc_value_is_string(value)) {
        if (!mayFit(value, limits.maxMessageBytes))
            return ui::ScriptValue::other();
        std::string text = textOf(value);
        if (text.size() > limits.maxMessageBytes)
            return ui::ScriptValue::other();
        return ui::ScriptValue::text(std::move(text));
    }
    if (jsc_value_is_array(value))
        return arrayOf(value, limits);
    // Functions are objects too, so they are excluded first.
    if (jsc_value_is_object(value) && !jsc_value_is_function(value))
        return objectOf(value, limits);
    return ui::ScriptValue::other();
}

} // namespace orbelle::browser
