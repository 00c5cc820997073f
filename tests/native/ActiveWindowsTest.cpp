// The application in front from the accessibility bus's window events, fed sequences
// recorded under GNOME's compositor: the order in which the events came is the row.
#include "native/platform/atspi/ActiveWindows.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

using namespace inkfold::host;

namespace {

enum class Kind { activate, deactivate, gone };

struct Event
{
    Kind kind;
    std::string bus;
    std::string path = "/org/a11y/atspi/accessible/1";
};

struct Row
{
    const char *name;
    std::vector<Event> events;
    quint32 expected; // 0: none in front
};

// Processes: this program 100 (":1.1", and ":1.9" for a second window of its own), gedit
// 200 (":1.2"), gnome-text-editor 300 (":1.3"), Firefox 400 (":1.4" "Firefox" with its
// window events, ":1.5" "firefox-esr" with its focus), kwrite 500 (":1.6").
const std::map<std::string, quint32> kPids = {{":1.1", 100}, {":1.9", 100}, {":1.2", 200}, {":1.3", 300},
                                              {":1.4", 400}, {":1.5", 400}, {":1.6", 500}};
constexpr quint32 kSelf = 100;

std::optional<quint32> pidOf(const std::string &bus)
{
    const auto it = kPids.find(bus);
    return it == kPids.end() ? std::nullopt : std::optional<quint32>(it->second);
}

class ActiveWindowsTable : public testing::TestWithParam<Row>
{
};

TEST_P(ActiveWindowsTable, FrontApplication)
{
    ActiveWindows windows;
    for (const Event &event : GetParam().events) {
        const BusObject window{event.bus, event.path};
        switch (event.kind) {
        case Kind::activate:
            windows.activated(window);
            break;
        case Kind::deactivate:
            windows.deactivated(window);
            break;
        case Kind::gone:
            windows.forget(event.bus);
            break;
        }
    }
    const std::optional<ActiveWindows::Front> front = windows.front(pidOf, kSelf);
    if (GetParam().expected == 0) {
        EXPECT_FALSE(front) << "front pid " << front->pid;
    } else {
        ASSERT_TRUE(front);
        EXPECT_EQ(front->pid, GetParam().expected);
    }
}

const Row kRows[] = {
    {"nothing seen", {}, 0},
    {"one activation", {{Kind::activate, ":1.2"}}, 200},
    {"activated then its own deactivate", {{Kind::activate, ":1.2"}, {Kind::deactivate, ":1.2"}}, 0},
    // The recorded fault: gedit's activate first, then our window's late activate and
    // deactivate; gedit stays in front.
    {"our late activate and deactivate after gedit's activate",
     {{Kind::activate, ":1.1"}, {Kind::activate, ":1.2"}, {Kind::activate, ":1.1"}, {Kind::deactivate, ":1.1"}},
     200},
    {"our deactivate before our stray activate",
     {{Kind::activate, ":1.1"}, {Kind::activate, ":1.2"}, {Kind::deactivate, ":1.1"}, {Kind::activate, ":1.1"}},
     200},
    {"another window of ours activated after gedit",
     {{Kind::activate, ":1.2"}, {Kind::activate, ":1.9", "/w2"}},
     200},
    {"only our window active", {{Kind::activate, ":1.1"}}, 0},
    {"the previous window's deactivate comes after the new activate",
     {{Kind::activate, ":1.2"}, {Kind::activate, ":1.6"}, {Kind::deactivate, ":1.2"}},
     500},
    {"the new window's activate after the previous window's deactivate",
     {{Kind::activate, ":1.2"}, {Kind::deactivate, ":1.2"}, {Kind::activate, ":1.6"}},
     500},
    // GTK 4 sends only its frame's state changes; they are fed as the same events.
    {"a GTK 4 frame active after gedit",
     {{Kind::activate, ":1.2"}, {Kind::activate, ":1.3"}, {Kind::deactivate, ":1.2"}},
     300},
    {"a GTK 4 frame that lost the active state, gedit back",
     {{Kind::activate, ":1.3"}, {Kind::activate, ":1.2"}, {Kind::deactivate, ":1.3"}},
     200},
    {"a GTK 4 frame losing the active state while ours shows",
     {{Kind::activate, ":1.3"}, {Kind::activate, ":1.1"}, {Kind::deactivate, ":1.3"}},
     0},
    {"GTK 3's window event and its frame's state change for one activation",
     {{Kind::activate, ":1.2"}, {Kind::activate, ":1.2"}, {Kind::activate, ":1.1"}, {Kind::deactivate, ":1.1"}},
     200},
    {"a second window of gedit activated and the first deactivated",
     {{Kind::activate, ":1.2", "/w1"}, {Kind::activate, ":1.2", "/w2"}, {Kind::deactivate, ":1.2", "/w1"}},
     200},
    // Firefox: its window events on one connection, its focus and other events on another.
    {"Firefox's window events on one connection, a deactivate of another object on its other",
     {{Kind::activate, ":1.4"}, {Kind::deactivate, ":1.5", "/doc"}},
     400},
    {"Firefox activated, then our late pair",
     {{Kind::activate, ":1.1"}, {Kind::activate, ":1.4"}, {Kind::activate, ":1.1"}, {Kind::deactivate, ":1.1"}},
     400},
    {"a window on a connection whose process cannot be told is passed over",
     {{Kind::activate, ":1.2"}, {Kind::activate, ":1.77"}},
     200},
    {"the application in front left the bus",
     {{Kind::activate, ":1.2"}, {Kind::activate, ":1.6"}, {Kind::gone, ":1.6"}},
     200},
};

INSTANTIATE_TEST_SUITE_P(Recorded, ActiveWindowsTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(ActiveWindows, KeepsTheNewestWhenMoreThanItsLimitStayActive)
{
    ActiveWindows windows;
    for (size_t i = 0; i < ActiveWindows::kLimit + 4; ++i)
        windows.activated(BusObject{":1.2", "/w" + std::to_string(i)});
    const auto front = windows.front(pidOf, kSelf);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->window.path, "/w" + std::to_string(ActiveWindows::kLimit + 3));
    for (size_t i = 4; i < ActiveWindows::kLimit + 4; ++i)
        windows.deactivated(BusObject{":1.2", "/w" + std::to_string(i)});
    EXPECT_TRUE(windows.empty());
}

} // namespace
