/*
 * Checks the text-only path helpers and the project layer built on them: path components and
 * comparison, display names, the recent list, project file detection, and a show's trip from
 * settings to file and back. A Show is taken out of Settings with from_settings, written as
 * indented JSON by to_text or as compact JSON whose FNV-1a value is its hash, and written to disk
 * through a temporary file beside the target. read and from_text bring it back with cues ordered
 * by time. Error texts follow the current language, so tests that compare English texts hold an
 * English guard for their whole body. Cue list export and import are checked with the same cue
 * fixtures.
 */
#include "project.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "fsutil.h"
#include "i18n.h"

#include <cstdlib>
#include <fstream>

namespace {

using fixtures::slurp;
using fixtures::TempDir;

using Strs = std::vector<std::string>;

}  // namespace

// components splits on runs of separators and drops "." parts but keeps "..", so "/a/../b" is not
// resolved to "/b". A leading root becomes a "/" part: "//a" gives "/" then "a". An empty path
// gives no parts at all.
TEST(PathText, ComponentsIgnoreDotsAndExtraSeparators) {
    struct Case {
        const char* path;
        std::vector<std::string_view> want;
    } cases[] = {
        {"", {}},
        {"/", {"/"}},
        {"a//b", {"a", "b"}},
        {"a/./b/", {"a", "b"}},
        {"./a", {"a"}},
        {"/a/../b", {"/", "a", "..", "b"}},
        {"//a", {"/", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(fsutil::components(c.path), c.want) << c.path;
    // same_path compares component lists as text, so case counts ("A/b" is not "a/b"), ".." is
    // never folded ("a/../b" is not "b"), and a relative path never equals an absolute one.
    EXPECT_TRUE(fsutil::same_path("a//b", "a/b"));
    EXPECT_TRUE(fsutil::same_path("a/./b", "a/b/"));
    EXPECT_FALSE(fsutil::same_path("a/../b", "b"));
    EXPECT_FALSE(fsutil::same_path("A/b", "a/b"));
    EXPECT_FALSE(fsutil::same_path("/a/b", "a/b"));
}

// file_name is the last component, or none when there is none or it is "..". parent is worked out
// from the text alone: "a/.." has the parent "a", and a bare name has the empty parent "" rather
// than none.
TEST(PathText, FileNameStemExtensionParent) {
    struct Case {
        const char* path;
        std::optional<std::string_view> name;
        std::optional<std::string> parent;
    } cases[] = {
        {"/shows/Tour 2024.brlx", "Tour 2024.brlx", "/shows"},
        {"show.brlx", "show.brlx", ""},
        {"a/b/", "b", "a"},
        {"a/b/.", "b", "a"},
        {"a//b", "b", "a"},
        {"/a", "a", "/"},
        {"/", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"a/..", std::nullopt, "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fsutil::file_name(c.path), c.name) << c.path;
        EXPECT_EQ(fsutil::parent(c.path), c.parent) << c.path;
    }
    // The split is at the last dot. A name that is only a leading dot plus text has no extension
    // (".brlx"), a trailing dot gives an empty extension ("show."), and "..x" keeps "." as its
    // stem.
    struct Name {
        const char* name;
        const char* stem;
        std::optional<std::string_view> ext;
    } names[] = {
        {"show.brlx", "show", "brlx"},   {"show.final.brlx", "show.final", "brlx"},
        {".brlx", ".brlx", std::nullopt}, {"show.", "show", ""},
        {"show", "show", std::nullopt},  {"..x", ".", "x"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(fsutil::stem(n.name), n.stem) << n.name;
        EXPECT_EQ(fsutil::extension(n.name), n.ext) << n.name;
    }
}

// with_extension puts the new text in place of the stem's old extension, so "show.cfg" with
// "json.tmp" becomes "show.json.tmp". "/x/.brlx" has no extension, so "brlx.tmp" is added after
// it. Trailing separators and "." parts are dropped first. A path with no file name ("/" or
// "a/..") gives none.
TEST(PathText, WithExtensionAndJoin) {
    struct Case {
        const char* path;
        const char* ext;
        std::optional<std::string> want;
    } cases[] = {
        {"dir/settings-v2.json", "json.tmp", "dir/settings-v2.json.tmp"},
        {"show.cfg", "json.tmp", "show.json.tmp"},
        {"show", "json.tmp", "show.json.tmp"},
        {"/x/show.quillon", "brlx.tmp", "/x/show.brlx.tmp"},
        {"/x/.brlx", "brlx.tmp", "/x/.brlx.brlx.tmp"},
        {"a/show.brlx/", "brlx.tmp", "a/show.brlx.tmp"},
        {"a/show/.", "bad", "a/show.bad"},
        {"/", "tmp", std::nullopt},
        {"a/..", "tmp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fsutil::with_extension(c.path, c.ext), c.want) << c.path;
    // An empty base gives the part alone, and an absolute part replaces the base entirely: "/a"
    // joined with "/b" is "/b".
    EXPECT_EQ(fsutil::join("", "backups"), "backups");
    EXPECT_EQ(fsutil::join("/a", "b"), "/a/b");
    EXPECT_EQ(fsutil::join("/", "b"), "/b");
    EXPECT_EQ(fsutil::join("/a", "/b"), "/b");
}

// The name is the stem of the file name. With no path at all there is one fixed text, and with a
// path that has no file name there is another. A byte that is not valid UTF-8 (\xff) becomes the
// replacement character, whose UTF-8 form is EF BF BD.
TEST(DisplayName, Table) {
    struct Case {
        std::optional<std::string> path;
        const char* want;
    } cases[] = {
        {std::nullopt, "未命名"},
        {"/shows/Tour 2024.brlx", "Tour 2024"},
        {"/shows/show.final.brlx", "show.final"},
        {"/shows/.brlx", ".brlx"},
        {"/shows/show.", "show"},
        {"/shows/plain", "plain"},
        {"/", "專案"},
        {"", "專案"},
        {"/shows/..", "專案"},
        {"/shows/bad\xff.brlx", "bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(project::display_name(c.path), c.want) << c.path.value_or("(none)");
}

// push_recent puts the path first and removes every entry equal to it by components. The list is
// then cut to eight, so on a full list the new path pushes "/8.brlx" out. Two spellings of
// "/a/b.brlx" both go, but entries that differ in case or use ".." stay.
TEST(PushRecent, Table) {
    Strs full = {"/1.brlx", "/2.brlx", "/3.brlx", "/4.brlx", "/5.brlx", "/6.brlx", "/7.brlx", "/8.brlx"};
    struct Case {
        const char* name;
        Strs before;
        const char* path;
        Strs want;
    } cases[] = {
        {"new path on a full list", full, "/new.brlx",
         {"/new.brlx", "/1.brlx", "/2.brlx", "/3.brlx", "/4.brlx", "/5.brlx", "/6.brlx", "/7.brlx"}},
        {"present at position 5", full, "/5.brlx",
         {"/5.brlx", "/1.brlx", "/2.brlx", "/3.brlx", "/4.brlx", "/6.brlx", "/7.brlx", "/8.brlx"}},
        {"equal by components", {"/x.brlx", "/a//b.brlx", "/a/./b.brlx"}, "/a/b.brlx", {"/a/b.brlx", "/x.brlx"}},
        {"case and .. count", {"/A/b.brlx", "/c/../a/b.brlx"}, "/a/b.brlx",
         {"/a/b.brlx", "/A/b.brlx", "/c/../a/b.brlx"}},
        {"empty list", {}, "s.brlx", {"s.brlx"}},
    };
    for (auto& c : cases) {
        Strs list = c.before;
        project::push_recent(list, c.path);
        EXPECT_EQ(list, c.want) << c.name;
    }
}

// Only the exact, case-sensitive extensions "brlx" and "quillon" count. ".brlx" has no extension,
// and "d/x.brlx/" counts because its trailing separator is dropped before the name is taken.
TEST(IsProjectFile, Table) {
    struct Case {
        const char* path;
        bool want;
    } cases[] = {
        {"x.brlx", true},   {"/d/x.quillon", true}, {"x.BRLX", false}, {"x.brlx.tmp", false},
        {".brlx", false},   {"x", false},           {"/", false},      {"d/x.brlx/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(project::is_project_file(c.path), c.want) << c.path;
}

// from_settings copies fps, host, port, opts and cues. apply_to writes only those five back, so
// the target keeps its own device, ltc2 and the rest; the expected value is built from the target
// plus those five.
TEST(Show, FromSettingsAndApplyTouchOnlyTheFiveShowValues) {
    model::Settings s;
    s.fps = model::FpsMode::Fps25;
    s.host = "10.0.0.9";
    s.port = 7100;
    s.opts.deckDelayMs = 120;
    s.cues = {model::Cue::defaults()};
    s.device = "Mic";
    s.project = "/p.brlx";
    s.recent = {"/p.brlx"};
    s.locked = true;
    project::Show show = project::Show::from_settings(s);
    EXPECT_EQ(show.fps, model::FpsMode::Fps25);
    EXPECT_EQ(show.host, "10.0.0.9");
    EXPECT_EQ(show.port, 7100);
    EXPECT_EQ(show.opts, s.opts);
    EXPECT_EQ(show.cues, s.cues);

    model::Settings other;
    other.device = "Line";
    other.ltc2 = true;
    model::Settings want = other;
    want.fps = s.fps;
    want.host = s.host;
    want.port = s.port;
    want.opts = s.opts;
    want.cues = s.cues;
    // apply_to is called on an rvalue, so show is moved from here and is not read again.
    std::move(show).apply_to(other);
    EXPECT_EQ(other, want);
}

// ---- Project files ----

namespace {

namespace fs = std::filesystem;

// The destructor sets Traditional Chinese rather than the language that was in effect before, so
// the tests assume that language is the default.
struct English {
    English() { i18n::set_lang(i18n::Lang::En); }
    ~English() { i18n::set_lang(i18n::Lang::ZhHant); }
};

// Every field besides id, num and time keeps the default-constructed Cue value.
model::Cue cue(const char* id, const char* time, const char* num = "") {
    model::Cue c;
    c.id = id;
    c.num = num;
    c.time = time;
    return c;
}

// One cue whose label, end and fadeIn differ from the defaults, so that each of them shows up in
// GOLDEN.
project::Show sample_show() {
    project::Show s = project::Show::from_settings(model::Settings{});
    model::Cue c = cue("18c0-1", "00:00:05:00", "1");
    c.label = "Intro";
    c.ends = {{2, "00:00:10:00"}};
    c.fadeIn = 1.5f;
    s.cues = {c};
    return s;
}

// The exact to_text output: two-space indent, format and version first, then the default show
// fields, then every cue field in a fixed order. fadeOut is written as 0.0. 1.5 is exact as a
// float, so the text matches to the byte.
const std::string GOLDEN = R"({
  "format": "quillon-project",
  "version": 1,
)" + std::string(fixtures::DEFAULT_SHOW_FIELDS) + R"(,
  "cues": [
    {
      "id": "18c0-1",
      "num": "1",
      "locked": false,
      "skip": false,
      "color": 0,
      "time": "00:00:05:00",
      "action": "column",
      "deck": 1,
      "deckName": "",
      "layer": 1,
      "hold": false,
      "column": 1,
      "label": "Intro",
      "ends": [
        {
          "layer": 2,
          "time": "00:00:10:00"
        }
      ],
      "fadeIn": 1.5,
      "fadeOut": 0.0,
      "ltc": 1
    }
  ]
})";

}  // namespace

// write must produce the same bytes as to_text; read must return an equal show with the same hash,
// and writing it out again must give GOLDEN once more.
TEST(ProjectFile, GoldenTextAndRoundTrip) {
    project::Show show = sample_show();
    EXPECT_EQ(project::to_text(show), GOLDEN);

    TempDir dir;
    fs::path file = dir.path / "Tour.brlx";
    ASSERT_TRUE(project::write(file, show));
    EXPECT_EQ(slurp(file), GOLDEN);
    // Exactly one entry shows that the temporary file was renamed onto the target rather than left
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);  // no .tmp left
    auto back = project::read(file);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, show);
    EXPECT_EQ(back->hash(), show.hash());
    EXPECT_EQ(project::to_text(*back), GOLDEN);

    // An existing file is replaced whole.
    show.cues.clear();
    ASSERT_TRUE(project::write(file, show));
    EXPECT_EQ(project::read(file)->cues.size(), 0u);
}

// The value for "" is the 64-bit FNV-1a offset basis. The hash is taken over compact_text, which
// is 391 bytes for the default show, so any change to a default value or to the field order
// changes both numbers here.
TEST(ProjectFile, HashIsFnv1aOfTheCompactShow) {
    EXPECT_EQ(project::fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(project::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    project::Show plain = project::Show::from_settings(model::Settings{});
    std::string compact = plain.compact_text();
    EXPECT_EQ(compact.size(), 391u);
    EXPECT_EQ(compact.rfind("{\"fps\":\"auto\",\"host\":\"127.0.0.1\",\"port\":7000,\"opts\":{", 0), 0u);
    EXPECT_EQ(compact.substr(compact.size() - 10), "\"cues\":[]}");
    EXPECT_EQ(plain.hash(), project::fnv1a64(compact));

    // Same cues, same time, other order: a different show.
    project::Show a = plain, b = plain;
    a.cues = {cue("x", "00:00:01:00", "A"), cue("y", "00:00:01:00", "B")};
    b.cues = {a.cues[1], a.cues[0]};
    EXPECT_NE(a.hash(), b.hash());
}

// Unknown top-level keys (ltc2, device) are ignored, and version 2 is accepted. fps can also be a
// map, with {"25": {}} read as Fps25. Cues are ordered by time and keep their file order when
// times are equal (a1 before the cue without an id), and the unparseable "bad" goes last. A cue
// without an id gets a fresh one.
TEST(ProjectFile, ReadingSortsAndIgnoresUnknownKeys) {
    English en;
    std::string text = R"({"format": "quillon-project", "version": 2, "ltc2": true, "device": "x",
        "fps": {"25": {}}, "host": "h", "port": 1, "opts": {},
        "cues": [{"id": "c", "time": "bad"}, {"id": "b", "time": "00:00:09:00", "deck": 2, "deck": 5},
                 {"id": "a1", "time": "00:00:01:00"}, {"time": "00:00:01:00", "num": "no id"}]})";
    auto show = project::from_text(text);
    ASSERT_TRUE(show) << show.error();
    EXPECT_EQ(show->fps, model::FpsMode::Fps25);
    ASSERT_EQ(show->cues.size(), 4u);
    EXPECT_EQ(show->cues[0].id, "a1");
    EXPECT_EQ(show->cues[1].num, "no id");
    EXPECT_FALSE(show->cues[1].id.empty());  // a fresh id
    EXPECT_EQ(show->cues[2].id, "b");
    EXPECT_EQ(show->cues[2].deck, 5u);  // a repeated key keeps its last value here
    EXPECT_EQ(show->cues[3].id, "c");
    // Version 0 and opts given as an empty array are both accepted.
    EXPECT_TRUE(project::from_text(R"({"format":"quillon-project","version":0,"fps":"auto","host":"",
        "port":0,"opts":[],"cues":[]})"));
}

// The checks run in order: JSON syntax first, then a top-level array is taken as a cue export,
// then format must be exactly the string "quillon-project", then version must be present and a
// u32, and only after that the other show fields. A leading byte order mark is rejected as invalid
// JSON.
TEST(ProjectFile, ErrorTable) {
    English en;
    // body holds every show field except format and version, so each case supplies its own head
    // through with.
    const std::string body = R"("fps":"auto","host":"h","port":7000,"opts":{},"cues":[])";
    auto with = [&](const std::string& head) { return "{" + head + body + "}"; };
    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        {"", "Not JSON: EOF while parsing a value at line 1 column 0"},
        {"x", "Not JSON: expected value at line 1 column 1"},
        {"\xef\xbb\xbf{}", "Not JSON: expected value at line 1 column 1"},
        {with(R"("format":"quillon-project","version":1,)") + " x", "Not JSON: trailing characters at line 1 column 98"},
        {"[]", "This is a cue list export; use Import in the cue list"},
        {R"([{"id":"a"}])", "This is a cue list export; use Import in the cue list"},
        {with(R"("format":"Quillon-Project","version":1,)"), "Not a BRELLOX project file"},
        {with(R"("format":1,"version":1,)"), "Not a BRELLOX project file"},
        {"{}", "Not a BRELLOX project file"},
        {"\"quillon-project\"", "Not a BRELLOX project file"},
        {"5", "Not a BRELLOX project file"},
        {"null", "Not a BRELLOX project file"},
        {with(R"("format":"quillon-project",)"), "Unreadable project file: missing field `version`"},
        {with(R"("format":"quillon-project","version":"1",)"),
         "Unreadable project file: invalid type: string \"1\", expected u32"},
        {with(R"("format":"quillon-project","version":1.5,)"),
         "Unreadable project file: invalid type: floating point `1.5`, expected u32"},
        {with(R"("format":"quillon-project","version":-1,)"),
         "Unreadable project file: invalid value: integer `-1`, expected u32"},
        {R"({"format":"quillon-project","version":1})", "Unreadable project file: missing field `fps`"},
        // The version is judged before the show's values, wherever it stands.
        {R"({"format":"quillon-project","fps":25,"host":"h","port":1,"opts":{},"cues":[],"version":"1"})",
         "Unreadable project file: invalid type: string \"1\", expected u32"},
        {R"({"format":"quillon-project","cues":[1],"fps":"auto","host":"h","port":1,"opts":{}})",
         "Unreadable project file: missing field `version`"},
        {R"({"format":"quillon-project","version":1,"fps":"auto","host":"h","port":1,"opts":{}})",
         "Unreadable project file: missing field `cues`"},
        {R"({"format":"quillon-project","version":1,"fps":"auto","port":1,"cues":[]})",
         "Unreadable project file: missing field `host`"},
        {R"({"format":"quillon-project","version":1,"fps":25,"host":"h","port":1,"opts":{},"cues":[]})",
         "Unreadable project file: invalid type: integer `25`, expected string or map"},
    };
    for (const auto& c : cases) {
        auto got = project::from_text(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error(), c.want) << c.text;
    }
}

// Only the fixed prefix is translated; the parser's detail after the colon stays in English.
TEST(ProjectFile, FixedTextsInTraditionalChinese) {
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(project::from_text("[]").error(), "這是 cue 表匯出檔，請用 Cue 表的「匯入」");
    EXPECT_EQ(project::from_text("{}").error(), "不是 BRELLOX 的專案檔");
    EXPECT_EQ(project::from_text("").error(), "不是 JSON：EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(model::import_cues("{}").error(), "格式不對：最外層要是陣列");
}

// A failed write reports "Cannot write <target>: <system text>", creates none of the missing
// folders and leaves nothing behind.
TEST(ProjectFile, FileErrorsNameTheTarget) {
    English en;
    TempDir dir;
    fs::path missing = dir.path / "no/such/folder/show.brlx";
    auto w = project::write(missing, sample_show());
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "Cannot write " + missing.string() + ": No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir.path / "no"));
    EXPECT_TRUE(fs::is_empty(dir.path));

    // The rename cannot replace a folder: the target stays, the temporary file is gone.
    fs::create_directories(dir.path / "taken.brlx/inner");
    auto r = project::write(dir.path / "taken.brlx", sample_show());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Cannot write " + (dir.path / "taken.brlx").string() + ": ", 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(dir.path / "taken.brlx.tmp"));
    EXPECT_TRUE(fs::exists(dir.path / "taken.brlx/inner"));

    // A read error names the file the same way. A Latin-1 byte (\xe9) is rejected as invalid UTF-8
    // by the read itself, before any JSON is looked at.
    auto rd = project::read(dir.path / "gone.brlx");
    ASSERT_FALSE(rd);
    EXPECT_EQ(rd.error(), "Cannot read " + (dir.path / "gone.brlx").string() + ": No such file or directory (os error 2)");
    std::ofstream(dir.path / "latin1.brlx", std::ios::binary) << "{\"host\":\"caf\xe9\"}";
    EXPECT_EQ(project::read(dir.path / "latin1.brlx").error(),
              "Cannot read " + (dir.path / "latin1.brlx").string() + ": stream did not contain valid UTF-8");
}

TEST(ProjectFile, TemporaryNameBesideTheTarget) {
    // A write that is interrupted leaves "<stem>.brlx.tmp"; made here by a folder of that name.
    TempDir dir;
    fs::create_directories(dir.path / "show.brlx.tmp");
    English en;
    // The temporary name comes from with_extension(target, "brlx.tmp"), so "show.quillon" writes
    // through "show.brlx.tmp". The folder with that name makes opening it fail, and the target is
    // never created.
    auto w = project::write(dir.path / "show.quillon", sample_show());
    ASSERT_FALSE(w);
    EXPECT_NE(w.error().find("Is a directory (os error 21)"), std::string::npos) << w.error();
    EXPECT_FALSE(fs::exists(dir.path / "show.quillon"));
}

// ---- Cue list export and import ----

TEST(CueFile, ExportGoldenAndImportRoundTrip) {
    // Exporting an empty list gives the compact "[]".
    EXPECT_EQ(model::export_cues({}), "[]");
    model::Cue a = cue("id-a", "00:00:02:00", "2");
    a.deck = 0;
    a.layer = 0;
    a.column = 0;
    // Zero deck, layer and column are raised to 1 on import, while the end's layer 0 and ltc 0 are
    // kept as written.
    a.ends = {{0, "00:00:03:00"}};
    a.ltc = 0;
    model::Cue b = cue("id-b", "00:00:01:00", "1");
    std::vector<model::Cue> list = {b, a};
    std::string text = model::export_cues(list);
    // The export uses the same two-space indent as project files; because the top level is an
    // array, cue fields sit at four spaces.
    EXPECT_NE(text.find("    \"ends\": [\n      {\n        \"layer\": 0,\n        \"time\": \"00:00:03:00\"\n      }\n    ],\n"),
              std::string::npos)
        << text;
    // Import gives every cue a fresh id and orders the cues by time, so b (1 s) comes back first.
    auto back = model::import_cues(text);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].num, "1");
    EXPECT_EQ((*back)[1].num, "2");
    EXPECT_NE((*back)[0].id, "id-b");
    EXPECT_NE((*back)[1].id, "id-a");
    EXPECT_EQ((*back)[1].deck, 1u);
    EXPECT_EQ((*back)[1].layer, 1u);
    EXPECT_EQ((*back)[1].column, 1u);
    ASSERT_EQ((*back)[1].ends.size(), 1u);
    EXPECT_EQ((*back)[1].ends[0].layer, 0u);  // end layers are not raised
    EXPECT_EQ((*back)[1].ltc, 0);
    // Everything else as written.
    model::Cue want = a;
    want.id = (*back)[1].id;
    want.deck = want.layer = want.column = 1;
    EXPECT_EQ((*back)[1], want);
    // The lists differ because the ids changed and the zero fields were raised.
    EXPECT_FALSE(model::Cue::eq(*back, list));
}

// An empty object takes every default (time 00:00:00:00, deck 1, ltc 1). The array form [id, num]
// is accepted, but its id is replaced. Unknown keys, even nested ones, are ignored. The two cues
// with the id "same" end up with different fresh ids.
TEST(CueFile, ImportTable) {
    English en;
    auto ok = model::import_cues(R"([{}, ["x-id", "7"], {"id": "same", "time": "zz"}, {"id": "same", "time": "00:00:01:00"},
        {"time": "00:00:01:00", "num": "second at 1s", "extra": {"nested": [1]}}])");
    ASSERT_TRUE(ok) << ok.error();
    const auto& c = *ok;
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].time, "00:00:00:00");
    EXPECT_EQ(c[1].num, "7");  // array form, file order kept among equal times
    EXPECT_NE(c[1].id, "x-id");
    EXPECT_EQ(c[2].time, "00:00:01:00");
    EXPECT_EQ(c[3].num, "second at 1s");
    EXPECT_EQ(c[4].time, "zz");  // a time that does not parse comes last
    EXPECT_NE(c[2].id, c[4].id);
    EXPECT_EQ(c[0].deck, 1u);
    EXPECT_EQ(c[0].ltc, 1);
    EXPECT_TRUE(model::import_cues("[]")->empty());

    // A single bad entry fails the whole import: in the last case the valid {} is dropped along
    // with the entry whose deck is -1.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"x", "Not JSON: expected value at line 1 column 1"},
        {R"({"format": "quillon-project"})", "Wrong format: top level must be an array"},
        {"[1]", "Unreadable entry: invalid type: integer `1`, expected struct Cue"},
        {R"([{}, {"deck": -1}])", "Unreadable entry: invalid value: integer `-1`, expected u32"},
    };
    for (const auto& k : cases) {
        auto got = model::import_cues(k.text);
        ASSERT_FALSE(got) << k.text;
        EXPECT_EQ(got.error(), k.want) << k.text;
    }
}
