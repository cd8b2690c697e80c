#include "views/model/GaussianBlur.h"

#include <cmath>

namespace parlendo {

GaussianBlur::GaussianBlur(double sigma) {
    if (!(sigma > 0)) {
        weights_ = {kWeightOne};
        return;
    }
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> exact(static_cast<std::size_t>(radius) + 1);
    double total = 0;
    for (int i = 0; i <= radius; ++i) {
        exact[static_cast<std::size_t>(i)] = std::exp(-(i * i) / (2 * sigma * sigma));
        total += (i == 0 ? 1 : 2) * exact[static_cast<std::size_t>(i)];
    }
    std::uint32_t outer = 0;
    for (int i = 1; i <= radius; ++i) {
        const auto weight =
            static_cast<std::uint32_t>(std::lround(exact[static_cast<std::size_t>(i)] / total * kWeightOne));
        weights_.push_back(weight);
        outer += 2 * weight;
    }
    // The centre takes what rounding left, so a flat area keeps its exact value.
    weights_.insert(weights_.begin(), kWeightOne - outer);
}

void GaussianBlur::blurLine(std::uint32_t* first, int count, int step) {
    // Two channels ride in each 64-bit word, one per 32-bit half, so a tap is two multiplies; a
    // channel times a weight and their sum stay below 2^24 and never spill into the other half.
    const auto radius = static_cast<std::ptrdiff_t>(weights_.size()) - 1;
    const auto padded = static_cast<std::size_t>(count + 2 * radius);
    lowChannels_.assign(padded, 0);
    highChannels_.assign(padded, 0);
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const std::uint64_t pixel = first[i * step];
        const auto at = static_cast<std::size_t>(i + radius);
        lowChannels_[at] = (pixel & 0xFF) | ((pixel >> 16 & 0xFF) << 32);
        highChannels_[at] = (pixel >> 8 & 0xFF) | ((pixel >> 24) << 32);
    }
    constexpr std::uint64_t kHalf = (std::uint64_t{kWeightOne} / 2) | (std::uint64_t{kWeightOne} / 2 << 32);
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const std::uint64_t* low = &lowChannels_[static_cast<std::size_t>(i + radius)];
        const std::uint64_t* high = &highChannels_[static_cast<std::size_t>(i + radius)];
        std::uint64_t lowSum = low[0] * weights_[0];
        std::uint64_t highSum = high[0] * weights_[0];
        for (std::ptrdiff_t k = 1; k <= radius; ++k) {
            const std::uint64_t weight = weights_[static_cast<std::size_t>(k)];
            lowSum += (low[-k] + low[k]) * weight;
            highSum += (high[-k] + high[k]) * weight;
        }
        lowSum += kHalf;
        highSum += kHalf;
        first[i * step] =
            static_cast<std::uint32_t>((lowSum >> 16 & 0xFF) | (highSum >> 16 & 0xFF) << 8 |
                                       (lowSum >> 48 & 0xFF) << 16 | (highSum >> 48 & 0xFF) << 24);
    }
}

void GaussianBlur::apply(std::uint32_t* pixels, int width, int height, int stride) {
    if (weights_.size() == 1 || width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) blurLine(pixels + static_cast<std::ptrdiff_t>(y) * stride, width, 1);
    for (int x = 0; x < width; ++x) blurLine(pixels + x, height, stride);
}

}  // namespace parlendo
