#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/X11Display.h"

namespace parlendo {

// Reads the text of the clipboard while another client owns it, by the protocol's conversion
// request on a connection of the program's own (the thread's that owns the connection only).
// Qt answers the same question only after loading every image format plugin it has, to list what
// else the clipboard could be read as: on a paste, milliseconds before the keys.
class X11SelectionReader {
  public:
    // Waits at most limit for the owner's answers (the whole of them, for a text that comes in
    // parts).
    explicit X11SelectionReader(std::shared_ptr<X11Display> display,
                                std::chrono::milliseconds limit = std::chrono::seconds(5));
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The clipboard's text as UTF-8; nothing when nobody owns it, its owner offers no text, or
    // does not answer in time.
    std::optional<std::string> clipboardText();

  private:
    struct Property {
        Atom type = None;
        unsigned long items = 0;
        std::string bytes;  // the items, when they are bytes
    };

    std::optional<std::string> convert(Atom target, std::chrono::steady_clock::time_point deadline);
    std::optional<std::string> readInParts(std::chrono::steady_clock::time_point deadline);
    // Reads the property the answers come in, and deletes it (which asks a long text's next part).
    std::optional<Property> take();
    bool waitFor(int type, XEvent& event, std::chrono::steady_clock::time_point deadline);

    std::shared_ptr<X11Display> display_;
    std::chrono::milliseconds limit_;
    Window requestor_ = 0;  // made at the first read
    Atom property_ = 0;
};

}  // namespace parlendo
