#include "views/model/WaveRaster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "views/model/VectorRegisters.h"

namespace parlendo {
namespace {

struct Point {
    double x, y;
};

// The squared distance from points to a segment from a, with dx, dy to its end.
struct Segment {
    Segment(Point a, Point b) : a(a), dx(b.x - a.x), dy(b.y - a.y) {
        const double lengthSquared = dx * dx + dy * dy;
        inverseLengthSquared = lengthSquared > 0 ? 1 / lengthSquared : 0;
    }
    double squaredDistance(double px, double py) const {
        const double ux = px - a.x;
        const double uy = py - a.y;
        const double t = std::clamp((ux * dx + uy * dy) * inverseLengthSquared, 0.0, 1.0);
        const double ex = ux - t * dx;
        const double ey = uy - t * dy;
        return ex * ex + ey * ey;
    }

    Point a;
    double dx, dy;
    double inverseLengthSquared;
};

// A pixel index from 0 to limit; coordinates far outside, or not numbers, land on the edges.
int clampedIndex(double value, int limit) {
    if (!(value > 0)) return 0;
    return value >= limit ? limit : static_cast<int>(value);
}

// Alpha, red, green, blue: the order of the pixel's bytes from the top.
std::array<double, 4> premultiply(const RasterColor& color) {
    const double alpha = std::clamp(color.alpha, 0.0, 1.0);
    return {alpha, std::clamp(color.red, 0.0, 1.0) * alpha, std::clamp(color.green, 0.0, 1.0) * alpha,
            std::clamp(color.blue, 0.0, 1.0) * alpha};
}

// A premultiplied colour drawn at full coverage over a transparent pixel: what blend makes of it.
std::uint32_t packed(const std::array<double, 4>& premultiplied) {
    std::uint32_t result = 0;
    for (std::size_t channel = 0; channel < 4; ++channel) {
        const auto shift = static_cast<int>(24 - 8 * channel);
        result |= static_cast<std::uint32_t>(std::clamp(premultiplied[channel] * 255 + 0.5, 0.0, 255.0))
                  << shift;
    }
    return result;
}

// The colour at position s, interpolated between premultiplied stops, as a gradient does.
std::array<double, 4> gradientAt(std::span<const WaveRaster::GradientStop> stops, double s) {
    if (s <= stops.front().position) return premultiply(stops.front().color);
    if (s >= stops.back().position) return premultiply(stops.back().color);
    std::size_t next = 1;
    while (stops[next].position < s) ++next;
    const auto& [p0, c0] = stops[next - 1];
    const auto& [p1, c1] = stops[next];
    const std::array<double, 4> a = premultiply(c0);
    const std::array<double, 4> b = premultiply(c1);
    const double t = p1 > p0 ? (s - p0) / (p1 - p0) : 1;
    std::array<double, 4> mixed{};
    for (std::size_t i = 0; i < 4; ++i) mixed[i] = a[i] + (b[i] - a[i]) * t;
    return mixed;
}

}  // namespace

WaveRaster::WaveRaster(std::uint32_t* pixels, int width, int height, int stride, double scale)
    : WaveRaster(pixels, width, height, stride, scale, 0, height) {}

WaveRaster::WaveRaster(std::uint32_t* pixels, int width, int height, int stride, double scale, int firstRow,
                       int lastRow)
    : pixels_(pixels),
      width_(pixels == nullptr ? 0 : std::max(width, 0)),
      height_(pixels == nullptr ? 0 : std::max(height, 0)),
      stride_(stride),
      scale_(scale),
      firstRow_(std::clamp(firstRow, 0, height_)),
      lastRow_(std::clamp(lastRow, firstRow_, height_)) {}

void WaveRaster::blend(int x, int y, const std::array<double, 4>& premultiplied, double coverage) {
    std::uint32_t& pixel = this->pixel(x, y);
    const double keep = 1 - premultiplied[0] * coverage;
    // Source over: never past 255 nor below 0, as the colour is premultiplied and keep is what the
    // colour leaves of what lies below.
    const auto channel = [&](int shift, double value) {
        const double below = static_cast<double>((pixel >> shift) & 0xFF);
        return static_cast<std::uint32_t>(value * coverage * 255 + below * keep + 0.5) << shift;
    };
    pixel = channel(24, premultiplied[0]) | channel(16, premultiplied[1]) | channel(8, premultiplied[2]) |
            channel(0, premultiplied[3]);
}

void WaveRaster::strokeLine(const Waveform::Points& points, double lineWidth, RasterColor color) {
    if (points.size() < 2 || width_ == 0 || lastRow_ == firstRow_ || !(lineWidth > 0)) return;
    // A pixel is covered as far as its centre lies inside the line's edge, ramped over one pixel:
    // wholly within reach - 1 of the line's middle, not at all from reach on.
    const double reach = lineWidth * scale_ / 2 + 0.5;
    const double reachSquared = reach * reach;
    const double wholeSquared = reach >= 1 ? (reach - 1) * (reach - 1) : -1;
    // Zero throughout between lines: each line clears what it touched as it blends it.
    coverage_.resize(static_cast<std::size_t>(width_) * (lastRow_ - firstRow_), 0.0f);
    int left = width_, top = lastRow_, right = 0, bottom = firstRow_;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point a{points[i - 1].first * scale_, points[i - 1].second * scale_};
        const Point b{points[i].first * scale_, points[i].second * scale_};
        const int x0 = clampedIndex(std::floor(std::min(a.x, b.x) - reach), width_);
        const int x1 = clampedIndex(std::ceil(std::max(a.x, b.x) + reach), width_);
        const int y0 = std::max(clampedIndex(std::floor(std::min(a.y, b.y) - reach), height_), firstRow_);
        const int y1 = std::min(clampedIndex(std::ceil(std::max(a.y, b.y) + reach), height_), lastRow_);
        if (x0 >= x1 || y0 >= y1) continue;
        const Segment segment(a, b);
        for (int y = y0; y < y1; ++y) {
            float* row = &coverage_[static_cast<std::size_t>(y - firstRow_) * width_];
            for (int x = x0; x < x1; ++x) {
                const double squared = segment.squaredDistance(x + 0.5, y + 0.5);
                if (squared >= reachSquared) continue;
                const double covered = squared <= wholeSquared ? 1.0 : reach - std::sqrt(squared);
                row[x] = std::max(row[x], static_cast<float>(covered));
            }
        }
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y0);
        bottom = std::max(bottom, y1);
    }
    const std::array<double, 4> premultiplied = premultiply(color);
    for (int y = top; y < bottom; ++y) {
        float* row = &coverage_[static_cast<std::size_t>(y - firstRow_) * width_];
        for (int x = left; x < right; ++x) {
            if (row[x] > 0) blend(x, y, premultiplied, std::exchange(row[x], 0.0f));
        }
    }
}

