#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/PortAudioInput.h"
#include "platform/linux/PortAudioMicrophonePermission.h"

// The PortAudio input and the microphone permission against the desktop test session's sound
// server, and without a reachable one.
namespace parlendo {
namespace {

// Points the sound-server clients elsewhere for the life of the object.
class SoundServerOverride {
  public:
    explicit SoundServerOverride(const char* server) {
        if (const char* current = std::getenv("PULSE_SERVER")) saved_ = current;
        setenv("PULSE_SERVER", server, 1);
    }
    ~SoundServerOverride() {
        if (saved_) {
            setenv("PULSE_SERVER", saved_->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }

  private:
    std::optional<std::string> saved_;
};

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

TEST(PortAudioMicrophoneAudioTest, RefusedAndUnstartableWithoutASoundServer) {
    const SoundServerOverride unreachable("unix:/nonexistent/parlendo/pulse");
    auto library = std::make_shared<PortAudioLibrary>();
    PortAudioMicrophonePermission permission(library);
    EXPECT_FALSE(permission.requestAccess());

    PortAudioInput input(library);
    const auto stream = input.makeStream();
    stream->installTap(AudioFormat{48000.0, 1}, 1024, [](const AudioBuffer&) {});
    try {
        stream->start();
        FAIL() << "the stream started without a sound server";
    } catch (const AudioInputError& error) {
        EXPECT_STRNE(error.what(), "");
    }
}

}  // namespace
}  // namespace parlendo
