/*
 * Builds a mobile browser user agent string from a table of version rows, one for each system
 * major from 8 to 18, plus a fallback row. forSystem picks the row and splices its fields into a
 * fixed template whose opening depends on the device family.
 */
#include "app/shell/UserAgent.h"

#include <iterator>

namespace orbelle::app {

namespace {
// fromMajor is the lowest system major the row serves, with 0 marking the fallback row. The other
// fields are pasted into the string unchanged.
struct Row {
    int fromMajor;
    const char* os;
    const char* engine;
    const char* version;
    const char* build;
    const char* safari;
};

// Newest first; the last row takes every lower major.
constexpr Row kRows[] = {
    {18, "18_1", "605.1.15", "18.1", "15E148", "604.1"},
    {17, "17_7_1", "605.1.15", "17.8", "15E148", "604.1"},
    {16, "16_7_10", "605.1.15", "16.6", "15E148", "604.1"},
    {15, "15_8_3", "605.1.15", "15.6.6", "15E148", "604.1"},
    {14, "14_8_1", "605.1.15", "14.1.2", "15E148", "604.1"},
    {13, "13_7", "605.1.15", "13.1.2", "15E148", "604.1"},
    {12, "12_0", "605.1.15", "12.0", "15E148", "604.1"},
    {11, "11_0_2", "604.1.38", "11.0", "15A421", "604.1"},
    {10, "10_3_2", "603.2.4", "10.0", "14F89", "602.1"},
    {9, "9_3_5", "601.1.46", "9.0", "13G36", "601.1"},
    {8, "8_4", "600.1.4", "8.0", "12H143", "600.1.4"},
    {0, "7_1", "537.51.2", "7.0", "11D167", "9537.53"},
};
} // namespace

std::string UserAgent::forSystem(int systemMajor, Family family) {
    const Row* row = &kRows[std::size(kRows) - 1];
    // The first row (newest first) whose fromMajor is at most systemMajor wins: 19 picks the 18
    // row and 12 picks the 12 row. The zero row is skipped here, so 7 or a negative number keeps
    // the fallback set above.
    for (const Row& candidate : kRows) {
        if (systemMajor >= candidate.fromMajor && candidate.fromMajor != 0) {
            row = &candidate;
            break;
        }
    }
    std::string text = family == Family::Pad ? "Mozilla/5.0 (iPad; CPU OS " : "Mozilla/5.0 (iPhone; CPU iPhone OS ";
    text += row->os;
    text += " like Mac OS X) AppleWebKit/";
    text += row->engine;
    text += " (KHTML, like Gecko) Version/";
    text += row->version;
    text += " Mobile/";
    text += row->build;
    text += " Safari/";
    text += row->safari;
    return text;
}

} // namespace orbelle::app
