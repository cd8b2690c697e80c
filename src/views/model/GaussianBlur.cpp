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
    const int radius = static_cast<int>(weights_.size()) - 1;
    scratch_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::uint64_t sums[4] = {0, 0, 0, 0};
        for (int k = -radius; k <= radius; ++k) {
            const int at = i + k;
            if (at < 0 || at >= count) continue;
            const std::uint32_t pixel = first[static_cast<std::ptrdiff_t>(at) * step];
            const std::uint64_t weight = weights_[static_cast<std::size_t>(k < 0 ? -k : k)];
            for (int channel = 0; channel < 4; ++channel)
                sums[channel] += ((pixel >> (8 * channel)) & 0xFF) * weight;
        }
        std::uint32_t blurred = 0;
        for (int channel = 0; channel < 4; ++channel) {
            const auto value = static_cast<std::uint32_t>((sums[channel] + kWeightOne / 2) >> 16);
            blurred |= (value > 255 ? 255 : value) << (8 * channel);
        }
        scratch_[static_cast<std::size_t>(i)] = blurred;
    }
    for (int i = 0; i < count; ++i)
        first[static_cast<std::ptrdiff_t>(i) * step] = scratch_[static_cast<std::size_t>(i)];
}

void GaussianBlur::apply(std::uint32_t* pixels, int width, int height, int stride) {
    if (weights_.size() == 1 || width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) blurLine(pixels + static_cast<std::ptrdiff_t>(y) * stride, width, 1);
    for (int x = 0; x < width; ++x) blurLine(pixels + x, height, stride);
}

}  // namespace parlendo
