#include "platform/linux/X11SelectionReader.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <utility>

namespace parlendo {
namespace {

// Latin-1, what the STRING target carries, as UTF-8.
std::string utf8FromLatin1(const std::string& latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// Owners often count a closing NUL in the text.
void dropTrailingNuls(std::string& text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
}

}  // namespace

X11SelectionReader::X11SelectionReader(std::shared_ptr<X11Display> display, std::chrono::milliseconds limit)
    : display_(std::move(display)), limit_(limit) {}

X11SelectionReader::~X11SelectionReader() {
    if (requestor_ != 0) {
        XDestroyWindow(display_->get(), requestor_);
        XFlush(display_->get());
    }
}

std::optional<std::string> X11SelectionReader::clipboardText() {
    if (!display_) return std::nullopt;
    Display* const display = display_->get();
    if (XGetSelectionOwner(display, display_->atom("CLIPBOARD")) == None) return std::nullopt;
    if (requestor_ == 0) {
        // An unmapped window of its own receives the answers; property changes tell of the parts
        // of a long text.
        requestor_ = XCreateSimpleWindow(display, display_->root(), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, requestor_, PropertyChangeMask);
        property_ = display_->atom("PARLENDO_SELECTION");
    }
    // News of earlier reads (the answers' writes and deletions, a late answer) is of no use now;
    // nothing else takes this window's events, so left queued it would pile up for the whole run.
    XEvent stale;
    while (XCheckTypedWindowEvent(display, requestor_, PropertyNotify, &stale) ||
           XCheckTypedWindowEvent(display, requestor_, SelectionNotify, &stale)) {
    }
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    if (auto text = convert(display_->atom("UTF8_STRING"), deadline)) return text;
    if (auto text = convert(XA_STRING, deadline)) return utf8FromLatin1(*text);
    return std::nullopt;
}

std::optional<std::string> X11SelectionReader::convert(Atom target, std::chrono::steady_clock::time_point deadline) {
    Display* const display = display_->get();
    XDeleteProperty(display, requestor_, property_);
    XConvertSelection(display, display_->atom("CLIPBOARD"), target, property_, requestor_, CurrentTime);
    XEvent event;
    // An answer to an earlier request that timed out may still come: only the one for this target
    // counts.
    do {
        if (!waitFor(SelectionNotify, event, deadline)) return std::nullopt;
    } while (event.xselection.target != target);
    if (event.xselection.property == None) return std::nullopt;

    auto answer = take();
    if (!answer) return std::nullopt;
    if (answer->type == display_->atom("INCR")) return readInParts(deadline);
    if (answer->type != target) return std::nullopt;
    dropTrailingNuls(answer->bytes);
    return std::move(answer->bytes);
}

// A long text comes in parts: the owner writes each into the property once the last was deleted
// (reading deletes it), and ends with an empty one.
std::optional<std::string> X11SelectionReader::readInParts(std::chrono::steady_clock::time_point deadline) {
    std::string text;
    XEvent event;
    while (true) {
        do {
            if (!waitFor(PropertyNotify, event, deadline)) return std::nullopt;
        } while (event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue);
        const auto part = take();
        if (!part) return std::nullopt;
        // News of a write read already (the owner's first, say, told before its answer) finds
        // nothing there: that is not the empty part that ends the text.
        if (part->type == None) continue;
        if (part->items == 0) break;
        text += part->bytes;
    }
    dropTrailingNuls(text);
    return text;
}

std::optional<X11SelectionReader::Property> X11SelectionReader::take() {
    Property property;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_->get(), requestor_, property_, 0, 0x1fffffff, True, AnyPropertyType,
                           &property.type, &format, &property.items, &after, &data) != Success) {
        return std::nullopt;
    }
    if (data && format == 8) property.bytes.assign(reinterpret_cast<const char*>(data), property.items);
    if (data) XFree(data);
    return property;
}

bool X11SelectionReader::waitFor(int type, XEvent& event, std::chrono::steady_clock::time_point deadline) {
    Display* const display = display_->get();
    while (true) {
        // Takes only this window's events; the others stay queued for their readers.
        if (XCheckTypedWindowEvent(display, requestor_, type, &event)) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
}

}  // namespace parlendo
