/*
 * Hands out keyers for the rigs listed as answering and records what is done with them. The list
 * is consulted again at each command, so a keyer already open can start to fail.
 */
#include "adapters/headless/rigs.h"

namespace tarnwic::headless {

class Rigs::Keyer final : public port::PttKeyer {
  public:
    Keyer(Rigs& rigs, std::string address) : rigs_(rigs), address_(std::move(address)) {}
    ~Keyer() override {
        if (mayBeKeyed_) Key(false);
        rigs_.Log("close " + address_);
    }
    bool Key(bool on) override {
        // Set before the rig is known to answer: an "on" that fails still leads to an "off" when
        // the keyer goes. Only an answered "off" clears it.
        if (on) mayBeKeyed_ = true;
        if (rigs_.answering.count(address_) == 0) {
            rigs_.Log("no answer " + address_);
            return false;
        }
        if (!on) mayBeKeyed_ = false;
        rigs_.Log((on ? "key on " : "key off ") + address_);
        return true;
    }

  private:
    Rigs& rigs_;
    std::string address_;
    bool mayBeKeyed_ = false;
};

std::unique_ptr<port::PttKeyer> Rigs::Open(const port::CatRig& rig) {
    if (answering.count(rig.address) == 0) {
        Log("refused " + rig.address);
        return nullptr;
    }
    Log("open " + rig.address);
    return std::make_unique<Keyer>(*this, rig.address);
}

void Rigs::Log(std::string entry) {
    log.push_back(std::move(entry));
    if (onCall) onCall(log.back());
}

}  // namespace tarnwic::headless
