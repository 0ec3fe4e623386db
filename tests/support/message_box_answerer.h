// Answers the real window's message boxes at once, as a quick operator
// would, for the programs that run the station window unattended (the
// start-up and rig tests, the start-up and replay probes).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace tarnwic::testing {

// From the first turn of the event loop on, every 5 ms: each visible message
// box is shown to seen (when given) and answered with OK; any other visible
// dialog goes to other (when given). Call before the event loop starts.
inline void AnswerMessageBoxes(std::function<void(QMessageBox&)> seen = {},
                               std::function<void(QDialog&)> other = {}) {
    QTimer::singleShot(0, [seen = std::move(seen), other = std::move(other)] {
        auto* answerer = new QTimer(qApp);
        QObject::connect(answerer, &QTimer::timeout, [seen, other] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible()) continue;
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    if (seen) seen(*box);
                    box->button(QMessageBox::Ok)->click();
                } else if (auto* dialog = qobject_cast<QDialog*>(w); dialog != nullptr && other) {
                    other(*dialog);
                }
            }
        });
        answerer->start(5);
    });
}

}  // namespace tarnwic::testing
