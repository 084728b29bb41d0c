#pragma once
#include <functional>
#include "base/MessageService.h"
#include "base/Settings.h"
#include "db/Dataset.h"
#include "db/Session.h"

#include <QDate>
#include <memory>

namespace rek2 {

class DebugLog;

// What every service works on: the session, the settings (with the settings rows they are
// read from and written to), the message and status sink, and the debug log. It knows no
// window and no list: the window and rek2cli each hold one and decide what to show after a call.
class RekContext {
public:
    RekContext(db::Session& session, MessageService& messages, DebugLog* log = nullptr);
    ~RekContext();

    db::Session& session;
    MessageService& messages;
    Settings settings;

    // Settings rows: "select S.*, S.ROWID from REK2_SIF S", updated in place on REK2_SIF
    // (start-up, the parameters tab, and the 'STATUS' texts of the XML generation).
    db::Dataset odsOsnPod;
    // Host person 2, the payer's defaults: NZV (surname and first name), NSL, DVS.
    db::Dataset odsOSB2;
    // DebugMessage: one line of "Log.txt" when Debug is 1, and to `debugEcho` when set
    // (rek2cli -v), whatever the setting.
    void debugMessage(const QString& text);
    std::function<void(const QString&)> debugEcho;
    // ShowMsgDlg: the status panel; showing logs the text + " začetak!".
    void showMsgDlg(bool show, const QString& text);
    // A long action's step under the status panel's text ("2/6 Analitični zapisi"); the
    // seconds since the step began follow while a statement runs. Nothing when the panel is hidden.
    void showStep(int step, int steps, const QString& what);

    // GetUserNameStr / GetComputerNameStr.
    static QString userName();
    static QString computerName();

    DebugLog* log() const { return m_log; }
    void setLog(DebugLog* log)
    {
        m_log = log;
        m_logFailed = false;
    }
    // Makes the context the owner of the log it writes to (start-up's "Log.txt").
    void adoptLog(std::unique_ptr<DebugLog> log);

private:
    void refreshPanel();

    DebugLog* m_log;
    bool m_panelShown = false;
    QString m_panelText;
    QString m_stepText;
    qint64 m_stepStartMs = 0;
    qint64 m_shownSeconds = -1;
    std::unique_ptr<DebugLog> m_ownedLog;
    bool m_logFailed = false; // warned once; no more lines are tried
};

} // namespace rek2
