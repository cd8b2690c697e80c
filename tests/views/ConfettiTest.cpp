#include "views/model/Confetti.h"

#include <gtest/gtest.h>

#include <set>

#include "support/ManualMainExecutor.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

TEST(ConfettiTest, BurstsFromTheCentreAndFallsBelowTheBottom) {
    ManualMainExecutor main;
    for (const auto& [width, height, usedWidth, usedHeight] :
         {std::tuple{300.0, 500.0, 300.0, 500.0}, std::tuple{0.0, 500.0, 400.0, 500.0},
          std::tuple{300.0, 0.0, 300.0, 700.0}, std::tuple{0.0, 0.0, 400.0, 700.0}}) {
        Confetti confetti(main, std::mt19937_64(7));
        confetti.burst(width, height);
        const std::vector<ConfettiPiece>& pieces = confetti.pieces().get();
        ASSERT_EQ(pieces.size(), 50u);
        std::set<ConfettiColor> colors;
        for (const ConfettiPiece& piece : pieces) {
            EXPECT_EQ(piece.startX, usedWidth * 0.5);
            EXPECT_EQ(piece.startY, usedHeight * 0.5);
            EXPECT_EQ(piece.y, usedHeight + 100);
            EXPECT_GE(piece.x, 0);
            EXPECT_LE(piece.x, usedWidth);
            EXPECT_GE(piece.rotation, 0);
            EXPECT_LE(piece.rotation, 360);
            EXPECT_GE(piece.scale, 0.5);
            EXPECT_LE(piece.scale, 1.5);
            EXPECT_GE(piece.duration.count(), 1.0);
            EXPECT_LE(piece.duration.count(), 2.0);
            colors.insert(piece.color);
        }
        EXPECT_EQ(colors.size(), 6u);  // 50 draws from 6 colours, with this seed
        main.advanceBy(3000ms);
    }
}

TEST(ConfettiTest, TheSameSeedGivesTheSameBurst) {
    ManualMainExecutor main;
    Confetti first(main, std::mt19937_64(42)), second(main, std::mt19937_64(42));
    first.burst(320, 480);
    second.burst(320, 480);
    ASSERT_EQ(first.pieces().get().size(), second.pieces().get().size());
    for (std::size_t i = 0; i < first.pieces().get().size(); ++i) {
        ConfettiPiece a = first.pieces().get()[i], b = second.pieces().get()[i];
        EXPECT_NE(a.id, b.id);  // every piece has a new identifier
        b.id = a.id;
        EXPECT_EQ(a, b);
    }
}

TEST(ConfettiTest, EachClearingEmptiesEveryBurst) {
    ManualMainExecutor main;
    auto confetti = std::make_unique<Confetti>(main, std::mt19937_64(1));
    confetti->burst(320, 480);
    main.advanceBy(2000ms);
    confetti->burst(320, 480);
    EXPECT_EQ(confetti->pieces().get().size(), 100u);
    main.advanceBy(999ms);
    EXPECT_EQ(confetti->pieces().get().size(), 100u);
    main.advanceBy(1ms);  // the first burst's clearing takes the second's pieces too
    EXPECT_TRUE(confetti->pieces().get().empty());
    confetti->burst(320, 480);
    confetti.reset();  // a clearing after the view is gone does nothing
    main.advanceBy(3000ms);
}

}  // namespace
}  // namespace parlendo
