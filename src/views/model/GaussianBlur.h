#pragma once

#include <cstdint>
#include <vector>

namespace parlendo {

// A Gaussian blur over premultiplied 32-bit pixels (four 8-bit channels), in place. Pixels beyond
// the edges count as transparent, so a drawing on a clear ground softens into it.
class GaussianBlur {
  public:
    static constexpr int kWeightOne = 1 << 16;

    // sigma: the standard deviation in pixels; 0 or less leaves the pixels as they are.
    explicit GaussianBlur(double sigma);
    // The fixed-point weights from the centre outwards (weights()[0] is the centre); the full
    // kernel mirrors them and sums to kWeightOne.
    const std::vector<std::uint32_t>& weights() const { return weights_; }
    // stride: pixels from one row to the next.
    void apply(std::uint32_t* pixels, int width, int height, int stride);

  private:
    // Blurs count pixels step apart, in place.
    void blurLine(std::uint32_t* first, int count, int step);

    std::vector<std::uint32_t> weights_;
    // One line's pixels split into two channels per word, with transparent margins.
    std::vector<std::uint64_t> lowChannels_;
    std::vector<std::uint64_t> highChannels_;
};

}  // namespace parlendo
