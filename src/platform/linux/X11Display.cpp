#include "platform/linux/X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

X11Display::PropertyValue X11Display::property(Window window, Atom name, Atom type, int format) {
    const PropertyQuery query{name, type, format};
    auto values = properties(window, std::span(&query, 1));
    if (!values) return std::nullopt;
    return std::move(values->front());
}

std::optional<std::vector<X11Display::PropertyValue>> X11Display::properties(Window window,
                                                                             std::span<const PropertyQuery> queries) {
    // Xlib asks one property per round trip; its XCB connection takes them all and then answers.
    // Errors come with the answers and never reach Xlib's handler.
    xcb_connection_t* connection = XGetXCBConnection(display_);
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(queries.size());
    for (const PropertyQuery& query : queries) {
        // 64 KiB of 32-bit units: far more than any identity property holds.
        cookies.push_back(xcb_get_property(connection, 0, static_cast<xcb_window_t>(window),
                                           static_cast<xcb_atom_t>(query.name),
                                           static_cast<xcb_atom_t>(query.type), 0, 16384));
    }
    std::vector<PropertyValue> values(queries.size());
    bool gone = false;
    // Every answer is taken, also after a failed one, so that none is left behind.
    for (std::size_t i = 0; i < queries.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookies[i], &error);
        if (error) {
            gone = gone || error->error_code == BadWindow;
            std::free(error);
        }
        if (!reply) continue;
        const PropertyQuery& query = queries[i];
        if (reply->type != None && (query.type == AnyPropertyType || reply->type == query.type) &&
            reply->format == query.format) {
            const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply));
            const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
            auto& value = values[i].emplace();
            if (query.format == 32) {
                value.resize(length / 4 * sizeof(long));
                for (std::size_t item = 0; item < length / 4; ++item) {
                    std::uint32_t wire = 0;
                    std::memcpy(&wire, data + item * 4, 4);
                    // Sign-extended, as Xlib does.
                    const long held = static_cast<std::int32_t>(wire);
                    std::memcpy(value.data() + item * sizeof(long), &held, sizeof held);
                }
            } else {
                value.assign(data, data + length);
            }
        }
        std::free(reply);
    }
    if (gone) return std::nullopt;
    return values;
}

std::string X11Display::text(const std::vector<unsigned char>& value) {
    std::string text(value.begin(), value.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::optional<unsigned long> X11Display::cardinal(const std::vector<unsigned char>& value) {
    if (value.size() < sizeof(long)) return std::nullopt;
    unsigned long item = 0;
    std::memcpy(&item, value.data(), sizeof item);
    return item;
}

std::optional<std::string> X11Display::textProperty(Window window, const char* name) {
    auto value = property(window, atom(name), AnyPropertyType, 8);
    if (!value) return std::nullopt;
    return text(*value);
}

std::optional<unsigned long> X11Display::cardinalProperty(Window window, const char* name) {
    auto value = property(window, atom(name), XA_CARDINAL, 32);
    if (!value) return std::nullopt;
    return cardinal(*value);
}

std::optional<Window> X11Display::windowProperty(Window window, const char* name) {
    auto value = property(window, atom(name), XA_WINDOW, 32);
    if (!value) return std::nullopt;
    const auto item = cardinal(*value);
    if (!item) return std::nullopt;
    return static_cast<Window>(*item);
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
