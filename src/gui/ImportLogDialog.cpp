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
    setModal(false);
    resize(720, 420);
    auto* v = new QVBoxLayout(this);
    lFile = new QLabel(this);
    lFile->setObjectName(QStringLiteral("lFile"));
    lFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lFile->setWordWrap(true);
    v->addWidget(lFile);
    mLog = new QPlainTextEdit(this);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    mLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    v->addWidget(mLog, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bZapri = new QPushButton(QStringLiteral("Zapri"), this);
    bZapri->setObjectName(QStringLiteral("bZapri"));
    bZapri->setDefault(true);
    buttons->addWidget(bZapri);
    v->addLayout(buttons);
    connect(bZapri, &QPushButton::clicked, this, &QDialog::accept);
}

void ImportLogDialog::showLog(const QString& path, qint64 entryStart)
{
    m_path = path;
    lFile->setText(QStringLiteral("Ugotovitve uvoza so dopisane v datoteko ") + QDir::toNativeSeparators(path)
                   + QStringLiteral("; zadnji uvoz je na vrhu okna."));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        mLog->setPlainText(QStringLiteral("Datoteke ni mogoče prebrati: ") + f.errorString());
    } else {
        const QByteArray bytes = f.readAll();
        entryStart = std::clamp<qint64>(entryStart, 0, bytes.size());
        // The file is written as UTF-8 text; the newest entry begins where the file ended
        // before the import.
        const int at = int(QString::fromUtf8(bytes.left(entryStart)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).size());
        QString text = QString::fromUtf8(bytes);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        mLog->setPlainText(text);
        // To the end first, then back: the entry's first line ends up at the top.
        mLog->moveCursor(QTextCursor::End);
        QTextCursor c = mLog->textCursor();
        c.setPosition(std::min(at, int(text.size())));
        mLog->setTextCursor(c);
        mLog->ensureCursorVisible();
    }
    show();
    raise();
    activateWindow();
}

} // namespace rek2
