// The PulseAudio devices. Public calls come from the window's thread and take
// the loop's lock; the On* callbacks run on the loop's thread, which holds
// that lock while it runs them. A hosted loop runs on the window's thread:
// there the lock is nothing, and leaving it runs what the call made due.
#include "adapters/pulse/sound_system.h"

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>

#include "port/buffer_relay.h"
#include "port/buffered_device.h"

namespace tarnwic::pulse {

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kOpenTimeoutMs = 3000;
constexpr uint32_t kBlockBytes = 4096;  // one buffer of the engine: 2048 samples
constexpr uint32_t kDefault = static_cast<uint32_t>(-1);

// The server's description of the engine's 16-bit sound at the format's
// rate, mono or (for an input) stereo; false for any other format.
bool SampleFormatFor(const port::WaveFormat& format, bool input, pa_sample_spec& sampleFormat) {
    const bool channelsTaken = format.channels == 1 || (input && format.channels == 2);
    if (format.formatTag != 1 || !channelsTaken || format.bitsPerSample != 16) return false;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = format.samplesPerSec;
    sampleFormat.channels = static_cast<uint8_t>(format.channels);
    return pa_sample_spec_valid(&sampleFormat) != 0;
}

void Forget(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
}

}  // namespace

// The loop's lock for one call of the window's thread.
class SoundSystem::Lock {
  public:
    explicit Lock(SoundSystem& system) : system_(system) {
        if (system_.threaded_ != nullptr) pa_threaded_mainloop_lock(system_.threaded_);
    }
    ~Lock() {
        if (system_.threaded_ != nullptr) {
            pa_threaded_mainloop_unlock(system_.threaded_);
        } else {
            system_.Dispatch();
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    SoundSystem& system_;
};

template <class Done>
bool SoundSystem::Wait(Done done, int timeoutMs) {
    struct Timeout {
        SoundSystem* system;
        bool over = false;
    } timeout{this};
    pa_mainloop_api* api = threaded_ != nullptr ? pa_threaded_mainloop_get_api(threaded_)
                                                : pa_mainloop_get_api(hosted_);
    timeval at{};
    pa_timeval_add(pa_gettimeofday(&at), static_cast<pa_usec_t>(timeoutMs) * 1000);
    pa_time_event* event = api->time_new(
        api, &at,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
            auto& t = *static_cast<Timeout*>(self);
            t.over = true;
            t.system->Signal();
        },
        &timeout);
    while (!done() && !timeout.over) {
        if (threaded_ != nullptr) {
            pa_threaded_mainloop_wait(threaded_);
        } else {
            waiting_ = true;
            const int result = pa_mainloop_iterate(hosted_, 1, nullptr);
            waiting_ = false;
            if (result < 0) break;
        }
    }
    api->time_free(event);
    return done();
}

void SoundSystem::Signal() {
    if (threaded_ != nullptr) pa_threaded_mainloop_signal(threaded_, 0);
}

int SoundSystem::Poll(pollfd* fds, unsigned long count, int timeoutMs, void* self) {
    auto& me = *static_cast<SoundSystem*>(self);
    if (me.waiting_) return poll(fds, count, timeoutMs);
    // Dispatching: take what is ready now, and note what to watch until then.
    me.watched_.assign(fds, fds + count);
    me.watchedTimeoutMs_ = timeoutMs;
    return poll(fds, count, 0);
}

void SoundSystem::Dispatch() {
    if (hosted_ == nullptr || dispatching_) return;
    dispatching_ = true;
    // Each pass dispatches what was ready; stop once a pass found nothing
    // ready and nothing due at once. A loop that stays busy is watched
    // with no wait, so the host comes straight back.
    constexpr int kMostPasses = 8;
    for (int pass = 0; pass < kMostPasses; ++pass) {
        if (pa_mainloop_prepare(hosted_, -1) < 0) break;
        const int ready = pa_mainloop_poll(hosted_);
        if (pa_mainloop_dispatch(hosted_) < 0) break;
        if (ready <= 0 && watchedTimeoutMs_ != 0) break;
        if (pass + 1 == kMostPasses) watchedTimeoutMs_ = 0;
    }
    dispatching_ = false;
    host_->Watch(watched_, watchedTimeoutMs_);
}

// What both directions share: the stream on the server, its state, and the
// watch on it failing while open (the server went away, the device was
// removed). The stream's callbacks get this base and use nothing above it.
template <class Device>
class SoundSystem::Stream : public port::BufferedDevice<Device> {
  public:
    Stream(SoundSystem& system, int& openCount, const port::Completion& completion)
        : port::BufferedDevice<Device>(openCount, completion), system_(system) {}
    ~Stream() override {
        Lock lock(system_);
        if (stream_ == nullptr) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

  protected:
    static constexpr bool kInput = std::is_same_v<Device, port::SoundInputDevice>;

    // With the loop's lock held: a stream of the format on the named device
    // (null: the default), connected and ready; false when it cannot be.
    bool Open(pa_context* context, const port::WaveFormat& format, const char* device) {
        pa_sample_spec sampleFormat{};
        if (!SampleFormatFor(format, kInput, sampleFormat)) return false;
        channels_ = format.channels;
        stream_ = pa_stream_new(context, kInput ? "tarnwic input" : "tarnwic output", &sampleFormat,
                                nullptr);
        if (stream_ == nullptr) return false;
        pa_stream_set_state_callback(stream_, &Stream::OnState, this);
        if (Connect(device) < 0) return false;
        return system_.Wait(
                   [this] {
                       const pa_stream_state_t state = pa_stream_get_state(stream_);
                       return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                   },
                   kOpenTimeoutMs) &&
               pa_stream_get_state(stream_) == PA_STREAM_READY;
    }
    void Cork(bool cork) {
        if (pa_stream_get_state(stream_) == PA_STREAM_READY)
            Forget(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
    }

    SoundSystem& system_;
    pa_stream* stream_ = nullptr;
    uint32_t channels_ = 1;

  private:
    virtual int Connect(const char* device) = 0;

    // Loop's thread. A stream leaves its good states only when it fails: we
    // never disconnect one before clearing this callback.
    static void OnState(pa_stream* stream, void* self) {
        auto& me = *static_cast<Stream*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            me.MarkFailed();
            me.completion().wake();
        }
        me.system_.Signal();
    }
};

// Records from the moment it is started. The server sends the samples in
// pieces of one buffer; each goes into the oldest queued buffer.
class SoundSystem::Input final : public Stream<port::SoundInputDevice> {
  public:
    Input(SoundSystem& system, const port::Completion& completion)
        : Stream(system, system.openInputs_, completion), relay_(completion) {}

