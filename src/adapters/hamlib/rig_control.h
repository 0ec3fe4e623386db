// Rigs keyed by CAT command through Hamlib, with a hard limit on waiting: no
// call on the window's thread waits more than a second for a rig.
//
// What runs where: one worker thread of this adapter, shared by every rig
// control in the process, makes every Hamlib call, one at a time and in order
// (Hamlib keeps process-wide tables, of its backends and of the open rigs,
// that are not safe to change from two threads at once). The window's thread hands it each job and
// waits at most a second for the answer. A job that overruns is left to finish there: the caller
// takes the rig as not answering, and what follows in the queue (the parting "off", closing the
// rig) runs once it is done. The worker touches nothing but Hamlib and its own queue, and ends by
// itself once every rig control and every rig they opened are gone and the queue is empty.
#pragma once

#include <future>
#include <memory>
#include <vector>

#include "port/ptt.h"

namespace tarnwic::hamlib {

class RigControl final : public port::RigControl {
  public:
    // Puts the process's numeric locale (LC_NUMERIC) to "C", as Hamlib needs;
    // make it on the window's thread after the application object.
    RigControl();
    // Opens the rig with Hamlib's own reply timeout of a second and no
    // retries, and asks it for its PTT state once to see that it answers.
    std::unique_ptr<port::PttKeyer> Open(const port::CatRig& rig) override;
    // Read once, on the worker, the first time it is asked for.
    std::vector<port::RigModel> Models() override;

    class Worker;

  private:
    std::shared_ptr<Worker> worker_;
    std::shared_future<std::vector<port::RigModel>> models_;
};

}  // namespace tarnwic::hamlib
