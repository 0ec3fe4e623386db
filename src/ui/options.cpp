// The Options menu: choices beyond the station file, each remembered in the
// settings file. The receiver items are unchecked until first chosen; the
// PTT method is both serial lines together until another is chosen.
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "station/capture.h"
#include "station/ptt.h"
#include "ui/main_window.h"

namespace tarnwic {
namespace {

using Kind = port::PttMethod::Kind;

constexpr const char* kAutomaticPhaseKey = "receiver/automaticPhase";
constexpr const char* kMatchedReceiverKey = "receiver/matched";
constexpr const char* kDiversityKey = "receiver/diversity";
constexpr const char* kReadTextKey = "text/read";
constexpr const char* kPttMethodKey = "ptt/method";
constexpr const char* kPttInvertedKey = "ptt/inverted";
constexpr const char* kRigModelKey = "ptt/rigModel";
constexpr const char* kRigAddressKey = "ptt/rigAddress";
constexpr const char* kRigSpeedKey = "ptt/rigSpeed";

// Both reading and writing go through this table. The words are what the settings file holds, so
// changing one makes an already saved choice unknown, and ReadPttMethod then keeps the default.
constexpr std::pair<Kind, const char*> kMethodWords[] = {{Kind::DtrAndRts, "dtr+rts"},
                                                         {Kind::DtrOnly, "dtr"},
                                                         {Kind::RtsOnly, "rts"},
                                                         {Kind::Cat, "cat"}};

// Without a settings file or without the item nothing is stored, and a choice made in the menu
// lasts only for this run.
void Remember(Station& station, const char* key, const port::MenuItem* item) {
    if (station.services.settings != nullptr && item != nullptr)
        station.services.settings->SetFlag(key, item->Checked());
}

void Restore(const Station& station, const char* key, port::MenuItem* item) {
    if (item == nullptr) return;
    const port::Settings* settings = station.services.settings;
    item->SetChecked(settings != nullptr && settings->Flag(key, false));
}

// A whole decimal number of at least least; anything else is nothing.
std::optional<int> Number(const std::optional<std::string>& text, int least) {
    if (!text) return std::nullopt;
    int value = 0;
    const char* end = text->data() + text->size();
    // from_chars takes no leading space or plus sign and stops at the first character that is no
    // digit, so the test on stop refuses trailing text. With least 1, "12" gives 12, while "12x",
    // "0", an empty text and a number too large for int all give nothing.
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end || value < least) return std::nullopt;
    return value;
}

// Each part that is missing or unreadable keeps its default.
port::PttMethod ReadPttMethod(const port::Settings& settings) {
    port::PttMethod method;
    const std::string word = settings.Text(kPttMethodKey);
    // A word that matches no entry, an absent one included, leaves method.kind as it was
    // constructed.
    for (const auto& [kind, name] : kMethodWords)
        if (word == name) method.kind = kind;
    method.inverted = settings.Flag(kPttInvertedKey, false);
    // A rig model must be at least 1, but a speed of 0 is accepted below. The address is taken as
    // it stands, without a check.
    if (const auto model = Number(settings.Value(kRigModelKey), 1)) method.rig.model = *model;
    if (auto address = settings.Value(kRigAddressKey)) method.rig.address = std::move(*address);
    if (const auto speed = Number(settings.Value(kRigSpeedKey), 0)) method.rig.speed = *speed;
    return method;
}

void WritePttMethod(port::Settings& settings, const port::PttMethod& method) {
    // The kind is stored as its word rather than its number, so reordering the enumeration does
    // not change the meaning of a saved file.
    for (const auto& [kind, name] : kMethodWords)
        if (method.kind == kind) settings.SetValue(kPttMethodKey, name);
    settings.SetFlag(kPttInvertedKey, method.inverted);
    settings.SetValue(kRigModelKey, std::to_string(method.rig.model));
    settings.SetValue(kRigAddressKey, method.rig.address);
    settings.SetValue(kRigSpeedKey, std::to_string(method.rig.speed));
}

}  // namespace

void MainWindow::LoadOptions() {
    Restore(station_, kAutomaticPhaseKey, station_.controls.automaticPhaseItem);
    Restore(station_, kMatchedReceiverKey, station_.controls.matchedReceiverItem);
    Restore(station_, kDiversityKey, station_.controls.diversityItem);
    // Must follow the restoring of the diversity item, whose check mark it reads, and passes the
    // choice on to the pipeline and the wanted capture format.
    UseDiversity();
    if (station_.services.settings != nullptr)
        station_.state.PttMethod = ReadPttMethod(*station_.services.settings);
    Restore(station_, kReadTextKey, station_.controls.readTextItem);
    if (station_.controls.readTextItem != nullptr && station_.controls.readTextItem->Checked())
        StartReading();
    LoadSoundDevices();
    LoadRepeatSearch();
}

