// A page script's message body as the UI takes it, from values of a
// JavaScriptCore context of the test's own: texts, arrays and objects
// within the limits, and bodies over them refused; one over the limit by
// its length alone is refused before any of it is copied.

#include "browser/ScriptValueConversion.h"

#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using orbelle::browser::ScriptValueConversion;
using orbelle::ui::PageMessageLimits;
using orbelle::ui::ScriptValue;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

class ScriptValueConversionTest : public ::testing::Test {
protected:
    // The value of a script in the context; kept until the test ends.
    JSCValue* evaluate(const std::string& code) {
        values_.emplace_back(jsc_context_evaluate(context_.get(), code.c_str(), -1));
        return static_cast<JSCValue*>(values_.back().get());
    }
    ScriptValue convert(const std::string& code, PageMessageLimits limits = {}) {
        return ScriptValueConversion::convert(evaluate(code), limits);
    }

    std::unique_ptr<JSCContext, Unref> context_{jsc_context_new()};
    std::vector<std::unique_ptr<void, Unref>> values_;
};

TEST_F(ScriptValueConversionTest, TextsArraysAndObjectsAreTakenWithinTheLimits) {
    EXPECT_EQ(convert("'#EXTM3U\\n\\u00e9'").asText(), "#EXTM3U\n\xc3\xa9");
    const ScriptValue array = convert("['a', 1, null, 'b']");
    ASSERT_TRUE(array.isArray());
    EXPECT_EQ(array.entries(), (std::vector<ScriptValue::Entry>{"a", std::nullopt, std::nullopt, "b"}));
    const ScriptValue object = convert("({frame: 'f-1', count: 2})");
    EXPECT_EQ(object.kind(), ScriptValue::Kind::Other);
    EXPECT_EQ(object.textMembers(), (std::map<std::string, std::string>{{"frame", "f-1"}}));
}

// Counted in UTF-8 bytes, as the text is taken: a few characters of three
// bytes each pass the length check and are refused once read.
TEST_F(ScriptValueConversionTest, BodiesOverTheLimitsAreNeitherTextNorArray) {
    PageMessageLimits limits;
    limits.maxMessageBytes = 8;
    limits.maxArrayEntries = 3;
    const struct {
        const char* code;
        ScriptValue::Kind kind;
    } cases[] = {
        {"'12345678'", ScriptValue::Kind::Text},
        {"'123456789'", ScriptValue::Kind::Other},
        {"'\\u20ac\\u20ac'", ScriptValue::Kind::Text},
        {"'\\u20ac\\u20ac\\u20ac'", ScriptValue::Kind::Other},
        {"['1234', '5678']", ScriptValue::Kind::Array},
        {"['1234', '56789']", ScriptValue::Kind::Other},
        {"['\\u20ac', '\\u20ac\\u20ac']", ScriptValue::Kind::Other},
        {"['a', 'b', 'c', 'd']", ScriptValue::Kind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.code, limits).kind(), c.kind) << c.code;
}

long peakResidentKiB() {
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A text of 128 Mi characters built as a rope, whose characters are laid
// out only when something reads them: refused by its length, it costs the
// process no memory. Read whole, it would take hundreds of MiB. In a
// process of its own, so the peak is this body's alone.
TEST(ScriptValueConversionPeakTest, AnOversizeTextIsRefusedBeforeItIsCopied) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            JSCContext* context = jsc_context_new();
            JSCValue* text = jsc_context_evaluate(
                context, "var s = 'x'.repeat(1 << 20); for (var i = 0; i < 7; ++i) s = s + s; s", -1);
            const long before = peakResidentKiB();
            const ScriptValue taken = ScriptValueConversion::convert(text, PageMessageLimits{});
            const long grownKiB = peakResidentKiB() - before;
            std::fprintf(stderr, "peak grew by %ld KiB\n", grownKiB);
            std::_Exit(taken.kind() == ScriptValue::Kind::Other && grownKiB < 32 * 1024 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
