#include "ltc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "audio.h"
#include "ltc_signal.h"

using tc::Tc;

namespace tc {
void PrintTo(const Tc& t, std::ostream* os) { *os << t.to_string(); }
}  // namespace tc

namespace {

constexpr double DF = 30000.0 / 1001.0;

struct Decoded {
    std::vector<ltc::Frame> frames;
    std::shared_ptr<audio::Meter> meter = std::make_shared<audio::Meter>();
};

double decoder_fps(double fps) { return fps < 24.5 ? 24.0 : fps < 27.0 ? 25.0 : 30.0; }

// Feeds a mono signal through a one-lane bank in blocks of `block` samples.
Decoded decode(const std::vector<float>& mono, double fps, size_t block = 480) {
    Decoded run;
    audio::DecoderBank bank({audio::Lane{run.meter, 0, 0}}, [&](const ltc::Frame& f) { run.frames.push_back(f); },
                            fps);
    for (size_t i = 0; i < mono.size(); i += block) {
        size_t n = std::min(block, mono.size() - i);
        bank.process(std::span<const float>(mono.data() + i, n), 1);
    }
    return run;
}

std::vector<Tc> tcs(const std::vector<ltc::Frame>& frames) {
    std::vector<Tc> out;
    for (const auto& f : frames) out.push_back(f.tc);
    return out;
}

std::vector<Tc> tail(const std::vector<Tc>& v, size_t from) { return {v.begin() + long(from), v.end()}; }

Tc T(uint32_t h, uint32_t m, uint32_t s, uint32_t f) { return Tc{h, m, s, f}; }

// A run of `n` samples at one level, for hand-made edge patterns.
void level_run(std::vector<float>& v, bool high, size_t n) { v.insert(v.end(), n, high ? 1.0f : -1.0f); }

}  // namespace

// Every rate and frame rate: all frames but the first come out, in order, with the
// drop-frame flag as encoded. The first is only a candidate.
TEST(LtcDecode, RatesAndFrameRates) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double fps : {24.0, 25.0, DF, 30.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << fps << " fps");
            ltcsig::Options o;
            o.rate = rate;
            o.fps = fps;
            o.start = T(10, 0, 58, 0);
            o.count = 75;  // crosses a minute
            auto sig = ltcsig::encode(o);
            EXPECT_EQ(sig.drop, fps == DF);
            auto run = decode(sig.samples, decoder_fps(fps), size_t(rate / 100));
            EXPECT_EQ(tcs(run.frames), tail(sig.frames, 1));
            for (const auto& f : run.frames) {
                EXPECT_EQ(f.lane, 0u);
                EXPECT_EQ(f.drop_frame, sig.drop);
            }
            EXPECT_EQ(run.meter->frames.load(), sig.frames.size() - 1);
            EXPECT_EQ(run.meter->samples.load(), sig.samples.size());
        }
    }
}

// Polarity, level near the slicer threshold, noise and varispeed: the frames decoded
// are counted against the frames encoded.
TEST(LtcDecode, HardSignals) {
    struct Case {
        const char* name;
        bool invert;
        float gain;
        float noise;
        bool varispeed;
    } cases[] = {
        {"inverted", true, 1.0f, 0.0f, false},
        {"low level", false, 0.02f, 0.0f, false},  // peaks about 0.014 against 0.01
        {"noise", false, 1.0f, 0.08f, false},
        {"inverted with noise", true, 0.5f, 0.05f, false},
        {"varispeed", false, 1.0f, 0.0f, true},
        {"varispeed with noise", false, 0.7f, 0.05f, true},
    };
    for (const auto& c : cases) {
        for (double fps : {25.0, 30.0}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << fps);
            ltcsig::Options o;
            o.fps = fps;
            o.start = T(1, 2, 3, 0);
            o.count = 100;
            o.gain = c.gain;
            o.invert = c.invert;
            if (c.varispeed) o.speed = [](int f, int b) { return 1.0 + 0.08 * std::sin((f * 10 + b) * 0.05); };
            auto sig = ltcsig::encode(o);
            if (c.noise > 0) ltcsig::add_noise(sig.samples, c.noise);
            auto run = decode(sig.samples, fps);
            EXPECT_EQ(tcs(run.frames), tail(sig.frames, 1));
        }
    }
}

