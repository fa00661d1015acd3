// The folder opener: the argument vector it builds, and the system layer starting a stand-in
// program detached, with the folder as its one argument and no shell in between.
#include "platform/folder_opener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "fsutil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The file's lines once it holds `count` of them (the program writes it on its own time).
std::vector<std::string> wait_lines(const fs::path& p, size_t count) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(p);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        if (lines.size() >= count) return lines;
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

}  // namespace

TEST(FolderOpener, TheFolderIsOneAbsoluteArgument) {
    const std::string cwd = fs::current_path().string();
    struct Case {
        const char* folder;
        std::string arg;
    };
    const Case cases[] = {
        {"/data/backups/Show", "/data/backups/Show"},
        {"/data/with blanks; and $(signs)", "/data/with blanks; and $(signs)"},
        {"logs", cwd + "/logs"},
        {"-rf", cwd + "/-rf"},  // never read as an option
        {"--help/logs", cwd + "/--help/logs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::opener_argv("/usr/bin/xdg-open", c.folder),
                  (std::vector<std::string>{"/usr/bin/xdg-open", c.arg}))
            << c.folder;
}

TEST(FolderOpener, StartsTheProgramDetachedWithNullStreams) {
    fixtures::TempDir dir;
    const fs::path out = dir.path / "seen.txt";
    const fs::path script = dir.path / "opener";
    // Writes its arguments, whether its standard input is the null device, and whether it leads a
    // process group of its own.
    std::ostringstream body;
    body << "#!/bin/sh\n"
         << "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done;\n"
         << "  if [ \"$(readlink /proc/$$/fd/0)\" = /dev/null ]; then echo null-in; else echo other-in; fi;\n"
         << "  if [ \"$(cut -d' ' -f5 /proc/$$/stat)\" = \"$$\" ]; then echo own-group; else echo shared-group; fi;\n"
         << "} > '" << out.string() << ".part'\n"
         << "mv '" << out.string() << ".part' '" << out.string() << "'\n";
    ASSERT_TRUE(fsutil::write_file(script, body.str()).ok());
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);

    auto opener = platform::program_folder_opener(script.string());
    const std::string folder = (dir.path / "a folder; rm -rf x").string();
    EXPECT_EQ(opener->open_folder(folder), std::nullopt);
    EXPECT_EQ(wait_lines(out, 4), (std::vector<std::string>{"1", folder, "null-in", "own-group"}));

    // A program that cannot be started says why.
    auto missing = platform::program_folder_opener((dir.path / "no-such-opener").string());
    auto error = missing->open_folder(folder);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
}
