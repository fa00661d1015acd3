/*
 * Tests for the settings code: where the data folder lies given HOME and XDG_DATA_HOME, the
 * one-time copy from the earlier folder, loading and saving settings, and how saves survive a
 * kill. The TempHome fixture gives each test a scratch HOME under /tmp and clears model::DATA_DIR
 * before and after. Tests that change the environment reset DATA_DIR again before the next lookup.
 * Damaged settings files are expected to be copied aside as ".bad" with a note and left in place
 * until the next save. The crash tests fork a child that saves in a loop, kill it with SIGKILL,
 * then read the file back.
 */
#include "settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "fixtures.h"
#include "i18n.h"
#include "model_json.h"
#include "project.h"

namespace fs = std::filesystem;

namespace {

// A scratch HOME for one test; the real home folder is never touched.
// Restores an environment variable when the test ends.
struct SavedEnv {
    std::string name;
    // Empty when the variable was unset at construction, so the destructor unsets it instead of
    // setting an empty string.
    std::optional<std::string> value;
    explicit SavedEnv(const char* n) : name(n) {
        if (const char* v = std::getenv(n)) value = v;
    }
    // Members are destroyed after TearDown, so HOME and XDG_DATA_HOME come back only after the
    // scratch folder has been removed.
    ~SavedEnv() {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

struct Lang {
    // Switches the message language for one scope; the destructor sets ZhHant, the language that
    // tests without a Lang guard expect their notes and errors in.
    explicit Lang(i18n::Lang l) { i18n::set_lang(l); }
    ~Lang() { i18n::set_lang(i18n::Lang::ZhHant); }
};

struct TempHome : ::testing::Test {
    // Declared before anything else in the fixture, so the real values are captured before SetUp
    // overwrites them.
    SavedEnv saved_home{"HOME"};
    SavedEnv saved_xdg{"XDG_DATA_HOME"};
    fs::path root;
    fs::path home;

    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/brellox-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        home = root / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        // With XDG_DATA_HOME unset the data folder falls back to HOME/.local/share, which fresh()
        // and legacy() assume.
        unsetenv("XDG_DATA_HOME");
        // Clears the remembered data folder so the next lookup uses this test's HOME.
        model::DATA_DIR.reset();
    }
    void TearDown() override {
        model::DATA_DIR.reset();
        // The error_code overload keeps a failed cleanup from throwing inside TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path fresh() const { return home / ".local/share/BRELLOX"; }
    fs::path legacy() const { return home / ".local/share/Quillon"; }
};

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // Binary mode writes the text byte for byte, including the non-UTF-8 bytes some tests need.
    std::ofstream(p, std::ios::binary) << text;
}

using fixtures::slurp;

// Relative path -> "dir", "link" or the file's content.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // The recursive iterator does not descend into linked folders by default, and the symlink test
    // comes first because is_directory follows links; so a link is recorded as "link", never as
    // its target.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), dir).string();
        if (it->is_symlink()) out[rel] = "link";
        else if (it->is_directory()) out[rel] = "dir";
        else out[rel] = slurp(it->path());
    }
    return out;
}

void fill_legacy(const fs::path& legacy) {
    // Both the current and the earlier settings file, backups, logs, an unrelated file and a link
    // inside backups; migration is expected to carry over only settings-v2.json, backups and logs,
    // without the link.
    put(legacy / "settings-v2.json", "{\"host\": \"10.0.0.5\"}");
    put(legacy / "settings.json", "{}");
    put(legacy / "backups/Tour/20240101-000000-000.brlx", "b1");
    put(legacy / "logs/2024-01-01_00-00-00.log", "l1");
    put(legacy / "other.txt", "o");
    fs::create_symlink(legacy / "other.txt", legacy / "backups/Tour/link.brlx");
    // Owner-only permissions, which the migration test expects to see kept on the copy.
    chmod((legacy / "settings-v2.json").c_str(), 0600);
}

}  // namespace