// A signal that never crosses the slicer's threshold gives no edges and no frames.
TEST(LtcDecode, BelowThresholdIsSilence) {
    ltcsig::Options o;
    o.gain = 0.012f;  // peaks about 0.0085
    auto sig = ltcsig::encode(o);
    auto run = decode(sig.samples, 25.0);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_LE(run.meter->edges.load(), 1u);
    EXPECT_GT(run.meter->take_peak(), 0.008f);
}

TEST(LtcDecode, DropFrameMinuteBoundaries) {
    for (Tc start : {T(0, 0, 59, 20), T(0, 9, 59, 20), T(0, 59, 59, 20), T(23, 59, 59, 20)}) {
        ltcsig::Options o;
        o.fps = DF;
        o.start = start;
        o.count = 20;
        auto sig = ltcsig::encode(o);
        ASSERT_TRUE(sig.drop);
        auto run = decode(sig.samples, 30.0);
        auto got = tcs(run.frames);
        auto want = tail(sig.frames, 1);
        // Past midnight the time of day starts over: the first frame is a candidate again.
        std::erase(want, T(0, 0, 0, 0));
        EXPECT_EQ(got, want) << start.to_string();
        // The encoder skips the same frame numbers as our timecode type does.
        for (size_t i = 1; i < want.size(); ++i) {
            if (want[i] == T(0, 0, 0, 1)) continue;
            EXPECT_EQ(want[i], want[i - 1].shift(1, 30, true)) << want[i - 1].to_string();
        }
    }
}

