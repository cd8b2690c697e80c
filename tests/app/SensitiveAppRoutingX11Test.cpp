/*
 * Runs the X11 front application lookup and the routing hook together. Each case makes a window
 * with the properties a program sets, makes it the active one, asks the provider what is in front
 * and hands that identity to the hook. A sensitive program must give copy-only delivery with its
 * lower-cased identity in the reason, and an ordinary editor must give no decision at all.
 */
#include <gtest/gtest.h>

#include "app/workflow/SensitiveAppRoutingHook.h"
#include "platform/X11FrontAppFixture.h"

namespace parlendo {
namespace {

using x11test::setActiveWindow;

// Password managers, keyring managers and the system settings are named as their windows name
// them on the common desktops; each such name keeps dictated text on the clipboard.
TEST_F(X11FrontAppTest, SensitiveProgramsAreIdentifiedForCopyOnlyDelivery) {
    // StartupWMClass leads from the class keepassxc to this entry's id. It is the one entry this
    // test writes; KeePassX, for example, is identified by its class itself.
    writeEntry("org.keepassxc.KeePassXC", "Name=KeePassXC\nStartupWMClass=keepassxc\n");
    // A wmClass value holds two names separated by a NUL, so its length is passed explicitly: 8 +
    // 1 + 8 = 17 for keepassx. Without the length the string would end at the first NUL. For
    // 1Password the NUL is written with three octal digits, because the digit that follows would
    // otherwise become part of the escape. Where a window has both an application id and a class,
    // as Seahorse does, the id is the expected identity.
    const struct {
        const char* what;
        WindowSpec window;
        std::optional<std::string> identity;  // lower-cased; none: pasted as usual
    } cases[] = {
        {"KeePassXC, its class leading to its entry",
         {.wmClass = std::string("keepassxc\0KeePassXC", 19)},
         "org.keepassxc.keepassxc"},
        {"KeePassX, a class without an entry",
         {.wmClass = std::string("keepassx\0Keepassx", 17)},
         "keepassx"},
        {"KeePassXC under KDE",
         {.utf8 = {{"_KDE_NET_WM_DESKTOP_FILE", "org.keepassxc.KeePassXC"}}},
         "org.keepassxc.keepassxc"},
        {"Bitwarden", {.wmClass = std::string("bitwarden\0Bitwarden", 19)}, "bitwarden"},
        {"1Password", {.wmClass = std::string("1password\0001Password", 19)}, "1password"},
        {"Seahorse",
         {.utf8 = {{"_GTK_APPLICATION_ID", "org.gnome.seahorse.Application"}},
          .wmClass = std::string("seahorse\0Seahorse", 17)},
         "org.gnome.seahorse.application"},
        {"KDE Wallet Manager",
         {.wmClass = std::string("kwalletmanager5\0kwalletmanager5", 31)},
         "kwalletmanager5"},
        {"GNOME Settings",
         {.utf8 = {{"_GTK_APPLICATION_ID", "org.gnome.Settings"}},
          .wmClass = std::string("gnome-control-center\0Gnome-control-center", 41)},
         "org.gnome.settings"},
        {"KDE System Settings", {.utf8 = {{"_KDE_NET_WM_DESKTOP_FILE", "systemsettings"}}}, "systemsettings"},
        {"Xfce Settings",
         {.bamfFile = "/usr/share/applications/xfce-settings-manager.desktop"},
         "xfce-settings-manager"},
        {"an editor", {.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}}, std::nullopt},
    };
    X11FrontAppProvider provider(display_, main_, identifier());
    SensitiveAppRoutingHook routing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setActiveWindow(*windows_, makeWindow(c.window));
        const auto app = provider.frontmostApplication();
        // Stops the test when no application is found, since the result is dereferenced below.
        ASSERT_TRUE(app);
        WorkflowSnapshot snapshot;
        // Only the bundle id is filled in, so the decision cannot come from the application's
        // name.
        snapshot.hostAppBundleId = app->bundleIdentifier;
        const auto decision = routing.route("secret", snapshot);
        if (c.identity) {
            EXPECT_EQ(decision, (WorkflowRouteDecision{WorkflowDeliveryAction::copyOnly,
                                                       "sensitiveTargetApp:" + *c.identity}));
        } else {
            EXPECT_EQ(decision, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace parlendo
