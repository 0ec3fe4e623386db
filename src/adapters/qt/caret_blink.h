// The text caret stops blinking once the operator has left the keyboard and
// mouse alone for a while, and blinks again at the next key, click or change
// of focus, as desktops commonly do (GNOME after ten seconds). A blinking
// caret repaints its box twice a second for as long as the window is active,
// which on a station listening for hours is most of what it does; the caret
// stays shown while it does not blink.
#pragma once

#include <QObject>
#include <QTimer>

namespace tarnwic::qt {

class CaretBlinkTimeout final : public QObject {
  public:
    static constexpr int kTimeoutMs = 10000;
    explicit CaretBlinkTimeout(int timeoutMs = kTimeoutMs);
    ~CaretBlinkTimeout() override;  // the caret blinks again

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Blink();
    int flashTime_;  // the desktop's, restored at every blink
    QTimer still_;
};

}  // namespace tarnwic::qt
