/*
 * Tests for the logfile logger. Most cases start a log in a fresh temporary folder, write through
 * it, finish it, then read the file back and compare its lines, the file names and the folder
 * contents with expected values. The log is shared state: start or start_at opens it, write
 * appends time-stamped lines, and finish adds the closing line and ends it, so the cases call them
 * in that order. The helpers below make and remove the folder and read files whole or split into
 * lines.
 */
#include "logfile.h"

#include "fsutil.h"
#include "i18n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Each instance owns a uniquely named folder under the system temp directory for the length of one
// test or one loop case.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer that
        // data() gives on a non-const string.
        std::string tmpl = (fs::temp_directory_path() / "logfile-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The current log is finished before the folder is removed, so no open log is left
        // pointing into a deleted folder; the error_code overload keeps cleanup from throwing.
        logfile::finish();
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits only on '\n', so a '\r' before it stays at the end of its line. Text after the last break
// fails the test instead of becoming a line.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    EXPECT_TRUE(cur.empty()) << "file must end with a line break";
    return out;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

void touch(const fs::path& p, const std::string& content = "") { std::ofstream(p) << content; }

// 2024-05-31 19:30:05 local time.
Clock::time_point fixed_time() {
    // tm_year counts from 1900 and tm_mon from zero; tm_isdst of -1 lets mktime decide daylight
    // saving for local time.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 31;
    tm.tm_hour = 19;
    tm.tm_min = 30;
    tm.tm_sec = 5;
    tm.tm_isdst = -1;
    // The extra 250 ms gives clock_text a non-zero millisecond part to check.
    return Clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(250);
}

}  // namespace

TEST(LogfileFormat, ClockAndStampTexts) {
    auto t = fixed_time();
    EXPECT_EQ(logfile::file_stamp(t), "2024-05-31_19-30-05");
    EXPECT_EQ(logfile::clock_text(t), "19:30:05.250");
    // Adding 750 ms to .250 carries into the next second, so the text must read .000 with the
    // seconds raised by one.
    EXPECT_EQ(logfile::clock_text(t + std::chrono::milliseconds(750)), "19:30:06.000");
    EXPECT_EQ(fsutil::os_error_text(13), "Permission denied (os error 13)");
}

TEST(LogfileWrite, GoldenLines) {
    TempDir dir;
    auto started = logfile::start(dir.path / "logs", 10, "BRELLOX show log");
    ASSERT_TRUE(started.path) << started.error;
    // These bounds are captured outside the writes, so each written line's stamp must fall between
    // them.
    std::string before = logfile::clock_text(Clock::now());
    logfile::write("OSC", "/composition/columns/3/connect 1");
    logfile::write("ERR", "first\nsecond");
    logfile::write("", "plain");
    logfile::write("LONGER", "whole tag");
    logfile::write("", "cr\r\nkept");
    logfile::write("", "");
    std::string after = logfile::clock_text(Clock::now());
    logfile::finish();

    auto lines = lines_of(slurp(*started.path));
    // The header is written bare; the other lines follow a 13-character stamp. Tags are padded to
    // four characters plus a space, longer tags keep one space, and text after a line break
    // continues on a line indented by 20 spaces with no stamp.
    std::vector<std::string> want = {
        "BRELLOX show log",
        "OSC  /composition/columns/3/connect 1",
        "ERR  first",
        "                    second",
        "     plain",
        "LONGER whole tag",
        "     cr\r",
        "                    kept",
        "     ",
        "     ── 正常結束 ──",
    };
    ASSERT_EQ(lines.size(), want.size());
    EXPECT_EQ(lines[0], want[0]);
    std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d $)");
    for (size_t i = 1; i < want.size(); ++i) {
        // Continuation lines carry no stamp, so they are compared whole.
        bool continuation = want[i].rfind(std::string(20, ' '), 0) == 0;
        if (continuation) {
            EXPECT_EQ(lines[i], want[i]);
            continue;
        }
        ASSERT_GE(lines[i].size(), 13u) << lines[i];
        std::string time = lines[i].substr(0, 13);
        EXPECT_TRUE(std::regex_match(time, stamp)) << lines[i];
        EXPECT_EQ(lines[i].substr(13), want[i]);
        // The closing line is skipped because finish stamps it after the upper bound was taken;
        // when the bounds wrap past midnight, before is greater than after and the range check is
        // skipped. Dropping the stamp's trailing space lets fixed-width text compare in time
        // order.
        if (i < want.size() - 1 && before <= after) {  // not across midnight
            EXPECT_LE(before, time.substr(0, 12));
            EXPECT_GE(after, time.substr(0, 12));
        }
    }
}

