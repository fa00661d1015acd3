#include "settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// A scratch HOME for one test; the real home folder is never touched.
struct TempHome : ::testing::Test {
    fs::path root;
    fs::path home;

    void SetUp() override {
        char tmpl[] = "/tmp/brellox-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        home = root / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        model::DATA_DIR.reset();
    }
    void TearDown() override {
        model::DATA_DIR.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path fresh() const { return home / ".local/share/BRELLOX"; }
    fs::path legacy() const { return home / ".local/share/Quillon"; }
};

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Relative path -> "dir", "link" or the file's content.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), dir).string();
        if (it->is_symlink()) out[rel] = "link";
        else if (it->is_directory()) out[rel] = "dir";
        else out[rel] = slurp(it->path());
    }
    return out;
}

void fill_legacy(const fs::path& legacy) {
    put(legacy / "settings-v2.json", "{\"host\": \"10.0.0.5\"}");
    put(legacy / "settings.json", "{}");
    put(legacy / "backups/Tour/20240101-000000-000.brlx", "b1");
    put(legacy / "logs/2024-01-01_00-00-00.log", "l1");
    put(legacy / "other.txt", "o");
    fs::create_symlink(legacy / "other.txt", legacy / "backups/Tour/link.brlx");
    chmod((legacy / "settings-v2.json").c_str(), 0600);
}

}  // namespace

TEST_F(TempHome, DataFolderFollowsTheEnvironment) {
    EXPECT_EQ(model::data_dir("BRELLOX"), fresh());
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    EXPECT_EQ(model::data_dir("BRELLOX"), root / "xdg/BRELLOX");
    setenv("XDG_DATA_HOME", "relative/xdg", 1);  // not absolute: ignored
    EXPECT_EQ(model::data_dir("BRELLOX"), fresh());
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "", 1);
    EXPECT_EQ(model::data_dir("BRELLOX"), fs::path(".local/share/BRELLOX"));
    unsetenv("HOME");
    EXPECT_EQ(model::data_dir("BRELLOX"), std::nullopt);
    EXPECT_EQ(model::settings_path(), std::nullopt);
    EXPECT_EQ(model::backups_dir(), std::nullopt);
}

TEST_F(TempHome, MigrationCopiesFilesFoldersOnlyAndLeavesTheEarlierFolderAlone) {
    fill_legacy(legacy());
    auto before = tree(legacy());

    EXPECT_EQ(model::settings_path(), fresh() / "settings-v2.json");
    EXPECT_EQ(model::backups_dir(), fresh() / "backups");
    auto want = std::map<std::string, std::string>{
        {"settings-v2.json", "{\"host\": \"10.0.0.5\"}"},
        {"backups", "dir"},
        {"backups/Tour", "dir"},
        {"backups/Tour/20240101-000000-000.brlx", "b1"},
        {"logs", "dir"},
        {"logs/2024-01-01_00-00-00.log", "l1"},
    };
    EXPECT_EQ(tree(fresh()), want);
    EXPECT_EQ(fs::status(fresh() / "settings-v2.json").permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(tree(legacy()), before);
    EXPECT_FALSE(fs::exists(home / ".local/share/BRELLOX.migrating"));

    // Once there, the new folder is used as it is: nothing is copied again.
    put(legacy() / "logs/new.log", "n");
    model::DATA_DIR.reset();
    EXPECT_EQ(model::settings_path(), fresh() / "settings-v2.json");
    EXPECT_FALSE(fs::exists(fresh() / "logs/new.log"));
}

TEST_F(TempHome, LeftoverMigratingFolderIsClearedFirst) {
    fill_legacy(legacy());
    put(home / ".local/share/BRELLOX.migrating/junk/stale.txt", "x");
    EXPECT_EQ(model::migrate_data_dir(fresh(), legacy()), fresh());
    EXPECT_FALSE(fs::exists(fresh() / "junk"));
    EXPECT_TRUE(fs::exists(fresh() / "settings-v2.json"));
    EXPECT_FALSE(fs::exists(home / ".local/share/BRELLOX.migrating"));
}

TEST_F(TempHome, TopLevelLinksAreFollowedAndMissingNamesSkipped) {
    put(root / "elsewhere/logs/a.log", "a");
    fs::create_directories(legacy());
    fs::create_directory_symlink(root / "elsewhere/logs", legacy() / "logs");
    EXPECT_EQ(model::migrate_data_dir(fresh(), legacy()), fresh());
    EXPECT_EQ(tree(fresh()), (std::map<std::string, std::string>{{"logs", "dir"}, {"logs/a.log", "a"}}));
}

TEST_F(TempHome, NothingToMoveOrAlreadyThere) {
    EXPECT_EQ(model::migrate_data_dir(fresh(), legacy()), fresh());
    EXPECT_FALSE(fs::exists(fresh()));  // nothing is created here

    // A plain file where the folder should be stops the move; that path is used as it is.
    fill_legacy(legacy());
    put(fresh(), "not a folder");
    EXPECT_EQ(model::migrate_data_dir(fresh(), legacy()), fresh());
    EXPECT_EQ(slurp(fresh()), "not a folder");
}

TEST_F(TempHome, FailedMoveUsesTheEarlierFolderAndSaysSo) {
    fill_legacy(legacy());
    fs::path blocked = root / "blocked";
    put(blocked, "a file, so no folder can be made under it");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(model::migrate_data_dir(blocked / "BRELLOX", legacy()), legacy());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("資料夾搬移失敗,沿用 " + legacy().string() + ":", 0), 0u) << err;
    EXPECT_NE(err.find("(os error 20)\n"), std::string::npos) << err;
}
