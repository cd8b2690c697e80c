#include "platform/linux/X11Display.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <mutex>
#include <unordered_map>

namespace parlendo {
namespace {

// The request of the latest error per connection of ours (0 for none yet); errors of other
// connections go to whichever handler was installed before (Qt's, for instance).
struct ErrorLog {
    std::mutex mutex;
    std::unordered_map<Display*, unsigned long> lastFailed;
    XErrorHandler chained = nullptr;
};

ErrorLog& errorLog() {
    static ErrorLog log;
    return log;
}

int recordError(Display* display, XErrorEvent* event) {
    auto& log = errorLog();
    XErrorHandler chained = nullptr;
    {
        std::lock_guard lock(log.mutex);
        auto it = log.lastFailed.find(display);
        if (it != log.lastFailed.end()) {
            it->second = event->serial;
            return 0;
        }
        chained = log.chained;
    }
    return chained ? chained(display, event) : 0;
}

// Someone may have replaced the handler since the last time (Qt does at start-up), so each new
// connection and each trap puts it back and chains to the newcomer.
void installHandler() {
    auto& log = errorLog();
    std::lock_guard lock(log.mutex);
    XErrorHandler previous = XSetErrorHandler(recordError);
    if (previous != recordError) log.chained = previous;
}

unsigned long lastFailedRequest(Display* display) {
    auto& log = errorLog();
    std::lock_guard lock(log.mutex);
    return log.lastFailed[display];
}

}  // namespace

std::unique_ptr<X11Display> X11Display::open(const std::string& name) {
    installHandler();
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) return nullptr;
    {
        auto& log = errorLog();
        std::lock_guard lock(log.mutex);
        log.lastFailed[display] = 0;
    }
    return std::unique_ptr<X11Display>(new X11Display(display));
}

X11Display::~X11Display() {
    // Errors still due arrive now; after this the address may belong to someone else's connection.
    XSync(display_, False);
    {
        auto& log = errorLog();
        std::lock_guard lock(log.mutex);
        log.lastFailed.erase(display_);
    }
    XCloseDisplay(display_);
}

Atom X11Display::atom(const char* name) {
    auto [it, inserted] = atoms_.try_emplace(name, None);
    if (inserted) it->second = XInternAtom(display_, name, False);
    return it->second;
}

bool X11Display::hasXTest() {
    if (!xtest_) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        xtest_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor) != False;
    }
    return *xtest_;
}

std::optional<std::vector<unsigned char>> X11Display::property(Window window, Atom name, Atom type,
                                                               int format) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // A window that is gone by now fails here with BadWindow, which the handler only counts.
    // 64 KiB of 32-bit units: far more than any identity property holds.
    const int status = XGetWindowProperty(display_, window, name, 0, 16384, False, type, &actualType,
                                          &actualFormat, &count, &remaining, &data);
    std::optional<std::vector<unsigned char>> result;
    if (status == Success && actualType != None && (type == AnyPropertyType || actualType == type) &&
        actualFormat == format) {
        // Xlib hands 32-bit items as longs.
        const std::size_t itemSize = format == 32 ? sizeof(long) : format / 8;
        result.emplace(data, data + count * itemSize);
    }
    if (data) XFree(data);
    return result;
}

std::optional<std::string> X11Display::textProperty(Window window, const char* name) {
    auto bytes = property(window, atom(name), AnyPropertyType, 8);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::optional<unsigned long> X11Display::cardinalProperty(Window window, const char* name) {
    auto bytes = property(window, atom(name), XA_CARDINAL, 32);
    if (!bytes || bytes->size() < sizeof(long)) return std::nullopt;
    return *reinterpret_cast<const unsigned long*>(bytes->data());
}

std::optional<Window> X11Display::windowProperty(Window window, const char* name) {
    auto bytes = property(window, atom(name), XA_WINDOW, 32);
    if (!bytes || bytes->size() < sizeof(long)) return std::nullopt;
    return static_cast<Window>(*reinterpret_cast<const unsigned long*>(bytes->data()));
}

// Errors come in the order of their requests, so the requests before the trap need no answer first.
X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), start_(NextRequest(display)) {
    installHandler();
}

bool X11ErrorTrap::failed() {
    XSync(display_, False);
    return lastFailedRequest(display_) >= start_;
}

}  // namespace parlendo
