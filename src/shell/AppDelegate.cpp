#include "shell/AppDelegate.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "account/AccountBootstrapRefresher.h"
#include "app/MacAppState.h"
#include "shell/GlobalHotkey.h"
#include "shell/MainWindowController.h"
#include "shell/StatusItemController.h"
#include "support/Executor.h"

namespace parlendo {
namespace {

struct HotkeyChord {
    std::uint32_t modifiers;
    std::string_view keys;
};

// Alt+Space first, then the same key with Ctrl added: the default key bindings of Openbox, Xfwm,
// Metacity/Marco, Mutter/GNOME Shell and KWin/Plasma all leave Ctrl+Alt+Space free (GNOME takes
// Super+Space for the input source).
constexpr std::array<HotkeyChord, 2> kDictationChords{{
    {GlobalHotkey::kOptionKeyMask, HotkeyStatus::kPrimaryKeys},
    {GlobalHotkey::kControlKeyMask | GlobalHotkey::kOptionKeyMask, "Ctrl + Alt + Space"},
}};

// Each press and release becomes its own main-thread job, run after the current X event: a press
// that comes while the previous one is still being handled waits its turn instead of being lost.
GlobalHotkey::Action postToState(MainExecutor& main, std::weak_ptr<MacAppState> weak,
                                 void (MacAppState::*handler)()) {
    return [&main, weak = std::move(weak), handler] {
        main.post([weak, handler] {
            if (const auto state = weak.lock()) (state.get()->*handler)();
        });
    };
}

}  // namespace

void AppDelegate::finishLaunching() {
    if (deps_.configureSignIn) deps_.configureSignIn();

    if (const auto state = deps_.appState.lock()) deps_.statusItemController.install(state);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    deps_.statusItemController.setOnToggleMainWindow([weak] {
        if (const auto self = weak.lock()) self->toggleMainWindow();
    });

    registerDictationHotkey();

    if (!deps_.mainWindowController.hasWindow()) deps_.mainWindowController.createWindow();
    if (deps_.mainWindowController.hasWindow()) deps_.mainWindowController.show();

    // Through the main executor as well: after the sign-in gate's first record of the sign-in state,
    // which the window's show has queued.
    deps_.mainExecutor.post([weak] {
        const auto self = weak.lock();
        if (self && self->deps_.accountSync)
            self->deps_.accountSync->refreshBootstrapIfSignedIn("mac_app_launch");
    });
}

void AppDelegate::registerDictationHotkey() {
    HotkeyStatus status;
    status.keys.reset();
    std::vector<std::string> refused;
    bool allHeldElsewhere = true;
    for (const HotkeyChord& chord : kDictationChords) {
        const int result = deps_.hotkey.registerHotkey(
            kDictationHotkeyId, GlobalHotkey::kSpaceKeyCode, chord.modifiers,
            postToState(deps_.mainExecutor, deps_.appState, &MacAppState::handleHotkeyDown),
            postToState(deps_.mainExecutor, deps_.appState, &MacAppState::handleHotkeyUp));
        if (result == 0) {
            status.keys = std::string(chord.keys);
            break;
        }
        refused.emplace_back(chord.keys);
        allHeldElsewhere = allHeldElsewhere && deps_.hotkey.isHeldElsewhere(result);
        // Without a handler no combination can work.
        if (!deps_.hotkey.hasHandler()) break;
    }
    if (!status.keys) {
        if (allHeldElsewhere) status.heldElsewhere = std::move(refused);
        deps_.console << "[GlobalHotkey] " << status.hint() << std::endl;
    } else {
        // Named even when the first combination was taken: tools/run.sh passes the key on.
        deps_.console << "[GlobalHotkey] Dictation uses " << *status.keys;
        if (!refused.empty()) deps_.console << " in place of " << refused.front();
        deps_.console << std::endl;
    }
    if (const auto state = deps_.appState.lock()) state->hotkey = std::move(status);
}

bool AppDelegate::handleReopen() {
    if (!deps_.mainWindowController.isWindowVisible()) deps_.mainWindowController.show();
    return true;
}

void AppDelegate::toggleMainWindow() {
    if (deps_.mainWindowController.hasWindow() && deps_.mainWindowController.isWindowVisible()) {
        deps_.mainWindowController.hide();
    } else {
        deps_.mainWindowController.show();
    }
}

}  // namespace parlendo
