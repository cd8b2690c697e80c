/*
 * Checks that window properties read through the display class match what Xlib's own call returns,
 * on a live X server. The first test stores properties on a window it creates, asks for seven at
 * once and compares each answer with Xlib's and with the single-property call. The second asks
 * about a destroyed window and then goes on using the connection, which must have stayed in
 * working order.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/X11Display.h"

namespace parlendo {
namespace {

// The value as Xlib's own XGetWindowProperty hands it, which every reader of ours was written for.
X11Display::PropertyValue readByXlib(Display* display, Window window, Atom name, Atom type, int format) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts units of 32 bits, so up to 64 KiB are read from the start. False leaves
    // the property in place.
    XGetWindowProperty(display, window, name, 0, 16384, False, type, &actualType, &actualFormat, &count,
                       &remaining, &data);
    X11Display::PropertyValue value;
    // Xlib reports success even for a missing property (type None) or one of another type, so a
    // match has to be checked here; otherwise the result stays empty.
    if (actualType != None && (type == AnyPropertyType || actualType == type) && actualFormat == format) {
        // Xlib hands items of format 32 over as longs, so where a long has 8 bytes three items
        // take 24 bytes, not 12.
        value.emplace(data, data + count * (format == 32 ? sizeof(long) : format / 8));
    }
    // Also needed when the value was refused, as Xlib may have allocated a buffer all the same.
    if (data) XFree(data);
    return value;
}

TEST(X11DisplayTest, AsksSeveralPropertiesAtOnceAndReadsThemAsXlibDoes) {
    const auto display = X11Display::open();
    ASSERT_TRUE(display);
    Display* d = display->get();
    const Window window = XCreateSimpleWindow(d, display->root(), 0, 0, 1, 1, 0, 0, 0);
    const long pid[] = {4242};
    // Format 32 data must be passed as longs, of which the low 32 bits are sent. The last item has
    // its top bit set, where widening with and without a sign gives different longs.
    const long items[] = {1, 0x7fffffff, static_cast<long>(0xffffffffUL)};
    const char wmClass[] = "inst\0Class";  // with the closing NUL
    const std::string text = "h\xc3\xa9llo";
    XChangeProperty(d, window, display->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pid), 1);
    XChangeProperty(d, window, display->atom("PARLENDO_ITEMS"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items), 3);
    XChangeProperty(d, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wmClass), sizeof wmClass);
    XChangeProperty(d, window, display->atom("PARLENDO_TEXT"), display->atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));

    // The checks at the end rely on this order.
    const std::array<X11Display::PropertyQuery, 7> queries{{
        {display->atom("_NET_WM_PID"), XA_CARDINAL, 32},
        {display->atom("PARLENDO_ITEMS"), AnyPropertyType, 32},
        {XA_WM_CLASS, AnyPropertyType, 8},
        {display->atom("PARLENDO_TEXT"), AnyPropertyType, 8},
        {display->atom("PARLENDO_MISSING"), AnyPropertyType, 8},
        {display->atom("PARLENDO_TEXT"), XA_CARDINAL, 8},        // of another type
        {display->atom("_NET_WM_PID"), AnyPropertyType, 8},      // of another format
    }};
    const auto values = display->properties(window, queries);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*values)[i], readByXlib(d, window, queries[i].name, queries[i].type, queries[i].format));
        EXPECT_EQ((*values)[i], display->property(window, queries[i].name, queries[i].type, queries[i].format));
    }
    EXPECT_EQ(X11Display::cardinal(*(*values)[0]), 4242u);
    EXPECT_EQ(X11Display::text(*(*values)[3]), text);
    // Eleven bytes were stored and ten come back: the closing NUL is dropped, the inner one kept.
    EXPECT_EQ(X11Display::text(*(*values)[2]), std::string("inst\0Class", 10));
    // Missing, of another type, of another format: these give empty entries, while the list as a
    // whole is still there.
    EXPECT_FALSE((*values)[4]);
    EXPECT_FALSE((*values)[5]);
    EXPECT_FALSE((*values)[6]);
    XDestroyWindow(d, window);
}

TEST(X11DisplayTest, AWindowThatIsGoneHasNoPropertiesAndTheConnectionGoesOn) {
    const auto display = X11Display::open();
    ASSERT_TRUE(display);
    Display* d = display->get();
    const Window gone = XCreateSimpleWindow(d, display->root(), 0, 0, 1, 1, 0, 0, 0);
    // Requests on one connection are handled in order, so the window is gone before the queries
    // arrive.
    XDestroyWindow(d, gone);
    const std::array<X11Display::PropertyQuery, 2> queries{{
        {XA_WM_CLASS, AnyPropertyType, 8},
        {XA_WM_NAME, AnyPropertyType, 8},
    }};
    X11ErrorTrap trap(d);
    // Here the whole result is empty, unlike a live window that merely lacks a property.
    EXPECT_FALSE(display->properties(gone, queries));
    EXPECT_FALSE(display->property(gone, XA_WM_CLASS, AnyPropertyType, 8));
    // The errors came with the answers: none is left for Xlib, and later requests are answered.
    EXPECT_FALSE(trap.failed());
    const Window window = XCreateSimpleWindow(d, display->root(), 0, 0, 1, 1, 0, 0, 0);
    const char name[] = "next";
    XChangeProperty(d, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), 4);
    EXPECT_EQ(display->textProperty(window, "WM_NAME"), "next");
    XDestroyWindow(d, window);
}

}  // namespace
}  // namespace parlendo
