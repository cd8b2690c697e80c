#include <unistd.h>

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "X11TestSupport.h"
#include "app/workflow/SensitiveAppRoutingHook.h"
#include "platform/linux/X11FrontAppProvider.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

using x11test::setActiveWindow;

}  // namespace

void PrintTo(const RunningApplication& app, std::ostream* out) {
    *out << "{" << app.bundleIdentifier.value_or("(none)") << ", " << app.localizedName.value_or("(none)")
         << "}";
}

namespace {

const RunningApplication kSelf{"com.tessaro.parlendo", "Parlendo"};

struct WindowSpec {
    std::vector<std::pair<const char*, std::string>> utf8 = {};  // property name, text
    std::string bamfFile = {};
    std::string wmClass = {};  // "instance\0class" as one string
    std::optional<unsigned long> pid = {};
};

class X11FrontAppTest : public ::testing::Test {
  protected:
    X11FrontAppTest() {
        std::filesystem::create_directories(folder_ / "applications");
        writeEntry("org.example.Editor", "Name=Example Editor\nName[de]=Beispiel-Editor\n");
        writeEntry("org.example.Mail", "Name=Example Mail\nStartupWMClass=ExampleMail\n");
    }
    ~X11FrontAppTest() override {
        x11test::clearActiveWindow(*windows_);
        for (Window window : created_) XDestroyWindow(windows_->get(), window);
        XSync(windows_->get(), False);
    }

    void writeEntry(const std::string& id, const std::string& body) {
        std::ofstream(folder_ / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\n"
            << body << "[Desktop Action New]\nName=New Window\n";
    }

    // A top-level window of "another client", titled like a private document.
    Window makeWindow(const WindowSpec& spec) {
        Display* d = windows_->get();
        const Window window = XCreateSimpleWindow(d, windows_->root(), 0, 0, 50, 50, 0, 0, 0);
        created_.push_back(window);
        auto setText = [&](const char* name, const char* type, const std::string& value) {
            XChangeProperty(d, window, windows_->atom(name), windows_->atom(type), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(value.data()),
                            static_cast<int>(value.size()));
        };
        setText("_NET_WM_NAME", "UTF8_STRING", "Re: salary review");
        setText("WM_NAME", "STRING", "Re: salary review");
        for (const auto& [name, value] : spec.utf8) setText(name, "UTF8_STRING", value);
        if (!spec.bamfFile.empty()) setText("_BAMF_DESKTOP_FILE", "STRING", spec.bamfFile);
        if (!spec.wmClass.empty()) setText("WM_CLASS", "STRING", spec.wmClass + '\0');
        if (spec.pid) {
            const unsigned long pid = *spec.pid;
            XChangeProperty(d, window, windows_->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        XSync(d, False);
        return window;
    }

    std::shared_ptr<X11AppIdentifier> identifier(const std::string& language = "") {
        return std::make_shared<X11AppIdentifier>(
            kSelf, std::make_shared<DesktopEntries>(std::vector{folder_ / "applications"}, language));
    }

    TemporaryDirectory folder_;
    ManualMainExecutor main_;
    std::shared_ptr<X11Display> display_ = X11Display::open();
    // The test's own second connection, standing in for other clients and the window manager.
    std::unique_ptr<X11Display> windows_ = X11Display::open();
    std::vector<Window> created_;
};

TEST_F(X11FrontAppTest, IdentifiesTheActiveWindowByDesktopEntryOrClassNeverByTitle) {
    const std::string editorFile = (folder_ / "applications" / "org.example.Editor.desktop").string();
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
    X11FrontAppProvider provider(display_, main_, identifier());
    for (const auto& c : cases) {
        setActiveWindow(*windows_, makeWindow(c.window));
        EXPECT_EQ(provider.frontmostApplication(), std::optional(c.expected)) << c.what;
    }
}

TEST_F(X11FrontAppTest, NamesInTheUsersLanguage) {
    X11FrontAppProvider provider(display_, main_, identifier("de_DE.UTF-8"));
    setActiveWindow(*windows_, makeWindow({.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}}));
    EXPECT_EQ(provider.frontmostApplication(),
              std::optional(RunningApplication{"org.example.Editor", "Beispiel-Editor"}));
}

TEST_F(X11FrontAppTest, NoApplicationWithoutAnActiveWindowOrWhenItIsGone) {
    X11FrontAppProvider provider(display_, main_, identifier());
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt);

    const Window window = makeWindow({.utf8 = {{"_GTK_APPLICATION_ID", "org.example.Editor"}}});
    setActiveWindow(*windows_, window);
    XDestroyWindow(windows_->get(), window);
    XSync(windows_->get(), False);
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt);

    X11FrontAppProvider withoutServer(nullptr, main_, identifier());
    EXPECT_EQ(withoutServer.frontmostApplication(), std::nullopt);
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
    setActiveWindow(*windows_, editorSecondWindow);  // the same application: no news
    setActiveWindow(*windows_, mail);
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

// Password managers, keyring managers and the system settings are named as their windows name
// them on the common desktops; each such name keeps dictated text on the clipboard.
TEST_F(X11FrontAppTest, SensitiveProgramsAreIdentifiedForCopyOnlyDelivery) {
    writeEntry("org.keepassxc.KeePassXC", "Name=KeePassXC\nStartupWMClass=keepassxc\n");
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
        ASSERT_TRUE(app);
        WorkflowSnapshot snapshot;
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

// A real program of another process, found through the class Qt gives its windows.
TEST_F(X11FrontAppTest, IdentifiesTheWindowOfAnotherProgram) {
    writeEntry("org.example.PasteTarget", "Name=Paste Target\nStartupWMClass=paste_target\n");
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