    bool Open(pa_context* context, const port::WaveFormat& format, const char* device) {
        if (!Stream::Open(context, format, device)) return false;
        // The server makes two channels of a mono source by copying it: a
        // stereo stream there would only seem stereo.
        if (channels_ == 2 && SourceChannels(context) < 2) return false;
        pa_stream_set_read_callback(stream_, &Input::OnRead, this);
        pa_stream_set_overflow_callback(stream_, &Input::OnOverflow, this);
        return true;
    }
    void AddBuffer(port::WaveHeader& h) override { relay_.Queue(h); }
    void Start() override {
        Lock lock(system_);
        recording_ = true;
        Cork(false);
    }
    void Stop() override {
        Lock lock(system_);
        recording_ = false;
        Cork(true);
    }
    void Reset() override {
        Lock lock(system_);
        recording_ = false;
        Cork(true);
        relay_.ReturnAll();
    }

  private:
    // With the loop's lock held: the channels of the source the stream
    // records from; 0 when the server does not say.
    int SourceChannels(pa_context* context) {
        struct Answer {
            SoundSystem* system;
            int channels = 0;
            bool done = false;
        } answer{&system_};
        pa_operation* query = pa_context_get_source_info_by_index(
            context, pa_stream_get_device_index(stream_),
            [](pa_context*, const pa_source_info* info, int last, void* self) {
                auto& a = *static_cast<Answer*>(self);
                if (last == 0 && info != nullptr) a.channels = info->sample_spec.channels;
                if (last != 0) {
                    a.done = true;
                    a.system->Signal();
                }
            },
            &answer);
        if (query == nullptr) return 0;
        system_.Wait([&answer] { return answer.done; }, kOpenTimeoutMs);
        // Nothing may reach the answer once it is gone.
        if (pa_operation_get_state(query) == PA_OPERATION_RUNNING) pa_operation_cancel(query);
        pa_operation_unref(query);
        return answer.channels;
    }
    int Connect(const char* device) override {
        pa_buffer_attr attr{};
        attr.maxlength = kDefault;
        attr.fragsize =
            kBlockBytes * channels_ * std::clamp<uint32_t>(system_.inputFragmentBuffers_, 1, 4);
        attr.tlength = attr.prebuf = attr.minreq = kDefault;
        return pa_stream_connect_record(
            stream_, device, &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY));
    }

