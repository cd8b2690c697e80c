/*
 * Connects the parts of the program at launch: sign-in, status item, hotkey, main window and
 * account refresh. Hotkey and status item callbacks hold weak references, so they do nothing once
 * their target is gone.
 */
#include "app/shell/AppDelegate.h"

#include "account/AccountBootstrapRefresher.h"
#include "app/MacAppState.h"
#include "app/shell/GlobalHotkey.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/StatusItemController.h"
#include "support/Executor.h"

namespace parlendo {
namespace {

// Each press and release becomes its own main-thread job, run after the current X event: a press
// that comes while the previous one is still being handled waits its turn instead of being lost.
GlobalHotkey::Action postToState(MainExecutor& main, std::weak_ptr<MacAppState> weak,
                                 void (MacAppState::*handler)()) {
    // The executor is captured by reference and must outlive the hotkey registration. The state is
    // locked only when the job runs, so a press still queued when the state goes away is dropped.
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
    // Needs the delegate to be owned by a shared_ptr already; otherwise this stays empty and the
    // toggle has no effect.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    deps_.statusItemController.setOnToggleMainWindow([weak] {
        if (const auto self = weak.lock()) self->toggleMainWindow();
    });

    deps_.hotkey.registerHotkey(kDictationHotkeyId, GlobalHotkey::kSpaceKeyCode, GlobalHotkey::kOptionKeyMask,
                                postToState(deps_.mainExecutor, deps_.appState, &MacAppState::handleHotkeyDown),
                                postToState(deps_.mainExecutor, deps_.appState, &MacAppState::handleHotkeyUp));

    if (!deps_.mainWindowController.hasWindow()) deps_.mainWindowController.createWindow();
    // Asked again because creating the window may have left none.
    if (deps_.mainWindowController.hasWindow()) deps_.mainWindowController.show();

    if (deps_.accountSync) deps_.accountSync->refreshBootstrapIfSignedIn("mac_app_launch");
}

bool AppDelegate::handleReopen() {
    // A window already visible is left as it is, unlike in toggleMainWindow, which would hide it.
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
