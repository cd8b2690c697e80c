#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/sound/PortAudioInput.h"
#include "platform/linux/sound/PortAudioMicrophonePermission.h"
#include "support/BackgroundWork.h"

// The PortAudio input and the microphone permission against the desktop test session's sound
// server, and without a reachable one.
namespace parlendo {
namespace {

// Sets one environment variable for the life of the object.
class EnvironmentOverride {
  public:
    EnvironmentOverride(const char* name, const char* value) : name_(name) {
        if (const char* current = std::getenv(name)) saved_ = current;
        setenv(name, value, 1);
    }
    ~EnvironmentOverride() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// The error a stream of input gives when it starts; a test failure when it starts.
std::string whyAStreamDoesNotStart(AudioInput& input) {
    const auto stream = input.makeStream();
    stream->installTap(AudioFormat{48000.0, 1}, 1024, [](const AudioBuffer&) {});
    try {
        stream->start();
    } catch (const AudioInputError& error) {
        return error.what();
    }
    ADD_FAILURE() << "the stream started";
    return "";
}

TEST(PortAudioMicrophoneAudioTest, GrantedWhenTheSessionMicrophoneOpens) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "needs the sound server of tools/desktop-session.sh";
    auto library = std::make_shared<PortAudioLibrary>();
    PortAudioMicrophonePermission permission(library);
    EXPECT_TRUE(permission.requestAccess());

    PortAudioInput input(library);
    const auto stream = input.makeStream();
    const AudioFormat format = stream->inputFormat();
    EXPECT_GT(format.sampleRate, 0.0);
    EXPECT_GE(format.channelCount, 1);
    EXPECT_LE(format.channelCount, 2);
}

// The ALSA plugin libraries mapped into this process, one path a line.
std::string loadedSoundPlugins() {
    std::ifstream maps("/proc/self/maps");
    std::string found;
    for (std::string line; std::getline(maps, line);) {
        const auto at = line.find("/alsa-lib/libasound_module_pcm_");
        if (at != std::string::npos && found.find(line.substr(at)) == std::string::npos)
            found += line.substr(at) + "\n";
    }
    return found;
}

TEST(PortAudioMicrophoneAudioTest, StartingLeavesNoSoundPluginLoadedAndTheMicrophoneStillOpens) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "needs the sound server of tools/desktop-session.sh";
    auto library = std::make_shared<PortAudioLibrary>();
    const PortAudioLibrary::Hold hold(library);
    // The device probe opens every plugin the configuration names (some bring in codec libraries
    // of megabytes); none is in use once it is done.
    EXPECT_EQ(loadedSoundPlugins(), "");
    PortAudioMicrophonePermission permission(library);
    EXPECT_TRUE(permission.requestAccess());
}

// Without a reachable sound server, and with a sound configuration that names no device (where
// the library's own probe would abort the program), the microphone is refused and a start fails.
TEST(PortAudioMicrophoneAudioTest, RefusedAndUnstartableWithoutASoundServerOrDevices) {
    for (const auto& [name, value] : {std::pair{"PULSE_SERVER", "unix:/nonexistent/parlendo/pulse"},
                                      std::pair{"ALSA_CONFIG_PATH", "/dev/null"}}) {
        SCOPED_TRACE(name);
        const EnvironmentOverride broken(name, value);
        auto library = std::make_shared<PortAudioLibrary>();
        PortAudioMicrophonePermission permission(library);
        EXPECT_FALSE(permission.requestAccess());

        PortAudioInput input(library);
        EXPECT_NE(whyAStreamDoesNotStart(input), "");
    }
}

// The program starts the library on a thread of its own as it starts; a dictation at once after
// takes the microphone as soon as the start is done.
TEST(PortAudioMicrophoneAudioTest, AStreamStartedWhileTheLibraryStartsElsewhereRecords) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "needs the sound server of tools/desktop-session.sh";
    auto library = std::make_shared<PortAudioLibrary>();
    BackgroundWork<std::unique_ptr<PortAudioLibrary::Hold>> start(
        [library] { return std::make_unique<PortAudioLibrary::Hold>(library); });
    start.start();

    PortAudioInput input(library);
    const auto stream = input.makeStream();
    std::promise<void> recorded;
    std::atomic<bool> once = false;
    stream->installTap(stream->inputFormat(), 1024, [&](const AudioBuffer&) {
        if (!once.exchange(true)) recorded.set_value();
    });
    stream->start();
    EXPECT_EQ(recorded.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    stream->stop();
}

// A start that does not end (a sound device that hangs) holds a dictation up for the library's
// start wait, then the dictation fails with a reason the user can act on.
TEST(PortAudioMicrophoneAudioTest, AStartThatDoesNotEndFailsAStreamAfterTheStartWait) {
    auto library = std::make_shared<PortAudioLibrary>(std::chrono::milliseconds(20));
    PortAudioInput input(library);
    PortAudioMicrophonePermission permission(library);
    const auto busy = library->lockCalls();
    // From another thread: the lock is this one's.
    std::async(std::launch::async, [&] {
        EXPECT_FALSE(permission.requestAccess());
        EXPECT_EQ(whyAStreamDoesNotStart(input),
                  "The sound system is still starting after 0.02 s; try again in a moment.");
    }).get();
}

}  // namespace
}  // namespace parlendo
