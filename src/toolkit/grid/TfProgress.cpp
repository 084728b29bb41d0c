#include "toolkit/grid/TfProgress.h"
#include "toolkit/grid/Abort.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace rek2::toolkit {

TfProgress* TfProgress::instance()
{
    static QPointer<TfProgress> window;
    if (!window)
        window = new TfProgress;
    return window;
}

TfProgress::TfProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    // While a loop lets window events run, the rest of the program takes no input: a second
    // action started from under the window would restart the same progress window.
    setWindowModality(Qt::ApplicationModal);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("lblTitle"));
    m_title->setMinimumWidth(300);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("pbProgress"));
    m_bar->setTextVisible(false);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("lblCounter"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_cancel, &QPushButton::clicked, this, &TfProgress::requestCancel);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_counter, 1);
    bottom->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_bar);
    layout->addLayout(bottom);
}

void TfProgress::Start(const QString& title, int maximum)
{
    m_cancelled = false;
    m_position = 0;
    m_maximum = std::max(0, maximum);
    m_title->setText(title);
    m_bar->setRange(0, m_maximum);
    m_bar->setValue(0);
    m_counter->setText(QStringLiteral("0/%1").arg(m_maximum));
    m_sinceEvents.invalidate();
    show();
    raise();
    QCoreApplication::processEvents();
}

void TfProgress::Step()
{
    ++m_position;
    // The counter moves in at most 500 visible steps (every item of a short loop).
    const int every = std::max(1, m_maximum / 500);
    if (m_position % every == 0 || m_position >= m_maximum) {
        m_bar->setValue(std::min(m_position, m_maximum));
        m_counter->setText(QStringLiteral("%1/%2").arg(m_position).arg(m_maximum));
    }
    // Painting and the window events a few times a second: a loop of 100,000 quick items
    // would otherwise spend most of its time there. Cancel is seen at the next item.
    if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= kEventsIntervalMs || m_position >= m_maximum) {
        m_counter->repaint();
        QCoreApplication::processEvents();
        m_sinceEvents.restart();
    }
    if (m_cancelled)
        throw Abort();
}

void TfProgress::Finish()
{
    hide();
}

void TfProgress::requestCancel()
{
    m_cancelled = true;
}

// Closing the window by its frame or Escape counts as Cancel; the loop hides it.
void TfProgress::closeEvent(QCloseEvent* event)
{
    requestCancel();
    event->ignore();
}

void TfProgress::reject()
{
    requestCancel();
}

} // namespace rek2::toolkit
