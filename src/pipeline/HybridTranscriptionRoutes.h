#pragma once

#include <cstdint>
#include <string_view>

#include "diagnostics/PipelineLogValue.h"
#include "pipeline/AudioCaptureService.h"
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

// A text's length as the log records it: user-perceived characters.
inline PipelineLogValue characterCount(std::string_view text) {
    return PipelineLogValue::integer(static_cast<std::int64_t>(text::graphemeCount(text)));
}

}  // namespace parlendo
