#pragma once

#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace parlendo {

// One connection to an X server. Xlib connections are not shared between threads: each thread
// that talks to the server opens its own.
class X11Display {
  public:
    // Connects to name, or to $DISPLAY when name is empty; nothing when no server answers.
    static std::unique_ptr<X11Display> open(const std::string& name = {});
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    Display* get() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }
    // The name this connection was opened with, for opening another one to the same server.
    std::string name() const { return DisplayString(display_); }
    // Interned once per connection.
    Atom atom(const char* name);
    // Whether the server can synthesise input (XTEST). Asked once per connection: an extension does
    // not come or go while connected, and the question is a round trip on every paste otherwise.
    bool hasXTest();

    // A window property of the given type (AnyPropertyType for any); nothing when it is missing,
    // of another type or format, or the window is gone. Items of 32 bits come as longs, as Xlib
    // hands them.
    using PropertyValue = std::optional<std::vector<unsigned char>>;
    PropertyValue property(Window window, Atom name, Atom type, int format);
    struct PropertyQuery {
        Atom name;
        Atom type;
        int format;
    };
    // Several properties of one window asked for at once: one round trip instead of one each.
    // Nothing when the window is gone; otherwise each as property() gives it.
    std::optional<std::vector<PropertyValue>> properties(Window window, std::span<const PropertyQuery> queries);
    // A text property (UTF8_STRING or STRING) without trailing NULs.
    std::optional<std::string> textProperty(Window window, const char* name);
    std::optional<unsigned long> cardinalProperty(Window window, const char* name);
    std::optional<Window> windowProperty(Window window, const char* name);

    // A text property's value without trailing NULs; a cardinal's first item.
    static std::string text(const std::vector<unsigned char>& value);
    static std::optional<unsigned long> cardinal(const std::vector<unsigned char>& value);

  private:
    explicit X11Display(Display* display) : display_(display) {}

    Display* display_;
    std::map<std::string, Atom> atoms_;
    std::optional<bool> xtest_;
};

// Tells whether the requests made on one connection since its creation caused X protocol errors;
// failed() waits for the server's answers first. Errors on connections of X11Display never end the
// process (Xlib's own handler would exit), trap or not.
class X11ErrorTrap {
  public:
    explicit X11ErrorTrap(Display* display);
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    bool failed();

  private:
    Display* display_;
    // The first request it watches.
    unsigned long start_;
};

}  // namespace parlendo
