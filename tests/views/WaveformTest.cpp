#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "views/model/Waveform.h"

namespace parlendo {
namespace {

double maxSwing(const Waveform::Points& points, double midY) {
    double swing = 0;
    for (const auto& [x, y] : points) swing = std::max(swing, std::abs(y - midY));
    return swing;
}

TEST(WaveformTest, LevelsAreLimitedAndLinesStayInsideTheirAmplitude) {
    EXPECT_DOUBLE_EQ(Waveform::amplitudeLevel(0), static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(Waveform::amplitudeLevel(-3), static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(Waveform::amplitudeLevel(std::numeric_limits<float>::quiet_NaN()), static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(Waveform::amplitudeLevel(7), 1.0);
    for (const double phase : {0.0, 1.3, 4.0}) {
        const auto line = Waveform::line(0, 300, 80, 1.0f, phase);
        EXPECT_EQ(line.front(), std::make_pair(0.0, 40.0));
        EXPECT_LE(maxSwing(line, 40), 28.0);
        EXPECT_LT(line.back().first, 300);
        EXPECT_LE(maxSwing(Waveform::glowCrest(300, 80, 1.0f, phase), 40), 20.0);
    }
    EXPECT_LE(maxSwing(Waveform::line(0, 300, 100, 0.0f, 0.7), 50), 3.5);
    EXPECT_EQ(Waveform::line(1, 0, 80, 1.0f, 0).size(), 1u);
}

TEST(WaveformTest, PhaseMovesOnlyWhileActiveAndLevelsRoll) {
    Waveform waveform;
    waveform.advance(false);
    EXPECT_EQ(waveform.phase(), 0);
    waveform.advance(true);
    waveform.advance(true);
    EXPECT_DOUBLE_EQ(waveform.phase(), 0.16);
    waveform.pushLevel(0.7f);
    EXPECT_EQ(waveform.levels().size(), 30u);
    EXPECT_EQ(waveform.levels().back(), 0.7f);
}

}  // namespace
}  // namespace parlendo
