#pragma once
// Drivers of the modal windows a window test opens: they act from the event loop while
// exec() waits, as a clerk's clicks would.
#include "gui/RecordDetailsDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace rek2::testwin {

// Answers every message box and keeps its text: the button captioned `answer`, or the first.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QString answer = {})
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->buttons().isEmpty())
                return;
            texts << box->text();
            QAbstractButton* press = box->buttons().first();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer)
                    press = b;
            press->click();
        });
        m_timer.start();
    }
    QString all() const { return texts.join(u'\n'); }
    QStringList texts;

private:
    QTimer m_timer;
};

// Runs the next step each time the details dialog is the active modal window.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(QList<std::function<void(RecordDetailsDialog&)>> steps)
        : m_steps(std::move(steps))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dlg = qobject_cast<RecordDetailsDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible() || m_steps.isEmpty() || dlg == m_busy)
                return;
            m_busy = dlg;
            const auto step = m_steps.takeFirst();
            ++done;
            step(*dlg);
            m_busy = nullptr;
        });
        m_timer.start();
    }
    int done = 0;

private:
    QTimer m_timer;
    QList<std::function<void(RecordDetailsDialog&)>> m_steps;
    RecordDetailsDialog* m_busy = nullptr;
};

} // namespace rek2::testwin
