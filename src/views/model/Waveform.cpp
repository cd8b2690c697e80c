#include "views/model/Waveform.h"

#include <cmath>
#include <numbers>

namespace parlendo {

void Waveform::pushLevel(float level) {
    levels_.erase(levels_.begin());
    levels_.push_back(level);
}

double Waveform::amplitudeLevel(float level) {
    if (!(level >= 0.1f)) return static_cast<double>(0.1f);
    return static_cast<double>(std::min(level, 1.0f));
}

Waveform::Points Waveform::line(int layer, double width, double height, float level, double phase) {
    const double midY = 0.5 * height;
    const double amplitude = (1 - 0.25 * layer) * 0.35 * height * amplitudeLevel(level);
    const double offset = 0.4 * layer;
    Points points{{0, midY}};
    for (double x = 0; x < width; x += 2) {
        const double t = x / width * std::numbers::pi;
        const double s1 = std::sin(3 * t + phase + offset);
        const double s2 = std::sin(0.8 * phase + 1.5 * t + offset);
        const double s3 = std::sin(1.2 * phase + 6 * t + offset);
        const double wave = (s2 + s1 + 0.4 * s3) / 2.4 * amplitude;
        points.emplace_back(x, wave * std::sin(t) + midY);
    }
    return points;
}

std::pair<double, double> Waveform::movingRows(double height, float level, double blurRadius) {
    // The widest swing is the first line's (the crest's is smaller), and beyond it half that line's
    // width, its one-pixel ramp, the blur's reach and a pixel's rounding.
    const double swing = 0.35 * height * amplitudeLevel(level) + layerWidth(0) / 2 + 1 + 3 * blurRadius + 1;
    return {0.5 * height - swing, 0.5 * height + swing};
}

Waveform::Points Waveform::glowCrest(double width, double height, float level, double phase) {
    const double midY = 0.5 * height;
    Points points{{0, midY}};
    for (double x = 0; x < width; x += 3) {
        const double t = x / width * std::numbers::pi;
        points.emplace_back(x, std::sin(3 * t + phase) * height * 0.25 * amplitudeLevel(level) * std::sin(t) + midY);
    }
    return points;
}

}  // namespace parlendo
