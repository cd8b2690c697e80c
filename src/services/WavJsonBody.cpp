/*
 * Serves byte ranges of a JSON request body without storing its audio part. Only the text before
 * the audio is held; the base64 is made from the samples on each read, so a range can be read
 * again with the same result.
 */
#include "services/WavJsonBody.h"

#include <algorithm>
#include <cstring>

namespace parlendo {

WavJsonBody::WavJsonBody(std::string head, WavFile audio, EncodingTime* encoding)
    : head_(std::move(head)), audio_(audio), audioLength_(audio_.base64Length()), encoding_(encoding) {}

// With a head of 10 and audio of 64 characters, reading 68 from offset 8 takes 2, 64 and 2 from
// the parts.
void WavJsonBody::read(std::size_t offset, std::span<char> out) const {
    // The three parts in turn: head, audio, tail; a range may span any of them.
    const auto copy = [&](std::string_view part, std::size_t partOffset) {
        const std::size_t n = std::min(out.size(), part.size() - partOffset);
        std::memcpy(out.data(), part.data() + partOffset, n);
        out = out.subspan(n);
        offset += n;
    };
    if (offset < head_.size()) copy(head_, offset);
    const std::size_t audioEnd = head_.size() + audioLength_;
    if (!out.empty() && offset < audioEnd) {
        const std::size_t n = std::min(out.size(), audioEnd - offset);
        // Captures by reference, so it must run before out and offset advance below.
        const auto convert = [&] { audio_.readBase64(offset - head_.size(), out.data(), n); };
        if (encoding_ != nullptr) {
            encoding_->measure(convert);
        } else {
            convert();
        }
        out = out.subspan(n);
        offset += n;
    }
    if (!out.empty()) copy(kTail, offset - audioEnd);
}

}  // namespace parlendo
