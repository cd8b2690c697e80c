#include "views/model/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

void GaussianBlur::blurBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t count,
                             std::ptrdiff_t step) {
    // As the weights sum to one, w0 c + sum of wk (left + right) is c plus the sum of
    // wk (left + right - 2c): a channel moves only as far as it differs from its neighbours.
    // The shift floors, negative sums included: rounded to nearest. Plain loops over the bytes,
    // which the compiler turns into vector code.
    const auto radius = static_cast<std::ptrdiff_t>(weights_.size()) - 1;
    if (radius == 1) {
        // The softening of the waveform at one pixel per point: one neighbour each side.
        const auto weight = static_cast<std::int32_t>(weights_[1]);
        for (std::size_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::ptrdiff_t>(i);
            const std::int32_t sum = weight * (in[at - step] + in[at + step] - 2 * in[at]) + kWeightOne / 2;
            out[i] = static_cast<std::uint8_t>(in[at] + (sum >> 16));
        }
        return;
    }
    sums_.assign(count, kWeightOne / 2);
    std::int32_t* sums = sums_.data();
    for (std::ptrdiff_t k = 1; k <= radius; ++k) {
        const auto weight = static_cast<std::int32_t>(weights_[static_cast<std::size_t>(k)]);
        for (std::size_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::ptrdiff_t>(i);
            sums[i] += weight * (in[at - k * step] + in[at + k * step] - 2 * in[at]);
        }
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] + (sums[i] >> 16));
}

void GaussianBlur::apply(std::uint32_t* pixels, int width, int height, int stride) {
    if (weights_.size() == 1 || width <= 0 || height <= 0) return;
    const auto radius = static_cast<std::ptrdiff_t>(weights_.size()) - 1;
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    const auto rowStride = static_cast<std::size_t>(stride);
    // Beyond the edges lie transparent pixels: each row, then the whole, is copied with a margin of
    // them as wide as the kernel's reach.
    padded_.assign(rowBytes + 8 * static_cast<std::size_t>(radius), 0);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(pixels + y * rowStride);
        std::memcpy(padded_.data() + 4 * radius, row, rowBytes);
        blurBytes(row, padded_.data() + 4 * radius, rowBytes, 4);
    }
    padded_.assign(rowBytes * (static_cast<std::size_t>(height) + 2 * radius), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(padded_.data() + (y + radius) * rowBytes, pixels + y * rowStride, rowBytes);
    for (int y = 0; y < height; ++y) {
        blurBytes(reinterpret_cast<std::uint8_t*>(pixels + y * rowStride),
                  padded_.data() + (y + radius) * rowBytes, rowBytes, static_cast<std::ptrdiff_t>(rowBytes));
    }
}

}  // namespace parlendo