TEST_F(TempHome, DataFolderFollowsTheEnvironment) {
    EXPECT_EQ(model::data_dir("BRELLOX"), fresh());
    // An absolute XDG_DATA_HOME replaces HOME/.local/share; a relative one is ignored.
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    EXPECT_EQ(model::data_dir("BRELLOX"), root / "xdg/BRELLOX");
    setenv("XDG_DATA_HOME", "relative/xdg", 1);  // not absolute: ignored
    EXPECT_EQ(model::data_dir("BRELLOX"), fresh());
    unsetenv("XDG_DATA_HOME");
    // An empty HOME yields a relative path, while an unset HOME yields no folder at all, and then
    // neither a settings path nor a backups folder.
    setenv("HOME", "", 1);
    EXPECT_EQ(model::data_dir("BRELLOX"), fs::path(".local/share/BRELLOX"));
    unsetenv("HOME");
    EXPECT_EQ(model::data_dir("BRELLOX"), std::nullopt);
    EXPECT_EQ(model::settings_path(), std::nullopt);
    EXPECT_EQ(model::backups_dir(), std::nullopt);
}

TEST_F(TempHome, FoldersBesideAGivenSettingsFile) {
    struct Case {
        const char* settings;
        std::optional<fs::path> backups;
    } cases[] = {
        {"show.json", fs::path("backups")},
        {"/srv/show/settings.json", fs::path("/srv/show/backups")},
        {"/srv//show/./settings.json", fs::path("/srv/show/backups")},
        {"/settings.json", fs::path("/backups")},
        {"conf/", fs::path("backups")},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(model::backups_root(fs::path(c.settings)), c.backups) << c.settings;
    EXPECT_EQ(model::logs_root(fs::path("/srv/show/settings.json")), fs::path("/srv/show/logs"));
    EXPECT_FALSE(fs::exists(home / ".local"));  // a given file never touches the data folder
    // Without a given file both folders sit inside the data folder.
    EXPECT_EQ(model::backups_root(std::nullopt), fresh() / "backups");
    EXPECT_EQ(model::logs_root(std::nullopt), fresh() / "logs");
}

TEST_F(TempHome, MigrationCopiesFilesFoldersOnlyAndLeavesTheEarlierFolderAlone) {
    fill_legacy(legacy());
    auto before = tree(legacy());

    // The first settings_path lookup triggers the migration; the tree check below shows what it
    // copied.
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
    // Permissions are masked to the rwx bits so the comparison ignores file type and special bits.
    EXPECT_EQ(fs::status(fresh() / "settings-v2.json").permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(tree(legacy()), before);
    // The staging folder is gone once the copy is complete.
    EXPECT_FALSE(fs::exists(home / ".local/share/BRELLOX.migrating"));

    // Once there, the new folder is used as it is: nothing is copied again.
    put(legacy() / "logs/new.log", "n");
    // Forces a fresh lookup; since the new folder already exists, the new log in the earlier
    // folder stays behind.
    model::DATA_DIR.reset();
    EXPECT_EQ(model::settings_path(), fresh() / "settings-v2.json");
    EXPECT_FALSE(fs::exists(fresh() / "logs/new.log"));
}

TEST_F(TempHome, LeftoverMigratingFolderIsClearedFirst) {
    fill_legacy(legacy());
    // A staging folder from an interrupted migration; its junk must not reach the new folder.
    put(home / ".local/share/BRELLOX.migrating/junk/stale.txt", "x");
    EXPECT_EQ(model::migrate_data_dir(fresh(), legacy()), fresh());
    EXPECT_FALSE(fs::exists(fresh() / "junk"));
    EXPECT_TRUE(fs::exists(fresh() / "settings-v2.json"));
    EXPECT_FALSE(fs::exists(home / ".local/share/BRELLOX.migrating"));
}

TEST_F(TempHome, TopLevelLinksAreFollowedAndMissingNamesSkipped) {
    put(root / "elsewhere/logs/a.log", "a");
    fs::create_directories(legacy());
    // A top-level name that is a link to a folder is copied as a real folder with its files;
    // settings and backups are absent and simply skipped.
    fs::create_directory_symlink(root / "elsewhere/logs", legacy() / "logs");
    EXPECT_EQ(model::migrate_data_dir(fresh(), legacy()), fresh());
    EXPECT_EQ(tree(fresh()), (std::map<std::string, std::string>{{"logs", "dir"}, {"logs/a.log", "a"}}));
}

TEST_F(TempHome, NothingToMoveOrAlreadyThere) {
    EXPECT_EQ(model::migrate_data_dir(fresh(), legacy()), fresh());
    // With no earlier folder the new path is returned but nothing is created.
    EXPECT_FALSE(fs::exists(fresh()));  // nothing is created here

    // A plain file where the folder should be stops the move; that path is used as it is.
    fill_legacy(legacy());
    // A plain file at the new path is returned untouched rather than replaced.
    put(fresh(), "not a folder");
    EXPECT_EQ(model::migrate_data_dir(fresh(), legacy()), fresh());
    EXPECT_EQ(slurp(fresh()), "not a folder");
}

TEST_F(TempHome, FailedMoveUsesTheEarlierFolderAndSaysSo) {
    fill_legacy(legacy());
    fs::path blocked = root / "blocked";
    // Creating a folder beneath a regular file fails with ENOTDIR, which is error 20 on Linux.
    put(blocked, "a file, so no folder can be made under it");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(model::migrate_data_dir(blocked / "BRELLOX", legacy()), legacy());
    std::string err = ::testing::internal::GetCapturedStderr();
    // The message must start the captured output and name the earlier folder, in the default
    // language.
    EXPECT_EQ(err.rfind("資料夾搬移失敗,沿用 " + legacy().string() + ":", 0), 0u) << err;
    EXPECT_NE(err.find("(os error 20)\n"), std::string::npos) << err;
}

// ---- Loading and saving ----

namespace {

model::Settings sample_settings() {
    model::Settings s;
    s.host = "10.0.0.7";
    s.port = 7010;
    s.device = "USB Audio";
    s.device2 = "Line In";
    s.project = "/shows/Tour.brlx";
    // The largest 64-bit value, so the test shows the hash is written and read as a full unsigned
    // integer.
    s.savedHash = 18446744073709551615ull;
    s.recent = {"/shows/Tour.brlx"};
    s.lang = "en";
    // Cues are listed out of time order so a sort on reading would show.
    for (const char* t : {"00:00:10:00", "00:00:05:00"}) {
        model::Cue c;
        c.id = std::string("id-") + t;
        c.time = t;
        s.cues.push_back(c);
    }
    return s;
}

const char* NOT_JSON = "{\"host\": ";

}  // namespace

TEST_F(TempHome, SaveThenLoadFromTheDataFolder) {
    model::Settings s = sample_settings();
    // Passing no file saves into the data folder and creates it.
    ASSERT_TRUE(model::save_settings(s, std::nullopt));  // makes the data folder
    fs::path file = fresh() / "settings-v2.json";
    std::string text = slurp(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');  // no final line break
    // Two-space indentation with the hash as a plain number on its own line.
    EXPECT_NE(text.find("\n  \"savedHash\": 18446744073709551615,\n"), std::string::npos);
    // No temporary file may be left after a successful save.
    EXPECT_FALSE(fs::exists(fresh() / "settings-v2.json.tmp"));
    auto loaded = model::load_settings(std::nullopt);
    EXPECT_EQ(loaded.settings, s);
    EXPECT_EQ(loaded.note, std::nullopt);
}

TEST_F(TempHome, DamagedDataFolderFileIsKeptAsBadWithANote) {
    put(fresh() / "settings-v2.json", NOT_JSON);
    // An older .bad copy exists, and the load below must overwrite it with the damaged text.
    put(fresh() / "settings-v2.json.bad", "an older copy");
    auto loaded = model::load_settings(std::nullopt);
    EXPECT_EQ(loaded.settings, model::Settings::defaults());
    EXPECT_EQ(loaded.note, "設定檔讀不懂，已備份成 settings-v2.json.bad：EOF while parsing a value at line 1 column 9");
    EXPECT_EQ(slurp(fresh() / "settings-v2.json.bad"), NOT_JSON);
    EXPECT_EQ(slurp(fresh() / "settings-v2.json"), NOT_JSON);  // replaced only by the next save
}

TEST_F(TempHome, EarlierVersionFileIsReadOnceWithCuesSorted) {
    model::Settings old = sample_settings();
    // Only the earlier folder's settings.json exists, so the load reads it and reports how many
    // cues it took over.
    put(legacy() / "settings.json", *model_json::to_text(old));
    auto loaded = model::load_settings(std::nullopt);
    EXPECT_EQ(loaded.note, "已從舊版（Electron）接過設定與 2 個 cue");
    // The first device is not carried over from the earlier version, while the second is.
    EXPECT_EQ(loaded.settings.device, "");
    EXPECT_EQ(loaded.settings.device2, "Line In");
    ASSERT_EQ(loaded.settings.cues.size(), 2u);
    EXPECT_EQ(loaded.settings.cues[0].time, "00:00:05:00");
    EXPECT_EQ(loaded.settings.cues[1].time, "00:00:10:00");
    EXPECT_EQ(loaded.settings.host, "10.0.0.7");
    EXPECT_FALSE(fs::exists(fresh() / "settings-v2.json"));  // nothing written until the next save

    // A data-folder file that is not UTF-8 is kept aside like any damaged one: it may hold an
    // untitled show's cues, which the next save would otherwise overwrite.
    put(fresh() / "settings-v2.json", "{\"host\": \"caf\xe9\"}");
    auto latin = model::load_settings(std::nullopt);
    EXPECT_EQ(latin.settings, model::Settings::defaults());
    EXPECT_EQ(latin.note, "設定檔讀不懂，已備份成 settings-v2.json.bad：stream did not contain valid UTF-8");
    EXPECT_EQ(slurp(fresh() / "settings-v2.json.bad"), "{\"host\": \"caf\xe9\"}");

    // A readable data-folder file wins.
    ASSERT_TRUE(model::save_settings(model::Settings::defaults(), std::nullopt));
    auto later = model::load_settings(std::nullopt);
    EXPECT_EQ(later.settings, model::Settings::defaults());
    EXPECT_EQ(later.note, std::nullopt);

    // A broken earlier file gives the defaults without a word.
    fs::remove(fresh() / "settings-v2.json");
    // A broken earlier file gives defaults with no note and no .bad copy.
    put(legacy() / "settings.json", "[");
    EXPECT_EQ(model::load_settings(std::nullopt).note, std::nullopt);
}

TEST_F(TempHome, ExplicitFileIsNeverLostToTheDefaults) {
    // With English set, the note for a given file names the full .bad path.
    Lang en(i18n::Lang::En);
    fs::path file = root / "show.cfg";
    put(file, NOT_JSON);
    auto loaded = model::load_settings(file);
    EXPECT_EQ(loaded.settings, model::Settings::defaults());
    EXPECT_EQ(loaded.note, "Settings file unreadable, backed up as " + file.string() +
                               ".bad, using defaults: EOF while parsing a value at line 1 column 9");
    EXPECT_EQ(slurp(root / "show.cfg.bad"), NOT_JSON);
    EXPECT_EQ(slurp(file), NOT_JSON);
    // Saving the defaults over the damaged file leaves the .bad copy as it was.
    ASSERT_TRUE(model::save_settings(loaded.settings, file));
    EXPECT_EQ(slurp(root / "show.cfg.bad"), NOT_JSON);
    EXPECT_FALSE(fs::exists(root / "show.json.tmp"));

    // Not UTF-8 is kept the same way; a missing file is simply the defaults.
    put(root / "latin1.json", "{\"host\": \"caf\xe9\"}");
    auto latin = model::load_settings(root / "latin1.json");
    EXPECT_NE(latin.note.value_or("").find("stream did not contain valid UTF-8"), std::string::npos);
    EXPECT_TRUE(fs::exists(root / "latin1.json.bad"));
    // A missing given file is not damage: defaults, no note, no .bad.
    auto missing = model::load_settings(root / "none.json");
    EXPECT_EQ(missing.settings, model::Settings::defaults());
    EXPECT_EQ(missing.note, std::nullopt);
    EXPECT_FALSE(fs::exists(root / "none.json.bad"));
    // The data folder is never looked at with an explicit file.
    EXPECT_FALSE(fs::exists(home / ".local"));
}

TEST_F(TempHome, SavingIntoMissingFoldersAndWithoutAHome) {
    fs::path file = root / "a/b/settings.json";
    model::Settings s = sample_settings();
    ASSERT_TRUE(model::save_settings(s, file));
    EXPECT_EQ(model::load_settings(file).settings, s);
    // Only the settings file is left in the new folders, with no temporary file beside it.
    EXPECT_EQ(std::vector<std::string>{"settings.json"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root / "a/b")) names.push_back(e.path().filename().string());
        return names;
    }());

    unsetenv("HOME");
    model::DATA_DIR.reset();
    // Without HOME, loading quietly gives defaults but saving fails with a message in the current
    // language.
    auto loaded = model::load_settings(std::nullopt);
    EXPECT_EQ(loaded.settings, model::Settings::defaults());
    EXPECT_EQ(loaded.note, std::nullopt);
    auto saved = model::save_settings(s, std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "找不到使用者資料夾");
    {
        Lang en(i18n::Lang::En);
        EXPECT_EQ(model::save_settings(s, std::nullopt).error(), "User data folder not found");
    }

    // A file where a folder must be: an operating-system error, and that file is left as it was.
    put(root / "plain", "x");
    // The path runs through a regular file, so folder creation fails with ENOTDIR.
    auto blocked = model::save_settings(s, root / "plain/sub/settings.json");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().find("(os error 20)"), std::string::npos) << blocked.error();
    EXPECT_EQ(slurp(root / "plain"), "x");

    // A save that fails on the way keeps the old settings file whole.
    fs::path kept = root / "kept.json";
    ASSERT_TRUE(model::save_settings(model::Settings::defaults(), kept));
    const std::string before = slurp(kept);
    // A non-empty folder holds the temporary file's name, so opening it fails with EISDIR (error
    // 21) before the real file is touched.
    fs::create_directories(root / "kept.json.tmp/in-the-way");  // the temporary file cannot be made
    auto failed = model::save_settings(s, kept);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("(os error 21)"), std::string::npos) << failed.error();
    EXPECT_EQ(slurp(kept), before);
    EXPECT_TRUE(fs::is_directory(root / "kept.json.tmp/in-the-way"));
}

