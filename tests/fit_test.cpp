// Window fit and zoom as arithmetic: natural size per panel, zoom per drawing area, the first-frame
// fit per monitor, the minimum size, and the fit log's lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fit.h"
#include "fixtures.h"

using fit::Vec;

TEST(Fit, NaturalSizePerPanel) {
    struct Case {
        float width;
        fit::Panels panels;
        Vec want;
    } cases[] = {
        {0, {true, true, true}, {1160, 640}},     {0, {true, true, false}, {1160, 589}},
        {0, {true, false, true}, {1160, 540}},    {0, {true, false, false}, {1160, 489}},
        {0, {false, true, true}, {1160, 540}},    {0, {false, true, false}, {1160, 489}},
        {0, {false, false, true}, {1160, 440}},   {0, {false, false, false}, {1160, 389}},
        {1400, {true, true, true}, {1400, 640}},  {900, {true, true, true}, {1160, 640}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit::natural_size(c.width, c.panels, 0), c.want) << c.want.y;
    // The menu bar counts in the height.
    EXPECT_EQ(fit::natural_size(0, {}, 24), (Vec{1160, 664}));
}

TEST(Fit, ZoomFollowsTheDrawingArea) {
    const Vec natural{1160, 640};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec screen;  // points at z0
        float z0;
        std::optional<float> want;
    } cases[] = {
        {{1440, 600}, 1.0f, 600.0f / 640},        // the height decides
        {{1000, 900}, 1.0f, 1000.0f / 1160},      // the width decides
        {{600, 300}, 1.0f, 0.75f},                // never below 0.75
        {{3000, 2000}, 0.8f, 1.0f},               // never above 1.0
        {{1160, 640}, 1.0f, std::nullopt},        // unchanged
        {{1160.5f, 640.5f}, 1.0f, std::nullopt},  // a change below 0.001 is ignored
        {{1250, 700}, 0.9f, 1250 * 0.9f / 1160},  // the area was measured at zoom 0.9
        {{nan, 600}, 1.0f, std::nullopt},         // nothing measured
    };
    for (const auto& c : cases) {
        auto z = fit::zoom_for(c.screen, c.z0, natural);
        ASSERT_EQ(z.has_value(), c.want.has_value()) << c.screen.x << "x" << c.screen.y;
        if (z) {
            EXPECT_NEAR(*z, *c.want, 1e-6) << c.screen.x << "x" << c.screen.y;
        }
    }
    // A window at the zoom it asked for keeps it: the area in points of the new zoom gives the same.
    auto z = fit::zoom_for({1000, 600}, 1.0f, natural);
    ASSERT_TRUE(z);
    EXPECT_FALSE(fit::zoom_for({1000 / *z, 600 / *z}, *z, natural).has_value());
}

