#pragma once

#include <cstddef>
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
    // Blurs count bytes into out, each from the bytes step apart around it in in, which reaches
    // as far beyond both ends as the kernel does.
    void blurBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t count, std::ptrdiff_t step);

    std::vector<std::uint32_t> weights_;
    // The pixels being blurred with their transparent margins, and a row's weighted sums.
    std::vector<std::uint8_t> padded_;
    std::vector<std::int32_t> sums_;
};

}  // namespace parlendo
