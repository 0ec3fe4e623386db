// Threads: Publish and Status run on the caller's thread; everything that
// touches libmosquitto runs on the publisher's own thread (Run), whose
// callbacks come from inside its calls into the library. The queue, the
// message in flight and the state shared between them are under mutex_.
#include "adapters/mqtt/mqtt_publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace tarnwic::mqtt {
namespace {

// In seconds, as the library takes it; kPollMs is a third of it, in milliseconds.
constexpr int kKeepAliveS = 30;
// The longest wait in a session's poll: the library's keep-alive needs a
// call a few times a keep-alive; an idle station wakes no more often.
constexpr int kPollMs = 10000;
// How long the clean end waits for the broker to take "offline".
constexpr int kGoodbyeMs = 1000;
constexpr int64_t kClosingRetryMs = 200;

// Steady, so setting the system's clock moves no deadline. The value means something only against
// another NowMs.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A callsign as one topic level: the characters MQTT gives a meaning to
// ("/", "+", "#") become "-".
std::string TopicLevel(std::string_view callsign) {
    // Replaced one for one, so "X/P" becomes "X-P" and stays a single level instead of opening a
    // second one.
    std::string level(callsign);
    for (char& c : level)
        if (c == '/' || c == '+' || c == '#') c = '-';
    return level;
}

// The whole text must be the number: an empty text, "80x" and "65536" all fail. port may already
// be overwritten when this returns false, so the caller must then drop it.
bool ParsePort(std::string_view text, int& port) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc{} && end == text.data() + text.size() && port > 0 && port < 65536;
}

}  // namespace

std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string& error) {
    BrokerAddress address;
    constexpr std::string_view kPlain = "mqtt://", kTls = "mqtts://";
    if (url.starts_with(kTls)) {
        address.tls = true;
        address.port = 8883;
        url.remove_prefix(kTls.size());
    } else if (url.starts_with(kPlain)) {
        url.remove_prefix(kPlain.size());
    } else {
        error = "the broker's URL begins with mqtt:// or mqtts://";
        return std::nullopt;
    }
    const size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    std::string_view prefix = slash == std::string_view::npos ? "" : url.substr(slash + 1);
    if (authority.find('@') != std::string_view::npos) {
        error = "the broker's URL holds no user or password: those go in the settings file";
        return std::nullopt;
    }
    std::string_view host = authority;
    size_t colon = authority.rfind(':');
    if (authority.starts_with('[')) {  // [IPv6]:port
        // In "[::1]:1884" the bracket closes at 4, so the host is the three characters "::1" and
        // the port's colon is at 5. The colons inside the brackets are never taken for the port's.
        // Without a closing bracket the host comes out empty and is refused below.
        const size_t close = authority.find(']');
        host = authority.substr(1, close == std::string_view::npos ? 0 : close - 1);
        colon = close != std::string_view::npos && close + 1 < authority.size() &&
                        authority[close + 1] == ':'
                    ? close + 1
                    : std::string_view::npos;
    } else if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
    }
    // With no colon the port keeps its default, 1883 or 8883; a colon with nothing after it is an
    // error.
    if (colon != std::string_view::npos && !ParsePort(authority.substr(colon + 1), address.port)) {
        error = "the broker's port is a number from 1 to 65535";
        return std::nullopt;
    }
    if (host.empty()) {
        error = "the broker's URL names no host";
        return std::nullopt;
    }
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    // Both are wildcards in MQTT subscriptions and may not stand in a topic that is published to.
    if (prefix.find_first_of("+#") != std::string_view::npos) {
        error = "the topic prefix holds no + or #";
        return std::nullopt;
    }
    address.host = host;
    address.prefix = prefix;
    return address;
}

