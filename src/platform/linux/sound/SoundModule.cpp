// The entry of the sound module, which the program loads with dlopen once its window is up
// (LoadedSoundSystem).
#include "platform/SoundSystem.h"
#include "platform/linux/sound/PortAudioInput.h"
#include "platform/linux/sound/PortAudioMicrophonePermission.h"
#include "platform/linux/sound/PulseAudioConnection.h"
#include "platform/linux/sound/PulseAudioInput.h"
#include "platform/linux/sound/PulseAudioMicrophonePermission.h"

// The microphone through the sound server's own client library where a server runs (PortAudio
// reaches it only through ALSA's plugin, whose stream delivers nothing for up to two seconds after
// its start and loses what was said meanwhile), else through PortAudio on plain ALSA.
extern "C" __attribute__((visibility("default"))) void parlendo_open_sound(
    const parlendo::EnvironmentLookup& environment, parlendo::SoundSystem& system) {
    using namespace parlendo;
    if (PulseAudioConnection::serverMayRun(environment)) {
        system.input = std::make_unique<PulseAudioInput>();
        system.microphone = std::make_unique<PulseAudioMicrophonePermission>();
        return;
    }
    auto library = std::make_shared<PortAudioLibrary>();
    // PortAudio stays initialised while the program runs: starting it probes every sound system
    // and took most of the time from the hotkey to a running microphone. When it cannot start,
    // each dictation tries again and reports the failure.
    try {
        system.running = std::make_shared<PortAudioLibrary::Hold>(library);
    } catch (const std::exception&) {
    }
    system.input = std::make_unique<PortAudioInput>(library);
    system.microphone = std::make_unique<PortAudioMicrophonePermission>(library);
}
