/*
 * Finds the application window, the one carrying WM_CLASS, that belongs to a given window, and the
 * window that has the keyboard. The two work as a pair: keyboardWindow() may return a widget
 * inside an application window or a window manager's frame around one, and clientWindowOf()
 * searches upwards and then downwards from it.
 */
#include "platform/linux/X11ClientWindow.h"

#include <X11/Xatom.h>

#include <vector>

namespace parlendo {
namespace {

// Window managers put each application window one or two levels inside their frame.
constexpr int kFrameDepth = 3;

std::optional<Window> parentOf(X11Display& display, Window window) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display.get(), window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    // The root counts as no parent, which ends the climb in clientWindowOf() before it reaches the
    // root.
    if (parent == None || parent == root) return std::nullopt;
    return parent;
}

// Searches depth first: a child's whole subtree is tried before its next sibling. Depth 3 covers
// the window itself and three levels below it.
std::optional<Window> clientInside(X11Display& display, Window window, int depth) {
    if (wmClass(display, window)) return window;
    if (depth == 0) return std::nullopt;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display.get(), window, &root, &parent, &children, &count)) return std::nullopt;
    // Copied so that Xlib's list is freed before the recursion, whichever way the loop ends.
    const std::vector<Window> inside(children, children + count);
    if (children) XFree(children);
    // The topmost first: that is the one a person sees.
    for (auto child = inside.rbegin(); child != inside.rend(); ++child) {
        if (auto client = clientInside(display, *child, depth - 1)) return client;
    }
    return std::nullopt;
}

}  // namespace

// The property holds two NUL-terminated strings: "xterm\0XTerm\0" gives instance "xterm" and class
// "XTerm". Without a NUL all of it is the instance and the class stays empty.
std::optional<WmClass> wmClassOf(const std::vector<unsigned char>& value) {
    const std::string both(value.begin(), value.end());
    WmClass names{both.substr(0, both.find('\0')), {}};
    if (auto nul = both.find('\0'); nul != std::string::npos) {
        names.className = both.substr(nul + 1);
        names.className = names.className.substr(0, names.className.find('\0'));
    }
    if (names.instance.empty() && names.className.empty()) return std::nullopt;
    return names;
}

std::optional<WmClass> wmClass(X11Display& display, Window window) {
    auto value = display.property(window, XA_WM_CLASS, AnyPropertyType, 8);
    if (!value) return std::nullopt;
    return wmClassOf(*value);
}

std::optional<Window> clientWindowOf(X11Display& display, Window window) {
    // The climb starts at the window itself, so one that already has WM_CLASS is returned as it
    // is.
    for (std::optional<Window> at = window; at; at = parentOf(display, *at)) {
        if (wmClass(display, *at)) return at;
    }
    return clientInside(display, window, kFrameDepth);
}

std::optional<Window> keyboardWindow(X11Display& display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    // None, PointerRoot and the root name no particular window, so the child of the root under the
    // pointer is taken instead.
    if (focus != None && focus != PointerRoot && focus != display.root()) return focus;
    Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display.get(), display.root(), &root, &child, &rootX, &rootY, &x, &y, &mask) ||
        child == None)
        return std::nullopt;
    return child;
}

}  // namespace parlendo
