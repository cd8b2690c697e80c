// The program: one instance per user and profile, living in the tray.
#include <malloc.h>

#include <QApplication>

#include <fontconfig/fontconfig.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AppEnvironment.h"
#include "platform/linux/InfoPlist.h"
#include "platform/linux/X11Presence.h"
#include "platform/linux/XdgAppPaths.h"
#include "shell/InstanceRequest.h"
#include "shell/QuitSignals.h"
#include "shell/SingleInstance.h"
#include "views/EventLoopChoice.h"

int main(int argc, char** argv) {
    using namespace parlendo;
    // Fixed, so that the C library does not tune them itself: it raises the mapping threshold to
    // the largest mapped block given back so far, and the trim threshold to twice that. The clip
    // history's parser takes blocks of up to nine times the file's size for a moment (10 MB at
    // 1000 clips), after which every thread's heap kept up to 20 MB of freed memory resident for
    // the rest of the run. Blocks from 1 MiB up are mapped and given back when freed; a heap gives
    // back what is free above 2 MiB at its top.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 2 << 20);
    // QApplication would set the locale too; set first, the font thread below never races it.
    std::setlocale(LC_ALL, "");
    // Reading the font configuration and every font cache takes milliseconds that the first
    // text laid out in the window would wait for: on a thread, they overlap Qt's own start.
    std::jthread fontConfiguration([] { FcInit(); });
    // Without an X server Qt would abort with a core dump; another Qt platform (the tests'
    // offscreen one) is the caller's explicit choice.
    std::shared_ptr<X11Display> display = connectToX11();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && !display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(
            stderr,
            "parlendo: no X server answers on DISPLAY \"%s\": Parlendo needs an X11 desktop session\n",
            name ? name : "");
        return 1;
    }
    QtEventLoopChoice eventLoop;
    QApplication application(argc, argv);
    eventLoop.restore();
    application.setApplicationName("Parlendo");
    application.setDesktopFileName("parlendo");
    // The program lives on in the tray when its window closes.
    application.setQuitOnLastWindowClosed(false);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    const InstanceRequest request = InstanceRequest::fromArguments(arguments);
    const AppPaths paths = xdgAppPathsOfProcess();
    const SingleInstance::Place socket = SingleInstance::socketPathFor(
        QString::fromStdString(paths.defaults.value_or(std::filesystem::temp_directory_path()).string()));
    if (socket.path.isEmpty()) {
        std::fprintf(
            stderr,
            "parlendo: no private folder for the hand-off socket (%s): a later start cannot reach this one\n",
            socket.problem.c_str());
    } else if (SingleInstance::handOver(socket.path, request)) {
        return 0;
    }

    // From here a signal to end the program quits it as the tray's Quit does, once the event loop
    // runs: what it holds to be saved is saved, and the exit status is 0.
    QuitSignals quitSignals(quitProgram);
    AppEnvironment environment(loadInfoPlistOfExecutable(), paths, std::move(display));
    if (!environment.launch(socket.path)) {
        std::fprintf(stderr, "parlendo: another instance holds %s\n", socket.path.toLocal8Bit().constData());
        return 1;
    }
    // A first start given an address (the browser's return) takes it itself.
    if (request.url) environment.handle(request);
    return application.exec();
}
