/*
 * Unit tests for the cue model: cue ids built from a clock and a shared atomic counter, the cue
 * record's defaults, deep clone and list equality, the conversion of timecode text to a sortable
 * key, and the two sorts built on that key. They also cover the options and settings defaults, the
 * rule that derives an absent loss or recover action, and the text forms of the enums. Several
 * tests read NEXT_ID before creating cues and expect consecutive values, so they assume nothing
 * else takes ids while they run. Helpers in the anonymous namespace build minimal cues and a
 * reference ordering that the sort tests compare against.
 */
#include "model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <thread>

using namespace model;

namespace {

// Key that time_key returns for any time it cannot read, so the sort tests expect such cues after
// all valid ones; the id test reuses it as the largest clock and counter to show both print as
// sixteen hex digits.
constexpr uint64_t NO_KEY = std::numeric_limits<uint64_t>::max();

// Starts from a blank Cue, not Cue::defaults(), so building test cues takes no values from
// NEXT_ID; the label then serves as the cue's identity when checking order.
Cue at(std::string time, std::string label) {
    Cue c;
    c.time = std::move(time);
    c.label = std::move(label);
    return c;
}

std::vector<std::string> labels(const std::vector<Cue>& cues) {
    std::vector<std::string> out;
    for (const auto& c : cues) out.push_back(c.label);
    return out;
}

// Reference order: by key, ties by original position.
std::vector<std::string> reference_order(const std::vector<Cue>& cues) {
    // Pairing each key with its index makes every element distinct, so std::sort, which is not
    // stable, still gives the stable order: two cues keyed 100 at indices 4 and 8 sort as (100,4)
    // before (100,8), and NO_KEY entries land last.
    std::vector<std::pair<std::pair<uint64_t, size_t>, std::string>> v;
    for (size_t i = 0; i < cues.size(); ++i) v.push_back({{time_key(cues[i].time), i}, cues[i].label});
    std::sort(v.begin(), v.end());
    std::vector<std::string> out;
    for (auto& e : v) out.push_back(e.second);
    return out;
}

}  // namespace

TEST(CueId, FormatFromClockAndCounter) {
    // Clock and counter print as lower-case hex without padding, joined by '-': the counter 47
    // becomes 2f, and zero prints as a single 0.
    EXPECT_EQ(format_cue_id(1'700'000'000'123'456'789ull, 47), "17979cfe3d85cd15-2f");
    EXPECT_EQ(format_cue_id(0, 0), "0-0");
    EXPECT_EQ(format_cue_id(NO_KEY, NO_KEY), "ffffffffffffffff-ffffffffffffffff");
}