// The frame sequence at the decoder's input, and what it must send.
TEST(LtcDecode, ConfirmationRules) {
    struct Case {
        const char* name;
        double fps;
        std::vector<Tc> in;
        std::vector<Tc> sent;
    } cases[] = {
        {"first frame is a candidate", 25, {T(1, 0, 0, 0), T(1, 0, 0, 1)}, {T(1, 0, 0, 1)}},
        {"lone frame", 25, {T(1, 0, 0, 0)}, {}},
        {"repeat is sent again", 25, {T(1, 0, 0, 5), T(1, 0, 0, 5), T(1, 0, 0, 5)}, {T(1, 0, 0, 5), T(1, 0, 0, 5)}},
        {"two frames forward",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(1, 0, 0, 13), T(1, 0, 0, 14)},
         {T(1, 0, 0, 11), T(1, 0, 0, 13), T(1, 0, 0, 14)}},
        // A frame that reads back is never taken on the last frame's word: sent, it would
        // move the engines back across a cue that has just fired.
        {"one frame back between good ones",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(1, 0, 0, 12), T(1, 0, 0, 11), T(1, 0, 0, 13), T(1, 0, 0, 14)},
         {T(1, 0, 0, 11), T(1, 0, 0, 12), T(1, 0, 0, 13), T(1, 0, 0, 14)}},
        {"two frames back between good ones",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(1, 0, 0, 12), T(1, 0, 0, 10), T(1, 0, 0, 14), T(1, 0, 0, 15)},
         {T(1, 0, 0, 11), T(1, 0, 0, 12), T(1, 0, 0, 14), T(1, 0, 0, 15)}},
        {"a rewind of two frames is sent from its second frame",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(1, 0, 0, 12), T(1, 0, 0, 13), T(1, 0, 0, 11), T(1, 0, 0, 12),
          T(1, 0, 0, 13)},
         {T(1, 0, 0, 11), T(1, 0, 0, 12), T(1, 0, 0, 13), T(1, 0, 0, 12), T(1, 0, 0, 13)}},
        {"a frame back across a second",
         25,
         {T(1, 0, 0, 23), T(1, 0, 0, 24), T(1, 0, 1, 0), T(1, 0, 0, 23), T(1, 0, 1, 1), T(1, 0, 1, 2)},
         {T(1, 0, 0, 24), T(1, 0, 1, 0), T(1, 0, 1, 1), T(1, 0, 1, 2)}},
        // A candidate is confirmed only by a repeat or a step forward from it: right after a
        // jump or a loss, one misread frame that reads back would otherwise be sent.
        {"after a jump, a frame reading back does not confirm the candidate",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(1, 0, 10, 10), T(1, 0, 10, 8), T(1, 0, 10, 12), T(1, 0, 10, 13),
          T(1, 0, 10, 14)},
         {T(1, 0, 0, 11), T(1, 0, 10, 13), T(1, 0, 10, 14)}},
        {"after a loss at a second's start, a frame two back is not sent and the next good one is",
         25,
         {T(1, 0, 5, 0), T(1, 0, 4, 23), T(1, 0, 5, 2), T(1, 0, 5, 3)},
         {T(1, 0, 5, 2), T(1, 0, 5, 3)}},
        {"a real step back from the candidate is taken one frame later",
         25,
         {T(1, 0, 5, 10), T(1, 0, 5, 9), T(1, 0, 5, 10), T(1, 0, 5, 11)},
         {T(1, 0, 5, 10), T(1, 0, 5, 11)}},
        {"a repeat of the candidate confirms it",
         25,
         {T(1, 0, 5, 10), T(1, 0, 5, 10), T(1, 0, 5, 11)},
         {T(1, 0, 5, 10), T(1, 0, 5, 11)}},
        {"jump sends from the second frame",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(2, 0, 0, 0), T(2, 0, 0, 1), T(2, 0, 0, 2)},
         {T(1, 0, 0, 11), T(2, 0, 0, 1), T(2, 0, 0, 2)}},
        {"one wrong frame between good ones",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(1, 0, 0, 12), T(5, 0, 0, 0), T(1, 0, 0, 14), T(1, 0, 0, 15)},
         {T(1, 0, 0, 11), T(1, 0, 0, 12), T(1, 0, 0, 14), T(1, 0, 0, 15)}},
        {"wrong frame's candidate is cleared",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(5, 0, 0, 0), T(1, 0, 0, 13), T(5, 0, 0, 1)},
         {T(1, 0, 0, 11), T(1, 0, 0, 13)}},
        {"three frames away is a jump",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(1, 0, 0, 14), T(1, 0, 0, 15)},
         {T(1, 0, 0, 11), T(1, 0, 0, 15)}},
        {"midnight",
         25,
         {T(23, 59, 59, 23), T(23, 59, 59, 24), T(0, 0, 0, 0), T(0, 0, 0, 1)},
         {T(23, 59, 59, 24), T(0, 0, 0, 1)}},
        {"24 fps at nominal 30",
         30,
         {T(1, 0, 0, 22), T(1, 0, 0, 23), T(1, 0, 1, 0), T(1, 0, 1, 1)},
         {T(1, 0, 0, 23), T(1, 0, 1, 0), T(1, 0, 1, 1)}},
        {"late-to-early needs a late frame",
         30,
         {T(1, 0, 0, 19), T(1, 0, 0, 20), T(1, 0, 1, 0), T(1, 0, 1, 1)},
         {T(1, 0, 0, 20), T(1, 0, 1, 1)}},
        {"30 fps at nominal 25: late-to-early though the time reads back",
         25,
         {T(1, 0, 0, 28), T(1, 0, 0, 29), T(1, 0, 1, 0), T(1, 0, 1, 1)},
         {T(1, 0, 0, 29), T(1, 0, 1, 0), T(1, 0, 1, 1)}},
        {"late-to-early reaches frame 3 only",
         30,
         {T(1, 0, 0, 22), T(1, 0, 0, 23), T(1, 0, 1, 4), T(1, 0, 1, 5)},
         {T(1, 0, 0, 23), T(1, 0, 1, 5)}},
        {"implausible frames leave the candidate",
         25,
         {T(1, 0, 0, 10), T(24, 0, 0, 11), T(1, 60, 0, 11), T(1, 0, 60, 11), T(1, 0, 0, 30), T(1, 0, 0, 11)},
         {T(1, 0, 0, 11)}},
        {"implausible frames leave the lock",
         25,
         {T(1, 0, 0, 10), T(1, 0, 0, 11), T(1, 0, 0, 39), T(1, 0, 0, 12)},
         {T(1, 0, 0, 11), T(1, 0, 0, 12)}},
    };
    for (const auto& c : cases) {
        auto run = decode(ltcsig::encode_frames(c.in, c.fps), c.fps);
        EXPECT_EQ(tcs(run.frames), c.sent) << c.name;
        EXPECT_EQ(run.meter->frames.load(), c.sent.size()) << c.name;
    }
}

