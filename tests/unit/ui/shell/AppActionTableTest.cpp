// The action table without the toolkit: one name per action across the
// screens' tables (the application refuses a second action of a name), and
// each row hands its command the value of its own parameter type.

#include "ui/shell/AppActionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using orbelle::ui::ActionParameter;
using orbelle::ui::ActionValue;
using orbelle::ui::AppAction;
using orbelle::ui::AppActionTable;

// Rows from all seven tables are gathered into one list. Each command logs a label into calls, so
// running a row shows which command got which value.
TEST(AppActionTableTest, EveryRowHasItsOwnNameAndGetsItsParametersValue) {
    std::vector<std::string> calls;
    // note(name) makes a command with no argument that logs name. The name is copied into the
    // lambda, so it outlives the call to note.
    auto note = [&calls](std::string name) { return [&calls, name] { calls.push_back(name); }; };
    std::vector<AppAction> rows;
    for (auto table : {
             AppActionTable::shellTable(
                 {note("quit"), note("menu"), [&](int i) { calls.push_back("answer " + std::to_string(i)); }}),
             AppActionTable::browserTable({[&](const std::string& t) { calls.push_back("open " + t); }, note("back"),
                                           note("forward"), note("reload"), note("stop"), note("home"), note("frames"),
                                           note("search"), note("tap")}),
             AppActionTable::localMediaTable([&](const std::string& path) { calls.push_back("file " + path); }),
             AppActionTable::castTable({note("connect"), note("disconnect"),
                                        [&](int row) { calls.push_back("video " + std::to_string(row)); }}),
             AppActionTable::playbackTable({note("play"), note("pause"),
                                            [&](std::int64_t s) { calls.push_back("seek " + std::to_string(s)); },
                                            note("ff"), note("rew"), note("stop-cast")}),
             AppActionTable::menuTable({[&](const std::string& row) { calls.push_back("menu " + row); },
                                        note("feedback"), note("update")}),
             AppActionTable::introTable(note("intro")),
         })
        rows.insert(rows.end(), table.begin(), table.end());

    std::set<std::string> names;
    // insert's second member is false for a name already in the set, which flags the repeated row.
    for (const AppAction& row : rows)
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
    // Twenty-six rows in all across the seven tables.
    EXPECT_EQ(rows.size(), 26u);

    // One row per parameter kind. The Int64 value 4000000000 is above the 32-bit limit of
    // 2147483647, so a narrowed value would log a different number. None carries std::monostate.
    const struct {
        const char* name;
        ActionParameter parameter;
        ActionValue value;
        const char* call;
    } cases[] = {
        {"alert-answer", ActionParameter::Int32, std::int32_t{2}, "answer 2"},
        {"open-url", ActionParameter::Text, std::string("example.test/a b"), "open example.test/a b"},
        {"cast-file", ActionParameter::Text, std::string("/x/clip.mp4"), "file /x/clip.mp4"},
        {"cast-video", ActionParameter::Int32, std::int32_t{1}, "video 1"},
        {"seek", ActionParameter::Int64, std::int64_t{4000000000}, "seek 4000000000"},
        {"menu-select", ActionParameter::Text, std::string("settings"), "menu settings"},
        {"reload", ActionParameter::None, std::monostate{}, "reload"},
    };
    for (const auto& c : cases) {
        calls.clear();
        auto row = std::find_if(rows.begin(), rows.end(), [&](const AppAction& r) { return r.name == c.name; });
        ASSERT_NE(row, rows.end()) << c.name;
        EXPECT_EQ(row->parameter, c.parameter) << c.name;
        // run takes the variant and hands its command the alternative that matches the row's
        // parameter type.
        row->run(c.value);
        EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.name;
    }
}

} // namespace
