/*
 * Hands the text to TranscriptNormalizer and returns its result; the snapshot plays no part.
 */
#include "app/workflow/WhitespaceCompactionHook.h"

#include "app/TranscriptNormalizer.h"

namespace parlendo {

std::string WhitespaceCompactionHook::transform(std::string_view text, const WorkflowSnapshot& snapshot) {
    (void)snapshot;
    return TranscriptNormalizer::normalize(text);
}

}  // namespace parlendo
