/*
 * Turns a level and a phase into the points of the waveform's lines and of the glow's crest.
 * Columns computes once the sines that depend only on the width; line and glowCrest then join them
 * to the phase's sines by the angle-sum rule, so an animated frame can reuse one Columns while
 * only level, height and phase change.
 */
#include "views/model/Waveform.h"

#include <cmath>
#include <numbers>

namespace parlendo {

void Waveform::pushLevel(float level) {
    levels_.erase(levels_.begin());
    levels_.push_back(level);
}

double Waveform::amplitudeLevel(float level) {
    // Written as a negated test so that not-a-number, which fails every comparison, gets the floor
    // too.
    if (!(level >= 0.1f)) return static_cast<double>(0.1f);
    return static_cast<double>(std::min(level, 1.0f));
}

Waveform::Columns::Columns(double width, double step) : width_(width) {
    // step must be above 0 or the loop never ends. The right edge itself gets no column: width 100
    // and step 2 give x from 0 to 98.
    for (double x = 0; x < width; x += step) {
        const double t = x / width * std::numbers::pi;
        columns_.push_back({x, std::sin(t), std::sin(3 * t), std::cos(3 * t), std::sin(1.5 * t),
                            std::cos(1.5 * t), std::sin(6 * t), std::cos(6 * t)});
    }
}

Waveform::Points Waveform::line(int layer, double width, double height, float level, double phase) {
    return line(layer, Columns(width, kLineStep), height, level, phase);
}

Waveform::Points Waveform::line(int layer, const Columns& columns, double height, float level, double phase) {
    const double midY = 0.5 * height;
    const double amplitude = (1 - 0.25 * layer) * 0.35 * height * amplitudeLevel(level);
    const double offset = 0.4 * layer;
    // sin(k t + a) = sin(k t) cos(a) + cos(k t) sin(a), with the phase's part a the same across.
    const double a1 = phase + offset;
    const double a2 = 0.8 * phase + offset;
    const double a3 = 1.2 * phase + offset;
    const double sin1 = std::sin(a1), cos1 = std::cos(a1);
    const double sin2 = std::sin(a2), cos2 = std::cos(a2);
    const double sin3 = std::sin(a3), cos3 = std::cos(a3);
    Points points;
    points.reserve(columns.columns_.size() + 1);
    points.emplace_back(0, midY);
    for (const Columns::Column& c : columns.columns_) {
        const double s1 = c.sin3T * cos1 + c.cos3T * sin1;
        const double s2 = c.sin1_5T * cos2 + c.cos1_5T * sin2;
        const double s3 = c.sin6T * cos3 + c.cos6T * sin3;
        // 2.4 is the sum of the weights 1, 1 and 0.4, so the wave stays within amplitude: 26.25
        // for layer 1 at height 100 and level 1.
        const double wave = (s2 + s1 + 0.4 * s3) / 2.4 * amplitude;
        points.emplace_back(c.x, wave * c.sinT + midY);
    }
    return points;
}

std::pair<double, double> Waveform::movingRows(double height, float level, double blurRadius) {
    // The widest swing is the first line's (the crest's is smaller), and beyond it half that line's
    // width, its one-pixel ramp, the blur's reach and a pixel's rounding.
    const double swing = 0.35 * height * amplitudeLevel(level) + layerWidth(0) / 2 + 1 + 3 * blurRadius + 1;
    // Not limited to the drawing: height 40, level 1 and radius 2 give a swing of 23.5, so -3.5 to
    // 43.5; drawSoftenedRows clamps its rows.
    return {0.5 * height - swing, 0.5 * height + swing};
}

Waveform::Points Waveform::glowCrest(double width, double height, float level, double phase) {
    return glowCrest(Columns(width, kGlowStep), height, level, phase);
}

Waveform::Points Waveform::glowCrest(const Columns& columns, double height, float level, double phase) {
    const double midY = 0.5 * height;
    const double sinPhase = std::sin(phase), cosPhase = std::cos(phase);
    Points points;
    points.reserve(columns.columns_.size() + 2);
    points.emplace_back(0, midY);
    for (const Columns::Column& c : columns.columns_) {
        const double crest = c.sin3T * cosPhase + c.cos3T * sinPhase;
        points.emplace_back(c.x, crest * height * 0.25 * amplitudeLevel(level) * c.sinT + midY);
    }
    return points;
}

}  // namespace parlendo
