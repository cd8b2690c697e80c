#pragma once

#include <utility>
#include <vector>

namespace parlendo {

// The animated microphone level: a phase that moves while active and the geometry of its lines.
class Waveform {
  public:
    using Points = std::vector<std::pair<double, double>>;
    static constexpr double kPhaseStep = 0.08;
    static constexpr int kTickMilliseconds = 50;
    static constexpr int kLayers = 3;

    // One animation tick: moves the phase only while active.
    void advance(bool isActive) {
        if (isActive) phase_ += kPhaseStep;
    }
    // Keeps the last 30 levels.
    void pushLevel(float level);
    double phase() const { return phase_; }
    const std::vector<float>& levels() const { return levels_; }

    // The columns that a width's lines (step 2) or glow (step 3) pass through, with the sines of
    // them that stay the same from frame to frame: a frame then takes no sine of its own, only
    // sums of their products with the sines of its phase.
    class Columns {
      public:
        Columns(double width, double step);
        double width() const { return width_; }

      private:
        friend class Waveform;
        struct Column {
            double x;
            // t runs from 0 at the left edge to pi at the right.
            double sinT, sin3T, cos3T, sin1_5T, cos1_5T, sin6T, cos6T;
        };
        double width_;
        std::vector<Column> columns_;
    };

    // level limited to 0.1 ... 1.0; not-a-number counts as 0.1.
    static double amplitudeLevel(float level);
    // The line of layer 0..2 across a width × height area.
    static Points line(int layer, double width, double height, float level, double phase);
    static Points line(int layer, const Columns& columns, double height, float level, double phase);
    // The crest of the glow below the lines (closed along the bottom by the caller).
    static Points glowCrest(double width, double height, float level, double phase);
    static Points glowCrest(const Columns& columns, double height, float level, double phase);
    static constexpr double kLineStep = 2;
    static constexpr double kGlowStep = 3;
    // The rows that a frame can change at that level, as top and bottom in points, when the drawing
    // is softened by a blur of that standard deviation: the lines and the glow's crest stay inside
    // them. Above them nothing is drawn; below them the glow is the same in every frame.
    static std::pair<double, double> movingRows(double height, float level, double blurRadius);
    static double layerOpacity(int layer) { return 0.4 - 0.1 * layer; }
    static double layerWidth(int layer) { return 3 - 0.5 * layer; }

  private:
    double phase_ = 0;
    std::vector<float> levels_ = std::vector<float>(30, 0.1f);
};

}  // namespace parlendo
