// Playback on two threads. PlaybackCallback runs on the sound driver's
// thread (and on the window's thread while the device's Reset hands buffers
// back) and touches only Transmitting and PlaybackReady; the rest runs on the
// window's thread and writes a buffer's samples only while the device does
// not hold it: before it is first queued, or once its flag is up.
#include "tx/playback.h"

#include <algorithm>
#include <string>

#include "tx/hell_encoder.h"
#include "tx/next_block.h"

namespace tarnwic {

namespace {

constexpr int32_t kPlaybackBufferBytes = kBlockSamples * sizeof(int16_t);

// Takes the first character out of the Transmit Buffer, leaving the caret at
// the end of what remains; empty when the box is. The character travels in
// the one-character selection rather than through the system clipboard, so
// whatever the operator copied survives a transmission of many hours.
std::string TakeFirstCharacter(port::TextBox& transmitBuffer) {
    transmitBuffer.SetSelStart(0);
    transmitBuffer.SetSelLength(1);
    std::string taken = transmitBuffer.SelectedText();
    transmitBuffer.InsertAtCaret({});  // removes the selection
    transmitBuffer.SetSelStart(transmitBuffer.TextLength());
    return taken;
}

}  // namespace

void OpenPlayback(Station& station, int32_t rate) {
    if (OpenPlaybackDevice(station, rate)) PrimePlayback(station);
}

bool OpenPlaybackDevice(Station& station, int32_t rate) {
    EngineState& s = station.state;
    s.PlaybackReady[0].store(0);
    s.PlaybackReady[1].store(0);

    // The block alignment follows the capture format's channels and sample width.
    const auto align = static_cast<uint16_t>(1 * 16 / 8);
    s.PlaybackFormat.formatTag = 1;
    s.PlaybackFormat.channels = 1;
    s.PlaybackFormat.samplesPerSec = static_cast<uint32_t>(rate);
    s.PlaybackFormat.bitsPerSample = 16;
    s.PlaybackFormat.blockAlign = align;
    s.PlaybackFormat.avgBytesPerSec = align * static_cast<uint32_t>(rate);

    if (station.services.sound != nullptr)
        s.PlaybackDevice =
            station.services.sound->OpenOutput(s.PlaybackFormat, PlaybackCallback, &s);
    if (!s.PlaybackDevice) {
        station.services.messages->Warning("Cannot Open Audio Output Device",
                                           port::kCwProgramCaption);
        return false;
    }

    s.PlaybackBufferBytes = kPlaybackBufferBytes;
    s.PlaybackBuffers = std::make_unique<int16_t[]>(2 * kBlockSamples);
    for (uint32_t k = 0; k < 2; ++k) {
        port::WaveHeader& h = s.PlaybackHeaders[k];
        h.data = s.PlaybackBuffers.get() + k * kBlockSamples;
        h.bufferBytes = static_cast<uint32_t>(s.PlaybackBufferBytes);
        h.user = k;
        h.prepared = false;
    }
    return true;
}

// Queues both buffers with silence, the one to be refilled first at the
// front. A period that begins where the last one left off, with buffer 1 to
// be refilled next, therefore gets buffer 1 back first and the double
// buffering runs without a gap after the silence.
void PrimePlayback(Station& station) {
    EngineState& s = station.state;
    const auto first = static_cast<size_t>(s.PlaybackIndex);
    for (size_t k : {first, 1 - first}) {
        port::WaveHeader& h = s.PlaybackHeaders[k];
        s.PlaybackDevice->Prepare(h);
        std::fill_n(h.data, kBlockSamples, int16_t{0});
        s.PlaybackDevice->Write(h);
    }
}

void ClosePlayback(Station& station) {
    EngineState& s = station.state;
    if (!s.PlaybackDevice) return;
    s.PlaybackDevice->Reset();
    for (port::WaveHeader& h : s.PlaybackHeaders) s.PlaybackDevice->Unprepare(h);
    s.PlaybackBuffers.reset();
    for (port::WaveHeader& h : s.PlaybackHeaders) h.data = nullptr;
    s.PlaybackDevice.reset();
}

// Runs on the driver's thread: raises the buffer's flag while transmitting.
void PlaybackCallback(void* instance, port::WaveHeader* header) {
    auto& s = *static_cast<EngineState*>(instance);
    if (s.Transmitting.load() == 1 && header->user < 2) s.PlaybackReady[header->user].store(1);
}

// A stream that failed while open is closed as if it had never opened: the
// period goes on without sound, as it does when the output cannot be opened,
// and the next Tx ON tries the device again.
void DropFailedPlayback(Station& station) {
    EngineState& s = station.state;
    ClosePlayback(station);  // the reset hands the buffers back and raises their flags
    s.PlaybackReady[0].store(0);
    s.PlaybackReady[1].store(0);
    station.services.messages->Warning("Audio Output Device Failed", port::kCwProgramCaption);
}

bool PlaybackBufferDue(Station& station) {
    EngineState& s = station.state;
    if (s.PlaybackDevice && s.PlaybackDevice->Failed()) {
        DropFailedPlayback(station);
        return false;
    }
    if (s.PlaybackReady[static_cast<size_t>(s.PlaybackIndex)].load() != 1) return false;
    station.controls.refillTimer->SetEnabled(false);
    return true;
}

void OnRefillTimer(Station& station) {
    if (PlaybackBufferDue(station)) RefillPlayback(station);
}

void RefillPlayback(Station& station) {
    EngineState& s = station.state;
    Controls& c = station.controls;
    while (TxSamplesWaiting(s) < kBlockSamples) {
        const std::string taken = TakeFirstCharacter(*c.transmitBuffer);
        if (taken.empty()) {
            SendHellCharacter(s, ' ');
            continue;
        }
        SendHellCharacter(s, static_cast<uint8_t>(taken.front()));
        c.sentData->InsertAtCaret(taken);  // appends it to the Sent Data box
    }

    const NextBlock next = TakeNextBlock(s);
    if (next.cwIdEnded) {
        c.txButton->SetEnabled(true);
        c.cwIdButton->SetEnabled(true);
        c.transmitBuffer->SetFocus();
    }
    QueuePlaybackBlock(station, next.samples);
}

void QueuePlaybackBlock(Station& station, std::span<const int16_t> block) {
    EngineState& s = station.state;
    const int32_t b = s.PlaybackIndex;
    port::WaveHeader& h = s.PlaybackHeaders[static_cast<size_t>(b)];
    s.PlaybackDevice->Prepare(h);
    std::copy_n(block.begin(), std::min<size_t>(block.size(), kBlockSamples), h.data);
    s.PlaybackDevice->Write(h);
    s.PlaybackReady[static_cast<size_t>(b)].store(0);
    s.PlaybackIndex = (b + 1 == 2) ? 0 : b + 1;
    station.controls.refillTimer->SetEnabled(true);
}

}  // namespace tarnwic
