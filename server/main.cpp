// parlendo-standin: the stand-in dictation server as a program.
#include <malloc.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "server/StandinServer.h"
#include "server/signin/SigninService.h"

namespace {

using parlendo::standin::LogLevel;
using parlendo::standin::Mode;

constexpr std::string_view kUsage =
    "usage: parlendo-standin [--mode local|scripted] [--port N] [--log-level error|info|debug]\n"
    "                        [--account-state FILE] [--test-control] [--keep-audio FOLDER]\n"
    "  --mode       local transcribes with PocketSphinx (default); scripted gives fixed replies\n"
    "  --port       port on 127.0.0.1; 0 (default) takes a free one\n"
    "  --log-level  error, info (default: one line per request and the e-mail codes it sends)\n"
    "               or debug (headers and bodies)\n"
    "  --account-state  keep the accounts and the sign-ins in this JSON file, so that they survive a restart\n"
    "  --test-control   serve the controls a test drives from another process, on 127.0.0.1 like\n"
    "               everything else: POST /standin/fail-next-session (the next dictation session\n"
    "               start is answered 503), POST /standin/down and /standin/up (the dictation and\n"
    "               account routes cut every connection, or no longer), GET /standin/replies (every\n"
    "               reply to a dictation route so far, as JSON)\n"
    "  --keep-audio  local mode: write every dictation WAV received into FOLDER as 0001.wav, ...\n"
    "It prints its URL and the publishable key that names its sign-in service.\n";

struct Arguments {
    Mode mode = Mode::local;
    std::uint16_t port = 0;
    LogLevel logLevel = LogLevel::info;
    std::optional<std::filesystem::path> accountStateFile;
    bool testControl = false;
    std::optional<std::filesystem::path> keepAudioFolder;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--test-control") {
            arguments.testControl = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        if (flag == "--mode" && (value == "local" || value == "scripted")) {
            arguments.mode = value == "local" ? Mode::local : Mode::scripted;
        } else if (flag == "--port") {
            try {
                std::size_t used = 0;
                const int port = std::stoi(std::string(value), &used);
                if (used != value.size() || port < 0 || port > 65535) return std::nullopt;
                arguments.port = static_cast<std::uint16_t>(port);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        } else if (flag == "--account-state" && !value.empty()) {
            arguments.accountStateFile = std::filesystem::path(value);
        } else if (flag == "--keep-audio" && !value.empty()) {
            arguments.keepAudioFolder = std::filesystem::path(value);
        } else if (flag == "--log-level" && (value == "error" || value == "info" || value == "debug")) {
            arguments.logLevel = value == "error"  ? LogLevel::error
                                 : value == "info" ? LogLevel::info
                                                   : LogLevel::debug;
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::cerr << kUsage;
        return 2;
    }
    // A request body is read into a block as large as the body. Left to itself, the C library
    // maps a fresh block for each dictation, or gives the heap's free top back, and every page
    // of it faults anew as the body comes in: a minute's body (2.5 MB) was then whole up to 9 ms
    // after the client had sent all of it, which read as the client's own time. The server keeps
    // what it frees instead; only blocks past 32 MiB (a half-hour body) are mapped and unmapped.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // Block the stop signals before the server starts its threads, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex logMutex;
    parlendo::standin::Options options{
        .port = arguments->port,
        .logLevel = arguments->logLevel,
        .log =
            [&logMutex](std::string_view line) {
                std::lock_guard lock(logMutex);
                std::cerr << line << std::endl;
            },
        .recognizer = nullptr,
        .accountStateFile = arguments->accountStateFile,
        .testControl = arguments->testControl,
        .keepAudioFolder = arguments->keepAudioFolder,
    };
    try {
        parlendo::standin::StandinServer server(arguments->mode, std::move(options));
        std::cout << "listening on " << server.baseUrl() << std::endl;
        std::cout << "publishable key: " << server.signin().publishableKey() << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "parlendo-standin: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
