#pragma once

#include "pipeline/AudioCaptureService.h"
#include "pipeline/CharacterCount.h"
#include "pipeline/HybridTranscriptionService.h"
#include "support/Text.h"

namespace parlendo {

// What every route of one stop works from.
struct HybridTranscriptionService::StopInput {
    CapturedSamples samples;     // 16 kHz mono
    double audioDuration = 0.0;  // samples / 16000, the length the guard judges by
    Structure structure;
    double stopStart = 0.0;  // uptime at the start of the stop; every latency counts from it
};

}  // namespace parlendo
