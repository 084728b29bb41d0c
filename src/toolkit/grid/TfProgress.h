#pragma once
#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace rek2::toolkit {

// The toolkit's progress window: one stay-on-top dialog for the whole process, created on
// first use and kept, with a title, a progress bar, a counter "position/maximum" and
// Cancel. A loop calls Start, Step once per item and Finish; Step raises the silent abort
// (toolkit::Abort) once Cancel has been pressed, and the caller restores its state.
class TfProgress : public QDialog {
    Q_OBJECT
public:
    static TfProgress* instance();

    // Shows the window with the title, position 0 and the maximum, and lets pending
    // window events run.
    void Start(const QString& title, int maximum);
    // One item done: position + 1 and the counter updated (in at most 500 visible steps);
    // repainted with the pending
    // events run at the first step, then at most every 40 ms and at the last; throws
    // toolkit::Abort when Cancel was pressed since Start.
    void Step();
    void Finish();

    int position() const { return m_position; }
    int maximum() const { return m_maximum; }
    bool cancelled() const { return m_cancelled; }

public slots:
    void requestCancel();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    explicit TfProgress(QWidget* parent = nullptr);

    QLabel* m_title;
    QProgressBar* m_bar;
    QLabel* m_counter;
    QPushButton* m_cancel;
    static constexpr int kEventsIntervalMs = 40;
    QElapsedTimer m_sinceEvents;
    int m_position = 0;
    int m_maximum = 0;
    bool m_cancelled = false;
};

} // namespace rek2::toolkit
