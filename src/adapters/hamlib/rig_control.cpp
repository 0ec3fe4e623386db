#include "adapters/hamlib/rig_control.h"

#include <hamlib/rig.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarnwic::hamlib {

namespace {

constexpr std::chrono::milliseconds kLongestWait{1000};
constexpr const char* kReplyTimeoutMs = "1000";
constexpr const char* kPartingTimeoutMs = "100";

bool SetConf(RIG* rig, const char* name, const std::string& value) {
    const token_t token = rig_token_lookup(rig, name);
    return token != RIG_CONF_END && rig_set_conf(rig, token, value.c_str()) == RIG_OK;
}

// What a rig that answers may say to a PTT query it cannot serve.
bool Answered(int result) {
    return result == RIG_OK || result == -RIG_ENIMPL || result == -RIG_ENAVAIL;
}

// On the worker, before its first Hamlib call of the process: Hamlib quiet.
// Not when a rig control is made, so that a station that never keys by CAT
// never loads Hamlib.
void Quieten() {
    static bool quiet = false;
    if (!quiet) rig_set_debug(RIG_DEBUG_NONE);
    quiet = true;
}

void Close(RIG* rig) {
    rig_close(rig);
    rig_cleanup(rig);
}

// On the worker: the rig opened and answering, or null.
RIG* OpenRig(const port::CatRig& cat) {
    Quieten();
    RIG* rig = rig_init(static_cast<rig_model_t>(cat.model));
    if (rig == nullptr) return nullptr;
    bool ready = SetConf(rig, "rig_pathname", cat.address) &&
                 SetConf(rig, "timeout", kReplyTimeoutMs) && SetConf(rig, "retry", "0");
    // A speed means something only on a serial line.
    if (ready && cat.speed > 0 && rig->caps->port_type == RIG_PORT_SERIAL)
        ready = SetConf(rig, "serial_speed", std::to_string(cat.speed));
    if (!ready || rig_open(rig) != RIG_OK) {
        rig_cleanup(rig);
        return nullptr;
    }
    ptt_t ptt = RIG_PTT_OFF;
    if (!Answered(rig_get_ptt(rig, RIG_VFO_CURR, &ptt))) {
        Close(rig);
        return nullptr;
    }
    return rig;
}

}  // namespace

