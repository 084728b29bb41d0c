/*
 * Holds the session, messages, settings and debug log that services share, and drives the status
 * panel. The constructor hooks the session's progress pump and lock-wait sink to lambdas that
 * capture this context, and the destructor unhooks them. showMsgDlg sets the panel's base text and
 * clears any step. showStep adds a step line and its start time, and refreshPanel, also called
 * from the pump, appends the seconds elapsed since then. debugMessage echoes every line and writes
 * to the log only when Debug is 1 and no earlier write failed.
 */
#include "context/RekContext.h"

#include <QDateTime>

#include "base/DebugLog.h"
#include "base/Error.h"

#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace rek2 {

RekContext::RekContext(db::Session& s, MessageService& m, DebugLog* log)
    : session(s)
    , messages(m)
    , odsOsnPod(s, QStringLiteral("odsOsnPod"))
    , odsOSB2(s, QStringLiteral("odsOSB2"))
    , m_log(log)
{
    // While a long statement runs the window repaints, and the step's seconds go on.
    session.setProgressPump([this] {
        // The panel is repainted only when the whole seconds since the step began differ from
        // those last shown. For example, 2400 ms with 1 shown gives 2, so it refreshes. Otherwise
        // only events are processed.
        if (m_panelShown && !m_stepText.isEmpty()
            && (QDateTime::currentMSecsSinceEpoch() - m_stepStartMs) / 1000 != m_shownSeconds)
            refreshPanel();
        else
            messages.processEvents();
    });
    // An action waiting for another's filing lock says for whom; then the panel is what it was.
    session.setLockWaitSink([this](const QString& holder, int seconds) {
        // A negative count ends the wait: the waiting text is cleared and the panel is shown
        // again.
        if (seconds < 0) {
            messages.waitingForLock(QString());
            if (m_panelShown)
                refreshPanel();
            return;
        }
        messages.waitingForLock(QStringLiteral("Čakam, da drug uporabnik konča delo z bazo: %1 … %2 s")
                                    .arg(holder)
                                    .arg(seconds));
    });
    odsOsnPod.setSql(QStringLiteral("select S.*, S.ROWID from REK2_SIF S"));
    odsOsnPod.setUpdateTable(QStringLiteral("REK2_SIF"));
    odsOSB2.addSqlLine(QStringLiteral("select O.NZV||O.IME as Nzv,O.NSL, O.DVS from OSB O"));
    odsOSB2.addSqlLine(QStringLiteral("WHERE O.SfOsb=2"));
    odsOSB2.declareField({QStringLiteral("NZV"), {}, 0, {}, true, false, db::FieldKind::Text, 120});
    odsOSB2.declareField({QStringLiteral("NSL"), {}, 0, {}, true, false, db::FieldKind::Text, 40});
    odsOSB2.declareField({QStringLiteral("DVS"), {}, 0, {}, true, false, db::FieldKind::Text, 10});
}

RekContext::~RekContext()
{
    // Both callbacks capture this, so they are cleared before the context is gone.
    session.setProgressPump({});
    session.setLockWaitSink({});
}

void RekContext::adoptLog(std::unique_ptr<DebugLog> log)
{
    // The pointer is taken from the owned log after the move. The failure flag is reset so the new
    // log is tried.
    m_ownedLog = std::move(log);
    m_log = m_ownedLog.get();
    m_logFailed = false;
}

void RekContext::debugMessage(const QString& text)
{
    if (debugEcho)
        debugEcho(text);
    if (!m_log || settings.debug != 1 || m_logFailed)
        return;
    try {
        m_log->write(text);
    } catch (const Error& e) {
        // The debug log never stops the work: one warning, then the work goes on unlogged.
        m_logFailed = true;
        messages.message(QStringLiteral("Dnevnika ni mogoče pisati, delo se nadaljuje brez njega.\n") + e.message());
    }
}

void RekContext::showMsgDlg(bool show, const QString& text)
{
    // The step line is cleared, so a new panel does not show the previous action's step.
    m_panelShown = show;
    m_panelText = text;
    m_stepText.clear();
    messages.statusPanel(show, text);
    if (show) {
        // Events are processed so the panel appears before the work that follows holds the thread.
        messages.processEvents();
        debugMessage(text + QStringLiteral(" začetak!"));
    }
}

void RekContext::showStep(int step, int steps, const QString& what)
{
    if (!m_panelShown)
        return;
    m_stepText = QStringLiteral("%1/%2 %3").arg(step).arg(steps).arg(what);
    m_stepStartMs = QDateTime::currentMSecsSinceEpoch();
    // -1 matches no elapsed count until refreshPanel records the one it shows.
    m_shownSeconds = -1;
    refreshPanel();
}

void RekContext::refreshPanel()
{
    if (!m_panelShown)
        return;
    QString text = m_panelText;
    if (!m_stepText.isEmpty()) {
        text += u'\n' + m_stepText;
        const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - m_stepStartMs) / 1000;
        // A step under one second shows no count.
        if (seconds > 0)
            text += QStringLiteral(" … %1 s").arg(seconds);
        m_shownSeconds = seconds;
    }
    messages.statusPanel(true, text);
}

QString RekContext::userName()
{
    // USER is used first, then the password database. The result is uppercased and cut to 20
    // characters.
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) {
        if (const passwd* pw = getpwuid(getuid()))
            name = QString::fromLocal8Bit(pw->pw_name);
    }
    return name.toUpper().left(20);
}

QString RekContext::computerName()
{
    return QSysInfo::machineHostName().left(20);
}

} // namespace rek2
