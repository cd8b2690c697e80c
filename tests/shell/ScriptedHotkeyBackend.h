#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/HotkeyBackend.h"

namespace parlendo {

// The system's side, scripted: statuses to answer and a log of the calls.
class ScriptedHotkeyBackend final : public HotkeyBackend {
  public:
    int installHandler(EventHandler handler) override {
        calls.push_back("install");
        if (installStatus == 0) handler_ = std::move(handler);
        return installStatus;
    }
    void removeHandler() override {
        calls.push_back("remove");
        handler_ = nullptr;
    }
    int registerHotkey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) override {
        calls.push_back("register " + std::to_string(id) + " " + std::to_string(keyCode) + " " +
                        std::to_string(modifiers));
        const auto refused = statusByModifiers.find(modifiers);
        return refused == statusByModifiers.end() ? registerStatus : refused->second;
    }
    void unregisterHotkey(std::uint32_t id) override { calls.push_back("unregister " + std::to_string(id)); }
    bool isHeldElsewhere(int status) const override { return status == kHeldStatus; }

    void send(std::uint32_t id, EventKind kind) { handler_(id, kind); }
    bool hasHandler() const { return static_cast<bool>(handler_); }

    // What a combination another program holds answers, as the X server does.
    static constexpr int kHeldStatus = 10;

    int installStatus = 0;
    int registerStatus = 0;
    // Answers for particular modifier masks, in place of registerStatus.
    std::map<std::uint32_t, int> statusByModifiers;
    std::vector<std::string> calls;

  private:
    EventHandler handler_;
};

}  // namespace parlendo
