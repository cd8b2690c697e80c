#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "support/Executor.h"
#include "support/Published.h"
#include "support/Uuid.h"

namespace parlendo {

enum class ConfettiColor : std::uint8_t { rose, blush, pink, gold, lavender, coral };

// One falling rectangle (8 by 12 points before its scale). It appears at (startX, startY) and
// falls with an ease-out lasting `duration` to (x, y); rotation and scale never change.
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
    bool operator==(const ConfettiPiece&) const = default;
};

// The celebration overlay without its drawing: each burst adds 50 pieces at the centre of the area
// and clears every piece 3 s later. Main thread only; the randomness is given, so a test can seed it.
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

    explicit Confetti(MainExecutor& main, std::mt19937_64 random = std::mt19937_64(std::random_device{}()));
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
    std::mt19937_64 random_;
    Published<std::vector<ConfettiPiece>> pieces_;
    std::shared_ptr<Confetti*> self_ = std::make_shared<Confetti*>(this);
};

}  // namespace parlendo