// 24 fps timecode on a decoder set to 30 locks through every second boundary.
TEST(LtcDecode, FilmRateAtNominal30) {
    ltcsig::Options o;
    o.fps = 24.0;
    o.count = 100;
    auto sig = ltcsig::encode(o);
    EXPECT_EQ(tcs(decode(sig.samples, 30.0).frames), tail(sig.frames, 1));
}

TEST(LtcDecode, BackwardsGivesNothing) {
    ltcsig::Options o;
    o.count = 50;
    auto sig = ltcsig::encode(o);
    std::reverse(sig.samples.begin(), sig.samples.end());
    auto run = decode(sig.samples, 25.0);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_GT(run.meter->edges.load(), 1000u);
}

// After a gap of more than four bit periods the search starts over: the first frame
// after it is a candidate again.
TEST(LtcDecode, GapResyncs) {
    ltcsig::Options o;
    o.count = 10;
    o.closing_edge = false;
    auto a = ltcsig::encode(o);
    o.start = T(0, 0, 0, 10);
    o.closing_edge = true;
    auto b = ltcsig::encode(o);
    std::vector<float> x = a.samples;
    float last = x.back();
    x.insert(x.end(), 200, last);  // ten bit cells without an edge
    x.insert(x.end(), b.samples.begin(), b.samples.end());
    auto got = tcs(decode(x, 25.0).frames);
    // The gap cuts the last frame of `a` short and the first of `b` is a candidate.
    std::vector<Tc> want = tail(a.frames, 1);
    want.pop_back();
    auto rest = tail(b.frames, 1);
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
}

// Bit timing at the level of single edges, with a period of 20 samples.
TEST(LtcDecoder, EdgeTiming) {
    audio::Meter meter;
    ltc::FrameSink none;
    ltc::Out out{meter, none, 0};
    ltc::Decoder d(30.0);
    std::vector<float> v;
    level_run(v, true, 100);  // its edge is a glitch (c = 1)
    level_run(v, false, 20);  // its edge resyncs (c = 100)
    level_run(v, true, 20);   // its edge closes a full cell: a zero
    d.feed(v, out);
    EXPECT_EQ(d.edges, 3u);
    EXPECT_EQ(d.bit_count, 1u);
    EXPECT_FLOAT_EQ(d.period, 20.0f);

    v.clear();
    level_run(v, false, 20);  // a zero
    level_run(v, true, 3);    // a zero; then a glitch 3 samples on
    level_run(v, false, 14);  // measured from the glitch: 14 is a half (17 would be a zero)
    level_run(v, true, 12);   // a half: with the one before, a one
    level_run(v, false, 1);
    d.feed(v, out);
    EXPECT_EQ(d.edges, 8u);
    ASSERT_EQ(d.bit_count, 4u);
    EXPECT_EQ(d.bits[0], 0);
    EXPECT_EQ(d.bits[1], 0);
    EXPECT_EQ(d.bits[2], 0);
    EXPECT_EQ(d.bits[3], 1);
    EXPECT_FALSE(d.half);
    EXPECT_FLOAT_EQ(d.period, 0.9f * 20.0f + 0.1f * 24.0f);

    v.assign(81, -1.0f);  // more than 4 periods without an edge
    v.push_back(1.0f);
    d.feed(v, out);
    EXPECT_EQ(d.bit_count, 0u);
    EXPECT_FLOAT_EQ(d.period, 20.0f);
}