TEST(LogfileWrite, NothingBeforeStartOrAfterFinish) {
    TempDir dir;
    logfile::write("", "lost before start");
    auto started = logfile::start(dir.path, 10, "h");
    ASSERT_TRUE(started.path);
    logfile::finish();
    std::string closed = slurp(*started.path);
    logfile::write("", "lost after finish");
    logfile::finish();
    EXPECT_EQ(slurp(*started.path), closed);
    // Header plus closing line gives two lines; neither the early nor the late write nor the
    // second finish adds anything.
    EXPECT_EQ(lines_of(closed).size(), 2u);
    EXPECT_EQ(names_in(dir.path).size(), 1u);
}

TEST(LogfileWrite, ClosingLineInTheCurrentLanguage) {
    struct Case {
        i18n::Lang lang;
        const char* closing;
    } cases[] = {
        {i18n::Lang::ZhHant, "     ── 正常結束 ──"},
        {i18n::Lang::En, "     ── Exited normally ──"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        i18n::set_lang(c.lang);
        auto started = logfile::start(dir.path, 10, "h");
        ASSERT_TRUE(started.path);
        logfile::finish();
        // Restores the language the other cases expect in their closing lines.
        i18n::set_lang(i18n::Lang::ZhHant);
        auto lines = lines_of(slurp(*started.path));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].substr(13), c.closing);
    }
}

