#include "project.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "fixtures.h"
#include "i18n.h"

using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Fixes the time zone for the test's life (tests run one per process, TZ is not shared).
struct FixedZone {
    explicit FixedZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
};

using fixtures::TempDir;

// A wall clock that moves on by `step` at each reading.
struct FakeClock {
    system_clock::time_point t = sys_days{year{2024} / 3 / 15} + 6h;
    milliseconds step{1000};
    int reads = 0;
    project::WallClock fn() {
        return [this] {
            ++reads;
            auto now = t;
            t += step;
            return now;
        };
    }
};

project::Show show_with(int cues) {
    project::Show s = project::Show::from_settings(model::Settings{});
    for (int i = 0; i < cues; ++i) {
        model::Cue c;
        c.id = "c" + std::to_string(i);
        s.cues.push_back(c);
    }
    return s;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct Backups : ::testing::Test {
    FixedZone zone{"UTC-8"};
    TempDir root;
    FakeClock clock;
    std::optional<std::string> project = "/shows/Tour 2024.brlx";
    fs::path folder() const { return root.path / "Tour 2024"; }

    std::optional<fs::path> backup(const project::Show& s) {
        auto r = project::write_backup(root.path, project, s, clock.fn());
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? *r : std::nullopt;
    }
};

}  // namespace

TEST_F(Backups, UntitledFolderStampNameAndSkipWhenUnchanged) {
    project = std::nullopt;
    auto first = backup(show_with(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, root.path / "未命名" / "20240315-140000-000.brlx");
    auto again = backup(show_with(1));
    EXPECT_EQ(again, std::nullopt);
    EXPECT_EQ(names_in(root.path / "未命名"), std::vector<std::string>{"20240315-140000-000.brlx"});
    auto list = project::list_backups(root.path, project);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (project::Backup{*first, "20240315-140000-000", 1}));
    EXPECT_EQ(project::read(*first)->cues.size(), 1u);
}

TEST_F(Backups, NameClashWaitsForTheNextMillisecond) {
    clock.step = 0ms;  // the clock stands still for a while ...
    auto a = backup(show_with(1));
    auto b_clock = [this, n = 0]() mutable {
        // ... and moves on by 1 ms only after two more readings.
        if (++n > 2) clock.t += 1ms;
        return clock.t;
    };
    auto b = project::write_backup(root.path, project, show_with(2), b_clock);
    ASSERT_TRUE(a && b && *b);
    EXPECT_EQ(a->filename(), "20240315-140000-000.brlx");
    EXPECT_EQ((*b)->filename(), "20240315-140000-001.brlx");
    EXPECT_EQ(project::read(*a)->cues.size(), 1u);  // not overwritten
}

TEST_F(Backups, TwentyKeptOldestPrunedOthersLeftAlone) {
    fs::create_directories(folder());
    std::ofstream(folder() / "notes.txt") << "mine";
    std::ofstream(folder() / "20000101-000000-000.quillon") << "old and broken";
    for (int i = 1; i <= 20; ++i) ASSERT_TRUE(backup(show_with(i)));
    auto list = project::list_backups(root.path, project);
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().cue_count, 20u);
    EXPECT_EQ(list.back().stamp, "20240315-140000-000");
    EXPECT_FALSE(fs::exists(folder() / "20000101-000000-000.quillon"));  // counted, and the oldest
    ASSERT_TRUE(backup(show_with(21)));
    list = project::list_backups(root.path, project);
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.back().stamp, "20240315-140001-000");
    EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
    EXPECT_EQ(names_in(folder()).size(), 21u);
}

TEST_F(Backups, CorruptNewestIsListedWithNoCuesAndDoesNotStopABackup) {
    fs::create_directories(folder());
    std::ofstream(folder() / "zz.brlx") << "{ broken";
    auto path = backup(show_with(3));
    ASSERT_TRUE(path);
    auto list = project::list_backups(root.path, project);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].stamp, "zz");  // sorts after every stamp: taken as the newest
    EXPECT_EQ(list[0].cue_count, 0u);
    EXPECT_EQ(list[1].cue_count, 3u);

    // A readable zz.brlx with the same show makes the next backup a skip.
    ASSERT_TRUE(project::write(folder() / "zz.brlx", show_with(4)));
    EXPECT_EQ(backup(show_with(4)), std::nullopt);
}

TEST_F(Backups, ClockSetBackNeverPrunesTheNewFile) {
    for (int i = 1; i <= 20; ++i) ASSERT_TRUE(backup(show_with(i)));
    clock.t -= 24h;
    auto fresh = backup(show_with(99));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fs::exists(*fresh));
    auto list = project::list_backups(root.path, project);
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.back().path, *fresh);
    EXPECT_EQ(list[18].cue_count, 2u);  // the oldest of the others went instead
}

TEST_F(Backups, FolderThatCannotBeMadeIsAPlainSystemError) {
    std::ofstream(folder()) << "a file where the folder should be";
    auto r = project::write_backup(root.path, project, show_with(1), clock.fn());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
    EXPECT_TRUE(project::list_backups(root.path, project).empty());
    EXPECT_TRUE(project::list_backups(root.path / "missing", project).empty());
}

TEST_F(Backups, ProjectNamedDotOrDotDotStaysInsideTheRoot) {
    // Project files the save dialog made from the names "." and "..".
    fs::path backups = root.path / "backups";
    int cues = 0;
    for (const char* file : {"/shows/..brlx", "/shows/...brlx"}) {
        std::optional<std::string> p = file;
        auto r = project::write_backup(backups, p, show_with(++cues), clock.fn());
        ASSERT_TRUE(r && *r) << file;
        EXPECT_EQ((*r)->parent_path(), backups / "專案") << file;
        auto list = project::list_backups(backups, p);
        ASSERT_FALSE(list.empty()) << file;
        EXPECT_EQ(list[0].path, **r) << file;
    }
    EXPECT_EQ(names_in(root.path), std::vector<std::string>{"backups"});
    EXPECT_EQ(names_in(backups), std::vector<std::string>{"專案"});
}

TEST(BackupStamp, LocalTimeWithMilliseconds) {
    FixedZone z("UTC-8");  // eight hours east of UTC
    // 2024-03-15 06:25:30.123 UTC is 14:25:30.123 local.
    auto t = sys_days{year{2024} / 3 / 15} + 6h + 25min + 30s + 123ms;
    EXPECT_EQ(project::backup_stamp(t), "20240315-142530-123");
    EXPECT_EQ(project::backup_stamp(sys_days{year{2024} / 1 / 1} + 7ms), "20240101-080000-007");
    EXPECT_EQ(project::pretty_stamp(project::backup_stamp(t)), "03/15 14:25:30");
}

TEST(BackupStamp, PrettyStampTable) {
    struct Case {
        const char* stamp;
        const char* want;
    } cases[] = {
        {"20240315-142530-123", "03/15 14:25:30"},
        {"20240315-142530", "03/15 14:25:30"},
        {"backup", "backup"},
        {"20240315_142530-123", "20240315_142530-123"},
        {"2024031-5142530", "2024031-5142530"},
        {"2024\xe6\xbc\x94" "5-142530-1", "2024\xe6\xbc\x94" "5-142530-1"},  // a piece inside a character
        {"zz", "zz"},
    };
    for (const auto& c : cases) EXPECT_EQ(project::pretty_stamp(c.stamp), c.want) << c.stamp;
}
