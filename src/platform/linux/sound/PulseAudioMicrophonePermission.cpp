/*
 * Connects to the sound server just long enough to look up its default source; an exception or a
 * source without channels counts as refusal.
 */
#include "platform/linux/sound/PulseAudioMicrophonePermission.h"

#include "platform/linux/sound/PulseAudioConnection.h"

namespace parlendo {

bool PulseAudioMicrophonePermission::requestAccess() noexcept {
    try {
        PulseAudioConnection connection("Parlendo");
        const auto source = connection.defaultSource();
        return source && source->format.channelCount > 0;
    } catch (...) {
        return false;
    }
}

}  // namespace parlendo
