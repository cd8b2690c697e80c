#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "platform/KeySynthesizer.h"

namespace parlendo {

// Records paste keystrokes; a test can make them fail or act as the focused target on each one.
class FakeKeySynthesizer final : public KeySynthesizer {
  public:
    PasteShortcut pasteShortcutForFocus() override { return focusShortcut_; }
    bool postPaste(PasteShortcut::Keys keys) override {
        ++attempts_;
        postedKeys_ = keys;
        if (failing_) return false;
        ++pastes_;
        if (onPaste_) onPaste_();
        return true;
    }

    void setFailing(bool failing) { failing_ = failing; }
    // How the focused target pastes.
    void setFocusShortcut(PasteShortcut shortcut) { focusShortcut_ = shortcut; }
    std::optional<PasteShortcut::Keys> postedKeys() const { return postedKeys_; }
    void setOnPaste(std::function<void()> onPaste) { onPaste_ = std::move(onPaste); }
    int attempts() const { return attempts_; }
    int pastes() const { return pastes_; }

  private:
    std::function<void()> onPaste_;
    PasteShortcut focusShortcut_;
    std::optional<PasteShortcut::Keys> postedKeys_;
    bool failing_ = false;
    int attempts_ = 0;
    int pastes_ = 0;
};

}  // namespace parlendo