// The one worker of the process. Every rig control shares it: a worker
// that is still finishing the jobs of a rig control already gone (a rig given
// up on, the parting "off") takes the next one's too, so Hamlib is never
// called from two threads.
class RigControl::Worker {
  public:
    static std::shared_ptr<Worker> Join() {
        static std::mutex joining;
        static std::weak_ptr<Queue> running;
        std::lock_guard lock(joining);
        std::shared_ptr<Queue> queue = running.lock();
        if (!queue || !queue->Join()) {
            queue = std::make_shared<Queue>();
            queue->Join();
            running = queue;
            std::thread([queue] { queue->Run(); }).detach();
        }
        return std::shared_ptr<Worker>(new Worker(queue));
    }
    ~Worker() { queue_->Leave(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs job on the worker; its result, or nothing if it has not finished
    // within the longest wait.
    template <typename T>
    std::optional<T> Ask(std::function<T()> job) {
        auto answer = std::make_shared<std::promise<T>>();
        std::future<T> result = answer->get_future();
        queue_->Post([job = std::move(job), answer] { answer->set_value(job()); });
        if (result.wait_for(kLongestWait) != std::future_status::ready) return std::nullopt;
        return result.get();
    }
    void Post(std::function<void()> job) { queue_->Post(std::move(job)); }

  private:
    // The jobs and the thread's life: it ends once no worker holds it and
    // nothing is left to do, and is not joined again after that.
    struct Queue {
        bool Join() {
            std::lock_guard lock(mutex);
            if (finished) return false;
            ++owners;
            return true;
        }
        void Leave() {
            {
                std::lock_guard lock(mutex);
                --owners;
            }
            wake.notify_one();
        }
        void Post(std::function<void()> job) {
            {
                std::lock_guard lock(mutex);
                jobs.push_back(std::move(job));
            }
            wake.notify_one();
        }
        void Run() {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(mutex);
                    wake.wait(lock, [this] { return owners == 0 || !jobs.empty(); });
                    if (jobs.empty()) {
                        finished = true;
                        return;
                    }
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
                job();
            }
        }
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        int owners = 0;
        bool finished = false;
    };
    explicit Worker(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    std::shared_ptr<Queue> queue_;
};

namespace {

class Keyer final : public port::PttKeyer {
  public:
    Keyer(std::shared_ptr<RigControl::Worker> worker, RIG* rig)
        : worker_(std::move(worker)), rig_(rig) {}
    Keyer(const Keyer&) = delete;
    Keyer& operator=(const Keyer&) = delete;
    ~Keyer() override {
        // The parting "off" if PTT may be on, and the rig closed, in the
        // queue after anything still running. A rig that has already made
        // the operator wait gets its "off" without another second's wait
        // for the answer, and is not waited for here.
        auto parting = std::make_shared<std::promise<void>>();
        std::future<void> done = parting->get_future();
        worker_->Post([rig = rig_, off = mayBeKeyed_, hurry = !answering_, parting] {
            if (off) {
                if (hurry) SetConf(rig, "timeout", kPartingTimeoutMs);
                (void)rig_set_ptt(rig, RIG_VFO_CURR, RIG_PTT_OFF);
            }
            Close(rig);
            parting->set_value();
        });
        if (answering_) done.wait_for(kLongestWait);
    }
    bool Key(bool on) override {
        if (on) mayBeKeyed_ = true;
        RIG* rig = rig_;
        const ptt_t ptt = on ? RIG_PTT_ON : RIG_PTT_OFF;
        const std::optional<bool> acknowledged = worker_->Ask<bool>(
            [rig, ptt] { return rig_set_ptt(rig, RIG_VFO_CURR, ptt) == RIG_OK; });
        answering_ = acknowledged.value_or(false);
        if (answering_ && !on) mayBeKeyed_ = false;
        return answering_;
    }
    std::optional<uint64_t> DialHz() override {
        RIG* rig = rig_;
        const std::optional<freq_t> hz = worker_->Ask<freq_t>([rig] {
            freq_t f = 0;
            return rig_get_freq(rig, RIG_VFO_CURR, &f) == RIG_OK ? f : freq_t{0};
        });
        if (!hz || *hz < 1) return std::nullopt;
        return static_cast<uint64_t>(*hz + 0.5);
    }

  private:
    std::shared_ptr<RigControl::Worker> worker_;
    RIG* rig_;
    bool mayBeKeyed_ = false;
    bool answering_ = true;
};

}  // namespace

RigControl::RigControl() {
    // Hamlib's rig_open keeps the numeric locale's name by the pointer that
    // setlocale returns, switches to "C" (which frees that name) and then
    // switches back through it. With "C" in force already nothing is freed,
    // and Hamlib never changes the locale under the window's thread. The
    // window formats numbers through Qt's own locales, which this leaves
    // alone. Set here, before the worker exists.
    std::setlocale(LC_NUMERIC, "C");
    worker_ = Worker::Join();
}

std::unique_ptr<port::PttKeyer> RigControl::Open(const port::CatRig& cat) {
    if (cat.address.empty() || cat.address.size() >= HAMLIB_FILPATHLEN) return nullptr;
    auto opened = std::make_shared<std::promise<RIG*>>();
    std::shared_future<RIG*> rig = opened->get_future().share();
    worker_->Post([cat, opened] { opened->set_value(OpenRig(cat)); });
    if (rig.wait_for(kLongestWait) != std::future_status::ready) {
        // Given up on: closed as soon as it is done, if it opens at all.
        worker_->Post([rig] {
            if (RIG* late = rig.get()) Close(late);
        });
        return nullptr;
    }
    if (rig.get() == nullptr) return nullptr;
    return std::make_unique<Keyer>(worker_, rig.get());
}

// Listed the first time it is asked for (the PTT Method dialog opens), not at
// start-up: loading every backend is work the station rarely needs. A rig is
// opened without it, Hamlib loading the one backend its model needs.
std::vector<port::RigModel> RigControl::Models() {
    if (!models_.valid()) {
        auto listed = std::make_shared<std::promise<std::vector<port::RigModel>>>();
        models_ = listed->get_future().share();
        worker_->Post([listed] {
            Quieten();
            rig_load_all_backends();
            std::vector<port::RigModel> models;
            rig_list_foreach(
                [](const rig_caps* caps, rig_ptr_t data) {
                    static_cast<std::vector<port::RigModel>*>(data)->push_back(
                        {static_cast<int>(caps->rig_model), caps->mfg_name ? caps->mfg_name : "",
                         caps->model_name ? caps->model_name : ""});
                    return 1;  // go on
                },
                &models);
            std::sort(models.begin(), models.end(),
                      [](const auto& a, const auto& b) { return a.number < b.number; });
            listed->set_value(std::move(models));
        });
    }
    return models_.get();
}

}  // namespace tarnwic::hamlib
