// Rigs keyed by CAT command that exist only as addresses: every open, PTT
// command and close is written to a log, and a rig can stop answering, so
// tests can see exactly what the PTT logic did. A rig dropped while it may be
// keyed is sent "off" first, as the real ones are.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "port/ptt.h"

namespace tarnwic::headless {

class Rigs final : public port::RigControl {
  public:
    std::unique_ptr<port::PttKeyer> Open(const port::CatRig& rig) override;
    std::vector<port::RigModel> Models() override { return models; }

    // Addresses of the rigs that answer; one taken out while open stops
    // answering from its next command.
    std::set<std::string, std::less<>> answering{"localhost:4532"};
    std::vector<port::RigModel> models{{1, "Hamlib", "Dummy"}, {2, "Hamlib", "NET rigctl"}};
    // One entry per call, such as "open ADDRESS", "refused ADDRESS",
    // "key on ADDRESS", "key off ADDRESS", "no answer ADDRESS" or
    // "close ADDRESS".
    std::vector<std::string> log;
    // Called with every log entry as it is written.
    std::function<void(const std::string& entry)> onCall;

  private:
    class Keyer;
    void Log(std::string entry);
};

}  // namespace tarnwic::headless