// One connection to the broker, from connecting to its end.
class MqttPublisher::Connection {
  public:
    explicit Connection(MqttPublisher& owner) : owner_(owner) {
        // A null client id makes the library choose one, which it allows only with a clean session
        // (true). The last argument comes back as self in the callbacks, so this object must stay
        // where it is. The result may be null; Connect checks it.
        mosq_ = mosquitto_new(nullptr, true, this);
    }
    ~Connection() {
        if (mosq_ != nullptr) mosquitto_destroy(mosq_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects and serves the session until it ends or the publisher has
    // closed; true when the broker took the connection.
    bool Run() {
        if (!Connect()) return false;
        // Forward waits for the broker's acceptance, so no queued message is handed over before
        // OnConnect has published "online".
        while (!ended_) {
            Serve();
            if (accepted_) Forward();
        }
        // Still true when an accepted session is lost later: the publisher's Run then starts its
        // back-off afresh.
        return accepted_;
    }

  private:
    bool Connect();
    void Serve();
    void Forward();
    void HandNext();
    void SayGoodbye();
    // Takes the publisher's mutex, which is not recursive, so it must not be called with that lock
    // held.
    void Problem(std::string text) {
        std::lock_guard lock(owner_.mutex_);
        owner_.problem_ = std::move(text);
    }

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);

    MqttPublisher& owner_;
    mosquitto* mosq_ = nullptr;
    // This and the fields below are touched only on the publisher's thread, the callbacks
    // included, and need no lock.
    bool accepted_ = false;
    bool refused_ = false;  // the broker answered no
    bool ended_ = false;
    // It is -1 again after each acknowledgement. Since it starts at -1 on a new connection while
    // the publisher's inflight_ outlives the old one, an unacknowledged message is sent again.
    int handedMid_ = -1;   // the message in flight, once handed on this connection
    int goodbyeMid_ = -1;  // "offline", once published
    int64_t goodbyeByMs_ = 0;
};

bool MqttPublisher::Connection::Connect() {
    const PublisherSetup& setup = owner_.setup_;
    if (mosq_ == nullptr) {
        Problem("cannot make an MQTT client");
        return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The will travels in the connect packet, so it must be set before connecting. The 7 is the
    // length of "offline", then come QoS 1 and retained.
    mosquitto_will_set(mosq_, owner_.statusTopic_.c_str(), 7, "offline", 1, true);
    if (!setup.user.empty())
        mosquitto_username_pw_set(mosq_, setup.user.c_str(),
                                  setup.password.empty() ? nullptr : setup.password.c_str());
    // Just one of the file and the directory is passed; the other is null.
    const bool caFile = !setup.caFile.empty();
    if (setup.broker.tls && mosquitto_tls_set(mosq_, caFile ? setup.caFile.c_str() : nullptr,
                                              caFile ? nullptr : setup.caPath.c_str(), nullptr,
                                              nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
        Problem("cannot set up TLS with the certificates in " +
                (caFile ? setup.caFile : setup.caPath));
        return false;
    }
    mosquitto_connect_callback_set(mosq_, OnConnect);
    mosquitto_disconnect_callback_set(mosq_, OnDisconnect);
    mosquitto_publish_callback_set(mosq_, OnPublish);
    // A plain connection is made without waiting, so that Close never waits
    // for a broker that does not answer; TLS's handshake wants the library's
    // own connect.
    const char* host = setup.broker.host.c_str();
    const int rc = setup.broker.tls
                       ? mosquitto_connect(mosq_, host, setup.broker.port, kKeepAliveS)
                       : mosquitto_connect_async(mosq_, host, setup.broker.port, kKeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        const std::string why =
            rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
        Problem("cannot reach the broker at " + setup.broker.host + ":" +
                std::to_string(setup.broker.port) + ": " + why);
        return false;
    }
    return true;
}

// One round of the session: waits for the socket or a wake-up, then lets
// the library read, write and keep the connection alive.
void MqttPublisher::Connection::Serve() {
    std::array<pollfd, 2> fds{};
    // Writability is asked for only when the library has something to write: an idle socket is
    // nearly always writable, and poll would return at once every time.
    fds[0] = {mosquitto_socket(mosq_), short(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)),
              0};
    fds[1] = {owner_.wakeFd_, POLLIN, 0};
    // The library has no socket any more, so there is nothing left to serve.
    if (fds[0].fd < 0) {
        ended_ = true;
        return;
    }
    poll(fds.data(), fds.size(), kPollMs);
    int rc = MOSQ_ERR_SUCCESS;
    // Errors and hang-ups go through the read too, so that the library finds the failure and
    // returns its code.
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) rc = mosquitto_loop_read(mosq_, 1);
    // Asked anew after the read, since a callback run by it may have queued a packet, as OnConnect
    // does with "online".
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_)) rc = mosquitto_loop_write(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    if ((fds[1].revents & POLLIN) != 0) {
        // The read sets the eventfd's counter back to zero; left unread, it would keep every later
        // poll from waiting. Several wake-ups merge into one, which loses nothing because Forward
        // looks at the queue itself.
        uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t n = read(owner_.wakeFd_, &wakes, sizeof wakes);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        if (accepted_ && rc != MOSQ_ERR_NO_CONN) {
            const std::string why =
                rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            Problem("the connection to the broker was lost: " + why);
        } else if (!accepted_ && !refused_) {
            // Before the broker's answer: unreachable, or (TLS) a certificate
            // that is not trusted.
            const std::string why =
                rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            Problem("cannot reach the broker at " + owner_.setup_.broker.host + ":" +
                    std::to_string(owner_.setup_.broker.port) + ": " + why);
        }
        ended_ = true;
    }
}

