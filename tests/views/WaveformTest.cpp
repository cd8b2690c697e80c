/*
 * Checks the waves in two stages: first the points Waveform computes, against limits and against
 * the sines written out here, then the pixels those points give once WaveRaster has drawn them and
 * GaussianBlur has softened them. The pixel tests establish that frames of one size and level
 * differ only within the rows movingRows() names. They then show that redrawing just those rows
 * over an earlier frame gives the same picture as drawing all of it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "views/model/GaussianBlur.h"
#include "views/model/WaveRaster.h"
#include "views/model/Waveform.h"

namespace parlendo {
namespace {

// The largest vertical distance from the middle, up or down; 0 for no points.
double maxSwing(const Waveform::Points& points, double midY) {
    double swing = 0;
    for (const auto& [x, y] : points) swing = std::max(swing, std::abs(y - midY));
    return swing;
}

TEST(WaveformTest, LevelsAreLimitedAndLinesStayInsideTheirAmplitude) {
    // The expected floor is the float 0.1f widened to double, which is not the same number as the
    // double 0.1. Negative levels and NaN end at this floor too.
    EXPECT_DOUBLE_EQ(Waveform::amplitudeLevel(0), static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(Waveform::amplitudeLevel(-3), static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(Waveform::amplitudeLevel(std::numeric_limits<float>::quiet_NaN()),
                     static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(Waveform::amplitudeLevel(7), 1.0);
    for (const double phase : {0.0, 1.3, 4.0}) {
        const auto line = Waveform::line(0, 300, 80, 1.0f, phase);
        EXPECT_EQ(line.front(), std::make_pair(0.0, 40.0));
        // The limit is 0.35 of the height at full level: 0.35 × 80 = 28. The crest below gets 0.25
        // of it, 20.
        EXPECT_LE(maxSwing(line, 40), 28.0);
        EXPECT_LT(line.back().first, 300);
        EXPECT_LE(maxSwing(Waveform::glowCrest(300, 80, 1.0f, phase), 40), 20.0);
    }
    // Level 0 is raised to the floor of 0.1, so the line still moves a little: 0.35 × 100 × 0.1 =
    // 3.5.
    EXPECT_LE(maxSwing(Waveform::line(0, 300, 100, 0.0f, 0.7), 50), 3.5);
    // With no width there are no columns to step through, and only the starting point remains.
    EXPECT_EQ(Waveform::line(1, 0, 80, 1.0f, 0).size(), 1u);
}

TEST(WaveformTest, LinesAndCrestFollowTheirSinesAtEveryColumn) {
    constexpr double kWidth = 301;
    constexpr double kHeight = 80;
    for (const double phase : {0.0, 0.08, 2.5, 40.0}) {
        for (int layer = 0; layer < Waveform::kLayers; ++layer) {
            const auto line = Waveform::line(layer, kWidth, kHeight, 0.7f, phase);
            // The starting point plus one point at every second x from 0 to 300: 1 + 151 = 152.
            ASSERT_EQ(line.size(), 152u);
            const double offset = 0.4 * layer;
            // Each further layer loses a quarter of the first one's amplitude, so layer 2 swings
            // half as far as layer 0.
            const double amplitude = (1 - 0.25 * layer) * 0.35 * kHeight * Waveform::amplitudeLevel(0.7f);
            for (std::size_t i = 1; i < line.size(); ++i) {
                // Point 0 is the starting point and point 1 is the first column, also at x = 0,
                // hence i - 1.
                const double x = 2.0 * (i - 1);
                const double t = x / kWidth * std::numbers::pi;
                // The three sines add up to at most 1 + 1 + 0.4, so dividing by 2.4 keeps the wave
                // within the amplitude.
                const double wave =
                    (std::sin(0.8 * phase + 1.5 * t + offset) + std::sin(3 * t + phase + offset) +
                     0.4 * std::sin(1.2 * phase + 6 * t + offset)) /
                    2.4 * amplitude;
                EXPECT_EQ(line[i].first, x);
                // sin(t) is 0 at x = 0 and again at the full width, which pins the line to the
                // middle at both edges. The tolerance leaves room for the same sum being computed
                // in another order.
                EXPECT_NEAR(line[i].second, wave * std::sin(t) + kHeight / 2, 1e-9)
                    << layer << " " << phase << " " << x;
            }
        }
        const auto crest = Waveform::glowCrest(kWidth, kHeight, 0.7f, phase);
        // The crest steps by 3: the starting point plus x from 0 to 300 makes 1 + 101 = 102.
        ASSERT_EQ(crest.size(), 102u);
        for (std::size_t i = 1; i < crest.size(); ++i) {
            const double t = 3.0 * (i - 1) / kWidth * std::numbers::pi;
            EXPECT_NEAR(
                crest[i].second,
                std::sin(3 * t + phase) * kHeight * 0.25 * Waveform::amplitudeLevel(0.7f) * std::sin(t) +
                    kHeight / 2,
                1e-9);
        }
    }
}

TEST(WaveformTest, PhaseMovesOnlyWhileActiveAndLevelsRoll) {
    Waveform waveform;
    waveform.advance(false);
    EXPECT_EQ(waveform.phase(), 0);
    waveform.advance(true);
    waveform.advance(true);
    // Two active steps of 0.08; the inactive one before them added nothing.
    EXPECT_DOUBLE_EQ(waveform.phase(), 0.16);
    waveform.pushLevel(0.7f);
    // A single push leaves thirty levels, not one: the history has its full length from the start,
    // with the newest level at the back.
    EXPECT_EQ(waveform.levels().size(), 30u);
    EXPECT_EQ(waveform.levels().back(), 0.7f);
}

// The waves as the widgets draw them: three lines and the glow.
void drawWaves(WaveRaster& raster, int width, int height, float level, double phase) {
    for (int layer = 0; layer < Waveform::kLayers; ++layer)
        raster.strokeLine(Waveform::line(layer, width, height, level, phase), Waveform::layerWidth(layer),
                          {1, 0.1, 0.6, Waveform::layerOpacity(layer)});
    Waveform::Points top = Waveform::glowCrest(width, height, level, phase);
    // The crest's last column falls short of the right edge, at 198 for a width of 200. This point
    // carries the area on to the edge, sloping down to the bottom.
    top.emplace_back(width, height);
    const WaveRaster::GradientStop stops[] = {{0, {1, 0.1, 0.6, 0.15}}, {0.5, {1, 0.1, 0.6, 0.05}}, {1, {}}};
    raster.fillBelow(top, stops);
}

// A whole frame of the waves, softened.
std::vector<std::uint32_t> frame(int width, int height, float level, double phase, double blurRadius) {
    // Widening before the multiplication keeps the product out of int. The zeros matter, because
    // the waves are drawn over whatever the pixels already hold.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
    WaveRaster raster(pixels.data(), width, height, width, 1.0);
    drawWaves(raster, width, height, level, phase);
    // The blur comes after all the waves, so it softens the finished picture and not each line
    // separately.
    GaussianBlur(blurRadius).apply(pixels.data(), width, height, width);
    return pixels;
}

TEST(WaveformTest, FramesDifferOnlyInTheRowsThatMove) {
    constexpr int kWidth = 200;
    constexpr double kBlur = 0.3;
    for (const int height : {48, 80}) {
        for (const float level : {0.0f, 0.4f, 1.0f}) {
            const auto [top, bottom] = Waveform::movingRows(height, level, kBlur);
            const std::vector<std::uint32_t> first = frame(kWidth, height, level, 0.0, kBlur);
            bool movedInside = false;
            for (const double phase : {0.08, 1.7, 3.3}) {
                const std::vector<std::uint32_t> later = frame(kWidth, height, level, phase, kBlur);
                for (int y = 0; y < height; ++y) {
                    // Row y covers the span from y to y + 1 and counts as inside if any of it lies
                    // between top and bottom. With top at 4.5, row 4 is inside and row 3 is not.
                    const bool inside = y + 1 > top && y < bottom;
                    for (int x = 0; x < kWidth; ++x) {
                        const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
                        if (inside) {
                            // Without this, frames that never changed would pass, as would limits
                            // that name rows where nothing moves.
                            movedInside = movedInside || first[at] != later[at];
                        } else {
                            // Outside the moving rows the pixels must be identical, not just
                            // close, since a partial redraw leaves them as they are.
                            ASSERT_EQ(first[at], later[at])
                                << height << " " << level << " " << phase << " " << y;
                        }
                    }
                }
            }
            EXPECT_TRUE(movedInside) << height << " " << level;
            EXPECT_GE(top, 0.0);
        }
    }
}

TEST(WaveformTest, RedrawingTheMovingRowsLeavesTheFrameAWholeDrawingWould) {
    constexpr int kWidth = 150;
    constexpr double kBlur = 0.6;
    for (const int height : {48, 80}) {
        for (const float level : {0.0f, 1.0f}) {
            // The filler shows that the first drawing clears the rows it is given: any of it left
            // over would break the comparison with frame(), which starts from zeros.
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * height, 0xDEADBEEF);
            GaussianBlur blur(kBlur);
            const auto drawAt = [&](double phase) {
                // The phase is captured by value because the returned function outlives this
                // call's parameter. The rest are references to variables that last for the whole
                // loop body.
                return [&, phase](WaveRaster& raster) { drawWaves(raster, kWidth, height, level, phase); };
            };
            // Covers rows 0 up to height, the whole picture. The partial redraw below depends on
            // it, as the rows it skips keep their pixels from this drawing.
            drawSoftenedRows(pixels.data(), kWidth, height, kWidth, 1.0, 0, height, blur, drawAt(0.3));
            EXPECT_EQ(pixels, frame(kWidth, height, level, 0.3, kBlur)) << height << " " << level;
            const auto [top, bottom] = Waveform::movingRows(height, level, kBlur);
            // Rounds outward to whole rows, so that a row only partly in motion is redrawn too:
            // 4.3 to 43.2 would become 4 to 44.
            drawSoftenedRows(pixels.data(), kWidth, height, kWidth, 1.0, static_cast<int>(std::floor(top)),
                             static_cast<int>(std::ceil(bottom)), blur, drawAt(2.9));
            // Compares every row, including those last drawn at phase 0.3, so it fails if
            // movingRows() names too few rows or the blur near their edges comes out differently.
            EXPECT_EQ(pixels, frame(kWidth, height, level, 2.9, kBlur)) << height << " " << level;
        }
    }
}
}  // namespace
}  // namespace parlendo
