/*
 * Checks the confetti model without a window: a manual executor decides when delayed clearings
 * run, a fake clock supplies launch times, and a seeded generator makes each burst repeatable. A
 * burst adds 50 pieces to the list and schedules a clearing 3000 ms later on the executor.
 * Executor and clock are declared before the model in each test, since the model is built on both.
 */
#include "views/model/Confetti.h"

#include <gtest/gtest.h>

#include <set>

#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

TEST(ConfettiTest, BurstsFromTheCentreAndFallsBelowTheBottom) {
    ManualMainExecutor main;
    FakeClock clock;
    // A zero side is replaced on its own, width by 400 and height by 700: 0 by 500 bursts from
    // (200, 250) and its pieces end at y 600.
    for (const auto& [width, height, usedWidth, usedHeight] :
         {std::tuple{300.0, 500.0, 300.0, 500.0}, std::tuple{0.0, 500.0, 400.0, 500.0},
          std::tuple{300.0, 0.0, 300.0, 700.0}, std::tuple{0.0, 0.0, 400.0, 700.0}}) {
        Confetti confetti(main, clock, std::mt19937_64(7));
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
        // Runs the pending clearing while this round's model still exists, so the next round
        // starts with nothing left in the shared executor.
        main.advanceBy(3000ms);
    }
}

TEST(ConfettiTest, TheSameSeedGivesTheSameBurst) {
    ManualMainExecutor main;
    FakeClock clock;
    Confetti first(main, clock, std::mt19937_64(42)), second(main, clock, std::mt19937_64(42));
    first.burst(320, 480);
    second.burst(320, 480);
    ASSERT_EQ(first.pieces().get().size(), second.pieces().get().size());
    for (std::size_t i = 0; i < first.pieces().get().size(); ++i) {
        ConfettiPiece a = first.pieces().get()[i], b = second.pieces().get()[i];
        EXPECT_NE(a.id, b.id);  // every piece has a new identifier
        // Copying the identifier over lets the whole-piece comparison cover the remaining fields.
        b.id = a.id;
        EXPECT_EQ(a, b);
    }
}

TEST(ConfettiTest, EachClearingEmptiesEveryBurst) {
    ManualMainExecutor main;
    FakeClock clock;
    auto confetti = std::make_unique<Confetti>(main, clock, std::mt19937_64(1));
    confetti->burst(320, 480);
    // The first clearing is now 1000 ms away, so the 999 ms and 1 ms steps below stop on either
    // side of it.
    main.advanceBy(2000ms);
    confetti->burst(320, 480);
    EXPECT_EQ(confetti->pieces().get().size(), 100u);
    main.advanceBy(999ms);
    EXPECT_EQ(confetti->pieces().get().size(), 100u);
    main.advanceBy(1ms);  // the first burst's clearing takes the second's pieces too
    EXPECT_TRUE(confetti->pieces().get().empty());
    confetti->burst(320, 480);
    confetti.reset();  // a clearing after the view is gone does nothing
    // Passes the due times of both clearings still pending, 2000 ms and 3000 ms from here.
    main.advanceBy(3000ms);
}

// Each piece leaves the centre at its launch and is where it lands once its own duration is over,
// ahead of a linear fall on the way.
TEST(ConfettiTest, APieceFallsWithAnEaseOutOfItsOwnLength) {
    EXPECT_EQ(easeOut(-1), 0);
    EXPECT_EQ(easeOut(0), 0);
    EXPECT_EQ(easeOut(1), 1);
    EXPECT_EQ(easeOut(2), 1);
    EXPECT_NEAR(easeOut(0.5), 0.69, 0.01);
    ManualMainExecutor main;
    FakeClock clock;
    Confetti confetti(main, clock, std::mt19937_64(3));
    confetti.burst(300, 500);
    const double launch = clock.uptime();
    for (const ConfettiPiece& piece : confetti.pieces().get()) {
        EXPECT_EQ(piece.launchedAt, launch);
        EXPECT_EQ(piece.positionAt(launch), (ConfettiPoint{150, 250}));
        // Every fall lasts from 1 to 2 s.
        EXPECT_FALSE(piece.hasLandedAt(launch + 0.999));
        EXPECT_TRUE(piece.hasLandedAt(launch + 2.0));
        EXPECT_DOUBLE_EQ(piece.positionAt(launch + 2.0).x, piece.x);
        EXPECT_DOUBLE_EQ(piece.positionAt(launch + 2.0).y, 600);
        const double halfway = piece.positionAt(launch + piece.duration.count() / 2).y;
        // Half the time at a steady speed would give 250 + 350 / 2 = 425; the bound is 460, and an
        // ease of about 0.69 gives roughly 491.
        EXPECT_GT(halfway, 250 + 350 * 0.6);
        EXPECT_LT(halfway, 600);
    }
    main.advanceBy(3000ms);
}

}  // namespace
}  // namespace parlendo
