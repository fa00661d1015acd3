// Saving a large show and being killed at any moment of it: the project file is always the show as
// it was or as it is now, never a mix or a stub.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "app.h"
#include "app_fakes.h"
#include "fixtures.h"
#include "fsutil.h"
#include "model_json.h"

namespace fs = std::filesystem;

namespace {

using fakes::FakeGui;
using fakes::NoAudio;

// 5,000 cues, one second apart; `variant` changes every note.
std::vector<model::Cue> big_list(int variant) {
    std::vector<model::Cue> out;
    for (int i = 0; i < 5000; ++i) {
        model::Cue c;
        c.id = "cue-" + std::to_string(i);
        char tc[16];
        std::snprintf(tc, sizeof tc, "%02d:%02d:%02d:00", i / 3600, i / 60 % 60, i % 60);
        c.time = tc;
        c.label = (variant ? "second take " : "first take ") + std::to_string(i);
        c.ends = {{2, tc}};
        out.push_back(c);
    }
    return out;
}

}  // namespace

TEST(SaveKill, KilledDuringASaveTheProjectIsTheOldOrTheNewShow) {
    fixtures::TempDir dir;
    const fs::path file = dir.path / "show.brlx";
    const std::string settings_file = (dir.path / "settings.json").string();
    // Backups cannot be written here (a file holds their folder's name): each save is the project
    // file alone, so the kills land in it.
    ASSERT_TRUE(fsutil::write_file(dir.path / "backups", "in the way").ok());

    project::Show a = project::Show::from_settings(model::Settings{});
    a.cues = big_list(0);
    project::Show b = a;
    b.cues = big_list(1);
    const std::string text_a = project::to_text(a), text_b = project::to_text(b);
    ASSERT_TRUE(project::write(file, a).ok());

    std::mt19937 rng(20240601);
    long save_us = 0;

    int killed_mid_write = 0;
#if defined(__SANITIZE_ADDRESS__)
    const int rounds = 10;  // a save takes seconds in the sanitizer build
#else
    const int rounds = 30;
#endif
    for (int round = 0; round < rounds; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            // The record as the program has it, saving over and over between the two shows.
            FakeGui gui;
            NoAudio audio;
            app::Args args;
            args.settings = settings_file;
            auto app = app::App::create(gui, args, &app::Clock::now, &audio);
            app->settings.cues = a.cues;
            app->settings.project = file.string();
            // One whole save first: its length (which a sanitizer build stretches) tells the
            // parent how to spread its kill over the saves that follow.
            auto t0 = std::chrono::steady_clock::now();
            app->save_to(file.string());
            long us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                          .count();
            (void)!write(ready[1], &us, sizeof us);
            for (int i = 1;; ++i) {
                app->settings.cues = i % 2 ? b.cues : a.cues;
                app->save_to(file.string());
            }
        }
        close(ready[1]);
        ASSERT_EQ(read(ready[0], &save_us, sizeof save_us), static_cast<ssize_t>(sizeof save_us));
        close(ready[0]);
        if (round % 2 == 0) {
            std::uniform_int_distribution<long> pause_us(0, 2 * std::max<long>(save_us, 1000));
            usleep(static_cast<useconds_t>(pause_us(rng)));
        } else {
            // Every other round aims at the write itself: the kill follows the temporary file's
            // appearance by up to 2 ms (in a sanitizer build the write is a small part of a save).
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!fs::exists(dir.path / "show.brlx.tmp") && std::chrono::steady_clock::now() < give_up)
                usleep(50);
            std::uniform_int_distribution<long> pause_us(0, 2000);
            usleep(static_cast<useconds_t>(pause_us(rng)));
        }
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string now = fixtures::slurp(file);
        ASSERT_TRUE(now == text_a || now == text_b) << "round " << round << ": " << now.size() << " bytes";
        ASSERT_TRUE(project::read(file).ok());
        // A temporary file left by the kill is the sign it hit a write; the next save replaces it.
        killed_mid_write += fs::exists(dir.path / "show.brlx.tmp");
    }
    RecordProperty("save_us", int(save_us));
    RecordProperty("kills_inside_a_write", killed_mid_write);
    // The kills did land inside saves, not only between them.
    EXPECT_GT(killed_mid_write, 0);
}
