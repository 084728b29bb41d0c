/*
 * Shows a text log file in a reused, non-modal window. The constructor lays out a wrapping file
 * label, a read-only monospace text view and a close button. showLog loads the file, turns a byte
 * offset into a character position, scrolls so the text from there starts at the top, and brings
 * the window forward.
 */
#include "gui/ImportLogDialog.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace rek2 {

ImportLogDialog::ImportLogDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfImportLog"));
    setWindowTitle(QStringLiteral("ImportLog.txt"));
    // Non-modal, so the main window stays usable while the log is open.
    setModal(false);
    resize(720, 420);
    auto* v = new QVBoxLayout(this);
    fileLabel = new QLabel(this);
    fileLabel->setObjectName(QStringLiteral("lFile"));
    fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileLabel->setWordWrap(true);
    v->addWidget(fileLabel);
    logText = new QPlainTextEdit(this);
    logText->setObjectName(QStringLiteral("mLog"));
    logText->setReadOnly(true);
    logText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    v->addWidget(logText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    closeButton = new QPushButton(QStringLiteral("Zapri"), this);
    closeButton->setObjectName(QStringLiteral("bZapri"));
    closeButton->setDefault(true);
    buttons->addWidget(closeButton);
    v->addLayout(buttons);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

void ImportLogDialog::showLog(const QString& path, qint64 entryStart)
{
    // Kept even when the file cannot be read.
    m_path = path;
    fileLabel->setText(QStringLiteral("Ugotovitve uvoza so dopisane v datoteko ") + QDir::toNativeSeparators(path)
                   + QStringLiteral("; zadnji uvoz je na vrhu okna."));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        logText->setPlainText(QStringLiteral("Datoteke ni mogoče prebrati: ") + f.errorString());
    } else {
        const QByteArray bytes = f.readAll();
        // Clamped so left() takes a real prefix. That prefix is decoded and its CRLFs collapsed
        // exactly as the whole text is, so the byte offset becomes a position in the shown text:
        // the 6 bytes "ab\r\nč" become "ab\nč", position 4.
        entryStart = std::clamp<qint64>(entryStart, 0, bytes.size());
        // The file is written as UTF-8 text; the newest entry begins where the file ended
        // before the import.
        const int at = int(QString::fromUtf8(bytes.left(entryStart)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).size());
        QString text = QString::fromUtf8(bytes);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        logText->setPlainText(text);
        // To the end first, then back: the entry's first line ends up at the top.
        logText->moveCursor(QTextCursor::End);
        QTextCursor c = logText->textCursor();
        c.setPosition(std::min(at, int(text.size())));
        logText->setTextCursor(c);
        logText->ensureCursorVisible();
    }
    // On a repeated call the window that is already open comes to the front.
    show();
    raise();
    activateWindow();
}

} // namespace rek2