// What the session does besides the library's work: the next message
// handed over, or the clean end.
void MqttPublisher::Connection::Forward() {
    if (ended_) return;
    // After "offline" no more messages are handed over. OnPublish disconnects on its
    // acknowledgement; this is the way out when none comes in time.
    if (goodbyeMid_ >= 0) {
        if (NowMs() >= goodbyeByMs_) mosquitto_disconnect(mosq_);
        return;
    }
    bool closing = false, done = false;
    {
        std::lock_guard lock(owner_.mutex_);
        closing = owner_.closing_;
        // closeByMs_ is 0 until Close sets it, so done says nothing by itself and counts only
        // together with closing.
        done = (owner_.queue_.empty() && !owner_.inflight_) || NowMs() >= owner_.closeByMs_;
    }
    if (closing && done) {
        SayGoodbye();
        return;
    }
    HandNext();
}

void MqttPublisher::Connection::HandNext() {
    // One message at a time: the next waits for the acknowledgement, which keeps the order across
    // a reconnection.
    if (handedMid_ >= 0) return;
    Message message;
    {
        std::lock_guard lock(owner_.mutex_);
        // A message left over from a lost connection goes before anything in the queue.
        if (!owner_.inflight_) {
            if (owner_.queue_.empty()) return;
            owner_.inflight_ = std::move(owner_.queue_.front());
            owner_.queue_.pop_front();
        }
        // Copied so that the library is called without the lock; the original stays in inflight_
        // until OnPublish clears it.
        message = *owner_.inflight_;
    }
    int mid = -1;
    const int rc = mosquitto_publish(mosq_, &mid, message.topic.c_str(),
                                     static_cast<int>(message.payload.size()),
                                     message.payload.data(), 1, false);
    // On failure handedMid_ stays -1 and the message stays in flight, so the next round tries it
    // again.
    if (rc == MOSQ_ERR_SUCCESS) handedMid_ = mid;
}

void MqttPublisher::Connection::SayGoodbye() {
    int mid = -1;
    // A clean disconnect makes the broker discard the will, so "offline" has to be published
    // explicitly.
    mosquitto_publish(mosq_, &mid, owner_.statusTopic_.c_str(), 7, "offline", 1, true);
    goodbyeMid_ = mid;
    goodbyeByMs_ = NowMs() + kGoodbyeMs;
}

void MqttPublisher::Connection::OnConnect(mosquitto* mosq, void* self, int rc) {
    auto& c = *static_cast<Connection*>(self);
    if (rc != 0) {
        c.Problem(std::string("the broker refused the connection: ") +
                  mosquitto_connack_string(rc));
        c.refused_ = true;
        c.ended_ = true;
        return;
    }
    c.accepted_ = true;
    {
        // Locked only after Problem's branch has returned, as Problem takes the same mutex.
        std::lock_guard lock(c.owner_.mutex_);
        c.owner_.connected_ = true;
        c.owner_.problem_.clear();
    }
    // Retained, so it replaces an "offline" left by an earlier connection. No message id is kept,
    // because nothing waits for its acknowledgement.
    mosquitto_publish(mosq, nullptr, c.owner_.statusTopic_.c_str(), 6, "online", 1, true);
}

void MqttPublisher::Connection::OnDisconnect(mosquitto*, void* self, int) {
    auto& c = *static_cast<Connection*>(self);
    c.ended_ = true;
    std::lock_guard lock(c.owner_.mutex_);
    c.owner_.connected_ = false;
}

