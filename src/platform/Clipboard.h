#pragma once

#include <optional>
#include <string>

namespace parlendo {

// The system clipboard, plain text only. Main thread only.
class Clipboard {
  public:
    virtual ~Clipboard() = default;

    // The plain-text content; absent when the clipboard is empty or holds no text.
    virtual std::optional<std::string> text() = 0;
    // Replaces the whole content with text as plain text.
    virtual void setText(const std::string& text) = 0;
    // Puts text in the primary selection as well (X11's selected text, which some terminals
    // paste), for a paste that follows setText with the same text. Nothing where there is none.
    virtual void setPrimarySelection(const std::string& text) = 0;
    // Whether another application has read the text of the latest setText (from the clipboard or
    // the primary selection) since it was set. Where the clipboard is served on request (X11), a
    // paste target fetches it some time after the keystroke, so the previous content must not
    // come back before that. Implementations that hand the text over at once answer true.
    virtual bool textFetched() = 0;
};

}  // namespace parlendo