    // Loop's thread.
    static void OnRead(pa_stream* stream, size_t, void* self) {
        auto& me = *static_cast<Input*>(self);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) return;
            if (bytes == 0) return;
            // A hole (data null) is samples the server never had: none to record.
            if (data != nullptr && me.recording_) {
                const size_t lost =
                    me.relay_.Record(std::span(static_cast<const int16_t*>(data), bytes / 2));
                if (lost > 0)
                    me.system_.inputLostSamples.fetch_add(lost, std::memory_order_relaxed);
            }
            pa_stream_drop(stream);
        }
    }
    static void OnOverflow(pa_stream*, void* self) {
        static_cast<Input*>(self)->system_.inputOverflows.fetch_add(1, std::memory_order_relaxed);
    }

    port::BufferRelay relay_;
    bool recording_ = false;  // under the loop's lock
};

// Plays the buffers written, back to back, from the first on. Buffers go to
// the server whole, as soon as its stream has room for them; the stream
// holds two buffers, so one plays while the next waits. A buffer is finished
// once the server has taken all of it out of the stream to play, which it
// tells by asking for room again: it never comes back before the buffer
// ahead of it has played.
class SoundSystem::Output final : public Stream<port::SoundOutputDevice> {
  public:
    Output(SoundSystem& system, const port::Completion& completion)
        : Stream(system, system.openOutputs_, completion) {}

