#pragma once

#include <string>
#include <string_view>

#include "services/EncodingTime.h"
#include "services/HttpTransport.h"
#include "services/WavFile.h"

namespace parlendo {

// A JSON object whose last member is a WAV file's base64 text, written while it is sent: the
// members before it are encoded up front, the audio is converted from the samples a part at a
// time as the transport asks for it. The samples must outlive the body.
class WavJsonBody final : public HttpBodySource {
  public:
    // head: the object's text up to and including the audio member's opening quote.
    WavJsonBody(std::string head, WavFile audio, EncodingTime* encoding = nullptr);

    std::size_t size() const override { return head_.size() + audioLength_ + kTail.size(); }
    void read(std::size_t offset, std::span<char> out) const override;

  private:
    static constexpr std::string_view kTail = "\"}";

    std::string head_;
    WavFile audio_;
    std::size_t audioLength_;
    EncodingTime* encoding_;
};

}  // namespace parlendo
