#include "platform/linux/sound/PortAudioLibrary.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace parlendo {

namespace {

// ALSA and JACK print every device they probe and do not find to stderr, dozens of lines at each
// initialisation. Whether a microphone opens reaches the user through PortAudio's errors instead.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// PortAudio's ALSA device probe fails an assertion, which aborts the whole program, when the
// configuration names no PCM devices at all (an empty or unreadable configuration).
bool alsaConfigurationNamesDevices() {
    snd_config_t* pcms = nullptr;
    return snd_config_update() >= 0 && snd_config != nullptr && snd_config_search(snd_config, "pcm", &pcms) == 0;
}

}  // namespace

PortAudioLibrary::Hold::Hold(std::shared_ptr<PortAudioLibrary> library) : library_(std::move(library)) {
    std::unique_lock lock(library_->callMutex_, library_->startWait_);
    if (!lock) {
        throw AudioInputError(
            fmt::format("The sound system is still starting after {} s; try again in a moment.",
                        std::chrono::duration<double>(library_->startWait_).count()));
    }
    if (library_->holders_ == 0) {
        snd_lib_error_set_handler(&ignoreAlsaMessage);
        jack_set_error_function(&ignoreJackMessage);
        jack_set_info_function(&ignoreJackMessage);
        if (!alsaConfigurationNamesDevices()) {
            snd_config_update_free_global();
            throw AudioInputError("The sound system's configuration names no audio devices.");
        }
        const PaError error = Pa_Initialize();
        if (error != paNoError) throw AudioInputError(describeError(error));
        // The device probe loaded every ALSA plugin the configuration names (the a52 encoder alone
        // brings in a video codec library, about 10 MB in all) and closed them again. Nothing is open
        // now, so drop the configuration and the plugins it cached; opening the default device later
        // reads the configuration again, a few milliseconds.
        snd_config_update_free_global();
    }
    ++library_->holders_;
}

PortAudioLibrary::Hold::~Hold() {
    auto lock = library_->lockCalls();
    if (--library_->holders_ == 0) Pa_Terminate();
}

std::optional<PortAudioLibrary::InputDevice> PortAudioLibrary::defaultInputDevice() {
    const PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr) return std::nullopt;
    return InputDevice{index,
                       AudioFormat{info->defaultSampleRate, std::min(info->maxInputChannels, kMaxChannels)},
                       info->defaultHighInputLatency};
}

PaStreamParameters PortAudioLibrary::inputParameters(const InputDevice& device, int channelCount) {
    PaStreamParameters parameters{};
    parameters.device = device.index;
    parameters.channelCount = channelCount;
    parameters.sampleFormat = paFloat32 | paNonInterleaved;
    parameters.suggestedLatency = device.suggestedLatency;
    return parameters;
}

std::string PortAudioLibrary::describeError(int error) {
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0')
            return host->errorText;
    }
    const char* text = Pa_GetErrorText(error);
    return text != nullptr ? text : "Unknown PortAudio error";
}

}  // namespace parlendo
