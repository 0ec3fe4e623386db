/*
 * An application-wide event filter restarts a single-shot timer at each key press, mouse press,
 * focus gain or window activation. When the timer runs out, the flash time drops to 0, until the
 * next such event puts back the value read at construction.
 */
#include "adapters/qt/caret_blink.h"

#include <QApplication>
#include <QEvent>

namespace tarnwic::qt {

CaretBlinkTimeout::CaretBlinkTimeout(int timeoutMs) : flashTime_(QApplication::cursorFlashTime()) {
    still_.setSingleShot(true);
    still_.setInterval(timeoutMs);
    QObject::connect(&still_, &QTimer::timeout, this, [] { QApplication::setCursorFlashTime(0); });
    qApp->installEventFilter(this);
    still_.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
    qApp->removeEventFilter(this);
    QApplication::setCursorFlashTime(flashTime_);
}

void CaretBlinkTimeout::Blink() {
    // Compared first, so a key pressed while the caret still blinks only restarts the timer.
    if (QApplication::cursorFlashTime() != flashTime_) QApplication::setCursorFlashTime(flashTime_);
    still_.start();
}

bool CaretBlinkTimeout::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            Blink();
            break;
        default:
            break;
    }
    // False passes the event on to its receiver.
    return false;
}

}  // namespace tarnwic::qt