// More than 24,000 samples without a frame: a lane that sees edges starts afresh,
// a silent lane keeps what it had.
TEST(LtcDecoder, SilenceCheck) {
    ltcsig::Options o;
    o.count = 5;
    auto sig = ltcsig::encode(o);
    audio::Meter meter;
    std::vector<ltc::Frame> sent;
    ltc::FrameSink sink = [&](const ltc::Frame& f) { sent.push_back(f); };
    ltc::Out out{meter, sink, 0};

    auto sliced = [](std::vector<float> x) {
        for (float& v : x) v = v > 0.0f ? 1.0f : -1.0f;
        return x;
    };
    // The first check still counts the edges of the frames before the silence; the
    // second sees none and leaves the state alone.
    ltc::Decoder quiet(25.0);
    quiet.feed(sliced(sig.samples), out);
    ASSERT_EQ(sent.size(), 4u);
    std::vector<float> flat(25000, quiet.level ? 1.0f : -1.0f);
    quiet.feed(flat, out);
    EXPECT_LT(quiet.last_time, 0.0);
    EXPECT_EQ(quiet.since_edge, 0u);
    quiet.feed(flat, out);
    EXPECT_EQ(quiet.since_edge, 25000u);
    EXPECT_EQ(quiet.since_frame, 0u);
    EXPECT_EQ(quiet.edges_at_check, quiet.edges);

    // Half cells only: edges but never a frame.
    ltc::Decoder busy(25.0);
    busy.feed(sliced(sig.samples), out);
    std::vector<float> ones;
    for (int i = 0; i < 2500; ++i) level_run(ones, i % 2, 10);
    busy.feed(ones, out);
    EXPECT_EQ(busy.bit_count, 0u);
    EXPECT_EQ(busy.period, 20.0f);
    EXPECT_LT(busy.last_time, 0.0);
    EXPECT_EQ(busy.edges_at_check, busy.edges);
}

// Empty and short blocks still count and still reach the silence check.
TEST(LtcBank, ShortBlocks) {
    Decoded run;
    audio::DecoderBank bank({audio::Lane{run.meter, 0, 0}}, nullptr, 25.0);
    bank.process({}, 1);
    EXPECT_EQ(run.meter->samples.load(), 0u);
    std::vector<float> x(7, 0.5f);
    for (int i = 0; i < 4000; ++i) bank.process(x, 1);
    EXPECT_EQ(run.meter->samples.load(), 28000u);
    EXPECT_EQ(bank.lanes[0].decoder.since_frame, 28000u - 24003u);
    EXPECT_EQ(run.meter->edges.load(), 1u);
    EXPECT_FLOAT_EQ(run.meter->take_peak(), 0.5f);
    EXPECT_EQ(run.meter->take_peak(), 0.0f);
}

// Two lanes on a stereo input, each with its own timecode; within one block LTC 1's
// frames come first. A lane on a channel the input lacks sees a constant level.
TEST(LtcBank, StereoLanes) {
    ltcsig::Options o;
    o.count = 60;
    o.start = T(1, 0, 0, 0);
    auto a = ltcsig::encode(o);
    o.start = T(2, 30, 0, 0);
    o.gain = 0.3f;
    auto b = ltcsig::encode(o);
    auto stereo = ltcsig::interleave(a.samples, b.samples);

    auto m1 = std::make_shared<audio::Meter>(), m2 = std::make_shared<audio::Meter>(),
         m3 = std::make_shared<audio::Meter>();
    std::vector<ltc::Frame> sent;
    audio::DecoderBank bank({audio::Lane{m1, 0, 0}, audio::Lane{m2, 1, 1}, audio::Lane{m3, 2, 1}},
                            [&](const ltc::Frame& f) { sent.push_back(f); }, 25.0);
    const size_t block = 2 * 4000;  // two frames per block, so each block sends on both lanes
    size_t order_faults = 0;
    for (size_t i = 0; i < stereo.size(); i += block) {
        size_t before = sent.size();
        bank.process(std::span<const float>(stereo.data() + i, std::min(block, stereo.size() - i)), 2);
        for (size_t k = before + 1; k < sent.size(); ++k) order_faults += sent[k - 1].lane > sent[k].lane;
    }
    EXPECT_EQ(order_faults, 0u);
    std::vector<Tc> l1, l2;
    for (const auto& f : sent) (f.lane == 0 ? l1 : l2).push_back(f.tc);
    EXPECT_EQ(l1, tail(a.frames, 1));
    EXPECT_EQ(l2, tail(b.frames, 1));
    EXPECT_EQ(m1->frames.load(), a.frames.size() - 1);
    EXPECT_EQ(m2->frames.load(), b.frames.size() - 1);
    EXPECT_NEAR(m2->take_peak(), 0.3f * 0.7f, 0.05f);
    EXPECT_EQ(m3->samples.load(), stereo.size() / 2);
    EXPECT_EQ(m3->edges.load(), 0u);
    EXPECT_EQ(m3->frames.load(), 0u);
    EXPECT_EQ(m3->take_peak(), 0.0f);
}

