// A collector of IPFIX messages for the tests, written from RFC 7011 alone:
// it learns the templates a message carries (and keeps them for later
// messages, as a collector does) and decodes each data record by them. It
// listens on a loopback UDP port the system picks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwic::testing {

// An element by its enterprise number and identifier.
struct IpfixKey {
    uint32_t enterprise;
    uint16_t id;
    // Member-wise order, enterprise first and then id, which is what lets the key index a
    // std::map.
    auto operator<=>(const IpfixKey&) const = default;
};

// Values stay as the raw octets received; Text and Unsigned interpret them on request. A template
// that lists the same element twice leaves only the later value, as Decode assigns by key.
struct IpfixRecord {
    uint16_t templateId = 0;
    std::map<IpfixKey, std::vector<uint8_t>> fields;

    std::string Text(IpfixKey key) const {
        const auto it = fields.find(key);
        return it == fields.end() ? std::string("<absent>")
                                  : std::string(it->second.begin(), it->second.end());
    }
    // A field as an unsigned number, big-endian; nothing when absent.
    std::optional<uint64_t> Unsigned(IpfixKey key) const {
        const auto it = fields.find(key);
        if (it == fields.end()) return std::nullopt;
        uint64_t v = 0;
        // Octets 01 2C give (1 << 8) | 0x2C = 300. An empty field gives 0, not nullopt, and beyond
        // eight octets only the last eight count.
        for (const uint8_t b : it->second) v = (v << 8) | b;
        return v;
    }
};

struct IpfixMessage {
    uint16_t version = 0;
    uint16_t length = 0;
    uint32_t exportSeconds = 0;
    uint32_t sequence = 0;
    uint32_t domain = 0;
    int templates = 0;  // template records it carried
    std::vector<IpfixRecord> records;
    std::string error;  // what was wrong with it, or empty
};

class IpfixDecoder {
  public:
    IpfixMessage Decode(std::span<const uint8_t> bytes) {
        IpfixMessage m;
        size_t at = 0;
        // Past the end this reads as 0, so the wider readers built on it need no bounds check of
        // their own.
        auto u8 = [&](size_t p) { return p < bytes.size() ? bytes[p] : uint8_t{0}; };
        auto u16 = [&](size_t p) { return uint16_t(u8(p) << 8 | u8(p + 1)); };
        auto u32 = [&](size_t p) { return uint32_t(u16(p)) << 16 | u16(p + 2); };
        if (bytes.size() < 16) return Fail(m, "shorter than a header");
        m.version = u16(0);
        m.length = u16(2);
        m.exportSeconds = u32(4);
        m.sequence = u32(8);
        m.domain = u32(12);
        // The header's length counts the header too, so it must equal the whole datagram. The
        // header fields are already filled in when this fails.
        if (m.length != bytes.size()) return Fail(m, "length field differs from the datagram's");
        at = 16;
        while (at < bytes.size()) {
            const uint16_t set = u16(at), length = u16(at + 2);
            // A set's length includes its own four-octet header. A smaller value, such as 0, would
            // leave the outer loop standing still and put p beyond end.
            if (length < 4 || at + length > bytes.size()) return Fail(m, "a set overruns");
            const size_t end = at + length;
            size_t p = at + 4;
            // Set 2 carries templates, set 3 options templates.
            if (set == 2 || set == 3) {
                while (end - p >= 4) {
                    const uint16_t id = u16(p), count = u16(p + 2);
                    if (id < 256) break;  // padding
                    // An options template has a further two-octet count of scope fields. Those
                    // fields are included in count and are stored like the others.
                    p += set == 3 ? 6 : 4;
                    std::vector<std::pair<IpfixKey, uint16_t>> fields;
                    for (uint16_t i = 0; i < count; ++i) {
                        const uint16_t raw = u16(p), size = u16(p + 2);
                        p += 4;
                        uint32_t enterprise = 0;
                        // The top bit says a four-octet enterprise number follows; the low 15 bits
                        // are the identifier, so 0x8005 is element 5 of that enterprise.
                        if (raw & 0x8000) {
                            enterprise = u32(p);
                            p += 4;
                        }
                        fields.push_back({{enterprise, uint16_t(raw & 0x7FFF)}, size});
                    }
                    // Replaces an earlier template of the same ID, and already serves data sets
                    // later in this message.
                    templates_[id] = fields;
                    ++m.templates;
                }
            } else if (set >= 256) {
                const auto t = templates_.find(set);
                if (t == templates_.end()) return Fail(m, "data before its template");
                while (p < end) {
                    // Fewer than four zero octets at the end: padding.
                    bool zeros = end - p < 4;
                    for (size_t z = p; zeros && z < end; ++z) zeros = bytes[z] == 0;
                    if (zeros) break;
                    IpfixRecord r{set, {}};
                    size_t q = p;
                    bool whole = true;
                    for (const auto& [key, size] : t->second) {
                        size_t n = size;
                        // 0xFFFF marks a variable length, given in the record itself: an octet 5
                        // means five octets follow, while 255 then 01 2C means 300.
                        if (size == 0xFFFF) {
                            n = u8(q++);
                            if (n == 255) {
                                n = u16(q);
                                q += 2;
                            }
                        }
                        // Checked before the copy below, so its iterators stay inside the set.
                        if (q + n > end) {
                            whole = false;
                            break;
                        }
                        r.fields[key] = {bytes.begin() + long(q), bytes.begin() + long(q + n)};
                        q += n;
                    }
                    if (!whole) break;  // the padding at the set's end
                    m.records.push_back(std::move(r));
                    p = q;
                }
            }
            // Skips whatever is left of the set, and whole sets whose ID neither branch handles.
            at = end;
        }
        return m;
    }

  private:
    // Returns the message with what was decoded before the failure, so records may accompany an
    // error.
    static IpfixMessage Fail(IpfixMessage& m, const char* why) {
        m.error = why;
        return m;
    }
    // A vector keeps the fields in template order, the order in which a record's values are laid
    // out.
    std::map<uint16_t, std::vector<std::pair<IpfixKey, uint16_t>>> templates_;
};

// The collector: a UDP socket on loopback, and the decoder.
class IpfixCollector {
  public:
    IpfixCollector() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0 from the initialiser, so bind picks a free one and getsockname reads it
        // back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~IpfixCollector() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    IpfixCollector(const IpfixCollector&) = delete;
    IpfixCollector& operator=(const IpfixCollector&) = delete;
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The next message to arrive within waitMs, decoded; nothing when none.
    std::optional<IpfixMessage> Next(int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout gives 0 and a failure -1; both count as no message.
        if (::poll(&p, 1, waitMs) != 1) return std::nullopt;
        // Larger than any UDP payload, so recv never cuts a datagram short.
        std::vector<uint8_t> buffer(65536);
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        // Decode compares the header's length with the buffer's size, so the unused tail must go.
        // An empty datagram still yields a message, with its error set.
        buffer.resize(size_t(n));
        return decoder_.Decode(buffer);
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    IpfixDecoder decoder_;
};

}  // namespace tarnwic::testing
