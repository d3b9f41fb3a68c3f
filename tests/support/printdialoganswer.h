// Answers the print dialog once it shows, accepted or cancelled, for tests that print through
// the real dialog on the offscreen platform.
#pragma once
#include <QApplication>
#include <QPrintDialog>
#include <QTimer>

inline void answerdialog(bool accept) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, accept] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    poll->start(20);
}