TEST(Fit, FirstFrameFitToTheMonitor) {
    using R = fit::Rect;
    struct Case {
        const char* name;
        fit::FitInput in;
        std::optional<Vec> size, pos;  // none: not resized, not moved
        Vec avail;
    } cases[] = {
        // 1240 × 840 on 1280 × 800 with a 28-point title bar.
        {"too tall", {Vec{1280, 800}, {1240, 840}, R{{0, 28}, {1240, 868}}, R{{0, 0}, {1240, 868}}, 1, 1},
         Vec{1240, 700}, Vec{20, 12}, {1256, 700}},
        {"fits", {Vec{1600, 1000}, {1240, 840}, R{{0, 0}, {1240, 840}}, R{{0, 0}, {1240, 840}}, 1, 1},
         std::nullopt, std::nullopt, {1576, 928}},
        // No frame known: a 40-point title bar is assumed.
        {"no frame", {Vec{1024, 700}, {1240, 840}, std::nullopt, std::nullopt, 1, 1}, Vec{1000, 588}, Vec{12, 12},
         {1000, 588}},
        // Too wide and too tall; the position never goes below 0.
        {"small", {Vec{800, 600}, {1240, 840}, R{{0, 0}, {1240, 840}}, R{{0, 0}, {1240, 840}}, 1, 1},
         Vec{776, 528}, Vec{12, 12}, {776, 528}},
        // At zoom 0.8 the commands are in points of that zoom; the monitor was seen at zoom 1.
        {"zoomed", {Vec{1024, 700}, {1550, 1050}, R{{0, 0}, {1240, 840}}, R{{0, 0}, {1240, 840}}, 0.8f, 1},
         Vec{1000 / 0.8f, 628 / 0.8f}, Vec{12 / 0.8f, 12 / 0.8f}, {1000, 628}},
        // The work area starts below a 120-point top panel: placed within it, not under the panel.
        {"below a panel",
         {Vec{1280, 680}, {1240, 840}, R{{0, 148}, {1240, 988}}, R{{0, 120}, {1240, 988}}, 1, 1, Vec{0, 120}},
         Vec{1240, 580}, Vec{20, 132}, {1256, 580}},
        // A second monitor right of the first one.
        {"second monitor",
         {Vec{1280, 800}, {1240, 840}, R{{1920, 28}, {3160, 868}}, R{{1920, 0}, {3160, 868}}, 1, 1, Vec{1920, 0}},
         Vec{1240, 700}, Vec{1940, 12}, {1256, 700}},
        // The corner too is seen at zoom `zh` and sent in points of `z`.
        {"second monitor zoomed",
         {Vec{1280, 875}, {1550, 1050}, R{{0, 0}, {1240, 840}}, R{{0, 0}, {1240, 840}}, 0.8f, 0.8f, Vec{2400, 0}},
         Vec{1000 / 0.8f, 628 / 0.8f}, Vec{(1920 + 12) / 0.8f, 12 / 0.8f}, {1000, 628}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = fit::first_fit(c.in);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->avail, c.avail);
        ASSERT_EQ(f->inner_size.has_value(), c.size.has_value());
        ASSERT_EQ(f->outer_pos.has_value(), c.pos.has_value());
        if (c.size) {
            EXPECT_NEAR(f->inner_size->x, c.size->x, 1e-3);
            EXPECT_NEAR(f->inner_size->y, c.size->y, 1e-3);
            EXPECT_NEAR(f->outer_pos->x, c.pos->x, 1e-3);
            EXPECT_NEAR(f->outer_pos->y, c.pos->y, 1e-3);
        }
    }
    // Without a monitor size the fit waits.
    for (auto mon : {std::optional<Vec>{}, std::optional<Vec>{Vec{0, 800}}, std::optional<Vec>{Vec{1280, -1}}}) {
        fit::FitInput in{mon, {1240, 840}, std::nullopt, std::nullopt, 1, 1};
        EXPECT_FALSE(fit::first_fit(in).has_value());
    }
}

TEST(Fit, MinimumSizeIsThreeQuartersOfTheNaturalSize) {
    const Vec all = fit::natural_size(0, {}, 0);
    EXPECT_EQ(fit::min_inner_size(all, 1), (Vec{870, 480}));
    EXPECT_EQ(fit::min_inner_size(all, 0.75f), (Vec{1160, 640}));  // the same window-system size
    // Hiding the log lowers the minimum height by 38.25 points: sent again.
    const Vec no_log = fit::min_inner_size(fit::natural_size(0, {true, true, false}, 0), 1);
    EXPECT_FLOAT_EQ(480 - no_log.y, 38.25f);
    EXPECT_TRUE(fit::min_size_due(true, no_log, {870, 480}));
    EXPECT_FALSE(fit::min_size_due(true, {870.3f, 480.3f}, {870, 480}));
    EXPECT_TRUE(fit::min_size_due(false, {870, 480}, {870, 480}));
}

TEST(Fit, LogLines) {
    fit::FitInput in{Vec{1280, 800}, {1240, 840}, fit::Rect{{0, 28}, {1240, 868}}, std::nullopt, 0.9375f, 1};
    auto f = fit::first_fit(in);
    ASSERT_TRUE(f);
    EXPECT_EQ(fit::fit_line(*f, in),
              "fit mon=[1280.0 800.0] cur=[1162.5 787.5] chrome=[0.0 40.0] outer=None "
              "inner=Some([[0.0 28.0] - [1240.0 868.0]]) avail=[1256.0 688.0] z=0.9375\n");
    EXPECT_EQ(fit::frame_line(1, {1240, 840}, fit::Rect{{0, 0}, {1240, 840}}, std::nullopt),
              "frame z=1.0000 content=[1240.0 840.0] inner=Some([[0.0 0.0] - [1240.0 840.0]]) outer=None\n");
    EXPECT_EQ(fit::number_text(1), "1");
    EXPECT_EQ(fit::number_text(0.75f), "0.75");

    // Appended, created when missing; a bad path is ignored.
    fixtures::TempDir dir;
    const std::string path = (dir.path / "fit.log").string();
    fit::append_line(path.c_str(), "a\n");
    fit::append_line(path.c_str(), "b\n");
    EXPECT_EQ(fixtures::slurp(path), "a\nb\n");
    fit::append_line((dir.path / "no/such/folder/fit.log").c_str(), "c\n");
    fit::append_line(nullptr, "c\n");
}