    bool Open(pa_context* context, const port::WaveFormat& format, const char* device) {
        if (!Stream::Open(context, format, device)) return false;
        pa_stream_set_write_callback(stream_, &Output::OnWrite, this);
        pa_stream_set_underflow_callback(stream_, &Output::OnUnderflow, this);
        return true;
    }
    void Write(port::WaveHeader& h) override {
        Lock lock(system_);
        if (waiting_.size() == kMostBuffers) return;  // the engine never has more out
        waiting_.push_back(&h);
        Send();
    }
    void Reset() override {
        Lock lock(system_);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
            Cork(true);
            Forget(pa_stream_flush(stream_, nullptr, nullptr));
        }
        // Oldest first: those with the server, then those still waiting.
        for (; !sent_.empty(); sent_.pop_front()) completion().Return(*sent_.front().header);
        for (; !waiting_.empty(); waiting_.pop_front()) completion().Return(*waiting_.front());
    }

  private:
    static constexpr size_t kMostBuffers = 4;
    struct Sent {
        port::WaveHeader* header;
        int64_t end;  // bytes written to the stream once it was
    };
    // A fixed-size first-in first-out list that never allocates.
    template <class T>
    class Fifo {
      public:
        size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        T& front() { return items_[first_]; }
        void push_back(T item) { items_[(first_ + count_++) % kMostBuffers] = item; }
        void pop_front() {
            first_ = (first_ + 1) % kMostBuffers;
            --count_;
        }

      private:
        std::array<T, kMostBuffers> items_{};
        size_t first_ = 0;
        size_t count_ = 0;
    };

    int Connect(const char* device) override {
        pa_buffer_attr attr{};
        attr.maxlength = kDefault;
        attr.tlength = 2 * kBlockBytes;
        attr.prebuf = kBlockBytes;
        attr.minreq = kBlockBytes;
        attr.fragsize = kDefault;
        return pa_stream_connect_playback(stream_, device, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                          nullptr);
    }

    // Under the loop's lock: writes waiting buffers while the stream has
    // room for a whole one. Finishes nothing, so a buffer written from the
    // window's thread cannot come back before the call has returned.
    void Send() {
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return;
        size_t room = pa_stream_writable_size(stream_);
        if (room == static_cast<size_t>(-1)) return;
        while (!waiting_.empty()) {
            port::WaveHeader* h = waiting_.front();
            if (room < h->bufferBytes) return;
            if (pa_stream_write(stream_, h->data, h->bufferBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            written_ += h->bufferBytes;
            room -= h->bufferBytes;
            waiting_.pop_front();
            sent_.push_back({h, written_});
        }
    }
    // Loop's thread: finishes the buffers the server has surely taken. The
    // stream holds at most its target length; what the server asks for
    // beyond that has left it.
    void FinishTaken() {
        const size_t room = pa_stream_writable_size(stream_);
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
        if (room == static_cast<size_t>(-1) || attr == nullptr) return;
        const int64_t held = std::max<int64_t>(0, int64_t{attr->tlength} - int64_t(room));
        const int64_t taken = written_ - held;
        while (!sent_.empty() && sent_.front().end <= taken) {
            port::WaveHeader* h = sent_.front().header;
            sent_.pop_front();
            completion().Finish(*h);
        }
    }
    static void OnWrite(pa_stream*, size_t, void* self) {
        auto& me = *static_cast<Output*>(self);
        me.FinishTaken();
        me.Send();
    }
    static void OnUnderflow(pa_stream*, void* self) {
        static_cast<Output*>(self)->system_.outputUnderflows.fetch_add(1,
                                                                       std::memory_order_relaxed);
    }

    // Under the loop's lock.
    Fifo<port::WaveHeader*> waiting_;
    Fifo<Sent> sent_;
    int64_t written_ = 0;
};

SoundSystem::SoundSystem(LoopHost* host) : host_(host) {
    if (host_ == nullptr) {
        threaded_ = pa_threaded_mainloop_new();
    } else {
        hosted_ = pa_mainloop_new();
        if (hosted_ != nullptr) pa_mainloop_set_poll_func(hosted_, &SoundSystem::Poll, this);
    }
}

bool SoundSystem::Start() {
    if (threaded_ != nullptr) {
        if (pa_threaded_mainloop_start(threaded_) < 0) return false;
    } else if (hosted_ == nullptr) {
        return false;
    }
    Lock lock(*this);
    return Connected();
}

std::unique_ptr<SoundSystem> SoundSystem::Connect() {
    std::unique_ptr<SoundSystem> system(new SoundSystem(nullptr));
    if (!system->Start()) return nullptr;
    return system;
}

std::unique_ptr<SoundSystem> SoundSystem::ConnectOn(LoopHost& host) {
    std::unique_ptr<SoundSystem> system(new SoundSystem(&host));
    if (!system->Start()) return nullptr;
    return system;
}

SoundSystem::~SoundSystem() {
    if (threaded_ != nullptr) {
        {
            Lock lock(*this);
            Disconnect();
        }
        pa_threaded_mainloop_stop(threaded_);
        pa_threaded_mainloop_free(threaded_);
    }
    if (hosted_ != nullptr) {
        Disconnect();
        // Stop watching before the loop's descriptors close.
        host_->Watch({}, -1);
        pa_mainloop_free(hosted_);
    }
}

bool SoundSystem::Connected() {
    if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    Disconnect();
    context_ = pa_context_new(threaded_ != nullptr ? pa_threaded_mainloop_get_api(threaded_)
                                                   : pa_mainloop_get_api(hosted_),
                              "tarnwic");
    if (context_ == nullptr) return false;
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<SoundSystem*>(self)->Signal(); }, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Disconnect();
        return false;
    }
    const bool ready = Wait(
        [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        kConnectTimeoutMs);
    if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        Disconnect();
        return false;
    }
    return true;
}

