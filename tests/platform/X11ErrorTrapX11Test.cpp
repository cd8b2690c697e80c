/*
 * Checks on a live X server that an error trap reports failed requests made after its
 * construction, and neither earlier failures nor those a previous trap saw.
 */
#include <gtest/gtest.h>

#include "platform/linux/X11Display.h"

namespace parlendo {
namespace {

TEST(X11ErrorTrapTest, TellsOnlyOfTheRequestsMadeSinceItsStart) {
    const auto display = X11Display::open();
    ASSERT_TRUE(display);
    Display* d = display->get();
    const Window gone = XCreateSimpleWindow(d, display->root(), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(d, gone);
    // Fails, its answer not read yet when the trap starts.
    XMapWindow(d, gone);
    X11ErrorTrap trap(d);
    XMapWindow(d, display->root());
    EXPECT_FALSE(trap.failed());
    XMapWindow(d, gone);
    // A success after the failure must not hide it.
    XMapWindow(d, display->root());
    EXPECT_TRUE(trap.failed());
    X11ErrorTrap next(d);
    EXPECT_FALSE(next.failed());
}

}  // namespace
}  // namespace parlendo