// ---- Crash safety ----

namespace {

// Forks a child that saves in a loop (alternating two contents) and kills it at random moments;
// after each kill the file must read back as one of the two.
template <class Save, class Check>
void hammer(Save save, Check check, int rounds) {
    // Fixed seed: the pause before each kill repeats from run to run.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause_us(0, 3000);
    for (int round = 0; round < rounds; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop bound ends a child that is never killed; _exit skips atexit handlers and
            // the test framework's teardown in the forked copy.
            for (int i = 0; i < 100000; ++i) save(i % 2);
            _exit(0);
        }
        // At least 200 µs before the kill, up to 3,200 µs.
        usleep(static_cast<useconds_t>(200 + pause_us(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Checked only after the child is reaped, so no write is still under way.
        ASSERT_TRUE(check()) << "round " << round;
    }
}

model::Settings big_settings(int variant) {
    model::Settings s = sample_settings();
    // Host and a 40-letter label per cue differ between the two variants, so a mix of the two
    // texts matches neither.
    s.host = variant ? "B" : "A";
    for (int i = 0; i < 400; ++i) {
        model::Cue c;
        c.id = "cue-" + std::to_string(i);
        c.label = std::string(40, static_cast<char>('a' + variant));
        s.cues.push_back(c);
    }
    return s;
}

}  // namespace

// A reader that has the settings file open keeps reading the whole old text across a save: the new
// text goes to a file of its own, which then takes the name.
TEST_F(TempHome, SaveReplacesTheFileInsteadOfWritingIntoIt) {
    fs::path file = root / "settings.json";
    const model::Settings a = big_settings(0), b = big_settings(1);
    ASSERT_TRUE(model::save_settings(a, file));
    const std::string old_text = slurp(file);
    // Opened before the save; if the save wrote into this same file, reads through this descriptor
    // would see the new text.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto saved = model::save_settings(b, file);
    std::string seen;
    char buf[4096];
    // pread at the running length reads the whole file through the descriptor opened earlier,
    // whatever now holds the name.
    for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(seen.size()))) > 0;)
        seen.append(buf, static_cast<size_t>(n));
    ::close(fd);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(seen == old_text) << "the open file now reads " << seen.size() << " bytes, " << seen.substr(0, 40);
    EXPECT_EQ(model::load_settings(file).settings, b);
    EXPECT_FALSE(fs::exists(root / "settings.json.tmp"));
}

TEST_F(TempHome, KilledWhileSavingSettingsLeavesOldOrNew) {
    fs::path file = root / "settings.json";
    const model::Settings a = big_settings(0), b = big_settings(1);
    ASSERT_TRUE(model::save_settings(a, file));
    hammer([&](int v) { (void)model::save_settings(v ? b : a, file); },
           [&] {
               auto loaded = model::load_settings(file);
               // A note would mean the file was unreadable and was copied aside, so it counts as
               // failure.
               return !loaded.note && (loaded.settings == a || loaded.settings == b);
           },
           60);
}

TEST_F(TempHome, KilledWhileSavingAProjectLeavesOldOrNew) {
    fs::path file = root / "show.brlx";
    project::Show a = project::Show::from_settings(big_settings(0));
    project::Show b = project::Show::from_settings(big_settings(1));
    model::sort_cues(a.cues);  // reading sorts
    model::sort_cues(b.cues);
    ASSERT_TRUE(project::write(file, a));
    hammer([&](int v) { (void)project::write(file, v ? b : a); },
           [&] {
               auto read = project::read(file);
               return read && (*read == a || *read == b);
           },
           60);
}
