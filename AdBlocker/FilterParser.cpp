/*
 * Turns one filter-list line into a ParsedRule by rewriting it as ICU regex text step by step. Two
 * copies move together: working becomes the regular expression, while editor keeps the rule text
 * minus each marker that became a flag. The order matters. On lines with a "$", "||" and some
 * option endings are removed first. Then "@@" sets an exception flag, and only after that are
 * non-regex rules escaped and their "|" anchors turned into "^" and "$".
 */
#include "AdBlocker/FilterParser.h"

#include "AdBlocker/RegexText.h"

namespace orbelle::adblock {

namespace {

icu::UnicodeString u(const char* text) { return icu::UnicodeString::fromUTF8(text); }

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

void removeEvery(icu::UnicodeString& text, const char* literal) {
    text.findAndReplace(u(literal), icu::UnicodeString());
}

} // namespace

std::optional<ParsedRule> FilterParser::parseAsFilter(const std::string& line) {
    ParsedRule rule;
    const icu::UnicodeString whole = icu::UnicodeString::fromUTF8(line);
    if (whole.isEmpty())
        return std::nullopt;
    // Any "#" ends the parse, so element-hiding rules never become filters.
    if (whole.indexOf(u'#') >= 0)
        return std::nullopt;

    icu::UnicodeString editor = whole;
    icu::UnicodeString working = whole;
    if (whole.indexOf(u'$') >= 0) {
        // Every "||" is removed, not just a leading one: "||ads.example^$third-party" becomes
        // "ads.example" before escaping.
        removeEvery(working, "||");
        removeEvery(working, "^$third-party");
        removeEvery(working, "^$popup");
    }
    if (working.startsWith(u("!")))
        return std::nullopt;

    if (working.length() >= 2 && working.startsWith(u("@@"))) {
        working.remove(0, 2);
        const icu::UnicodeString scheme = u("^\\|?https?://");
        if (RegexText::matches(working, scheme)) {
            rule.isPageWhitelist = true;
            editor = RegexText::removeFirst(working, scheme, 1);
        } else {
            rule.isWhitelist = true;
            editor = working;
        }
    }

    if (working.length() >= 2 && working.startsWith(u("/")) && working.endsWith(u("/"))) {
        rule.isAlreadyRegularExpression = true;
        working = icu::UnicodeString(working, 1, working.length() - 2);
        editor = working;
    } else {
        // Every non-word character gets a backslash, then each escaped "*" becomes ".*": "ad*.gif"
        // gives "ad.*\.gif".
        working = RegexText::replaceAll(working, u("(\\W)"), u("\\\\$1"));
        working = RegexText::replaceAll(working, u("(\\\\\\*)"), u(".*"));

        icu::UnicodeString anchored = RegexText::replaceFirst(working, u("(^\\\\\\|)"), 1, u("^"));
        // The comparison shows whether an anchor was found and replaced.
        if (anchored != working) {
            working = anchored;
            rule.hasBeginningAnchor = true;
            editor = RegexText::removeFirst(editor, u("(^\\|)"), 1);
        }
        anchored = RegexText::replaceFirst(working, u("(\\\\\\|$)"), 1, u("$$"));
        if (anchored != working) {
            working = anchored;
            rule.hasEndAnchor = true;
            editor = RegexText::removeFirst(editor, u("(\\|$)"), 1);
        }
    }
    rule.regularExpression = utf8(working);
    rule.filterEditorString = utf8(editor);
    return rule;
}

} // namespace orbelle::adblock
