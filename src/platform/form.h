// The main window itself, as far as its handlers need it.
#pragma once

namespace tarnwic::platform {

class Form {
  public:
    virtual ~Form() = default;
    // Closes the main window, which ends the program.
    virtual void Close() = 0;
};

}  // namespace tarnwic::platform