TEST(CueId, FreshIdsTakeConsecutiveCounterValues) {
    // The next two defaults() calls must take exactly this value and the one after it, which holds
    // only if nothing else creates ids between these lines.
    uint64_t before = NEXT_ID.load();
    Cue a = Cue::defaults();
    Cue b = Cue::defaults();
    // Reads the hex after the '-' back into the counter value.
    auto counter = [](const std::string& id) {
        return std::stoull(id.substr(id.find('-') + 1), nullptr, 16);
    };
    EXPECT_EQ(counter(a.id), before);
    EXPECT_EQ(counter(b.id), before + 1);
    // Clock part: plausible nanoseconds since 1970 (after 2020), lower-case hex without leading zeros.
    std::string clock = a.id.substr(0, a.id.find('-'));
    EXPECT_NE(clock[0], '0');
    EXPECT_EQ(clock.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A clock counted in seconds, or a zero clock, would fall far below this nanosecond count.
    EXPECT_GT(std::stoull(clock, nullptr, 16), 1'577'836'800'000'000'000ull);
}

TEST(CueId, CounterNeverRepeatsAcrossThreads) {
    // 8 threads times 2000 ids give 16000 ids; each thread appends only to its own vector made[t],
    // so the vectors need no lock.
    constexpr int THREADS = 8, EACH = 2000;
    std::vector<std::vector<std::string>> made(THREADS);
    std::vector<std::thread> ts;
    uint64_t before = NEXT_ID.load();
    for (int t = 0; t < THREADS; ++t)
        ts.emplace_back([&made, t] {
            for (int i = 0; i < EACH; ++i) made[t].push_back(new_cue_id());
        });
    for (auto& t : ts) t.join();
    std::set<uint64_t> counters;
    for (auto& v : made)
        for (auto& id : v) counters.insert(std::stoull(id.substr(id.find('-') + 1), nullptr, 16));
    // 16000 distinct counters spanning exactly before to before+15999 show that every value is
    // handed out once, with no gaps or repeats under contention.
    ASSERT_EQ(counters.size(), size_t{THREADS * EACH});
    EXPECT_EQ(*counters.begin(), before);
    EXPECT_EQ(*counters.rbegin(), before + THREADS * EACH - 1);
}

TEST(CueRecord, DefaultsAndClone) {
    // A default-constructed Cue has an empty id; only Cue::defaults() draws a fresh one.
    Cue blank;
    EXPECT_TRUE(blank.id.empty());
    Cue c = Cue::defaults();
    EXPECT_FALSE(c.id.empty());
    EXPECT_EQ(c.time, "00:00:00:00");
    EXPECT_EQ(c.action, Action::Column);
    EXPECT_EQ(c.deck, 1u);
    EXPECT_EQ(c.layer, 1u);
    EXPECT_EQ(c.column, 1u);
    EXPECT_EQ(c.ltc, 1);
    EXPECT_EQ(c.color, 0);
    EXPECT_FALSE(c.locked || c.skip || c.hold);
    EXPECT_TRUE(c.num.empty() && c.deckName.empty() && c.label.empty() && c.ends.empty());
    EXPECT_EQ(c.fadeIn, 0.0f);
    EXPECT_EQ(c.fadeOut, 0.0f);

    // Edits to the clone's ends entry and label must not show in the original, so clone copies the
    // nested ends vector instead of sharing it.
    c.ends = {{2, "00:00:10:00"}};
    Cue copy = c.clone();
    ASSERT_EQ(copy.ends.size(), 1u);
    copy.ends[0].time = "00:00:11:00";
    copy.label = "changed";
    EXPECT_EQ(c.ends[0].time, "00:00:10:00");
    EXPECT_TRUE(c.label.empty());
}

TEST(CueEq, FieldByFieldOverLists) {
    Cue base = Cue::defaults();
    base.ends = {{1, "00:00:05:00"}, {2, "00:00:06:00"}};
    Cue other = Cue::defaults();
    // Cue::eq compares two lists position by position, so both length and order matter.
    std::vector<Cue> list{base, other};
    EXPECT_TRUE(Cue::eq(list, list));
    EXPECT_TRUE(Cue::eq({}, {}));
    EXPECT_FALSE(Cue::eq(list, {base}));
    EXPECT_FALSE(Cue::eq(list, {other, base}));  // position matters

    // Copies the list, changes only the first cue and reports whether eq now sees a difference;
    // each call below covers one field, so a field left out of eq fails here.
    auto differs = [&](auto change) {
        std::vector<Cue> changed = list;
        change(changed[0]);
        return !Cue::eq(list, changed);
    };
    EXPECT_TRUE(differs([](Cue& c) { c.id += "x"; }));
    EXPECT_TRUE(differs([](Cue& c) { c.num = "1"; }));
    EXPECT_TRUE(differs([](Cue& c) { c.locked = true; }));
    EXPECT_TRUE(differs([](Cue& c) { c.skip = true; }));
    EXPECT_TRUE(differs([](Cue& c) { c.color = 9; }));
    EXPECT_TRUE(differs([](Cue& c) { c.time = "0:00:00:00"; }));
    EXPECT_TRUE(differs([](Cue& c) { c.action = Action::Clear; }));
    EXPECT_TRUE(differs([](Cue& c) { c.deck = 2; }));
    EXPECT_TRUE(differs([](Cue& c) { c.deckName = "A"; }));
    EXPECT_TRUE(differs([](Cue& c) { c.layer = 2; }));
    EXPECT_TRUE(differs([](Cue& c) { c.hold = true; }));
    EXPECT_TRUE(differs([](Cue& c) { c.column = 2; }));
    EXPECT_TRUE(differs([](Cue& c) { c.label = "x"; }));
    EXPECT_TRUE(differs([](Cue& c) { std::swap(c.ends[0], c.ends[1]); }));
    EXPECT_TRUE(differs([](Cue& c) { c.ends[1].layer = 3; }));
    EXPECT_TRUE(differs([](Cue& c) { c.ends.pop_back(); }));
    EXPECT_TRUE(differs([](Cue& c) { c.fadeIn = 0.5f; }));
    EXPECT_TRUE(differs([](Cue& c) { c.fadeOut = 0.5f; }));
    EXPECT_TRUE(differs([](Cue& c) { c.ltc = 2; }));
    // Fades compare by value, so negative zero equals zero and does not count as a change.
    EXPECT_FALSE(differs([](Cue& c) { c.fadeIn = -0.0f; }));  // -0 == 0

    // A NaN fade never equals, not even the same list.
    std::vector<Cue> nan_list = list;
    nan_list[1].fadeOut = std::nanf("");
    EXPECT_FALSE(Cue::eq(nan_list, nan_list));
    std::vector<Cue> copy = nan_list;
    EXPECT_FALSE(Cue::eq(nan_list, copy));
}

// time_key reads h:m:s:f as ((h*60+m)*60+s)*100+f, so 1:2:3:4 gives 360000+12000+300+4 = 372304
// and 23:59:59:29 gives 8639929. Fields need not be two digits, ';' and '.' separate like ':',
// hours must stay below 24 and frames below 30, and exactly four fields are needed; anything else
// gives NO_KEY.
TEST(CueTimeKey, Table) {
    struct Case {
        const char* time;
        uint64_t key;
    } cases[] = {
        {"00:00:00:00", 0},
        {"1:2:3:4", 372'304},
        {"01:02:03:04", 372'304},
        {"01;02.03:04", 372'304},
        {"00:00:01:00", 100},
        {"00:00:00:29", 29},
        {"23:59:59:29", 8'639'929},
        {"", NO_KEY},
        {"24:00:00:00", NO_KEY},
        {"00:00:00:30", NO_KEY},
        {"12:00:00", NO_KEY},
        {"garbage", NO_KEY},
    };
    // The time text is streamed with each failure so the failing row is named.
    for (const auto& c : cases) EXPECT_EQ(time_key(c.time), c.key) << '"' << c.time << '"';
}

TEST(CueSort, StableWithInvalidTimesLast) {
    // Two cues share key 100 (a before a2) and two differently written times share key 372304
    // (short before long); the four invalid times all sort last, in input order.
    std::vector<Cue> cues{at("", "bad1"),          at("00:00:02:00", "b"),  at("1:2:3:4", "short"),
                          at("24:00:00:00", "bad2"), at("00:00:01:00", "a"), at("01:02:03:04", "long"),
                          at("00:00:00:30", "bad3"), at("12:00:00", "bad4"), at("00:00:01:00", "a2")};
    sort_cues(cues);
    EXPECT_EQ(labels(cues), (std::vector<std::string>{"a", "a2", "b", "short", "long", "bad1", "bad2", "bad3",
                                                      "bad4"}));
    // Already in order: unchanged, repeats included.
    auto again = cues;
    // Sorting an already sorted list must leave it unchanged, equal keys included.
    sort_cues(again);
    EXPECT_EQ(labels(again), labels(cues));
}

TEST(CueSort, InsertionAndMergePathsAgree) {
    const char* times[] = {"00:00:00:00", "00:00:00:01", "00:00:01:00", "00:01:00:00", "01:00:00:00",
                           "0:0:1:0",     "",            "bad",         "23:59:59:29", "00:00:00:30"};
    // A fixed seed keeps the random inputs the same on every run.
    std::mt19937 rng(7);
    // Sizes run from empty to 500; the time pool mixes valid, equal-keyed (0:0:1:0 and
    // 00:00:01:00) and invalid entries, so ties and NO_KEY cues are frequent.
    for (size_t n : {0, 1, 2, 5, 20, 21, 64, 500}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<Cue> cues;
            for (size_t i = 0; i < n; ++i)
                cues.push_back(at(times[rng() % std::size(times)], std::to_string(i)));
            auto want = reference_order(cues);
            auto by_sort = cues;
            sort_cues(by_sort);
            auto by_insertion = cues;
            // sort_cues and insertion_sort_cues must each match the stable reference order on the
            // same input.
            insertion_sort_cues(by_insertion);
            ASSERT_EQ(labels(by_sort), want) << "n=" << n;
            ASSERT_EQ(labels(by_insertion), want) << "n=" << n;
        }
    }
}

TEST(OptionsRecord, Defaults) {
    Options o;
    EXPECT_TRUE(o.armed);
    EXPECT_EQ(o.deckDelayMs, 60u);
    EXPECT_FALSE(o.clearBeforeSwitch);
    EXPECT_EQ(o.clearAddress, "/composition/disconnectall");
    EXPECT_EQ(o.lossTimeoutMs, 500u);
    EXPECT_TRUE(o.onLossOsc.empty() && o.onRecoverOsc.empty());
    // An absent action differs from Nothing; effective_loss_action and effective_recover_action
    // decide what it stands for.
    EXPECT_FALSE(o.lossAction.has_value());
    EXPECT_FALSE(o.recoverAction.has_value());
    EXPECT_EQ(o.backupLayer, 1u);
    EXPECT_EQ(o.backupColumn, 1u);
    EXPECT_EQ(o.restPort, 8080);
    EXPECT_EQ(o.oscReplyPort, 7001);
    EXPECT_FALSE(o.keepArenaTransition);
    EXPECT_EQ(o.lookaheadFrames, 0);
    EXPECT_TRUE(o.extraTargets.empty());

    Target t;
    EXPECT_TRUE(t.enabled);
    EXPECT_TRUE(t.host.empty() && t.name.empty());
    EXPECT_EQ(t.port, 7000);

    o.extraTargets.push_back(t);
    // Changing the clone's target host leaves the original's target untouched, so clone copies
    // extraTargets rather than sharing it.
    Options copy = o.clone();
    ASSERT_EQ(copy.extraTargets.size(), 1u);
    copy.extraTargets[0].host = "::1";
    EXPECT_TRUE(o.extraTargets[0].host.empty());
}

TEST(OptionsRecord, AbsentActionRule) {
    struct Case {
        std::optional<LossAction> loss;
        std::optional<RecoverAction> recover;
        const char* text;
        LossAction want_loss;
        RecoverAction want_recover;
    } cases[] = {
        {std::nullopt, std::nullopt, "", LossAction::Nothing, RecoverAction::Nothing},
        {std::nullopt, std::nullopt, "  /a 1 \t", LossAction::Custom, RecoverAction::Custom},
        {std::nullopt, std::nullopt, " \t\n", LossAction::Nothing, RecoverAction::Nothing},
        {std::nullopt, std::nullopt, "\xe3\x80\x80\xc2\xa0", LossAction::Nothing, RecoverAction::Nothing},
        {LossAction::Nothing, RecoverAction::Nothing, "/a", LossAction::Nothing, RecoverAction::Nothing},
        {LossAction::FreePlay, RecoverAction::Refire, "/a", LossAction::FreePlay, RecoverAction::Refire},
        {LossAction::Backup, RecoverAction::Custom, "", LossAction::Backup, RecoverAction::Custom},
    };
    // Each row sets both texts to the same value. With no explicit action, any non-blank text
    // gives Custom, and blank text, Unicode spaces included, gives Nothing. A set action is used
    // as it is, whatever the text.
    for (const auto& c : cases) {
        Options o;
        o.lossAction = c.loss;
        o.recoverAction = c.recover;
        o.onLossOsc = c.text;
        o.onRecoverOsc = c.text;
        EXPECT_EQ(effective_loss_action(o), c.want_loss) << '"' << c.text << '"';
        EXPECT_EQ(effective_recover_action(o), c.want_recover) << '"' << c.text << '"';
        // The record keeps an absent action absent.
        EXPECT_EQ(o.lossAction, c.loss);
    }
    // Each action looks at its own text only.
    Options o;
    o.onLossOsc = "/x";
    EXPECT_EQ(effective_loss_action(o), LossAction::Custom);
    EXPECT_EQ(effective_recover_action(o), RecoverAction::Nothing);
}

TEST(SettingsRecord, Defaults) {
    // Comparing opts with a default-constructed Options requires Options to support ==.
    Settings s = Settings::defaults();
    EXPECT_TRUE(s.device.empty());
    EXPECT_EQ(s.channel, 0u);
    EXPECT_EQ(s.fps, FpsMode::Auto);
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 7000);
    EXPECT_EQ(s.opts, Options{});
    EXPECT_TRUE(s.cues.empty());
    EXPECT_FALSE(s.ltc2);
    EXPECT_TRUE(s.device2.empty());
    EXPECT_EQ(s.channel2, 1u);
    EXPECT_FALSE(s.project.has_value());
    EXPECT_FALSE(s.savedHash.has_value());
    EXPECT_TRUE(s.recent.empty());
    EXPECT_FALSE(s.locked || s.onTop);
    EXPECT_EQ(s.lang, "zh");
    EXPECT_TRUE(s.showInput && s.showCueTools && s.showLog && s.autoUpdate);
}

TEST(Enums, TextsAndRates) {
    EXPECT_EQ(rate(FpsMode::Auto), std::nullopt);
    EXPECT_EQ(rate(FpsMode::Fps24), 24u);
    EXPECT_EQ(rate(FpsMode::Fps25), 25u);
    EXPECT_EQ(rate(FpsMode::Fps30), 30u);

    const std::vector<std::string_view> actions{"column", "clip", "clearlayer", "clear"};
    const std::vector<std::string_view> losses{"nothing", "clearAll", "backup", "custom", "freePlay"};
    const std::vector<std::string_view> recovers{"nothing", "refire", "custom"};
    const std::vector<std::string_view> fps{"auto", "24", "25", "30"};
    // Enum values count from 0 in the order of each text list, so casting the index gives the
    // matching value; to_text and the matching parser must round-trip each one.
    for (size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(to_text(static_cast<Action>(i)), actions[i]);
        EXPECT_EQ(action_from_text(actions[i]), static_cast<Action>(i));
    }
    for (size_t i = 0; i < losses.size(); ++i) {
        EXPECT_EQ(to_text(static_cast<LossAction>(i)), losses[i]);
        EXPECT_EQ(loss_action_from_text(losses[i]), static_cast<LossAction>(i));
    }
    for (size_t i = 0; i < recovers.size(); ++i) {
        EXPECT_EQ(to_text(static_cast<RecoverAction>(i)), recovers[i]);
        EXPECT_EQ(recover_action_from_text(recovers[i]), static_cast<RecoverAction>(i));
    }
    for (size_t i = 0; i < fps.size(); ++i) {
        EXPECT_EQ(to_text(static_cast<FpsMode>(i)), fps[i]);
        EXPECT_EQ(fps_mode_from_text(fps[i]), static_cast<FpsMode>(i));
    }
    // Exact texts only.
    for (std::string_view bad : {"", "Column", "clear ", "clearall", "Custom", "free_play", "25.0", " 25"}) {
        EXPECT_FALSE(action_from_text(bad)) << bad;
        EXPECT_FALSE(loss_action_from_text(bad)) << bad;
        EXPECT_FALSE(recover_action_from_text(bad)) << bad;
        EXPECT_FALSE(fps_mode_from_text(bad)) << bad;
    }
}
