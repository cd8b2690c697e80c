#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "views/model/GaussianBlur.h"

namespace parlendo {
namespace {

std::uint32_t sumOfKernel(const GaussianBlur& blur) {
    const auto& w = blur.weights();
    return std::accumulate(w.begin() + 1, w.end(), 0u) * 2 + w[0];
}

TEST(GaussianBlurTest, KernelIsAFullGaussianThatSumsToOne) {
    for (const double sigma : {0.3, 0.6, 1.0, 2.5}) {
        const GaussianBlur blur(sigma);
        EXPECT_EQ(blur.weights().size(), static_cast<std::size_t>(std::ceil(3 * sigma)) + 1) << sigma;
        EXPECT_EQ(sumOfKernel(blur), static_cast<std::uint32_t>(GaussianBlur::kWeightOne)) << sigma;
        for (std::size_t i = 1; i < blur.weights().size(); ++i)
            EXPECT_LT(blur.weights()[i], blur.weights()[i - 1]);
    }
    // The ratio of neighbouring weights is the Gaussian's: exp(-1 / (2 sigma^2)) for sigma 1.
    const GaussianBlur one(1.0);
    EXPECT_NEAR(static_cast<double>(one.weights()[1]) / one.weights()[0], std::exp(-0.5), 1e-3);
    EXPECT_EQ(GaussianBlur(0).weights(), std::vector<std::uint32_t>{GaussianBlur::kWeightOne});
    EXPECT_EQ(GaussianBlur(std::nan("")).weights(), std::vector<std::uint32_t>{GaussianBlur::kWeightOne});
}

TEST(GaussianBlurTest, SpreadsAPointEvenlyKeepsFlatAreasAndFadesIntoTheEdges) {
    constexpr int kSize = 7;
    constexpr int kStride = 9;  // rows wider than the area: the columns past it stay untouched
    std::vector<std::uint32_t> pixels(kStride * kSize, 0);
    pixels[3 * kStride + 7] = 0x12345678;
    pixels[3 * kStride + 3] = 0xFF000000;  // opaque black: only the alpha channel is set
    GaussianBlur blur(1.0);
    blur.apply(pixels.data(), kSize, kSize, kStride);
    EXPECT_EQ(pixels[3 * kStride + 7], 0x12345678u);
    const auto alpha = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * kStride + x)] >> 24; };
    EXPECT_LT(alpha(3, 3), 255u);
    EXPECT_GT(alpha(3, 3), alpha(2, 3));
    EXPECT_EQ(alpha(2, 3), alpha(4, 3));
    EXPECT_EQ(alpha(3, 2), alpha(3, 4));
    EXPECT_EQ(alpha(2, 2), alpha(4, 4));
    EXPECT_EQ(pixels[3 * kStride + 2] & 0x00FFFFFF, 0u);  // no colour appears from nowhere
    int total = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) total += static_cast<int>(alpha(x, y));
    EXPECT_NEAR(total, 255, 12);  // rounding of each of the 49 pixels

    // A flat area keeps its value inside and loses some at the edges, which border transparency.
    std::vector<std::uint32_t> flat(kSize * kSize, 0x80402010);
    blur.apply(flat.data(), kSize, kSize, kSize);
    EXPECT_EQ(flat[3 * kSize + 3], 0x80402010u);
    EXPECT_LT(flat[0] >> 24, 0x80u);
}

}  // namespace
}  // namespace parlendo
