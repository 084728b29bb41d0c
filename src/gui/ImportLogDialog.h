#pragma once
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace rek2 {

// The import log shown inside the program: "ImportLog.txt" read-only, opened on the entry
// the last import appended. One window, kept beside the main window and reused.
class ImportLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportLogDialog(QWidget* parent = nullptr);

    // Shows the file, its text from byte `entryStart` on (the newest entry) at the top.
    // A file that cannot be read shows why instead of its text.
    void showLog(const QString& path, qint64 entryStart = 0);

    QString path() const { return m_path; }
    QPlainTextEdit* logText = nullptr;
    QLabel* fileLabel = nullptr;
    QPushButton* closeButton = nullptr;

private:
    QString m_path;
};

} // namespace rek2
