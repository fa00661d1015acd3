// Which LTC input a cue follows. The worker fires a cue on LTC 2 exactly when its `ltc` is 2 and
// on LTC 1 for every other value a file may hold; each part of the window that shows a cue by
// its input must show the input that fires it.
#include <gtest/gtest.h>

#include "model.h"
#include "ui/cue_list.h"
#include "ui/lane_monitor.h"
#include "worker.h"

namespace {

struct Case {
    uint8_t ltc;
    size_t lane;  // 0: LTC 1, 1: LTC 2
};
constexpr Case CASES[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {255, 0}};

// A playing column at 00:00:10:27 with an end at 00:01:00:00: frame 27 does not exist at 25 fps.
model::Cue cue_on(uint8_t ltc) {
    model::Cue c;
    c.id = "c";
    c.time = "00:00:10:27";
    c.ends = {{1, "00:01:00:00"}};
    c.ltc = ltc;
    return c;
}

// The table's inputs with timecode 00:00:20:00 on lane `lane` only.
ui::TableInputs timecode_on(size_t lane) {
    ui::TableInputs in;
    in.lanes[lane] = {ui::time_key(tc::Tc{0, 0, 20, 0}), 25};
    return in;
}

}  // namespace

TEST(CueLane, EveryPlaceGoesByTheInputThatFiresTheCue) {
    for (const Case& k : CASES) {
        SCOPED_TRACE(int(k.ltc));
        const model::Cue cue = cue_on(k.ltc);
        const size_t other = 1 - k.lane;
        EXPECT_EQ(model::ltc_lane(k.ltc), k.lane);

        // The worker: LTC 2's engine gets the cue on lane 1 only.
        auto [two, one] = worker::split_lanes({cue});
        EXPECT_EQ(two.size(), k.lane);
        EXPECT_EQ(one.size(), other);

        // The lane monitor counts the cue's frames beyond the rate on its own lane.
        EXPECT_EQ(ui::frames_beyond({cue}, k.lane, 25), 1u);
        EXPECT_EQ(ui::frames_beyond({cue}, other, 25), 0u);

        // The table: passed (dimmed) and the end countdown by its own lane's timecode only.
        EXPECT_TRUE(ui::row_state(cue, timecode_on(k.lane), {}).passed);
        EXPECT_FALSE(ui::row_state(cue, timecode_on(other), {}).passed);
        EXPECT_EQ(ui::ends_cell(cue, true, timecode_on(k.lane)), ui::EndsCell::Countdown);
        EXPECT_EQ(ui::ends_cell(cue, true, timecode_on(other)), ui::EndsCell::Summary);

        // The LTC column appears for an LTC 2 cue while the second input is off; its toggle shows
        // the lane and offers the other one.
        EXPECT_EQ(ui::lane_column_shown(false, {cue}), k.lane == 1);
        const ui::LaneToggle toggle = ui::lane_toggle(k.ltc, true);
        EXPECT_EQ(std::string(toggle.text), k.lane == 1 ? "2" : "1");
        EXPECT_EQ(toggle.next, k.lane == 1 ? 1 : 2);
    }
}
