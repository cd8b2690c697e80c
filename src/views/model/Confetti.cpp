/*
 * Computes the pieces' random flights once, at the burst; afterwards positionAt derives each
 * position from the uptime alone, so no per-frame state is kept. burst appends to the published
 * list and posts a clearing that holds only a weak reference to the object.
 */
#include "views/model/Confetti.h"

#include <cmath>
#include <limits>

namespace parlendo {

double easeOut(double progress) {
    // Written as a negation so that a NaN also gives 0.
    if (!(progress > 0)) return 0;
    if (progress >= 1) return 1;
    // x(t) and y(t) of the curve through (0, 0), (0, 0), (0.58, 1), (1, 1); x is increasing, so
    // bisection finds the t of a progress.
    const auto coordinate = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // Forty halvings narrow t to less than 1e-12.
    double low = 0, high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (coordinate(mid, 0, 0.58) < progress ? low : high) = mid;
    }
    // The y of the same t: at t = 0.5, x is 0.3425 and y is 0.5, so a piece is halfway after about
    // a third of its time.
    return coordinate((low + high) / 2, 0, 1);
}

ConfettiPoint ConfettiPiece::positionAt(double uptime) const {
    const double eased = easeOut((uptime - launchedAt) / duration.count());
    // std::lerp lands exactly on the end point, however small its coordinates.
    return {std::lerp(startX, x, eased), std::lerp(startY, y, eased)};
}

Confetti::Confetti(MainExecutor& main, const Clock& clock, std::mt19937_64 random)
    : main_(main), clock_(clock), random_(random) {}

// self_ goes with the object, so a clearing still pending finds its weak pointer expired and does
// nothing.
Confetti::~Confetti() = default;

double Confetti::uniform(double low, double high) {
    // The distribution leaves out its upper bound, so the bound is moved one step past high; the
    // min below keeps the result within the range.
    std::uniform_real_distribution<double> distribution(
        low, std::nextafter(high, std::numeric_limits<double>::max()));
    return std::min(distribution(random_), high);
}

void Confetti::burst(double width, double height) {
    // Catches zero, negative and NaN sizes.
    if (!(width > 0)) width = kFallbackWidth;
    if (!(height > 0)) height = kFallbackHeight;
    std::vector<ConfettiPiece> pieces = pieces_.get();
    std::uniform_int_distribution<std::size_t> pickColor(0, kColors.size() - 1);
    for (int i = 0; i < kPiecesPerBurst; ++i) {
        ConfettiPiece piece;
        piece.id = Uuid::random();
        piece.color = kColors[pickColor(random_)];
        piece.rotation = uniform(0, 360);
        piece.scale = uniform(0.5, 1.5);
        piece.startX = width * 0.5;
        piece.startY = height * 0.5;
        // At most 2 s, so a burst's pieces have landed before its own clearing at 3 s.
        piece.duration = std::chrono::duration<double>(uniform(1.0, 2.0));
        piece.x = uniform(0, width);
        // In an area 700 high the fall ends at 800, out of sight.
        piece.y = height + kFallBelowBottom;
        piece.launchedAt = clock_.uptime();
        pieces.push_back(piece);
    }
    pieces_.set(std::move(pieces));
    // Nothing cancels a clearing: it empties every burst's pieces, later ones too.
    main_.postAfter(kClearAfter, [weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock()) (*self)->pieces_.set({});
    });
}

}  // namespace parlendo