// At QoS 1 the library calls this once the broker has acknowledged the message.
void MqttPublisher::Connection::OnPublish(mosquitto* mosq, void* self, int mid) {
    auto& c = *static_cast<Connection*>(self);
    if (mid == c.goodbyeMid_) {
        mosquitto_disconnect(mosq);
        return;
    }
    // The acknowledgement of "online" ends here and is not counted as published.
    if (mid != c.handedMid_) return;
    c.handedMid_ = -1;
    std::lock_guard lock(c.owner_.mutex_);
    c.owner_.inflight_.reset();
    ++c.owner_.published_;
}

MqttPublisher::MqttPublisher(PublisherSetup setup)
    : setup_(std::move(setup)),
      statusTopic_(Topic("status")),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    static std::once_flag initialised;
    // The library is initialised once per process, however many publishers are made.
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    thread_ = std::thread([this] { Run(); });
}

MqttPublisher::~MqttPublisher() {
    Close(kEndWaitMs);
    // Only after Close has joined the thread, which polls and reads this descriptor.
    if (wakeFd_ >= 0) close(wakeFd_);
}

// With prefix "radio" and callsign "X/P", "status" gives "radio/X-P/status"; without a prefix,
// "X-P/status". The topic itself is taken as it is and may have several levels.
std::string MqttPublisher::Topic(std::string_view topic) const {
    std::string full = setup_.broker.prefix;
    if (!full.empty()) full += '/';
    return full + TopicLevel(setup_.callsign) + "/" + std::string(topic);
}

void MqttPublisher::Publish(std::string_view topic, std::string payload) {
    {
        std::lock_guard lock(mutex_);
        // The message in flight has left the queue, so it neither counts towards the limit nor can
        // be dropped.
        if (queue_.size() >= setup_.queueMost) {
            queue_.pop_front();
            ++dropped_;
        }
        queue_.push_back({Topic(topic), std::move(payload)});
    }
    Wake();
}

port::PublisherStatus MqttPublisher::Status() const {
    std::lock_guard lock(mutex_);
    return {connected_, published_, dropped_, queue_.size() + (inflight_ ? 1 : 0), problem_};
}

void MqttPublisher::Close(int waitMs) {
    // A second call, such as the destructor's after an explicit Close, finds the thread joined and
    // returns.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set together with the deadline under one lock, so the thread never sees closing_ with
        // the old closeByMs_.
        closing_ = true;
        closeByMs_ = NowMs() + waitMs;
    }
    Wake();
    thread_.join();
}

void MqttPublisher::Wake() {
    // The counter keeps the wake-up until it is read, so one written before the thread reaches its
    // poll is not lost.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

// Closing, the retries come every kClosingRetryMs until Close's time is up.
void MqttPublisher::Sleep(int ms) {
    int64_t until = NowMs() + ms;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // With 60000 ms to go, a Close(2000) brings the end to 200 ms from now, and Run then
            // tries to connect again. The minimum includes until itself, so a further pass never
            // puts it off.
            if (closing_) until = std::min({until, NowMs() + kClosingRetryMs, closeByMs_});
        }
        const int64_t left = until - NowMs();
        if (left <= 0) return;
        pollfd fd{wakeFd_, POLLIN, 0};
        // A wake-up from Publish is only drained: until stays, so new messages do not shorten the
        // back-off.
        if (poll(&fd, 1, static_cast<int>(left)) > 0) {
            uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t n = read(wakeFd_, &wakes, sizeof wakes);
        }
    }
}

// Closing, and either nothing is left to send or Close's time is up.
bool MqttPublisher::Done() const {
    std::lock_guard lock(mutex_);
    return closing_ && ((queue_.empty() && !inflight_) || NowMs() >= closeByMs_);
}

void MqttPublisher::Run() {
    int retryMs = kFirstRetryMs;
    for (;;) {
        if (Done()) return;
        // The temporary is destroyed at the end of this statement, so each attempt gets a new
        // client and the old one is gone before the wait.
        const bool accepted = Connection(*this).Run();
        {
            std::lock_guard lock(mutex_);
            // Covers sessions that end without OnDisconnect, as when Serve finds no socket.
            connected_ = false;
        }
        if (Done()) return;
        if (accepted) retryMs = kFirstRetryMs;
        Sleep(retryMs);
        // Doubled after the wait, so failures in a row wait 1000, 2000, 4000 ms and so on to
        // 32000, then 60000 instead of 64000.
        if (!accepted) retryMs = std::min(retryMs * 2, kLongestRetryMs);
    }
}

}  // namespace tarnwic::mqtt
