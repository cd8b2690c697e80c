#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "views/model/WaveRaster.h"

namespace parlendo {
namespace {

constexpr int kWidth = 30;
constexpr int kHeight = 20;
constexpr int kStride = 32;  // rows wider than the area: the columns past it stay untouched
constexpr std::uint32_t kPadding = 0x12345678;

struct Canvas {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kStride * kHeight, 0);
    Canvas() {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = kWidth; x < kStride; ++x) pixels[y * kStride + x] = kPadding;
        }
    }
    WaveRaster raster(double scale = 1) { return {pixels.data(), kWidth, kHeight, kStride, scale}; }
    int alpha(int x, int y) const { return static_cast<int>(pixels[y * kStride + x] >> 24); }
    bool paddingIntact() const {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = kWidth; x < kStride; ++x) {
                if (pixels[y * kStride + x] != kPadding) return false;
            }
        }
        return true;
    }
};

constexpr RasterColor kWhiteHalf{1, 1, 1, 0.5};

TEST(WaveRasterTest, ALineCoversTheRowsOfItsWidthAndEndsInHalfDiscs) {
    for (const double scale : {1.0, 2.0}) {
        Canvas canvas;
        // 3 pixels wide along y = 10.5, from x = 5 to x = 20, in pixels at either scale.
        canvas.raster(scale).strokeLine({{5 / scale, 10.5 / scale}, {20 / scale, 10.5 / scale}}, 3 / scale,
                                        kWhiteHalf);
        EXPECT_EQ(canvas.pixels[10 * kStride + 12], 0x80808080u) << scale;  // premultiplied half white
        for (int x = 5; x < 20; ++x) {
            EXPECT_EQ(canvas.alpha(x, 8), 0) << x;
            EXPECT_EQ(canvas.alpha(x, 9), 128) << x;
            EXPECT_EQ(canvas.alpha(x, 11), 128) << x;
            EXPECT_EQ(canvas.alpha(x, 12), 0) << x;
        }
        // Round ends: the centre of (3, 10) is 1.5 from the end, half a pixel inside the ramp.
        EXPECT_EQ(canvas.alpha(3, 10), 64);
        EXPECT_EQ(canvas.alpha(2, 10), 0);
        EXPECT_EQ(canvas.alpha(20, 10), 128);
        EXPECT_EQ(canvas.alpha(21, 10), 64);
        EXPECT_EQ(canvas.alpha(2, 9), 0);  // the corner is outside the disc
    }
}

TEST(WaveRasterTest, ALineCountsOnceWhereItsSegmentsOverlapAndDrawsOverWhatIsThere) {
    Canvas canvas;
    WaveRaster raster = canvas.raster();
    // Back and forth over the same pixels: a stroke of the whole line, not of each segment.
    raster.strokeLine({{5, 10.5}, {20, 10.5}, {8, 10.5}}, 3, kWhiteHalf);
    EXPECT_EQ(canvas.alpha(12, 10), 128);
    // A second line over the first: source over, 0.5 + 0.5 × (1 − 0.5).
    raster.strokeLine({{12.5, 0}, {12.5, 20}}, 1, kWhiteHalf);
    EXPECT_EQ(canvas.alpha(12, 10), 192);
    EXPECT_EQ(canvas.alpha(12, 2), 128);
}

TEST(WaveRasterTest, TheAreaBelowALineTakesTheGradientOfItsRow) {
    Canvas canvas;
    const WaveRaster::GradientStop stops[] = {{0, {1, 0, 0, 1}}, {0.5, {1, 0, 0, 0.5}}, {1, {}}};
    // A flat top at 5 over the first ten columns, then half a pixel lower.
    canvas.raster().fillBelow({{0, 5}, {10, 5}, {10, 5.5}, {20, 5.5}}, stops);
    EXPECT_EQ(canvas.alpha(3, 4), 0);
    // Row 5's centre is at 0.275 of the height: alpha 1 − 0.275, whole or half covered.
    EXPECT_EQ(canvas.alpha(3, 5), static_cast<int>(255 * 0.725 + 0.5));
    EXPECT_EQ(canvas.alpha(15, 5), static_cast<int>(255 * 0.725 * 0.5 + 0.5));
    // Row 15's, at 0.775: 0.55 of the way from 0.5 down to clear, premultiplied.
    EXPECT_EQ(canvas.pixels[15 * kStride + 3], 0x39390000u);
    EXPECT_EQ(canvas.alpha(25, 10), 0);  // past the line's end
}

TEST(WaveRasterTest, ShapesReachingPastTheEdgesAreClippedAndEmptyOnesDrawNothing) {
    Canvas canvas;
    WaveRaster raster = canvas.raster();
    raster.strokeLine({{-50, -50}, {80, 70}, {-20, 90}}, 6, kWhiteHalf);
    const WaveRaster::GradientStop stops[] = {{0, kWhiteHalf}};
    raster.fillBelow({{-10, -3}, {45, 25}}, stops);
    const double huge = 1e300;
    const double notANumber = std::nan("");
    raster.strokeLine({{-huge, notANumber}, {huge, 5}, {notANumber, huge}}, 3, kWhiteHalf);
    raster.fillBelow({{notANumber, -huge}, {huge, notANumber}}, stops);
    EXPECT_TRUE(canvas.paddingIntact());
    EXPECT_GT(canvas.alpha(15, 15), 0);

    Canvas empty;
    WaveRaster nothing = empty.raster();
    nothing.strokeLine({{5, 5}}, 3, kWhiteHalf);
    nothing.strokeLine({{5, 5}, {9, 9}}, 0, kWhiteHalf);
    nothing.fillBelow({{0, 5}, {30, 5}}, {});
    EXPECT_EQ(empty.pixels, Canvas().pixels);
    WaveRaster(nullptr, kWidth, kHeight, kStride, 1).strokeLine({{0, 0}, {9, 9}}, 3, kWhiteHalf);
}

}  // namespace
}  // namespace parlendo
