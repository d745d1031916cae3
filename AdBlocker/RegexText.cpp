/*
 * Wraps ICU regular expressions for the filter parser. Patterns given as text are compiled through
 * a per-thread cache, and each call makes a fresh matcher, while isMatchedByAny takes patterns the
 * caller has already compiled. Each operation gives back the input unchanged, or false, when a
 * pattern fails to compile or a matcher cannot be made, so callers never handle ICU error codes.
 */
#include "AdBlocker/RegexText.h"

#include <map>

namespace orbelle::adblock {

namespace {

// The parser asks for the same few patterns on every line: each thread
// keeps them compiled (a pattern is shared, its matchers are not).
constexpr size_t kCachedPatterns = 32;

const icu::RegexPattern* compiled(const icu::UnicodeString& pattern) {
    // Each thread owns its own map, so no locking is needed; a returned pointer stays valid only
    // until a later call on the same thread clears the cache.
    thread_local std::map<icu::UnicodeString, std::unique_ptr<icu::RegexPattern>> cache;
    if (auto found = cache.find(pattern); found != cache.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> made(icu::RegexPattern::compile(pattern, 0, where, status));
    // A pattern that fails to compile is not cached, so it is compiled again, and fails again, on
    // every call.
    if (U_FAILURE(status) || !made)
        return nullptr;
    // When the cache is full, the whole cache is dropped rather than one entry evicted: the 33rd
    // distinct pattern empties it and leaves that pattern as the only entry.
    if (cache.size() >= kCachedPatterns)
        cache.clear();
    return cache.emplace(pattern, std::move(made)).first->second.get();
}

std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::UnicodeString& pattern, const icu::UnicodeString& text) {
    const icu::RegexPattern* compiledPattern = compiled(pattern);
    if (!compiledPattern)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiledPattern->matcher(text, status));
    if (U_FAILURE(status))
        return nullptr;
    return matcher;
}

} // namespace

bool RegexText::isMatchedByAny(const icu::UnicodeString& text,
                               const std::vector<std::shared_ptr<const icu::RegexPattern>>& patterns) {
    for (const auto& pattern : patterns) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
        // A failure to create a matcher or to search skips only that pattern; the loop goes on to
        // the next one.
        if (U_SUCCESS(status) && matcher->find(0, status) && U_SUCCESS(status))
            return true;
    }
    return false;
}

icu::UnicodeString RegexText::replaceAll(const icu::UnicodeString& text, const icu::UnicodeString& pattern,
                                         const icu::UnicodeString& replacementTemplate) {
    auto matcher = matcherFor(pattern, text);
    if (!matcher)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = matcher->replaceAll(replacementTemplate, status);
    // If ICU rejects the replacement template, the text comes back as it was, not partly replaced.
    return U_SUCCESS(status) ? result : text;
}

icu::UnicodeString RegexText::replaceFirst(const icu::UnicodeString& text, const icu::UnicodeString& pattern,
                                           int count, const icu::UnicodeString& replacement) {
    auto matcher = matcherFor(pattern, text);
    if (!matcher)
        return text;
    icu::UnicodeString result;
    int32_t copied = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Each round copies the text between the previous match end and this match start, then appends
    // the replacement. For example, text "a1b2c3" with pattern "\d", count 2 and replacement "-"
    // gives "a-b-c3".
    for (int done = 0; done < count && matcher->find() ; ++done) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            return text;
        result.append(text, copied, start - copied);
        result.append(replacement);
        copied = end;
    }
    // The tail after the last replaced match is kept; with a count of zero or below, or with no
    // match, that tail is the whole text.
    result.append(text, copied, text.length() - copied);
    return result;
}

icu::UnicodeString RegexText::removeFirst(const icu::UnicodeString& text, const icu::UnicodeString& pattern,
                                          int count) {
    return replaceFirst(text, pattern, count, icu::UnicodeString());
}

bool RegexText::matches(const icu::UnicodeString& text, const icu::UnicodeString& pattern) {
    auto matcher = matcherFor(pattern, text);
    // find() searches from the start of the text, so a match anywhere counts, not only a match of
    // the whole text.
    return matcher && matcher->find();
}

} // namespace orbelle::adblock
