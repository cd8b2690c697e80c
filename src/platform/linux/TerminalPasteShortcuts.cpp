/*
 * Picks the paste shortcut for a window by looking up its WM_CLASS in a fixed table of terminal
 * emulators. Both parts of the WM_CLASS go through the same lookup, which lowers the name and
 * wants an exact match, and the first hit decides. A window that matches no row gets a
 * default-constructed PasteShortcut.
 */
#include "platform/linux/TerminalPasteShortcuts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace parlendo {
namespace {

struct Terminal {
    std::string_view name;  // the instance or the class of WM_CLASS, in lower case
    PasteShortcut shortcut;
};

constexpr PasteShortcut kClipboardTerminal{PasteShortcut::Keys::controlShiftV, false};
constexpr PasteShortcut kPrimaryTerminal{PasteShortcut::Keys::shiftInsert, true};

// Names here must be in lower case, since the key is lowered before the comparison and a capital
// would never match. The whole name has to be equal: "xterm" does not cover "uxterm", so each has
// its own row.
constexpr std::array kTerminals{
    Terminal{"xterm", kPrimaryTerminal},
    Terminal{"uxterm", kPrimaryTerminal},
    Terminal{"koi8rxterm", kPrimaryTerminal},
    Terminal{"urxvt", kPrimaryTerminal},
    Terminal{"rxvt", kPrimaryTerminal},
    Terminal{"eterm", kPrimaryTerminal},
    Terminal{"gnome-terminal", kClipboardTerminal},
    Terminal{"gnome-terminal-server", kClipboardTerminal},
    Terminal{"konsole", kClipboardTerminal},
    Terminal{"xfce4-terminal", kClipboardTerminal},
    Terminal{"tilix", kClipboardTerminal},
    Terminal{"terminator", kClipboardTerminal},
    Terminal{"alacritty", kClipboardTerminal},
    Terminal{"kitty", kClipboardTerminal},
    Terminal{"org.wezfurlong.wezterm", kClipboardTerminal},
    Terminal{"wezterm", kClipboardTerminal},
    Terminal{"st", kClipboardTerminal},
    Terminal{"st-256color", kClipboardTerminal},
    Terminal{"lxterminal", kClipboardTerminal},
    Terminal{"mate-terminal", kClipboardTerminal},
    Terminal{"qterminal", kClipboardTerminal},
    Terminal{"sakura", kClipboardTerminal},
    Terminal{"terminology", kClipboardTerminal},
    Terminal{"guake", kClipboardTerminal},
    Terminal{"tilda", kClipboardTerminal},
    Terminal{"roxterm", kClipboardTerminal},
    Terminal{"cool-retro-term", kClipboardTerminal},
    Terminal{"deepin-terminal", kClipboardTerminal},
    Terminal{"kgx", kClipboardTerminal},
    Terminal{"org.gnome.console", kClipboardTerminal},
    Terminal{"org.gnome.ptyxis", kClipboardTerminal},
    Terminal{"foot", kClipboardTerminal},
};

std::string lower(std::string_view text) {
    std::string result(text);
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF,
    // which a signed char holds for bytes above 127.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::optional<PasteShortcut> terminalNamed(std::string_view name) {
    const std::string key = lower(name);
    for (const Terminal& terminal : kTerminals) {
        if (terminal.name == key) return terminal.shortcut;
    }
    return std::nullopt;
}

}  // namespace

PasteShortcut pasteShortcutFor(const WmClass& names) {
    // The class names the program; the instance is what a user may have renamed it to.
    if (auto shortcut = terminalNamed(names.className)) return *shortcut;
    // Reached only when the class is in no row: instance "work" with class "XTerm" has already
    // matched "xterm" and returned Shift+Insert.
    if (auto shortcut = terminalNamed(names.instance)) return *shortcut;
    return PasteShortcut{};
}

}  // namespace parlendo
