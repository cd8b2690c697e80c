#include "platform/linux/X11AppIdentifier.h"

#include "platform/linux/X11ClientWindow.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <climits>

namespace parlendo {
namespace {

std::string withoutSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.ends_with(suffix)) id.erase(id.size() - suffix.size());
    return id;
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

bool X11AppIdentifier::isOwnWindow(X11Display& display, Window window) const {
    const auto pid = display.cardinalProperty(window, "_NET_WM_PID");
    if (!pid || *pid != static_cast<unsigned long>(getpid())) return false;
    // The same process id on another machine (a remote client) is someone else.
    const auto machine = display.textProperty(window, "WM_CLIENT_MACHINE");
    return !machine || *machine == hostName();
}

std::optional<RunningApplication> X11AppIdentifier::fromDesktopId(X11Display& display, Window window) const {
    std::optional<DesktopEntries::Entry> entry;
    std::optional<std::string> id;
    for (const char* property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        auto value = display.textProperty(window, property);
        if (!value || value->empty()) continue;
        id = withoutSuffix(*value);
        entry = entries_->byId(*id);
        break;
    }
    if (!id) {
        auto file = display.textProperty(window, "_BAMF_DESKTOP_FILE");
        if (!file || file->empty()) return std::nullopt;
        entry = entries_->byFile(*file);
        id = entry ? entry->id : withoutSuffix(std::filesystem::path(*file).filename().string());
    }
    RunningApplication app{id, entry ? entry->name : std::nullopt};
    // An entry without a name still leaves WM_CLASS to name the window.
    if (!app.localizedName) {
        if (auto byClass = fromWmClass(display, window)) app.localizedName = byClass->localizedName;
    }
    return app;
}

std::optional<RunningApplication> X11AppIdentifier::fromWmClass(X11Display& display, Window window) const {
    const auto names = wmClass(display, window);
    if (!names) return std::nullopt;
    const std::string& instance = names->instance;
    const std::string& className = names->className.empty() ? instance : names->className;
    auto entry = entries_->byWmClass(className);
    if (!entry && !instance.empty() && instance != className) entry = entries_->byWmClass(instance);
    if (entry) return RunningApplication{entry->id, entry->name ? entry->name : className};
    return RunningApplication{className, className};
}

RunningApplication X11AppIdentifier::identify(X11Display& display, Window window) const {
    if (isOwnWindow(display, window)) return self_;
    if (auto app = fromDesktopId(display, window)) return *app;
    if (auto app = fromWmClass(display, window)) return *app;
    return {};
}

std::optional<RunningApplication> X11AppIdentifier::active(X11Display& display) const {
    const auto window = display.windowProperty(display.root(), "_NET_ACTIVE_WINDOW");
    if (!window || *window == None) return std::nullopt;
    // A window that closed after the window manager named it has no attributes any more.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), *window, &attributes)) return std::nullopt;
    return identify(display, *window);
}

}  // namespace parlendo
