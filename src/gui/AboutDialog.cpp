/*
 * Builds the "O programu" dialog: a rich-text label with the version and a table of the database,
 * the program folder, the settings file, the log file and the executable path, beside the
 * application icon, with one button that accepts the dialog. The text is built once in the
 * constructor and kept in m_text, so text() returns exactly what the label shows.
 */
#include "gui/AboutDialog.h"

#include "base/Locations.h"
#include "base/Version.h"
#include "db/PgUrl.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace rek2 {

namespace {
QString row(const QString& label, const QString& value)
{
    // The value is HTML-escaped because it carries paths and connection text; the label is fixed
    // text and goes into the cell as it is.
    return QStringLiteral("<tr><td style='padding-right:12px'>%1</td><td>%2</td></tr>").arg(label, value.toHtmlEscaped());
}
} // namespace

AboutDialog::AboutDialog(const QString& database, const QString& user, const Locations& locations, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfAbout"));
    setWindowTitle(QStringLiteral("O programu"));

    // Without a database the row reads "(ni prijave)"; otherwise it shows what PgUrl::redacted
    // returns for the connection string, with ", uporabnik" and the user appended only when a user
    // is given.
    QString db = database.isEmpty() ? QStringLiteral("(ni prijave)") : rek2::db::PgUrl::redacted(database);
    if (!user.isEmpty())
        db += QStringLiteral(", uporabnik ") + user;
    QString settings = QDir::toNativeSeparators(locations.settingsFile);
    // The firm settings file is named in parentheses after the main settings file, and only when
    // one is set.
    if (!locations.firmSettingsFile.isEmpty())
        settings += QStringLiteral(" (pod njo ") + QDir::toNativeSeparators(locations.firmSettingsFile) + u')';
    m_text = QStringLiteral("<p><b>Dnevno poročanje obrazca REK-2</b></p><p>Različica %1</p><table>").arg(Version::fileVersion())
        + row(QStringLiteral("Baza:"), db)
        + row(QStringLiteral("Mapa programa:"), QDir::toNativeSeparators(locations.programFolder))
        + row(QStringLiteral("Nastavitve:"), settings)
        + row(QStringLiteral("Dnevnik:"), QDir::toNativeSeparators(locations.logFolder + QStringLiteral("Log.txt")))
        + row(QStringLiteral("Program:"), QDir::toNativeSeparators(QApplication::applicationFilePath()))
        + QStringLiteral("</table>");

    auto* icon = new QLabel;
    const QIcon appIcon = QApplication::windowIcon();
    // With no application icon the label stays empty but still holds its place on the left.
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(m_text);
    text->setObjectName(QStringLiteral("lBesedilo"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("V redu"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

} // namespace rek2
