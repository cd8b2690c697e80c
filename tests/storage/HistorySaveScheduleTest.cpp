#include "storage/HistorySaveSchedule.h"

#include <gtest/gtest.h>

namespace parlendo {
namespace {

// A flush asked for while a save is under way waits for the next save, unless the save under way
// leaves nothing to save: then the writer has nothing to do and must sleep.
TEST(HistorySaveScheduleTest, AFlushDuringASaveThatLeavesNothingIsDone) {
    HistorySaveSchedule schedule;
    schedule.changed();
    schedule.startSave();
    const auto flush = schedule.requestFlush();
    schedule.endSave(true);
    EXPECT_FALSE(schedule.due());
    EXPECT_FALSE(schedule.saveEnded(flush));

    schedule.changed();
    schedule.startSave();
    const auto later = schedule.requestFlush();
    schedule.endSave(false);  // a change came meanwhile
    schedule.takeChange();
    EXPECT_TRUE(schedule.flushDue());
    schedule.startSave();
    schedule.endSave(true);
    EXPECT_TRUE(schedule.saveEnded(later));
    EXPECT_FALSE(schedule.due());
}

}  // namespace
}  // namespace parlendo