void SoundSystem::Disconnect() {
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

std::unique_ptr<port::SoundInputDevice> SoundSystem::OpenInput(const port::WaveFormat& format,
                                                               port::WaveDoneCallback callback,
                                                               void* instance) {
    Lock lock(*this);
    if (!Connected()) return nullptr;
    auto input = std::make_unique<Input>(*this, port::Completion{callback, instance, wake_});
    if (!input->Open(context_, format, inputName_.empty() ? nullptr : inputName_.c_str()))
        return nullptr;
    return input;
}

std::unique_ptr<port::SoundOutputDevice> SoundSystem::OpenOutput(const port::WaveFormat& format,
                                                                 port::WaveDoneCallback callback,
                                                                 void* instance) {
    Lock lock(*this);
    if (!Connected()) return nullptr;
    auto output = std::make_unique<Output>(*this, port::Completion{callback, instance, wake_});
    if (!output->Open(context_, format, outputName_.empty() ? nullptr : outputName_.c_str()))
        return nullptr;
    return output;
}

void SoundSystem::UseDevices(std::string input, std::string output) {
    inputName_ = std::move(input);
    outputName_ = std::move(output);
}

std::vector<port::SoundDevice> SoundSystem::InputDevices() {
    return Devices(true);
}

std::vector<port::SoundDevice> SoundSystem::OutputDevices() {
    return Devices(false);
}

// A listing of the server's sources or sinks, filled on the loop's thread.
struct SoundSystem::Listing {
    SoundSystem* system;
    bool input;
    std::vector<port::SoundDevice> devices;
    std::string defaultName;
    bool serverDone = false;
    bool listDone = false;

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
        auto& l = *static_cast<Listing*>(self);
        const char* name = info == nullptr ? nullptr
                           : l.input       ? info->default_source_name
                                           : info->default_sink_name;
        if (name != nullptr) l.defaultName = name;
        l.serverDone = true;
        l.system->Signal();
    }

    template <class Info>
    static void OnDeviceInfo(pa_context*, const Info* info, int last, void* self) {
        auto& l = *static_cast<Listing*>(self);
        if (last != 0) {
            l.listDone = true;
            l.system->Signal();
            return;
        }
        if (info != nullptr && info->name != nullptr)
            l.devices.push_back(
                {info->name, info->description != nullptr ? info->description : info->name});
    }
};

std::vector<port::SoundDevice> SoundSystem::Devices(bool input) {
    Lock lock(*this);
    if (!Connected()) return {};
    Listing listing{this, input, {}, {}};
    pa_operation* server = pa_context_get_server_info(context_, &Listing::OnServerInfo, &listing);
    pa_operation* list = input ? pa_context_get_source_info_list(
                                     context_, &Listing::OnDeviceInfo<pa_source_info>, &listing)
                               : pa_context_get_sink_info_list(
                                     context_, &Listing::OnDeviceInfo<pa_sink_info>, &listing);
    Wait(
        [&] {
            return (server == nullptr || listing.serverDone) &&
                   (list == nullptr || listing.listDone);
        },
        kConnectTimeoutMs);
    // Nothing may reach the listing once it is gone.
    for (pa_operation* op : {server, list}) {
        if (op == nullptr) continue;
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
    }
    for (port::SoundDevice& d : listing.devices) d.isDefault = d.name == listing.defaultName;
    std::stable_partition(listing.devices.begin(), listing.devices.end(),
                          [](const port::SoundDevice& d) { return d.isDefault; });
    return listing.devices;
}

}  // namespace tarnwic::pulse
