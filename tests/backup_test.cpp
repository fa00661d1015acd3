#include "project.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace std::chrono;

namespace {

// Fixes the time zone for the test's life (tests run one per process, TZ is not shared).
struct FixedZone {
    explicit FixedZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
};

}  // namespace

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
