#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "support/Clock.h"
#include "support/Executor.h"
#include "support/Published.h"
#include "support/Uuid.h"

namespace parlendo {

enum class ConfettiColor : std::uint8_t { rose, blush, pink, gold, lavender, coral };

// A point of the view's area, in points, y growing downwards.
struct ConfettiPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ConfettiPoint&) const = default;
};

// One falling rectangle (8 by 12 points before its scale). It appears at (startX, startY) when
// launched and falls with an ease-out lasting `duration` to (x, y); rotation and scale never change.
struct ConfettiPiece {
    Uuid id;
    double startX = 0;
    double startY = 0;
    double x = 0;
    double y = 0;
    ConfettiColor color = ConfettiColor::rose;
    double rotation = 0;  // degrees
    double scale = 1;
    std::chrono::duration<double> duration{1.0};
    double launchedAt = 0;  // uptime seconds
    bool operator==(const ConfettiPiece&) const = default;

    // Where the piece is at that uptime: at the start before its launch, at the end once fallen.
    ConfettiPoint positionAt(double uptime) const;
    bool hasLandedAt(double uptime) const { return uptime - launchedAt >= duration.count(); }
};

// The ease-out curve of the style (cubic Bézier 0, 0, 0.58, 1): eased progress of a linear one.
double easeOut(double progress);

// The celebration overlay without its drawing: each burst adds 50 pieces at the centre of the area
// and clears every piece 3 s later on the main executor's timer. Main thread only; the randomness
// and the clock are given, so a test can seed the one and move the other.
class Confetti {
  public:
    static constexpr int kPiecesPerBurst = 50;
    static constexpr double kFallbackWidth = 400;
    static constexpr double kFallbackHeight = 700;
    static constexpr double kFallBelowBottom = 100;
    static constexpr auto kClearAfter = std::chrono::milliseconds(3000);
    static constexpr std::array<ConfettiColor, 6> kColors{ConfettiColor::rose,     ConfettiColor::blush,
                                                          ConfettiColor::pink,     ConfettiColor::gold,
                                                          ConfettiColor::lavender, ConfettiColor::coral};

    Confetti(MainExecutor& main, const Clock& clock,
             std::mt19937_64 random = std::mt19937_64(std::random_device{}()));
    ~Confetti();
    Confetti(const Confetti&) = delete;
    Confetti& operator=(const Confetti&) = delete;

    const Published<std::vector<ConfettiPiece>>& pieces() const { return pieces_; }
    [[nodiscard]] Published<std::vector<ConfettiPiece>>::Subscription subscribe(
        Published<std::vector<ConfettiPiece>>::Handler handler) {
        return pieces_.subscribe(std::move(handler));
    }

    // The view came on screen with an area of that size (0 where not laid out yet).
    void burst(double width, double height);

  private:
    // Uniform over [low, high], both ends included.
    double uniform(double low, double high);

    MainExecutor& main_;
    const Clock& clock_;
    std::mt19937_64 random_;
    Published<std::vector<ConfettiPiece>> pieces_;
    std::shared_ptr<Confetti*> self_ = std::make_shared<Confetti*>(this);
};

}  // namespace parlendo
