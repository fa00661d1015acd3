// The Software Update window and the update badge: what they show for each state of the updater.
#include <gtest/gtest.h>

#include "ui/update_window.h"

using Part = ui::UpdateView::Part;

namespace {

class UpdateView : public ::testing::Test {
protected:
    void SetUp() override { i18n::set_lang(i18n::Lang::En); }
    void TearDown() override { i18n::set_lang(i18n::Lang::ZhHant); }
};

updater::Manifest with_notes(std::map<std::string, std::string> notes) {
    updater::Manifest m;
    m.version = "0.7.0";
    m.notes = std::move(notes);
    return m;
}

}  // namespace

TEST_F(UpdateView, EachStateHasItsLineAndCheckNowFollowsTheBusyFlag) {
    struct Case {
        updater::State state;
        bool busy;
        Part part;
        std::string headline;
        float progress;
        bool check;
    } cases[] = {
        {updater::Idle{}, false, Part::Idle, "", 0, true},
        {updater::Checking{}, true, Part::Checking, "Checking for updates…", 0, false},
        {updater::UpToDate{}, false, Part::UpToDate, "You're up to date.", 0, true},
        {updater::Downloading{"0.7.0", 512, 2048}, true, Part::Downloading, "Downloading version 0.7.0…", 0.25f, false},
        {updater::Downloading{"0.7.0", 10, 0}, true, Part::Downloading, "Downloading version 0.7.0…", 0, false},
        {updater::Downloading{"0.7.0", 4096, 2048}, true, Part::Downloading, "Downloading version 0.7.0…", 1, false},
        // Ready is final: no check, busy or not.
        {updater::Ready{"0.7.0", "/c/B.zip", {}}, false, Part::Ready, "Version 0.7.0 is ready to install", 0, false},
        {updater::Failed{"伺服器回應 404"}, false, Part::Failed,
         "Couldn't check for updates. Try again later, or download from the website.", 0, true},
    };
    for (const auto& c : cases) {
        auto v = ui::update_view(c.state, std::nullopt, std::nullopt, c.busy, std::nullopt);
        EXPECT_EQ(v.current_version, "Current version: 0.6.5");
        EXPECT_EQ(v.part, c.part) << c.headline;
        EXPECT_EQ(v.headline, c.headline);
        EXPECT_FLOAT_EQ(v.progress, c.progress) << c.headline;
        EXPECT_EQ(v.check_enabled, c.check) << c.headline;
    }
    auto failed = ui::update_view(updater::Failed{"伺服器回應 404"}, std::nullopt, std::nullopt, false, "a note");
    EXPECT_EQ(failed.failure, "伺服器回應 404");
    EXPECT_EQ(failed.note, "a note");
}

TEST_F(UpdateView, NotesInTheInterfaceLanguageElseEnglishElseNone) {
    const updater::State ready = updater::Ready{"0.7.0", "/c/B.zip", {}};
    auto notes = [&](i18n::Lang lang, std::optional<updater::Manifest> m) {
        i18n::set_lang(lang);
        return ui::update_view(ready, m, std::nullopt, false, std::nullopt).notes;
    };
    auto both = with_notes({{"en", "Faster cues"}, {"zh", "更快"}});
    EXPECT_EQ(notes(i18n::Lang::ZhHant, both), "更快");
    EXPECT_EQ(notes(i18n::Lang::Ja, both), "Faster cues");
    EXPECT_EQ(notes(i18n::Lang::Ja, with_notes({{"ja", "速い"}, {"en", "Faster cues"}})), "速い");
    EXPECT_EQ(notes(i18n::Lang::Ko, with_notes({{"zh", "更快"}})), std::nullopt);
    EXPECT_EQ(notes(i18n::Lang::En, with_notes({})), std::nullopt);
    EXPECT_EQ(notes(i18n::Lang::En, std::nullopt), std::nullopt);
}

TEST_F(UpdateView, TheShowLockOutranksListeningAndHoldsTheInstallBack) {
    EXPECT_EQ(ui::update_blocking_reason(false, false), std::nullopt);
    EXPECT_EQ(ui::update_blocking_reason(true, false), "Can't update while the show lock is on. Release the lock first.");
    EXPECT_EQ(ui::update_blocking_reason(false, true), "Can't update while listening. Click “Stop listening” first.");
    EXPECT_EQ(ui::update_blocking_reason(true, true), ui::update_blocking_reason(true, false));
    auto v = ui::update_view(updater::Ready{"0.7.0", "/c/B.zip", {}}, std::nullopt,
                             ui::update_blocking_reason(false, true), false, std::nullopt);
    EXPECT_EQ(v.blocking, ui::update_blocking_reason(false, true));
}

TEST_F(UpdateView, TheBadgeShowsOnlyAReadyUpdate) {
    EXPECT_EQ(ui::update_badge(updater::Ready{"0.7.0", "/c/B.zip", {}}), "Update 0.7.0");
    for (const updater::State& st : {updater::State{updater::Idle{}}, updater::State{updater::Checking{}},
                                     updater::State{updater::UpToDate{}}, updater::State{updater::Downloading{"0.7.0", 1, 2}},
                                     updater::State{updater::Failed{"x"}}})
        EXPECT_EQ(ui::update_badge(st), std::nullopt);
    EXPECT_EQ(ui::update_badge_tooltip(), "A new version is downloaded. Click to see what's new and install");
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(ui::update_badge(updater::Ready{"0.7.0", "/c/B.zip", {}}), "新版 0.7.0");
}
