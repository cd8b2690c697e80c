#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "views/model/GaussianBlur.h"
#include "views/model/Waveform.h"

namespace parlendo {

// A colour with straight (not premultiplied) channels from 0 to 1.
struct RasterColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

// The waveform's antialiased lines and glow, drawn straight into premultiplied 32-bit pixels
// (0xAARRGGBB) over what they hold. A recording draws twenty frames a second of it; Qt's stroker
// and raster engine took some 4 ms a frame, and woke a pool of threads for every large fill.
class WaveRaster {
  public:
    struct GradientStop {
        double position;  // 0 at the top edge, 1 at the bottom edge
        RasterColor color;
    };

    // stride: pixels from one row to the next; scale: pixels per point of the coordinates below.
    WaveRaster(std::uint32_t* pixels, int width, int height, int stride, double scale);
    // Only the rows from firstRow up to lastRow of that drawing, which pixels holds from its first
    // row on: the rest is drawn as it would be, but nowhere.
    WaveRaster(std::uint32_t* pixels, int width, int height, int stride, double scale, int firstRow,
               int lastRow);

    // A line lineWidth points wide through the points, with round ends and joins.
    void strokeLine(const Waveform::Points& points, double lineWidth, RasterColor color);
    // The area between the line through top (left to right) and the bottom edge, over the line's
    // width, coloured from the top edge to the bottom edge through the stops (in position order).
    void fillBelow(const Waveform::Points& top, std::span<const GradientStop> stops);

  private:
    // Draws a premultiplied colour (alpha, red, green, blue) over pixel x, y as far as it covers it.
    void blend(int x, int y, const std::array<double, 4>& premultiplied, double coverage);

    std::uint32_t& pixel(int x, int y) {
        return pixels_[static_cast<std::size_t>(y - firstRow_) * stride_ + x];
    }

    std::uint32_t* pixels_;
    int width_;
    int height_;
    int stride_;
    double scale_;
    int firstRow_;
    int lastRow_;
    // One line's coverage per pixel of the rows drawn, the most of any of its segments: overlaps
    // of its own segments count once, as in a stroke of the whole line.
    std::vector<float> coverage_;
};

// Draws the rows from firstRow up to lastRow of a width × height drawing softened by blur, over what
// pixels holds there, as drawing and softening the whole would leave them; the other rows keep what
// they hold. The rows are drawn with the blur's reach around them into a buffer of their own and
// softened there, so a frame whose changes lie in a few rows costs only those rows.
void drawSoftenedRows(std::uint32_t* pixels, int width, int height, int stride, double scale, int firstRow,
                      int lastRow, GaussianBlur& blur, const std::function<void(WaveRaster&)>& draw);

}  // namespace parlendo