// Both lanes on the same channel: each frame is sent twice, LTC 1 first.
TEST(LtcBank, SameChannelTwice) {
    ltcsig::Options o;
    o.count = 10;
    auto sig = ltcsig::encode(o);
    std::vector<size_t> lanes;
    audio::DecoderBank bank({audio::Lane{nullptr, 0, 0}, audio::Lane{nullptr, 0, 1}},
                            [&](const ltc::Frame& f) { lanes.push_back(f.lane); }, 25.0);
    for (size_t i = 0; i < sig.samples.size(); i += 1920) {
        bank.process(std::span<const float>(sig.samples.data() + i, std::min<size_t>(1920, sig.samples.size() - i)), 1);
    }
    ASSERT_EQ(lanes.size(), 18u);
    for (size_t i = 0; i < lanes.size(); ++i) EXPECT_EQ(lanes[i], i % 2);
}

TEST(LtcBank, PeakIgnoresNan) {
    auto m = std::make_shared<audio::Meter>();
    audio::DecoderBank bank({audio::Lane{m, 0, 0}}, nullptr, 30.0);
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x = {0.25f, nan, -0.5f, nan};
    bank.process(x, 1);
    EXPECT_FLOAT_EQ(m->take_peak(), 0.5f);
    m->raise_peak(0.75f);
    m->raise_peak(0.1f);
    EXPECT_FLOAT_EQ(m->take_peak(), 0.75f);
}

// Random blocks, channel counts and sample values, NaN and infinities included.
TEST(LtcBank, RandomInputIsSafe) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> val(-2.0f, 2.0f);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 0.0f, 1e30f, -1e-30f};
    for (int round = 0; round < 200; ++round) {
        size_t channels = rng() % 4;
        std::vector<audio::Lane> lanes = {audio::Lane{nullptr, rng() % 4, 0}, audio::Lane{nullptr, rng() % 4, 1}};
        size_t sent = 0;
        audio::DecoderBank bank(lanes, [&](const ltc::Frame&) { ++sent; }, double(rng() % 40));
        uint64_t fed = 0;
        for (int k = 0; k < 20; ++k) {
            std::vector<float> x(rng() % 5000);
            int mode = rng() % 3;
            float square = 0.5f;
            for (float& v : x) {
                if (mode == 0) v = val(rng);
                else if (mode == 1) v = specials[rng() % 6];
                else v = square = rng() % 12 == 0 ? -square : square;  // random run lengths
            }
            bank.process(x, channels);
            fed += x.size() / std::max<size_t>(channels, 1);
        }
        for (const auto& ld : bank.lanes) {
            EXPECT_EQ(ld.lane.meter->samples.load(), fed);
            EXPECT_EQ(ld.lane.meter->edges.load(), ld.decoder.edges);
            EXPECT_GE(ld.decoder.period, 6.0f);
            EXPECT_LE(ld.decoder.period, 400.0f);
            EXPECT_LE(ld.decoder.bit_count, 80u);
        }
    }
}
