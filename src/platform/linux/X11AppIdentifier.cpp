/*
 * Turns a window into the application behind it. active() finds the window, read() gathers its
 * naming properties into one Facts, and identify() tries this process, then a desktop entry id,
 * then WM_CLASS, the first answer winning. Where no desktop entry matches, the property text
 * itself serves as the id. No result from active() means there was no window to read, while a
 * window that was read but names nothing gives an empty RunningApplication.
 */
#include "platform/linux/X11AppIdentifier.h"

#include "platform/linux/X11ClientWindow.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <array>
#include <climits>

namespace parlendo {
namespace {

std::string withoutSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    // The strict comparison leaves a bare ".desktop" whole, so that cutting the suffix never
    // produces an empty id.
    if (id.size() > suffix.size() && id.ends_with(suffix)) id.erase(id.size() - suffix.size());
    return id;
}

std::string hostName() {
    // Zero-filled and passed one byte short, so the name stays terminated even when gethostname
    // truncates it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::optional<X11AppIdentifier::Facts> X11AppIdentifier::read(X11Display& display, Window window) {
    // The order matters: the code below picks the values by position, 0 for the pid up to 5 for
    // WM_CLASS.
    const std::array<X11Display::PropertyQuery, 6> queries{{
        {display.atom("_NET_WM_PID"), XA_CARDINAL, 32},
        {display.atom("WM_CLIENT_MACHINE"), AnyPropertyType, 8},
        {display.atom("_GTK_APPLICATION_ID"), AnyPropertyType, 8},
        {display.atom("_KDE_NET_WM_DESKTOP_FILE"), AnyPropertyType, 8},
        {display.atom("_BAMF_DESKTOP_FILE"), AnyPropertyType, 8},
        {XA_WM_CLASS, AnyPropertyType, 8},
    }};
    const auto values = display.properties(window, queries);
    if (!values) return std::nullopt;
    const auto text = [&](std::size_t at) -> std::optional<std::string> {
        if (!(*values)[at]) return std::nullopt;
        return X11Display::text(*(*values)[at]);
    };
    Facts facts;
    if ((*values)[0]) facts.pid = X11Display::cardinal(*(*values)[0]);
    facts.machine = text(1);
    facts.gtkApplicationId = text(2);
    facts.kdeDesktopFile = text(3);
    facts.bamfDesktopFile = text(4);
    if ((*values)[5]) facts.wmClass = wmClassOf(*(*values)[5]);
    return facts;
}

bool X11AppIdentifier::isOwnWindow(const Facts& facts) const {
    // Without a pid a window is never taken for our own; without a machine name the pid alone
    // decides.
    if (!facts.pid || *facts.pid != static_cast<unsigned long>(getpid())) return false;
    // The same process id on another machine (a remote client) is someone else.
    return !facts.machine || *facts.machine == hostName();
}

bool X11AppIdentifier::isOwnWindow(X11Display& display, Window window) const {
    const auto facts = read(display, window);
    return facts && isOwnWindow(*facts);
}

std::optional<RunningApplication> X11AppIdentifier::fromDesktopId(const Facts& facts) const {
    std::optional<DesktopEntries::Entry> entry;
    std::optional<std::string> id;
    // The first value that is not empty settles the id, even when no desktop entry has it: the
    // later ones are then not consulted.
    for (const auto* value : {&facts.gtkApplicationId, &facts.kdeDesktopFile}) {
        if (!*value || (*value)->empty()) continue;
        id = withoutSuffix(**value);
        entry = entries_->byId(*id);
        break;
    }
    if (!id) {
        const auto& file = facts.bamfDesktopFile;
        if (!file || file->empty()) return std::nullopt;
        // This property is looked up as a file. With no entry for it,
        // "/usr/share/applications/foo.desktop" still gives the id "foo".
        entry = entries_->byFile(*file);
        id = entry ? entry->id : withoutSuffix(std::filesystem::path(*file).filename().string());
    }
    RunningApplication app{id, entry ? entry->name : std::nullopt};
    // An entry without a name still leaves WM_CLASS to name the window.
    if (!app.localizedName) {
        if (auto byClass = fromWmClass(facts)) app.localizedName = byClass->localizedName;
    }
    return app;
}

std::optional<RunningApplication> X11AppIdentifier::fromWmClass(const Facts& facts) const {
    if (!facts.wmClass) return std::nullopt;
    const std::string& instance = facts.wmClass->instance;
    // wmClassOf returns nothing when both parts are empty, so after this fallback className always
    // holds text and can serve as id and name.
    const std::string& className = facts.wmClass->className.empty() ? instance : facts.wmClass->className;
    auto entry = entries_->byWmClass(className);
    if (!entry && !instance.empty() && instance != className) entry = entries_->byWmClass(instance);
    if (entry) return RunningApplication{entry->id, entry->name ? entry->name : className};
    return RunningApplication{className, className};
}

RunningApplication X11AppIdentifier::identify(const Facts& facts) const {
    // Tested first, so that a window of this process gives self_ whatever its other properties
    // say.
    if (isOwnWindow(facts)) return self_;
    if (auto app = fromDesktopId(facts)) return *app;
    if (auto app = fromWmClass(facts)) return *app;
    return {};
}

std::optional<RunningApplication> X11AppIdentifier::active(X11Display& display) const {
    std::optional<Window> window = display.windowProperty(display.root(), "_NET_ACTIVE_WINDOW");
    // Without a window manager nothing names an active window: the application is the one whose
    // window has the keyboard, as for the paste.
    if (!window) {
        if (const auto focused = keyboardWindow(display)) window = clientWindowOf(display, *focused);
    }
    // A property that is present but None says that no window is active; the keyboard fallback
    // above is for a missing property only.
    if (!window || *window == None) return std::nullopt;
    // A window that closed after the window manager named it is gone by the time it is read.
    const auto facts = read(display, *window);
    if (!facts) return std::nullopt;
    return identify(*facts);
}

}  // namespace parlendo
