#pragma once
#include <QDialog>

class QPrinter;
class QProgressBar;
class QPushButton;

namespace rek2::toolkit {

// The print progress window: caption "Print", a master gauge (records) and a detail gauge,
// and Cancel. It stays on top without blocking the program; Cancel only sets a flag that
// the next progress update of the print loop reports.
class TfPrintMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfPrintMsg(QWidget* parent = nullptr);

    // Runs the print dialog on the printer: whole document, pages 1 to 999, print to file.
    // Where no printer is installed, asks for the name of a PDF file instead. Answers false
    // when the user cancelled.
    bool execPrintDialog(QPrinter& printer);

    void startMaster(int maximum); // master gauge 0..maximum, detail gauge hidden, flag cleared
    void setMaster(int position);
    QProgressBar* master() const { return m_master; }
    QProgressBar* detail() const { return m_detail; }
    bool cancelled() const { return m_cancelled; }

public slots:
    void requestCancel();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QProgressBar* m_master;
    QProgressBar* m_detail;
    QPushButton* m_cancel;
    bool m_cancelled = false;
};

} // namespace rek2::toolkit
