/*
 * Checks which application the provider names for the active window of a live X server. Windows
 * and the _NET_ACTIVE_WINDOW property are set up on a second connection, as other clients and a
 * window manager would do it, while the provider asks on its own. Requests on two connections have
 * no fixed order, so the setup syncs with the server before the provider is asked.
 */
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "X11FrontAppFixture.h"

namespace parlendo {

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// RunningApplication, outside the unnamed one below.
void PrintTo(const RunningApplication& app, std::ostream* out) {
    *out << "{" << app.bundleIdentifier.value_or("(none)") << ", " << app.localizedName.value_or("(none)")
         << "}";
}

namespace {

using x11test::setActiveWindow;

TEST_F(X11FrontAppTest, IdentifiesTheActiveWindowByDesktopEntryOrClassNeverByTitle) {
    const std::string editorFile = (folder_ / "applications" / "org.example.Editor.desktop").string();
    // The explicit lengths keep the NUL between instance and class, where a plain literal would
    // end: "gedit\0Gedit" is 5 + 1 + 5 = 11. An id without an entry stays the id but takes its
    // name from the class. In the last row the process id outweighs the desktop entry.
    const struct {
        const char* what;
        WindowSpec window;
        RunningApplication expected;
    } cases[] = {
        {"GTK application id",
         {.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}},
          .wmClass = std::string("editor\0Editor", 13)},
         {"org.example.Editor", "Example Editor"}},
        {"KDE desktop file",
         {.utf8 = {{"_KDE_NET_WM_DESKTOP_FILE", "org.example.Mail.desktop"}}},
         {"org.example.Mail", "Example Mail"}},
        {"BAMF desktop file", {.bamfFile = editorFile}, {"org.example.Editor", "Example Editor"}},
        {"class named by an entry",
         {.wmClass = std::string("mail\0ExampleMail", 16)},
         {"org.example.Mail", "Example Mail"}},
        {"class without an entry", {.wmClass = std::string("gedit\0Gedit", 11)}, {"Gedit", "Gedit"}},
        {"id without an entry",
         {.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Gone"}}, .wmClass = std::string("gone\0Gone", 9)},
         {"org.example.Gone", "Gone"}},
        {"only a title", {}, {}},
        {"another process",
         {.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}, .pid = 1},
         {"org.example.Editor", "Example Editor"}},
        {"this process", {.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}, .pid = getpid()}, kSelf},
    };
    // Neighbouring rows expect different applications, so an answer kept from the row before would
    // fail.
    X11FrontAppProvider provider(display_, main_, identifier());
    for (const auto& c : cases) {
        setActiveWindow(*windows_, makeWindow(c.window));
        // The title-only row expects an application with both fields unset, which differs from no
        // application at all.
        EXPECT_EQ(provider.frontmostApplication(), std::optional(c.expected)) << c.what;
    }
}

TEST_F(X11FrontAppTest, NamesInTheUsersLanguage) {
    // The entry has only Name[de], so de_DE.UTF-8 has to be reduced to de to match.
    X11FrontAppProvider provider(display_, main_, identifier("de_DE.UTF-8"));
    setActiveWindow(*windows_, makeWindow({.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}}));
    EXPECT_EQ(provider.frontmostApplication(),
              std::optional(RunningApplication{"org.example.Editor", "Beispiel-Editor"}));
}

TEST_F(X11FrontAppTest, NoApplicationWithoutAnActiveWindowOrWhenItIsGone) {
    X11FrontAppProvider provider(display_, main_, identifier());
    setActiveWindow(*windows_, None);  // a window manager with no window active
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt);

    const Window window = makeWindow({.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}});
    setActiveWindow(*windows_, window);
    // The property goes on naming the destroyed window, so the provider must cope with an id the
    // server no longer knows.
    XDestroyWindow(windows_->get(), window);
    XSync(windows_->get(), False);
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt);

    X11FrontAppProvider withoutServer(nullptr, main_, identifier());
    EXPECT_EQ(withoutServer.frontmostApplication(), std::nullopt);
}

