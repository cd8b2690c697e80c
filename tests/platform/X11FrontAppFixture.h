#pragma once

// A fixture of the tests that identify the active window of the X server: desktop entries in a
// temporary folder and top-level windows of "another client" made on a second connection.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/X11TestSupport.h"
#include "platform/linux/X11FrontAppProvider.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {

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

}  // namespace parlendo
