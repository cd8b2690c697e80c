/*
 * Answers whether recording is possible by opening the default input device and closing it again.
 * Any failure, including a library that cannot start or is still busy, comes back as false.
 */
#include "platform/linux/sound/PortAudioMicrophonePermission.h"

#include <portaudio.h>

namespace parlendo {

bool PortAudioMicrophonePermission::requestAccess() noexcept {
    try {
        const PortAudioLibrary::Hold hold(library_);
        // Declared after the hold so that it is released first: the hold's destructor takes this
        // same lock.
        auto lock = library_->lockCalls();
        const auto device = PortAudioLibrary::defaultInputDevice();
        if (!device || device->format.channelCount <= 0) return false;

        const PaStreamParameters parameters =
            PortAudioLibrary::inputParameters(*device, device->format.channelCount);
        // Opened without a callback and never started: nothing is recorded.
        PaStream* stream = nullptr;
        if (Pa_OpenStream(&stream, &parameters, nullptr, device->format.sampleRate,
                          paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr) != paNoError) {
            return false;
        }
        Pa_CloseStream(stream);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace parlendo
