/*
 * Microphone access counts as granted when a PulseAudio connection opens and its default source
 * has at least one channel; an exception means no.
 */
#include "platform/linux/PulseAudioMicrophonePermission.h"

#include "platform/linux/PulseAudioConnection.h"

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
