/*
 * Drives the hotkey registry against a scripted backend that logs its calls and lets a test fire
 * events by hand. The registered actions append text to a list. A test compares the backend's log
 * for what was asked of the system, the list for what was dispatched, and the console stream for
 * what was reported. A status set on the backend beforehand makes the next install or registration
 * fail.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ScriptedHotkeyBackend.h"
#include "shell/GlobalHotkey.h"

namespace parlendo {
namespace {

class GlobalHotkeyTest : public ::testing::Test {
  protected:
    void registerOptionSpace(std::uint32_t id = 1) {
        // The actions run after this call has returned, so id is captured by value.
        hotkey.registerHotkey(id, 49, 0x0800, [this, id] { actions.push_back("press " + std::to_string(id)); },
                              [this, id] { actions.push_back("release " + std::to_string(id)); });
    }

    ScriptedHotkeyBackend backend;
    std::ostringstream console;
    // Declared after backend and console, so it is destroyed before them: its teardown still calls
    // the backend.
    GlobalHotkey hotkey{backend, console};
    std::vector<std::string> actions;
};

TEST_F(GlobalHotkeyTest, InstallsTheHandlerOnceAndReplacesARegistrationUnderTheSameId) {
    registerOptionSpace();
    hotkey.registerHotkey(1, 49, 0x0100, nullptr, nullptr);
    // The log prints masks in decimal: 0x0800 is 2048 and 0x0100 is 256. The old registration goes
    // before the new one is made.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"install", "register 1 49 2048", "unregister 1",
                                                       "register 1 49 256"}));
    // The new registration has no actions: events do nothing.
    backend.send(1, HotkeyBackend::EventKind::pressed);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(console.str(), "");
}

TEST_F(GlobalHotkeyTest, DispatchesPressAndReleaseByIdAndIgnoresUnknownIds) {
    registerOptionSpace(1);
    registerOptionSpace(2);
    backend.send(2, HotkeyBackend::EventKind::pressed);
    backend.send(7, HotkeyBackend::EventKind::pressed);
    backend.send(2, HotkeyBackend::EventKind::released);
    backend.send(1, HotkeyBackend::EventKind::pressed);
    EXPECT_EQ(actions, (std::vector<std::string>{"press 2", "release 2", "press 1"}));
}

TEST_F(GlobalHotkeyTest, ARefusedCombinationIsReportedAndLeavesTheIdUnregistered) {
    registerOptionSpace();
    // The next call first drops the working registration, then gets this status, so id 1 ends with
    // nothing rather than its old actions.
    backend.registerStatus = 10;
    registerOptionSpace();
    EXPECT_EQ(console.str(), "[GlobalHotkey] Failed to register hotkey 1: 10\n");
    EXPECT_FALSE(hotkey.isRegistered(1));
    EXPECT_TRUE(hotkey.hasHandler());
    backend.send(1, HotkeyBackend::EventKind::pressed);
    EXPECT_TRUE(actions.empty());
}

TEST_F(GlobalHotkeyTest, AHandlerThatCannotBeInstalledRegistersNothingAndIsTriedAgain) {
    backend.installStatus = -1;
    registerOptionSpace();
    EXPECT_EQ(console.str(), "[GlobalHotkey] Failed to install event handler: -1\n");
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"install"}));
    backend.installStatus = 0;
    registerOptionSpace();
    EXPECT_TRUE(hotkey.isRegistered(1));
}

TEST_F(GlobalHotkeyTest, AnActionMayUnregisterItsOwnHotkey) {
    // The action erases the registration it is being run from, so dispatch must survive that.
    hotkey.registerHotkey(1, 49, 0x0800, [this] { hotkey.unregister(1); }, nullptr);
    backend.send(1, HotkeyBackend::EventKind::pressed);
    EXPECT_FALSE(hotkey.isRegistered(1));
}

TEST_F(GlobalHotkeyTest, TeardownUnregistersEverythingAndRemovesTheHandler) {
    {
        GlobalHotkey scoped(backend, console);
        scoped.registerHotkey(1, 49, 0x0800, nullptr, nullptr);
        scoped.registerHotkey(2, 49, 0x1000, nullptr, nullptr);
        // Leaves just the teardown's calls in the log.
        backend.calls.clear();
    }
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"unregister 1", "unregister 2", "remove"}));
    EXPECT_FALSE(backend.hasHandler());
}

}  // namespace
}  // namespace parlendo
