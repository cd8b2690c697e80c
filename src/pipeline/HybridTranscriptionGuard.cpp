/*
 * Decides whether a polished text has lost so much of the transcript that the transcript should be
 * delivered instead. isOverCompressed makes the judgement from word and character counts, and
 * rejectsPolish logs the counts when it says yes.
 */
#include <algorithm>

#include "pipeline/HybridTranscriptionRoutes.h"

namespace parlendo {

namespace {

// Both minimums must be met before a text is judged, as short dictations can shrink a lot through
// harmless tidying.
constexpr std::size_t kMinimumRawWords = 40;
constexpr double kMinimumAudioSeconds = 45.0;
constexpr double kShrinkThreshold = 0.55;

}  // namespace

bool HybridTranscriptionService::isOverCompressed(std::string_view rawText, std::string_view formattedText,
                                                  double audioSeconds) {
    const std::size_t rawWords = text::wordSplit(rawText).size();
    const std::size_t formattedWords = text::wordSplit(formattedText).size();
    if (rawWords < kMinimumRawWords) return false;
    // Written so that a duration that is not a number counts as too short.
    if (!(audioSeconds >= kMinimumAudioSeconds)) return false;
    if (formattedWords == 0) return true;
    const double wordRatio = static_cast<double>(formattedWords) / static_cast<double>(rawWords);
    // For 100 raw words, 54 formatted ones give 0.54 and are rejected; 55 give exactly 0.55 and go
    // on to the character check.
    if (kShrinkThreshold > wordRatio) return true;
    // Catches a text that keeps its words but shortens them: 60 of 100 words pass at 0.6, yet 300
    // of 600 characters give 0.5 and are rejected. The minimum of 1 keeps the divisor from being
    // zero.
    const std::size_t rawCharacters = std::max<std::size_t>(text::graphemeCount(rawText), 1);
    const double characterRatio =
        static_cast<double>(text::graphemeCount(formattedText)) / static_cast<double>(rawCharacters);
    return kShrinkThreshold > characterRatio;
}

bool HybridTranscriptionService::rejectsPolish(std::string_view rawText, std::string_view polishedText,
                                               double audioSeconds, std::optional<std::string_view> pipeline,
                                               const char* function) {
    if (!isOverCompressed(rawText, polishedText, audioSeconds)) return false;
    PipelineLogMetadata metadata{
        {"audioSec", PipelineLogValue::real(audioSeconds)},
        {"rawWords", PipelineLogValue::integer(static_cast<std::int64_t>(text::wordSplit(rawText).size()))},
        {"formattedWords",
         PipelineLogValue::integer(static_cast<std::int64_t>(text::wordSplit(polishedText).size()))},
        {"rawLen", characterCount(rawText)},
        {"formattedLen", characterCount(polishedText)}};
    // The field is left out of the log, not written empty, when the caller names no pipeline.
    if (pipeline) metadata.emplace("pipeline", PipelineLogValue::string(std::string(*pipeline)));
    log_.warning("hybrid.gemini.overCompressed", "transcription", logContext(), metadata, function);
    return true;
}

}  // namespace parlendo
