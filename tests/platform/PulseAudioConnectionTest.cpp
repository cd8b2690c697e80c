/*
 * Covers the microphone code where no PulseAudio server answers, so the tests need none running.
 * The first test gives serverMayRun made-up environments and real socket files, and no connection
 * is needed for its answer. The second points the process's own PULSE_SERVER at a socket that does
 * not exist and follows the failure through the permission and a stream.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/sound/PulseAudioConnection.h"
#include "platform/linux/sound/PulseAudioInput.h"
#include "platform/linux/sound/PulseAudioMicrophonePermission.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

// A listening-free socket file at path, as a server leaves one.
void makeSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts out zeroed and its last byte is never written, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Binding creates the socket file, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

TEST(PulseAudioConnectionTest, TakesTheServerPathOnlyWhereASocketOrARemoteServerIsNamed) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "run" / "pulse");
    makeSocket(dir / "run" / "pulse" / "native");
    makeSocket(dir / "other");
    const std::string other = (dir / "other").string();
    const std::string plainFile = (dir / "run" / "pulse" / "cookie").string();
    { std::ofstream(plainFile) << "x"; }

    struct Case {
        std::map<std::string, std::string> environment;
        bool expected;
    };
    // PULSE_SERVER may list several servers parted by spaces, each with an optional {...} prefix;
    // in the padded entry the first socket is missing but the second exists, so the result is
    // true. A plain file at the path is not enough. A tcp server counts without being contacted.
    const std::vector<Case> cases{
        {{{"XDG_RUNTIME_DIR", (dir / "run").string()}}, true},
        {{{"XDG_RUNTIME_DIR", dir.path().string()}}, false},
        {{}, false},
        {{{"PULSE_SERVER", "unix:" + other}}, true},
        {{{"PULSE_SERVER", other}}, true},
        // An explicit server that is not there wins over the runtime folder's.
        {{{"PULSE_SERVER", "unix:/nonexistent"}, {"XDG_RUNTIME_DIR", (dir / "run").string()}}, false},
        {{{"PULSE_SERVER", "unix:" + plainFile}}, false},
        {{{"PULSE_SERVER", "  unix:/nonexistent {abc}unix:" + other + " "}}, true},
        {{{"PULSE_SERVER", "tcp:sound.example:4713"}}, true},
        {{{"PULSE_SERVER", " "}}, false},
    };
    for (const Case& c : cases) {
        // Gives nullopt for a variable the case leaves out, which is how an unset one looks.
        const EnvironmentLookup lookup = [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        };
        const auto server = c.environment.find("PULSE_SERVER");
        EXPECT_EQ(PulseAudioConnection::serverMayRun(lookup), c.expected)
            << (server != c.environment.end() ? server->second : "(no PULSE_SERVER)");
    }
}

TEST(PulseAudioConnectionTest, WithoutAServerTheMicrophoneIsRefusedAndAStreamFailsWithTheReason) {
    TemporaryDirectory dir;
    const char* saved = std::getenv("PULSE_SERVER");
    // Copied before setenv, which may invalidate the pointer getenv gave.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("PULSE_SERVER", ("unix:" + (dir / "gone").string()).c_str(), 1);

    EXPECT_FALSE(PulseAudioMicrophonePermission().requestAccess());
    PulseAudioInput input;
    const std::unique_ptr<AudioInputStream> stream = input.makeStream();
    // With no server to ask, the format is the default one rather than an error; the failure only
    // shows on start.
    EXPECT_EQ(stream->inputFormat(), AudioFormat{});
    stream->installTap({48000.0, 1}, 1024, [](const AudioBuffer&) {});
    try {
        stream->start();
        ADD_FAILURE() << "started without a server";
    } catch (const AudioInputError& error) {
        EXPECT_STREQ(error.what(), "Connection refused");
    }
    // Stopping a stream that never started must do no harm.
    stream->stop();

    // Later tests in this process see the same environment, so a variable that was unset is unset
    // again, not left empty.
    if (previous) setenv("PULSE_SERVER", previous->c_str(), 1);
    else unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace parlendo