void WaveRaster::fillBelow(const Waveform::Points& top, std::span<const GradientStop> stops) {
    if (top.size() < 2 || stops.empty() || width_ == 0 || height_ == 0) return;
    const double first = top.front().first * scale_;
    const double last = top.back().first * scale_;
    std::vector<std::array<double, 4>> rowColours(static_cast<std::size_t>(height_));
    // Most of the area lies on transparent pixels, wholly inside it: those take their row's colour.
    std::vector<std::uint32_t> rowPixels(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) {
        rowColours[static_cast<std::size_t>(y)] = gradientAt(stops, (y + 0.5) / height_);
        rowPixels[static_cast<std::size_t>(y)] = packed(rowColours[static_cast<std::size_t>(y)]);
    }
    std::size_t segment = 1;
    const int right = clampedIndex(std::ceil(last), width_);
    for (int x = clampedIndex(std::floor(first), width_); x < right; ++x) {
        // The part of the column inside the area's width, and the top's height at its centre.
        const double across = std::min<double>(x + 1, last) - std::max<double>(x, first);
        if (across <= 0) continue;
        const double centre = std::clamp(x + 0.5, first, last);
        while (segment + 1 < top.size() && top[segment].first * scale_ < centre) ++segment;
        const double ax = top[segment - 1].first * scale_;
        const double bx = top[segment].first * scale_;
        const double ay = top[segment - 1].second * scale_;
        const double by = top[segment].second * scale_;
        const double edge = bx > ax ? ay + (by - ay) * (centre - ax) / (bx - ax) : by;
        for (int y = std::max(clampedIndex(std::floor(edge), height_), firstRow_); y < lastRow_; ++y) {
            const double covered = std::min(1.0, y + 1 - edge) * std::min(across, 1.0);
            if (covered <= 0) continue;
            std::uint32_t& target = pixel(x, y);
            if (covered == 1 && target == 0) {
                target = rowPixels[static_cast<std::size_t>(y)];
                continue;
            }
            blend(x, y, rowColours[static_cast<std::size_t>(y)], covered);
        }
    }
}

void drawSoftenedRows(std::uint32_t* pixels, int width, int height, int stride, double scale, int firstRow,
                      int lastRow, GaussianBlur& blur, const std::function<void(WaveRaster&)>& draw) {
    firstRow = std::clamp(firstRow, 0, height);
    lastRow = std::clamp(lastRow, firstRow, height);
    if (pixels == nullptr || width <= 0 || firstRow == lastRow) return;
    // Qt drew before this, in the same thread.
    clearUpperVectorHalves();
    // Beyond the frame's own edges the blur counts transparent pixels, as beyond the buffer's.
    const int reach = static_cast<int>(blur.weights().size()) - 1;
    const int bufferFirst = std::max(firstRow - reach, 0);
    const int bufferLast = std::min(lastRow + reach, height);
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(width) * (bufferLast - bufferFirst), 0);
    WaveRaster raster(buffer.data(), width, height, width, scale, bufferFirst, bufferLast);
    draw(raster);
    blur.apply(buffer.data(), width, bufferLast - bufferFirst, width);
    for (int y = firstRow; y < lastRow; ++y) {
        const std::uint32_t* row = buffer.data() + static_cast<std::size_t>(y - bufferFirst) * width;
        std::copy(row, row + width, pixels + static_cast<std::size_t>(y) * stride);
    }
}

}  // namespace parlendo
