// The Options menu on the headless station: each item remembered in the
// settings, restored at the next start, the automatic sampling phase
// switched off by the operator's own move of the slider, and the PTT method
// kept whole across a restart, a broken entry costing only its own part.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_station.h"
#include "channel/path.h"
#include "rx/display/hell_display.h"
#include "rx/display/waterfall.h"
#include "support/hell_channel.h"
#include "support/process.h"
#include "support/soft_elements.h"

namespace tarnwic {
namespace {

TEST(OptionsTest, ItemsAreRememberedAndRestored) {
    testing::ScratchFolder folder;
    headless::Settings remembered;
    {
        app::HeadlessStation h(folder.Path());
        h.Activate();
        EXPECT_FALSE(h.window.automaticPhaseItem.Checked());  // first start
        EXPECT_FALSE(h.window.matchedReceiverItem.Checked());
        h.loop.Choose(h.window.matchedReceiverItem, &port::FormEvents::OnMatchedReceiver);
        h.loop.Choose(h.window.automaticPhaseItem, &port::FormEvents::OnAutomaticPhase);
        h.loop.Choose(h.window.automaticPhaseItem, &port::FormEvents::OnAutomaticPhase);
        h.loop.Choose(h.window.readTextItem, &port::FormEvents::OnReadText);
        remembered = h.settings;
    }
    EXPECT_EQ(remembered.Text("receiver/matched"), "true");
    EXPECT_EQ(remembered.Text("receiver/automaticPhase"), "false");

    app::HeadlessStation next(folder.Path());
    next.settings = remembered;
    next.Activate();
    EXPECT_TRUE(next.window.matchedReceiverItem.Checked());
    EXPECT_FALSE(next.window.automaticPhaseItem.Checked());
    EXPECT_TRUE(next.window.readTextItem.Checked());
    EXPECT_TRUE(next.window.textWindow.Visible());  // reading from the start
}

// Diversity reception: off at first start, remembered, and with the one
// channel the sound input gives, said once each time it is switched on.
TEST(OptionsTest, DiversityIsRememberedAndTheMonoInputSaidOnce) {
    testing::ScratchFolder folder;
    headless::Settings remembered;
    {
        app::HeadlessStation h(folder.Path());
        h.Activate();
        EXPECT_FALSE(h.window.diversityItem.Checked());
        EXPECT_EQ(h.window.diversityItem.Caption(), "Diversity Reception (Left and Right)");
        const size_t before = h.messages.shown.size();
        h.loop.Choose(h.window.diversityItem, &port::FormEvents::OnDiversity);
        EXPECT_TRUE(h.window.diversityItem.Checked());
        ASSERT_EQ(h.messages.shown.size(), before + 1);
        EXPECT_NE(h.messages.shown.back().text.find("Diversity reception needs two channels"),
                  std::string::npos);
        remembered = h.settings;
    }
    EXPECT_EQ(remembered.Text("receiver/diversity"), "true");
    app::HeadlessStation next(folder.Path());
    next.settings = remembered;
    next.Activate();
    EXPECT_TRUE(next.window.diversityItem.Checked());
    next.loop.Choose(next.window.diversityItem, &port::FormEvents::OnDiversity);
    EXPECT_FALSE(next.window.diversityItem.Checked());
    EXPECT_EQ(next.settings.Text("receiver/diversity"), "false");
}

TEST(OptionsTest, MovingThePhaseByHandEndsAutomaticPhase) {
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.settings.SetFlag("receiver/automaticPhase", true);
    h.Activate();
    ASSERT_TRUE(h.window.automaticPhaseItem.Checked());
    h.loop.Slide(h.window.samplingPhase, 512, &port::FormEvents::OnSamplingPhase);
    EXPECT_EQ(h.state->SamplingPhase, 512);
    EXPECT_FALSE(h.window.automaticPhaseItem.Checked());
    EXPECT_EQ(h.settings.Text("receiver/automaticPhase"), "false");
}

TEST(OptionsTest, PttMethodIsRememberedWhole) {
    testing::ScratchFolder folder;
    port::PttMethod chosen;
    chosen.kind = port::PttMethod::Kind::Cat;
    chosen.inverted = true;
    chosen.rig = {1234, "/dev/serial/by-id/usb-rig if00", 9600};
    headless::Settings remembered;
    {
        app::HeadlessStation h(folder.Path());
        h.Activate();
        EXPECT_EQ(h.state->PttMethod, port::PttMethod{});  // first start: both lines
        h.pttMethodDialog.answer = chosen;
        h.loop.Choose(h.window.pttMethodItem, &port::FormEvents::OnPttMethod);
        remembered = h.settings;
    }
    app::HeadlessStation next(folder.Path());
    next.settings = remembered;
    next.Activate();
    EXPECT_EQ(next.state->PttMethod, chosen);
}

TEST(OptionsTest, BrokenPttEntriesFallBackOneByOne) {
    const port::PttMethod defaults;
    struct Case {
        const char* key;
        const char* value;
        port::PttMethod expected;
    } cases[] = {
        {"ptt/method", "DTR", defaults},  // the words are lower case
        {"ptt/method", "", defaults},
        {"ptt/inverted", "1", defaults},
        {"ptt/rigModel", "0", defaults},
        {"ptt/rigModel", "12x", defaults},
        {"ptt/rigModel", "99999999999", defaults},
        {"ptt/rigSpeed", "-9600", defaults},
        {"ptt/rigSpeed", " 9600", defaults},
        {"ptt/method", "rts", {port::PttMethod::Kind::RtsOnly, false, {}}},
        {"ptt/rigModel", "1", {port::PttMethod::Kind::DtrAndRts, false, {1, "localhost:4532", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        testing::ScratchFolder folder;
        app::HeadlessStation h(folder.Path());
        h.settings.SetValue(c.key, c.value);
        h.Activate();
        EXPECT_EQ(h.state->PttMethod, c.expected);
    }
}

}  // namespace
}  // namespace tarnwic

namespace tarnwic {
namespace {

// A clean signal of random elements, 1000 samples late and 30 Hz high, as the
// station's sound input.
void FeedSignal(app::HeadlessStation& h) {
    testing::HellPath path{.timing = 1000, .offsetHz = 30};
    auto channel = std::make_shared<testing::HellChannel>(testing::RandomElements(400, 3), path);
    h.sound.SetInputSource([channel](std::span<int16_t> out) {
        channel->Next(out);  // always a whole block
        return out.size();
    });
}

// Elements from to to of the display's current line, read as mark when
// painted darker than the middle grey.
std::vector<bool> PaintedMarks(const app::HeadlessStation& h, int from, int to) {
    std::vector<bool> marks;
    for (int e = from; e < to; ++e)
        marks.push_back(ReadHellLineElement(h.window.hellCurrent, e) >= 128);
    return marks;
}

TEST(OptionsTest, AutomaticPhaseMovesTheSliderItself) {
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.settings.SetFlag("receiver/automaticPhase", true);
    FeedSignal(h);
    h.Activate();
    h.Run(60 * 256);
    EXPECT_TRUE(h.window.automaticPhaseItem.Checked());  // its own moves leave it on
    EXPECT_NE(h.window.samplingPhase.Position(), 0);
    EXPECT_EQ(h.window.samplingPhase.Position(), h.state->SamplingPhase);
}

// Past its lock-in the matched receiver paints the elements sent, in order,
// each once, though the signal is almost half an element off the sampling
// phase; the classic receiver, measuring at phase 0, paints each element
// mixed with its neighbour and does not.
TEST(OptionsTest, MatchedReceiverPaintsItsOwnElements) {
    testing::ScratchFolder folder;
    app::HeadlessStation classic(folder.Path());
    app::HeadlessStation matched(folder.Path());
    matched.settings.SetFlag("receiver/matched", true);
    for (app::HeadlessStation* h : {&classic, &matched}) {
        FeedSignal(*h);
        h->Activate();
        h->Run(120 * 256);
    }
    EXPECT_EQ(classic.window.samplingPhase.Position(), 0);
    const std::vector<bool> sent = testing::RandomElements(400, 3);
    const auto found = [&sent](const std::vector<bool>& painted) {
        return std::search(sent.begin(), sent.end(), painted.begin(), painted.end()) != sent.end();
    };
    EXPECT_TRUE(found(PaintedMarks(matched, 40, 100)));
    EXPECT_FALSE(found(PaintedMarks(classic, 40, 100)));
}

}  // namespace
}  // namespace tarnwic

namespace tarnwic {
namespace {

std::vector<bool> Marks(const std::vector<uint8_t>& elements) {
    return {elements.begin(), elements.end()};
}

// Read Text: unchecked at first start; on, it shows the "Received Text"
// window and the text of a transmission received while the classic receiver
// paints the display (the reader runs on the matched receiver all the same),
// each line stamped with its UTC time, and the received page keeps the text
// beside its line; closing the window unchecks the item and that is
// remembered.
TEST(OptionsTest, ReadTextShowsTheTextReceived) {
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.Activate();
    EXPECT_FALSE(h.window.readTextItem.Checked());
    EXPECT_FALSE(h.window.textWindow.Visible());

    const std::string sent = "CQ DE Q1ABC K";
    std::vector<uint8_t> elements(20 * 6, 0);  // idle white columns around the text
    const auto text = testing::TextElements(sent);
    elements.insert(elements.end(), text.begin(), text.end());
    elements.insert(elements.end(), 30 * 6, 0);
    testing::HellPath path{.timing = 777, .offsetHz = -12, .amplitude = 4000};
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -12);
    auto channel = std::make_shared<testing::HellChannel>(Marks(elements), path);
    h.sound.SetInputSource([channel](std::span<int16_t> out) {
        channel->Next(out);
        return out.size();
    });
    h.loop.Choose(h.window.readTextItem, &port::FormEvents::OnReadText);
    EXPECT_TRUE(h.window.textWindow.Visible());
    EXPECT_EQ(h.settings.Text("text/read"), "true");
    h.Run(static_cast<int64_t>(elements.size() + 8) * 256);

    const std::string& shown = h.window.textWindow.Text();
    // The line "00:00:30Z  -12 dB  -12 Hz  CQ DE Q1ABC K", in the form of
    // the listener's text file: the station's virtual time starts at
    // midnight, and the first character began after the 20 idle columns
    // (30.7 s); the SNR and offset as the matched receiver hears them (its
    // estimate within a few dB this early), given again once the line ended
    // (the idle columns after it, shown as they came, end it).
    const std::regex form(R"(00:00:3[01]Z +(-?\d+) dB +([-+]\d+) Hz  CQ DE Q1ABC K *)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(shown, m, form)) << shown;
    EXPECT_NEAR(std::stoi(m[1]), -12, 4) << shown;
    EXPECT_NEAR(std::stoi(m[2]), -12, 2) << shown;
    EXPECT_EQ(h.window.samplingPhase.Position(), 0);  // the classic receiver painted, phase 0

    // Once the display's line is finished, the page holds the text beside it.
    h.Run(kHellLineElements * 256);
    ASSERT_GE(h.handlers.page().LineCount(), 1u);
    EXPECT_NE(std::string(h.handlers.page().LineText(0)).find(sent), std::string::npos)
        << h.handlers.page().LineText(0);

    h.loop.CloseTextWindow();
    EXPECT_FALSE(h.window.readTextItem.Checked());
    EXPECT_FALSE(h.window.textWindow.Visible());
    EXPECT_EQ(h.settings.Text("text/read"), "false");
}

// Diversity on a stereo input: switching it on while receiving (the matched
// receiver painting, the first receiver well on its way) opens the input
// again in stereo, with no message, and the text sent only on the right, the
// left carrying noise as loud, is read through the two receivers, painted an
// element a block as before; switched off, the input opens in mono again.
// With it off from the start the same device opens in mono, as without
// diversity.
TEST(OptionsTest, DiversityReadsTheRightChannelOfAStereoInput) {
    const std::string sent = "CQ DE Q1ABC K";
    std::vector<uint8_t> elements(60 * 6, 0);
    const auto text = testing::TextElements(sent);
    elements.insert(elements.end(), text.begin(), text.end());
    elements.insert(elements.end(), 30 * 6, 0);
    for (const bool diversity : {true, false}) {
        SCOPED_TRACE(diversity);
        testing::ScratchFolder folder;
        app::HeadlessStation h(folder.Path());
        h.sound.inputChannels = 2;
        testing::HellPath path{.timing = 777, .offsetHz = -12, .amplitude = 4000, .seed = 5};
        path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -12);
        testing::HellPath noise = path;
        noise.amplitude = 0;
        noise.seed = 6;
        auto right = std::make_shared<testing::HellChannel>(Marks(elements), path);
        auto left = std::make_shared<testing::HellChannel>(Marks(elements), noise);
        h.sound.SetInputSource([left, right](std::span<int16_t> out) {
            std::array<int16_t, kBlockSamples> l{}, r{};
            const size_t frames = out.size() / 2;
            left->Next(std::span(l).first(frames));
            right->Next(std::span(r).first(frames));
            for (size_t i = 0; i < frames; ++i) {
                out[2 * i] = l[i];
                out[2 * i + 1] = r[i];
            }
            return out.size();
        });
        h.settings.SetFlag("receiver/matched", true);
        h.Activate();
        EXPECT_EQ(h.sound.inputFormat.channels, 1);
        const size_t messages = h.messages.shown.size();
        h.Run(30 * 256);
        if (diversity) h.loop.Choose(h.window.diversityItem, &port::FormEvents::OnDiversity);
        h.loop.Choose(h.window.readTextItem, &port::FormEvents::OnReadText);
        EXPECT_EQ(h.sound.inputFormat.channels, diversity ? 2 : 1);
        h.Run(static_cast<int64_t>(elements.size() - 30 + 8) * 256);
        EXPECT_EQ(h.messages.shown.size(), messages);
        if (!diversity) continue;
        const std::string& shown = h.window.textWindow.Text();
        EXPECT_NE(shown.find(sent), std::string::npos) << shown;
        // Fewer blocks than a line holds: no line has ended.
        ASSERT_LT(elements.size() + 8, static_cast<size_t>(kHellLineElements));
        EXPECT_EQ(h.handlers.page().LineCount(), 0u);
        h.loop.Choose(h.window.diversityItem, &port::FormEvents::OnDiversity);
        EXPECT_EQ(h.sound.inputFormat.channels, 1);
        EXPECT_EQ(h.messages.shown.size(), messages);
    }
}

// With the matched receiver painting, the waterfall marks the two tones
// where it hears them (green ticks at its top edge, -12 Hz: three pixels left
// of the fixed red markers), and a finished page line gives the mean SNR and offset heard in
// it; with the classic receiver alone neither, and the fixed markers stay.
TEST(OptionsTest, MatchedReceiverShowsWhereAndHowStrong) {
    testing::ScratchFolder folder;
    std::vector<uint8_t> elements;
    for (int i = 0; i < 4; ++i) {
        const auto text = testing::TextElements("CQ CQ DE Q1ABC Q1ABC PSE K  ");
        elements.insert(elements.end(), text.begin(), text.end());
    }
    for (const bool matched : {false, true}) {
        SCOPED_TRACE(matched);
        app::HeadlessStation h(folder.Path());
        h.settings.SetFlag("receiver/matched", matched);
        testing::HellPath path{.timing = 777, .offsetHz = -12, .amplitude = 4000};
        path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -12);
        auto channel = std::make_shared<testing::HellChannel>(Marks(elements), path);
        h.sound.SetInputSource([channel](std::span<int16_t> out) {
            channel->Next(out);
            return out.size();
        });
        h.Activate();
        h.Run(int64_t{kHellLineElements + 100} * 256);
        const port::Picture& waterfall = h.window.waterfall;
        const int row = waterfall.Height() - 1;
        // Ticks at the top edge, the trace itself left in view below them.
        for (const int x : {189, 253}) {
            for (int y = 0; y < waterfall.Height(); ++y)
                EXPECT_EQ(waterfall.Pixel(x, y) == kHeardToneColour,
                          matched && y < kHeardToneTickRows)
                    << x << ", " << y;
        }
        EXPECT_EQ(waterfall.Pixel(192, row), 0x0000FFu);
        EXPECT_EQ(waterfall.Pixel(256, row), 0x0000FFu);
        ASSERT_GE(h.handlers.page().LineCount(), 1u);
        const PageLine& line = h.handlers.page().Line(0);
        EXPECT_EQ(line.pathKnown, matched);
        if (matched) {
            EXPECT_NEAR(line.snrDb, -12, 2.5);
            EXPECT_NEAR(line.offsetHz, -12, 2);
        }
    }
}

// At the default waterfall sensitivity a signal at -16 dB, which the
// receiver reads, leaves its trace: the columns of its two tones, below the
// heard-tone ticks, darker on average than the noise around them.
TEST(OptionsTest, AWeakSignalsTraceShowsInTheWaterfall) {
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.settings.SetFlag("receiver/matched", true);
    testing::HellPath path{.timing = 300, .offsetHz = 20, .amplitude = 500};
    path.noiseSigma = testing::NoiseSigmaFor(path.amplitude, -16);
    auto channel = std::make_shared<testing::HellChannel>(testing::RandomElements(400, 4), path);
    h.sound.SetInputSource([channel](std::span<int16_t> out) {
        channel->Next(out);
        return out.size();
    });
    h.Activate();
    EXPECT_EQ(h.window.waterfallSensitivity.Position(), 3);
    h.Run(200 * 256);
    const port::Picture& waterfall = h.window.waterfall;
    const auto darkness = [&waterfall](int x) {
        double sum = 0;
        for (int y = kHeardToneTickRows; y < waterfall.Height(); ++y)
            sum += 255 - (waterfall.Pixel(x, y) & 0xFF);
        return sum / (waterfall.Height() - kHeardToneTickRows);
    };
    double noise = 0;
    for (int x = 300; x < 400; ++x) noise += darkness(x) / 100;
    // A tone of f Hz lies in pixel 1 + f / 3.90625 (bin k is pixel k + 1).
    for (const double hz : {770.0, 1020.0}) {
        const int x = 1 + static_cast<int>(std::lround(hz / 3.90625));
        EXPECT_GT(darkness(x), 1.5 * noise) << hz << " Hz, noise " << noise;
    }
}

// Options > Stack Repeats and Expected Beacon...: off at first start; on,
// the "Stacked Repeats" window shows the stack's line after each repeat and
// each pass of the expected text found; both remembered; Clear empties the
// stack; closing the window ends both.
TEST(OptionsTest, StackRepeatsAndExpectedBeaconShowWhatTheyFind) {
    testing::ScratchFolder folder;
    app::HeadlessStation h(folder.Path());
    h.Activate();
    EXPECT_FALSE(h.window.stackRepeatsItem.Checked());
    EXPECT_FALSE(h.window.stackWindow.Visible());

    channel::PathOptions o;
    o.texts.assign(3, "DE Q1ABC");
    o.pauseS = 10;
    o.noise = true;
    o.snrDb = -22;
    o.offsetHz = 40;
    o.seed = 4;
    const channel::Path path = channel::MakePath(o);
    auto at = std::make_shared<size_t>(0);
    h.sound.SetInputSource([&path, at](std::span<int16_t> out) {
        for (int16_t& s : out) s = *at < path.samples.size() ? path.samples[(*at)++] : 0;
        return out.size();
    });
    h.loop.Choose(h.window.stackRepeatsItem, &port::FormEvents::OnStackRepeats);
    h.expectDialog.answer = "DE Q1ABC";
    h.loop.Choose(h.window.expectedBeaconItem, &port::FormEvents::OnExpectedBeacon);
    EXPECT_TRUE(h.window.stackWindow.Visible());
    EXPECT_EQ(h.settings.Text("repeat/stack"), "true");
    EXPECT_EQ(h.settings.Text("repeat/expect"), "DE Q1ABC");
    // A pass is told once every timing has been searched past it.
    h.Run(static_cast<int64_t>(path.samples.size() / 8 + 200000));

    // A line after each repeat: the third reads the text (the count may hold
    // the part of a first repeat kept before the signal was found).
    const auto& lines = h.window.stackWindow.Lines();
    ASSERT_GE(lines.size(), 3u);
    const std::regex line(R"(00:0\d:\d\dZ +-2\d dB +\+(39|40|41) Hz  x\d  DE Q1ABC)");
    EXPECT_TRUE(std::regex_match(lines[2], line)) << lines[2];
    EXPECT_EQ(h.window.stackWindow.PictureRows(), 48);
    EXPECT_EQ(h.window.stackWindow.Passes().size(), 3u);
    for (const std::string& row : h.window.stackWindow.Passes())
        EXPECT_NE(row.find("Z,-2"), std::string::npos) << row;

    // The same text confirmed again keeps the search and the stack as they are.
    const std::string stacked = h.window.stackWindow.Line();
    h.loop.Choose(h.window.expectedBeaconItem, &port::FormEvents::OnExpectedBeacon);
    EXPECT_EQ(h.window.stackWindow.Line(), stacked);

    h.loop.ClearStack();
    EXPECT_EQ(h.window.stackWindow.Line(), "");
    h.loop.CloseStackWindow();
    EXPECT_FALSE(h.window.stackRepeatsItem.Checked());
    EXPECT_FALSE(h.window.stackWindow.Visible());
    EXPECT_EQ(h.settings.Text("repeat/stack"), "false");
}

}  // namespace
}  // namespace tarnwic
