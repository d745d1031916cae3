#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace orbelle::adblock {

// The text operations the filter parser and the list holder use, over ICU
// regular expressions (so \W, \w and case folding are ICU's). A pattern
// that does not compile leaves the text as it was.
class RegexText {
public:
    // Whether one of the patterns finds a match anywhere in the text.
    static bool isMatchedByAny(const icu::UnicodeString& text,
                               const std::vector<std::shared_ptr<const icu::RegexPattern>>& patterns);
    // Every match replaced by an ICU replacement template ("$1" groups,
    // "\\" a backslash).
    static icu::UnicodeString replaceAll(const icu::UnicodeString& text, const icu::UnicodeString& pattern,
                                         const icu::UnicodeString& replacementTemplate);
    // The first `count` matches replaced by `replacement`, inserted as it
    // stands (no group references); later matches kept.
    static icu::UnicodeString replaceFirst(const icu::UnicodeString& text, const icu::UnicodeString& pattern,
                                           int count, const icu::UnicodeString& replacement);
    // The first `count` matches removed.
    static icu::UnicodeString removeFirst(const icu::UnicodeString& text, const icu::UnicodeString& pattern,
                                          int count);
    static bool matches(const icu::UnicodeString& text, const icu::UnicodeString& pattern);
};

} // namespace orbelle::adblock
