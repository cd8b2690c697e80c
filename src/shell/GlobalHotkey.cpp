/*
 * Keeps a map from identifier to actions in step with the combinations the backend holds.
 * registerHotkey installs one shared handler before its first registration; the backend's events
 * then come through that handler to handle, which looks up the identifier and runs the matching
 * action. An entry is stored only after the backend has accepted the combination.
 */
#include "shell/GlobalHotkey.h"

#include <ostream>
#include <vector>

namespace parlendo {

GlobalHotkey::~GlobalHotkey() { unregisterAll(); }

int GlobalHotkey::registerHotkey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers,
                                 Action onPress, Action onRelease) {
    if (!handlerInstalled_) {
        const int status = backend_.installHandler([this](std::uint32_t hotkey, HotkeyBackend::EventKind kind) {
            handle(hotkey, kind);
        });
        if (status != 0) {
            console_ << "[GlobalHotkey] Failed to install event handler: " << status << std::endl;
            return status;
        }
        handlerInstalled_ = true;
    }
    // The old combination goes first, so the backend is not asked to hold two under one id.
    unregister(id);
    const int status = backend_.registerHotkey(id, keyCode, modifiers);
    if (status != 0) {
        console_ << "[GlobalHotkey] Failed to register hotkey " << id << ": " << status << std::endl;
        return status;
    }
    registrations_[id] = HotkeyRegistration{std::move(onPress), std::move(onRelease)};
    return 0;
}

void GlobalHotkey::unregister(std::uint32_t id) {
    // The backend is called only for an id that was in the map, so unknown or repeated ids do
    // nothing.
    if (registrations_.erase(id) != 0) backend_.unregisterHotkey(id);
}

void GlobalHotkey::unregisterAll() {
    // The ids are copied first because unregister erases from the map, which would invalidate the
    // iterator of a loop over it.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, registration] : registrations_) ids.push_back(id);
    for (const std::uint32_t id : ids) unregister(id);
    if (handlerInstalled_) {
        backend_.removeHandler();
        handlerInstalled_ = false;
    }
}

void GlobalHotkey::handle(std::uint32_t id, HotkeyBackend::EventKind kind) {
    const auto found = registrations_.find(id);
    if (found == registrations_.end()) return;
    // A copy: the action may register or unregister hotkeys.
    const Action action =
        kind == HotkeyBackend::EventKind::pressed ? found->second.onPress : found->second.onRelease;
    if (action) action();
}

}  // namespace parlendo
