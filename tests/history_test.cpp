#include "project.h"

#include <gtest/gtest.h>

#include <functional>

using project::History;
using namespace std::chrono_literals;

namespace {

using Cues = History::Cues;

// A list told apart by its one cue's number.
Cues list(int n) {
    model::Cue c;
    c.id = "c";
    c.num = std::to_string(n);
    return {c};
}

struct Fake {
    History h;
    History::Clock::time_point now{1000s};
    void at(std::chrono::milliseconds t, int before, const char* key) { h.record_at(list(before), key, now + t); }
};

}  // namespace

TEST(History, MergeWindowOfOneKey) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::chrono::milliseconds, const char*>> edits;  // before-list = index
        size_t steps;
    } cases[] = {
        {"500 ms apart merge", {{0ms, "num:a"}, {500ms, "num:a"}}, 1},
        {"799 ms merge", {{0ms, "num:a"}, {799ms, "num:a"}}, 1},
        {"800 ms apart do not", {{0ms, "num:a"}, {800ms, "num:a"}}, 2},
        {"other cue 100 ms later", {{0ms, "num:a"}, {100ms, "num:b"}}, 2},
        {"clock stepped back merges", {{500ms, "num:a"}, {0ms, "num:a"}}, 1},
    };
    for (const auto& c : cases) {
        Fake f;
        for (size_t i = 0; i < c.edits.size(); ++i) f.at(c.edits[i].first, static_cast<int>(i), c.edits[i].second);
        EXPECT_EQ(f.h.undo_stack.size(), c.steps) << c.name;
        EXPECT_EQ(f.h.undo(list(99)), list(c.steps == 1 ? 0 : 1)) << c.name;
    }
}

TEST(History, SlidingWindowAndEndedWindow) {
    Fake f;
    for (int i = 0; i < 21; ++i) f.at(std::chrono::milliseconds(500 * i), i, "label:x");  // 10 s of typing
    ASSERT_EQ(f.h.undo_stack.size(), 1u);
    EXPECT_EQ(f.h.undo_stack[0], list(0));

    Fake g;
    g.at(0ms, 0, "add");
    g.h.last_key.reset();
    g.at(100ms, 1, "add");
    EXPECT_EQ(g.h.undo_stack.size(), 2u);
}

TEST(History, UndoRedoAndANewRecordClearsRedo) {
    Fake f;
    f.at(0ms, 0, "num:a");
    f.at(2000ms, 1, "num:a");
    // Live list is 2: undo gives 1, then 0.
    EXPECT_EQ(f.h.undo(list(2)), list(1));
    EXPECT_EQ(f.h.undo(list(1)), list(0));
    EXPECT_EQ(f.h.undo(list(0)), std::nullopt);
    EXPECT_EQ(f.h.redo_stack.size(), 2u);
    EXPECT_EQ(f.h.redo(list(0)), list(1));
    // Same key right after: undo forgot it, so a step of its own, and redo is gone.
    f.at(2100ms, 1, "num:a");
    EXPECT_EQ(f.h.undo_stack.size(), 2u);
    EXPECT_TRUE(f.h.redo_stack.empty());
    EXPECT_EQ(f.h.redo(list(5)), std::nullopt);
}

TEST(History, EqualSnapshotSkippedButRedoStillCleared) {
    Fake f;
    f.at(0ms, 0, "num:a");
    ASSERT_TRUE(f.h.undo(list(1)));
    f.at(5000ms, 9, "x");
    ASSERT_EQ(f.h.undo_stack.size(), 1u);
    f.h.redo_stack.push_back(list(7));
    f.at(9000ms, 9, "y");  // same list as the newest snapshot
    EXPECT_EQ(f.h.undo_stack.size(), 1u);
    EXPECT_TRUE(f.h.redo_stack.empty());
}

TEST(History, CapOf200AndTotalsNeverGrowByUndoRedo) {
    Fake f;
    for (int i = 0; i < 201; ++i) f.at(std::chrono::milliseconds(1000 * i), i, "add");
    ASSERT_EQ(f.h.undo_stack.size(), 200u);
    EXPECT_EQ(f.h.undo_stack.front(), list(1));  // step 0 is gone
    Cues live = list(201);
    for (int i = 0; i < 300; ++i) {
        auto got = (i * 7 % 3 == 0) ? f.h.redo(live) : f.h.undo(live);
        if (got) live = *got;
        EXPECT_LE(f.h.undo_stack.size() + f.h.redo_stack.size(), 200u);
    }
    f.h.clear();
    EXPECT_EQ(f.h.undo(live), std::nullopt);
    EXPECT_EQ(f.h.redo(live), std::nullopt);
    EXPECT_FALSE(f.h.last_key);
}