TEST(LogfileStart, ASecondStartClosesTheFirstAndAFailedStartKeepsIt) {
    TempDir dir;
    auto a = logfile::start_at(dir.path, 10, "A", fixed_time());
    auto b = logfile::start_at(dir.path, 10, "B", fixed_time());
    ASSERT_TRUE(a.path && b.path);
    touch(dir.path / "file");
    // A regular file sits where a parent folder is needed, so the start fails and its error
    // carries the os_error_text form.
    auto failed = logfile::start(dir.path / "file" / "logs", 10, "C");
    EXPECT_FALSE(failed.path);
    EXPECT_NE(failed.error.find("(os error "), std::string::npos) << failed.error;
    logfile::write("", "to B");
    // The first log keeps only its header, and the failed start leaves the second log current, so
    // the write lands there.
    EXPECT_EQ(slurp(*a.path), "A\n");
    auto lines = lines_of(slurp(*b.path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(13), "     to B");
}

TEST(LogfileStart, NameClashesTakeTheNextSuffixWithoutTouchingOtherFiles) {
    TempDir dir;
    auto t = fixed_time();
    auto first = logfile::start_at(dir.path, 10, "one", t);
    auto second = logfile::start_at(dir.path, 10, "two", t);
    // Another process's file, and a folder, already hold the next names.
    touch(dir.path / "2024-05-31_19-30-05_3.log", "foreign");
    fs::create_directory(dir.path / "2024-05-31_19-30-05_4.log");
    // With the same stamp, the second start took suffix _2; _3 and _4 are already taken by a file
    // and a folder, so the third start gets _5 and leaves both alone.
    auto third = logfile::start_at(dir.path, 10, "three", t);
    ASSERT_TRUE(first.path && second.path && third.path);
    EXPECT_EQ(first.path->filename(), "2024-05-31_19-30-05.log");
    EXPECT_EQ(second.path->filename(), "2024-05-31_19-30-05_2.log");
    EXPECT_EQ(third.path->filename(), "2024-05-31_19-30-05_5.log");
    EXPECT_EQ(slurp(dir.path / "2024-05-31_19-30-05_3.log"), "foreign");
    EXPECT_EQ(slurp(*first.path), "one\n");
    EXPECT_EQ(slurp(*third.path), "three\n");
}

TEST(LogfileStart, PruningKeepsTheNewestByName) {
    auto stamps = [](int from, int to) {
        std::vector<std::string> v;
        for (int i = from; i <= to; ++i) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "2024-05-%02d_10-00-00.log", i);
            v.push_back(buf);
        }
        return v;
    };
    auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string fresh = "2024-05-31_19-30-05.log";
    const std::vector<std::string> ignored = {"A.LOG", "x.log.bak", "y.txt", ".log", "logs"};
    struct Case {
        const char* what;
        std::vector<std::string> existing;
        size_t keep;
        std::vector<std::string> deleted;
    } cases[] = {
        {"eleven old ones, keep 10", stamps(1, 11), 10, stamps(1, 2)},
        {"exactly keep", stamps(1, 9), 10, {}},
        {"other extensions neither count nor go", plus(stamps(1, 9), ignored), 10, {}},
        {"any other .log name counts by its name", plus(stamps(1, 9), {"0-early.log", "zz.log", "..log"}), 10,
         {"..log", "0-early.log", "2024-05-01_10-00-00.log"}},
        {"keep 1 leaves only the new file", stamps(1, 3), 1, stamps(1, 3)},
        {"keep 0 still keeps the new file", stamps(1, 2), 0, stamps(1, 2)},
        // The new file sorts first here: it must survive, and ten files stay.
        {"new file sorts before the others",
         {"2030-01-01_00-00-00.log", "2030-01-02_00-00-00.log", "2030-01-03_00-00-00.log",
          "2030-01-04_00-00-00.log", "2030-01-05_00-00-00.log", "2030-01-06_00-00-00.log",
          "2030-01-07_00-00-00.log", "2030-01-08_00-00-00.log", "2030-01-09_00-00-00.log",
          "2030-01-10_00-00-00.log", "2030-01-11_00-00-00.log"},
         10, {"2030-01-01_00-00-00.log", "2030-01-02_00-00-00.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& n : c.existing) touch(dir.path / n);
        // A folder whose name contains .log must survive pruning.
        fs::create_directory(dir.path / "sub.log.d");
        auto started = logfile::start_at(dir.path, c.keep, "h", fixed_time());
        ASSERT_TRUE(started.path) << started.error;
        EXPECT_EQ(started.path->filename(), fresh);
        std::set<std::string> want(c.existing.begin(), c.existing.end());
        for (const auto& d : c.deleted) want.erase(d);
        want.insert(fresh);
        want.insert("sub.log.d");
        EXPECT_EQ(names_in(dir.path), want);
    }
}

TEST(LogfileWrite, LinesFromManyThreadsNeverInterleave) {
    TempDir dir;
    auto started = logfile::start(dir.path, 10, "h");
    ASSERT_TRUE(started.path);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
                logfile::write(t % 2 ? "OSC" : "", text);
            }
        });
    }
    for (auto& th : threads) th.join();
    logfile::finish();
    auto lines = lines_of(slurp(*started.path));
    // Eight threads of 200 lines each, plus the header and closing line, give 1602 lines.
    ASSERT_EQ(lines.size(), 2u + kThreads * kLines);
    // Odd threads tag lines OSC and even threads leave the tag blank; a line that mixes two writes
    // will not match.
    std::regex shape(R"(^\d\d:\d\d:\d\d\.\d\d\d (OSC |    ) thread (\d) line (\d+)$)");
    std::vector<int> next(kThreads, 0);
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
        int t = std::stoi(m[2]);
        EXPECT_EQ(std::stoi(m[3]), next[t]++) << "each thread's lines in its own order";
    }
}