// Reading is taken from the live pipeline rather than from the Read Text item, so it tells what is
// running; an item that is absent counts as unchecked.
ReceiverChoice MainWindow::Receiver() const {
    const port::MenuItem* automatic = station_.controls.automaticPhaseItem;
    const port::MenuItem* matched = station_.controls.matchedReceiverItem;
    return {.matched = matched != nullptr && matched->Checked(),
            .autoPhase = automatic != nullptr && automatic->Checked(),
            .read = pipeline_.Reading()};
}

void MainWindow::OnAutomaticPhase() {
    Remember(station_, kAutomaticPhaseKey, station_.controls.automaticPhaseItem);
}

void MainWindow::OnMatchedReceiver() {
    Remember(station_, kMatchedReceiverKey, station_.controls.matchedReceiverItem);
}

void MainWindow::OnDiversity() {
    Remember(station_, kDiversityKey, station_.controls.diversityItem);
    UseDiversity();
}

// Diversity takes the input in stereo. A replay keeps its one channel and
// the live input takes the new format when the replay ends; while
// transmitting the input is closed and opens in it at the return to receive.
void MainWindow::UseDiversity() {
    const port::MenuItem* item = station_.controls.diversityItem;
    const bool on = item != nullptr && item->Checked();
    EngineState& s = station_.state;
    // Compared with the pipeline's state before SetDiversity changes it: only a switch from off to
    // on allows the mono message again, and a repeated call with diversity already on does not.
    if (on && !pipeline_.Diversity()) monoNoted_ = false;
    pipeline_.SetDiversity(on);
    const uint8_t wanted = on ? 1 : 0;
    // An unchanged format ends here, so an open input is not interrupted for nothing. Switching on
    // from off gives wanted 1 against 0 and goes on to reopen it.
    if (s.CaptureStereoWanted == wanted) return;
    s.CaptureStereoWanted = wanted;
    // During a replay the open device is the replay's, so only the wanted format is noted;
    // EndReplay opens the live input afterwards.
    if (s.CaptureDevice && !replay_) ReopenCapture(station_);
    NoteMonoInput();
}

void MainWindow::NoteMonoInput() {
    // Called after each capture tick as well as from UseDiversity, so an input that turns out to
    // be mono only later is still noticed.
    if (monoNoted_ || replay_ || !CaptureMonoForStereo(station_.state)) return;
    // Set before the message is shown, so a further call while the box is open returns at once
    // instead of showing a second one.
    monoNoted_ = true;
    if (station_.services.messages != nullptr)
        station_.services.messages->Warning(kMonoDiversityText, kWindowCaption);
}

void MainWindow::OnReadText() {
    port::MenuItem* item = station_.controls.readTextItem;
    Remember(station_, kReadTextKey, item);
    if (item != nullptr && item->Checked()) {
        StartReading();
    } else {
        StopReading();
    }
}

void MainWindow::OnTextWindowClosed() {
    port::MenuItem* item = station_.controls.readTextItem;
    // The window was closed directly, so the item still has its check mark. It is cleared before
    // Remember, which would otherwise store reading as on.
    if (item != nullptr) item->SetChecked(false);
    Remember(station_, kReadTextKey, item);
    StopReading();
}

// Reading starts afresh each time: the reader finds the character boundaries
// in whatever comes, and the first character read starts a new line.
void MainWindow::StartReading() {
    // A reader already running is kept. During a replay both pipelines get one, so that reading
    // goes on with the live input when the replay's pipeline is dropped.
    if (!pipeline_.Reading()) pipeline_.StartReading();
    if (replayReading_ && !replayReading_->pipeline.Reading())
        replayReading_->pipeline.StartReading();
    // Closes the line left from earlier reading and forgets that the window was showing it, so new
    // characters are not joined to old text.
    shownText_.Finish();
    lineShown_ = false;
    if (station_.controls.textWindow != nullptr) station_.controls.textWindow->Show();
}

void MainWindow::StopReading() {
    // Both pipelines stop, or the live one would read on after a replay during which Read Text was
    // switched off.
    pipeline_.StopReading();
    if (replayReading_) replayReading_->pipeline.StopReading();
    if (station_.controls.textWindow != nullptr) station_.controls.textWindow->Hide();
}

void MainWindow::OnPttMethod() {
    const Services& services = station_.services;
    if (services.pttMethodDialog == nullptr) return;
    // With no rig service the dialog still opens, with an empty list of models; the serial line
    // methods need none.
    const std::vector<port::RigModel> models =
        services.rigs != nullptr ? services.rigs->Models() : std::vector<port::RigModel>{};
    const std::optional<port::PttMethod> chosen =
        services.pttMethodDialog->Choose(station_.state.PttMethod, models);
    // No choice leaves the settings file and the method in use untouched. A choice takes effect
    // even without a settings file, but is then not remembered.
    if (chosen) {
        if (services.settings != nullptr) WritePttMethod(*services.settings, *chosen);
        ChangePttMethod(station_, *chosen);
    }
    station_.controls.transmitBuffer->SetFocus();
}

}  // namespace tarnwic