// A gesture (typing in a field, a drag) that ends with the list it began with leaves both stacks
// as they were, however many steps its records made; one that changed the list keeps them.
TEST(History, AGestureEndingWhereItBeganIsTakenBack) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> records;  // under "deck:a", from the gesture's start
        int end_list;                                     // the list it ends with; it began with 1
        bool taken_back;
    } cases[] = {
        {"one step", {0ms, 100ms}, 1, true},
        {"two steps, a pause between", {0ms, 900ms}, 1, true},
        {"nothing recorded", {}, 1, true},
        {"ended elsewhere", {0ms, 900ms}, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.at(0ms, 0, "add");
        f.h.last_key.reset();
        f.at(10ms, 1, "add");
        ASSERT_EQ(f.h.undo(list(5)), list(1));  // the live list is 1, and 5 waits to be redone
        f.h.begin_gesture(list(1), "deck:a");
        int live = 1;
        for (size_t i = 0; i < c.records.size(); ++i) {
            f.at(1000ms + c.records[i], live, "deck:a");
            live = 10 + int(i);
        }
        f.h.end_gesture(list(c.end_list), "deck:a");
        if (c.taken_back) {
            EXPECT_EQ(f.h.undo_stack, std::vector<Cues>{list(0)});
            EXPECT_EQ(f.h.redo_stack, std::vector<Cues>{list(5)});
            EXPECT_FALSE(f.h.last_key);
        } else {
            EXPECT_EQ(f.h.undo_stack, (std::vector<Cues>{list(0), list(1), list(10)}));
            EXPECT_TRUE(f.h.redo_stack.empty());
        }
    }
}

// What comes between a gesture's begin and its end, given with the list as it began: the stacks
// after that end.
TEST(History, WhatAGestureOutlives) {
    // Each snapshot by its list's number.
    auto numbers = [](const std::vector<Cues>& stack) {
        std::vector<int> out;
        for (const Cues& l : stack) out.push_back(std::stoi(l.at(0).num));
        return out;
    };
    struct Case {
        const char* name;
        std::function<void(Fake&)> between;  // the live list is 10 then
        std::vector<int> undo;
        std::vector<int> redo;
        std::function<void(Fake&)> after = [](Fake&) {};
    } cases[] = {
        {"nothing", [](Fake&) {}, {0}, {5}},
        {"the end of another row's gesture", [](Fake& f) { f.h.end_gesture(list(10), "deck:b"); }, {0}, {5}},
        {"an edit of another field", [](Fake& f) { f.at(1200ms, 10, "label:a"); }, {0, 1, 10}, {}},
        {"undo", [](Fake& f) { f.h.undo(list(10)); }, {0}, {10}},
        {"redo", [](Fake& f) { f.h.redo(list(10)); }, {0, 1}, {}},
        {"clear", [](Fake& f) { f.h.clear(); }, {}, {}},
        // Its step stays, and the other row's typing, taken back after this end, leaves nothing.
        {"another row's gesture begun", [](Fake& f) { f.h.begin_gesture(list(10), "deck:b"); }, {0, 1}, {},
         [](Fake& f) {
             f.at(2000ms, 10, "deck:b");
             f.h.end_gesture(list(10), "deck:b");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.at(0ms, 0, "add");
        f.h.last_key.reset();
        f.h.redo_stack = {list(5)};
        f.h.begin_gesture(list(1), "deck:a");
        f.at(1000ms, 1, "deck:a");
        c.between(f);
        f.h.end_gesture(list(1), "deck:a");
        c.after(f);
        EXPECT_EQ(numbers(f.h.undo_stack), c.undo);
        EXPECT_EQ(numbers(f.h.redo_stack), c.redo);
    }
}

// The cap drops the oldest step while a gesture records; taking it back puts that step back. A
// gesture of as many steps as the history keeps is not taken back.
TEST(History, AGestureAtTheCap) {
    Fake f;
    for (int i = 0; i < 200; ++i) f.at(std::chrono::milliseconds(1000 * i), i, "add");
    const auto full = f.h.undo_stack;
    f.h.begin_gesture(list(200), "deck:a");
    f.at(300s, 200, "deck:a");
    ASSERT_EQ(f.h.undo_stack.front(), list(1));  // step 0 is gone meanwhile
    f.h.end_gesture(list(200), "deck:a");
    EXPECT_EQ(f.h.undo_stack, full);

    f.h.begin_gesture(list(200), "deck:a");
    for (int i = 0; i < 200; ++i) f.at(400s + std::chrono::seconds(i), 200 + i, "deck:a");
    const auto long_one = f.h.undo_stack;
    f.h.end_gesture(list(200), "deck:a");
    EXPECT_EQ(f.h.undo_stack, long_one);
}