// Without a window manager nothing keeps _NET_ACTIVE_WINDOW: the application is the one whose
// window has the keyboard, found from the focused inner window up to its client window, or under
// the pointer when the focus follows the pointer.
TEST_F(X11FrontAppTest, WithoutAWindowManagerTheWindowWithTheKeyboardNamesTheApplication) {
    Display* d = windows_->get();
    const Window terminal = makeWindow({.wmClass = std::string("xterm\0XTerm", 11)});
    // It has no class of its own, so the search must climb to terminal. Destroying terminal
    // removes it too, so created_ need not hold it.
    const Window textArea = XCreateSimpleWindow(d, terminal, 5, 5, 40, 40, 0, 0, 0);
    const Window mail = makeWindow({.wmClass = std::string("mail\0ExampleMail", 16)});
    // Both windows start at 0, 0. Once moved, mail covers 100 to 149 on each axis, so the pointer
    // put at 120, 120 below hits it and not terminal.
    XMoveWindow(d, mail, 100, 100);
    // X refuses the input focus to a window that is not viewable, so mapping comes first.
    for (const Window window : {terminal, textArea, mail}) XMapWindow(d, window);
    XSync(d, False);
    x11test::clearActiveWindow(*windows_);
    X11FrontAppProvider provider(display_, main_, identifier());

    XSetInputFocus(d, textArea, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(provider.frontmostApplication(), std::optional(RunningApplication{"XTerm", "XTerm"}));

    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XWarpPointer(d, None, windows_->root(), 0, 0, 0, 0, 120, 120);
    XSync(d, False);
    EXPECT_EQ(provider.frontmostApplication(),
              std::optional(RunningApplication{"org.example.Mail", "Example Mail"}));

    // A window manager's word goes before the keyboard's.
    setActiveWindow(*windows_, terminal);
    // Focus still follows the pointer, which rests on mail, so XTerm can only come from the
    // property.
    EXPECT_EQ(provider.frontmostApplication(), std::optional(RunningApplication{"XTerm", "XTerm"}));
}

TEST_F(X11FrontAppTest, ReportsEachActivationOfAnotherApplicationOnTheMainThread) {
    const Window editor = makeWindow({.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}});
    const Window editorSecondWindow = makeWindow({.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}});
    const Window mail = makeWindow({.wmClass = std::string("mail\0ExampleMail", 16)});
    X11FrontAppProvider provider(display_, main_, identifier());
    std::vector<RunningApplication> reported;
    auto observation = provider.observeActivations([&](const RunningApplication& app) {
        EXPECT_TRUE(main_.isMainThread());
        reported.push_back(app);
    });

    // The watcher reads the property when it is told of a change, so changes in quick succession
    // may come out as one: wait for each report.
    setActiveWindow(*windows_, editor);
    ASSERT_TRUE(main_.pumpUntil([&] { return reported.size() == 1; }));
    // Not waited for: whether the watcher sees this change and the next as one or as two, the
    // outcome is the same single report for mail.
    setActiveWindow(*windows_, editorSecondWindow);  // the same application: no news
    setActiveWindow(*windows_, mail);
    // At least two, so that a surplus report ends the wait as well and then fails the exact
    // comparison.
    ASSERT_TRUE(main_.pumpUntil([&] { return reported.size() >= 2; }));
    main_.runPending();
    EXPECT_EQ(reported, (std::vector<RunningApplication>{{"org.example.Editor", "Example Editor"},
                                                         {"org.example.Mail", "Example Mail"}}));

    // Whether or not the watcher has posted it yet, nothing arrives once the observation ends.
    setActiveWindow(*windows_, editor);
    observation.reset();
    main_.runPending();
    EXPECT_EQ(reported.size(), 2u);
}

// A real program of another process, found through the class Qt gives its windows.
TEST_F(X11FrontAppTest, IdentifiesTheWindowOfAnotherProgram) {
    writeEntry("org.example.PasteTarget", "Name=Paste Target\nStartupWMClass=paste_target\n");
    // waitUntilReady pumps Qt's events to read the program's output, which needs the application
    // object first.
    x11test::qtApplication();
    x11test::PasteTarget target;
    const Window window = target.waitUntilReady();
    ASSERT_NE(window, 0u);
    X11FrontAppProvider provider(display_, main_, identifier());
    setActiveWindow(*windows_, window);
    EXPECT_EQ(provider.frontmostApplication(),
              std::optional(RunningApplication{"org.example.PasteTarget", "Paste Target"}));
}

}  // namespace
}  // namespace parlendo
