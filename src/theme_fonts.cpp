// The font set: which faces are looked for where, and the families they make.
//
// The lists keep the macOS paths first and the Windows ones after them, as the look was designed
// on those systems; the Debian paths come last (fonts-dejavu-core, fonts-hack, fonts-noto-cjk,
// fonts-symbola). Every path is looked up under the finder's root, so on Linux "C:/Windows/..." is
// "/C:/Windows/...", never a path relative to the working folder.
#include <algorithm>
#include <system_error>

#include "theme.h"
#include "theme_atlas.h"

namespace theme {

namespace {

// A face: a whole file (no name) or the face of a collection with that name in its full name.
struct Candidate {
    std::string_view path;
    std::string_view face;
};

constexpr std::string_view NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr std::string_view NOTO_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
constexpr std::string_view PINGFANG = "PingFang.ttc";

// ImGui's own defaults, in the roles of a toolkit's defaults: its built-in face (proportional),
// Hack (monospace) and a symbol face for what the text faces lack (⏱ and the like).
constexpr Candidate HACK[] = {{"/usr/share/fonts/truetype/hack/Hack-Regular.ttf", {}},
                              {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", {}}};
constexpr Candidate SYMBOLS[] = {{"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", {}}};

constexpr Candidate LATIN[] = {{"/System/Library/Fonts/SFNS.ttf", {}},
                               {"C:/Windows/Fonts/segoeui.ttf", {}},
                               {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {}}};

constexpr std::string_view CHINESE_PATHS[] = {
    "/System/Library/Fonts/PingFang.ttc", "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "/System/Library/Fonts/STHeiti Medium.ttc", "C:/Windows/Fonts/msjh.ttc",
    "C:/Windows/Fonts/msyh.ttc", "C:/Windows/Fonts/simhei.ttf", NOTO};
// The Noto collection holds Japanese first: its Chinese face is taken by name.
constexpr std::string_view CHINESE_FACE_IN_NOTO = "Noto Sans CJK TC";
constexpr std::string_view ASSETS = "/System/Library/AssetsV2";
constexpr int ASSETS_DEPTH = 4;

constexpr Candidate HANGUL[] = {{"/System/Library/Fonts/AppleSDGothicNeo.ttc", "Neo Regular"},
                                {"C:/Windows/Fonts/malgun.ttf", {}},
                                {NOTO, "Noto Sans CJK KR"}};
constexpr Candidate HANGUL_BOLD[] = {{"/System/Library/Fonts/AppleSDGothicNeo.ttc", "Neo SemiBold"},
                                     {"C:/Windows/Fonts/malgunbd.ttf", {}},
                                     {NOTO_BOLD, "Noto Sans CJK KR Bold"}};
constexpr Candidate HANS[] = {{"C:/Windows/Fonts/msyh.ttc", "YaHei"}, {NOTO, "Noto Sans CJK SC"}};
constexpr Candidate HANS_BOLD[] = {{"C:/Windows/Fonts/msyhbd.ttc", "YaHei"}, {NOTO_BOLD, "Noto Sans CJK SC Bold"}};
constexpr Candidate JAPANESE[] = {{"/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc", "Hiragino Sans W3"},
                                  {"C:/Windows/Fonts/YuGothM.ttc", "Yu Gothic"},
                                  {"C:/Windows/Fonts/meiryo.ttc", "Meiryo"},
                                  {NOTO, "Noto Sans CJK JP"}};
constexpr Candidate JAPANESE_BOLD[] = {{"/System/Library/Fonts/ヒラギノ角ゴシック W6.ttc", "Hiragino Sans W6"},
                                       {"C:/Windows/Fonts/YuGothB.ttc", "Yu Gothic"},
                                       {"C:/Windows/Fonts/meiryob.ttc", "Meiryo"},
                                       {NOTO_BOLD, "Noto Sans CJK JP Bold"}};
constexpr Candidate CHINESE_BOLD[] = {{"C:/Windows/Fonts/msjhbd.ttc", "Bold"}, {NOTO_BOLD, "Noto Sans CJK TC Bold"}};
constexpr Candidate MONO_BOLD[] = {{"/System/Library/Fonts/Menlo.ttc", "Menlo Bold"},
                                   {"C:/Windows/Fonts/consolab.ttf", {}},
                                   {"/usr/share/fonts/truetype/hack/Hack-Bold.ttf", {}}};

constexpr float MIXED_SCALE = 0.88f;
constexpr float JAPANESE_DROP = 0.3f;

// A face FreeType cannot open would fail the whole atlas: it counts as not found. (The face
// opened here is the one the atlas builder uses: opening a large collection takes milliseconds.)
bool opens(const FontData& d) {
    if (!d.bytes || !theme::atlas::opens(d.bytes->data, d.bytes->size, d.index)) return false;
    theme::atlas::keep_alive(d.bytes->data, d.bytes);
    return true;
}

std::optional<FontData> first_found(FontFinder& f, std::span<const Candidate> list) {
    for (const Candidate& c : list) {
        auto d = c.face.empty() ? f.file(c.path) : f.face(c.path, c.face);
        if (d) return d;
    }
    return std::nullopt;
}

bool is_pingfang(const std::optional<std::string>& path) {
    if (!path) return false;
    auto slash = path->find_last_of('/');
    return std::string_view(*path).substr(slash == std::string::npos ? 0 : slash + 1) == PINGFANG;
}

using List = std::vector<std::string>;

// Inserts `name` before the first of `before` in the list, else at its end.
void insert_before(List& list, const std::string& name, std::initializer_list<std::string_view> before) {
    auto at = std::find_if(list.begin(), list.end(), [&](const std::string& n) {
        return std::find(before.begin(), before.end(), n) != before.end();
    });
    list.insert(at, name);
}

}  // namespace

std::span<const std::string_view> chinese_font_paths() { return CHINESE_PATHS; }

// ---- Finder ----

FontFinder::FontFinder(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path FontFinder::under_root(std::string_view path) const {
    std::string_view rel = path;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    return root_ / std::filesystem::path(std::string(rel));
}

std::optional<FontData> FontFinder::file(std::string_view path) {
    auto it = files_.find(path);
    if (it != files_.end()) return it->second;
    auto d = read_font_file(under_root(path).string());
    if (d && !opens(*d)) d.reset();
    return files_.emplace(std::string(path), std::move(d)).first->second;
}

std::optional<FontData> FontFinder::face(std::string_view path, std::string_view name) {
    auto key = std::make_pair(std::string(path), std::string(name));
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    // One mapping per file: the faces of a collection share it.
    std::optional<FontData> d = file(path);
    if (d) {
        int index = find_collection_face(d->bytes->span(), name);
        if (index < 0) {
            d.reset();
        } else {
            d->index = index;
            if (index != 0 && !opens(*d)) d.reset();
        }
    }
    return faces_.emplace(std::move(key), std::move(d)).first->second;
}

const FontFinder::Chinese& FontFinder::chinese() {
    if (chinese_) return *chinese_;
    Chinese found;
    // A PingFang among the system's downloadable assets, down to four folder levels.
    std::vector<std::pair<std::string, int>> stack{{std::string(ASSETS), 0}};
    while (!stack.empty() && !found.path) {
        auto [folder, depth] = stack.back();
        stack.pop_back();
        std::error_code ec;
        std::filesystem::directory_iterator it(under_root(folder), ec), end;
        for (; !ec && it != end && !found.path; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::string joined = folder + "/" + name;
            std::error_code sec;
            bool dir = std::filesystem::is_directory(it->path(), sec);
            if (dir && !sec) {
                if (depth < ASSETS_DEPTH) stack.emplace_back(joined, depth + 1);
            } else if (name == PINGFANG) {
                found.path = joined;
            }
        }
    }
    if (!found.path) {
        for (std::string_view p : CHINESE_PATHS) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(under_root(p), ec)) {
                found.path = std::string(p);
                break;
            }
        }
    }
    if (found.path) found.data = *found.path == NOTO ? face(NOTO, CHINESE_FACE_IN_NOTO) : file(*found.path);
    chinese_ = std::move(found);
    return *chinese_;
}

// ---- Definitions ----

FontDefinitions font_definitions(i18n::Lang lang, FontFinder& finder, std::string& messages) {
    lang = i18n::from_byte(static_cast<uint8_t>(lang));
    FontDefinitions defs;
    auto& data = defs.font_data;
    List& prop = defs.families["proportional"];
    List& mono = defs.families["monospace"];

    // 1. The defaults: ImGui's built-in face, Hack, the symbol face.
    data["ProggyClean"] = FontData{};
    if (auto d = first_found(finder, HACK)) data["Hack"] = *d;
    if (auto d = first_found(finder, SYMBOLS)) data["emoji-icon-font"] = *d;
    prop.push_back("ProggyClean");
    if (data.count("Hack")) mono.push_back("Hack");
    mono.push_back("ProggyClean");
    if (data.count("emoji-icon-font")) {
        prop.push_back("emoji-icon-font");
        mono.push_back("emoji-icon-font");
    }

    // 2. Latin face.
    std::optional<FontData> ui = first_found(finder, LATIN);
    if (ui) data["ui"] = *ui;

    // 3. Chinese face.
    const FontFinder::Chinese& chinese = finder.chinese();
    if (chinese.data) {
        data["cjk"] = *chinese.data;
        insert_before(prop, "cjk", {"emoji-icon-font"});
        insert_before(mono, "cjk", {"emoji-icon-font"});
        messages += "中文字型：" + *chinese.path + "\n";
    } else {
        std::string list = "[";
        for (size_t i = 0; i < std::size(CHINESE_PATHS); ++i) {
            if (i) list += ", ";
            list += "\"" + std::string(CHINESE_PATHS[i]) + "\"";
        }
        messages += "✗ 找不到中文字型，介面上的中文會顯示成方框。找過：" + list + "]\n";
    }
    const bool pingfang = chinese.data && is_pingfang(chinese.path);

    // 4. Faces of the interface language.
    std::optional<FontData> lang_face, lang_bold;
    switch (lang) {
        case i18n::Lang::ZhHans:
            if (pingfang) {
                lang_face = finder.face(*chinese.path, "SC Regular");
                lang_bold = finder.face(*chinese.path, "SC Semibold");
            }
            if (!lang_face) lang_face = first_found(finder, HANS);
            if (!lang_bold) lang_bold = first_found(finder, HANS_BOLD);
            break;
        case i18n::Lang::Ja:
            lang_face = first_found(finder, JAPANESE);
            lang_bold = first_found(finder, JAPANESE_BOLD);
            for (auto* f : {&lang_face, &lang_bold})
                if (*f) **f = FontData{(*f)->bytes, (*f)->index, 1, JAPANESE_DROP, 0};
            break;
        case i18n::Lang::Ko:
            lang_face = first_found(finder, HANGUL);
            lang_bold = first_found(finder, HANGUL_BOLD);
            break;
        default: break;
    }
    // 5.
    if (lang_face) {
        data["lang"] = *lang_face;
        insert_before(prop, "lang", {"emoji-icon-font", "cjk"});
        insert_before(mono, "lang", {"emoji-icon-font", "cjk"});
    }
    // 6. Korean, for Korean text in any language (the language menu).
    if (auto d = first_found(finder, HANGUL)) {
        data["hangul"] = *d;
        insert_before(prop, "hangul", {"emoji-icon-font"});
        insert_before(mono, "hangul", {"emoji-icon-font"});
    }
    // 7.
    if (ui) {
        prop.insert(prop.begin(), "ui");
        auto hack = std::find(mono.begin(), mono.end(), "Hack");
        mono.insert(hack == mono.end() ? mono.begin() : hack + 1, "ui");
    }
    // 8. Bold Chinese.
    std::optional<FontData> bold_cjk;
    if (pingfang) bold_cjk = finder.face(*chinese.path, "TC Semibold");
    if (!bold_cjk) bold_cjk = first_found(finder, CHINESE_BOLD);
    // 9. Bold monospace.
    std::optional<FontData> bold_mono = first_found(finder, MONO_BOLD);

    // 10-14.
    const List prop_copy = prop, mono_copy = mono;
    List bold, bold_m;
    if (bold_mono) {
        data["bold-mono"] = *bold_mono;
        bold_m.push_back("bold-mono");
    }
    if (lang_bold) {
        data["bold-lang"] = *lang_bold;
        bold.push_back("bold-lang");
        bold_m.push_back("bold-lang");
    }
    if (bold_cjk) {
        data["bold-cjk"] = *bold_cjk;
        bold.push_back("bold-cjk");
        bold_m.push_back("bold-cjk");
    } else {
        messages += "✗ 找不到粗體字型，播放中的 cue 用一般字重\n";
    }
    bold.insert(bold.end(), prop_copy.begin(), prop_copy.end());
    bold_m.insert(bold_m.end(), mono_copy.begin(), mono_copy.end());
    defs.families["bold"] = std::move(bold);
    defs.families["bold-mono"] = std::move(bold_m);

    // 15. Mixed: the Chinese, Japanese and Korean faces a little smaller beside Latin text.
    List mixed;
    for (const std::string& name : defs.families["proportional"]) {
        if ((name == "cjk" || name == "lang" || name == "hangul") && data.count(name)) {
            FontData copy = data[name];
            copy.scale *= MIXED_SCALE;
            data[name + "-mixed"] = copy;
            mixed.push_back(name + "-mixed");
        } else {
            mixed.push_back(name);
        }
    }
    defs.families["mixed"] = std::move(mixed);

    // 16.
    defs.families["timecode"] = data.count("Hack") ? List{"Hack"} : List{};
    return defs;
}

}  // namespace theme
