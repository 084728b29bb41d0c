/*
 * Builds the log-on form for either a SQLite file or a PostgreSQL server and turns it into a
 * connection string. The constructor presets the fields from the last-used file or from the
 * settings. logOn checks the required field and runs the log-on check, by default tryLogon, which
 * opens and drops a real session. A failure's reason is shown inside the dialog; on success the
 * database and user are written to the last-used file before accepting. database() rebuilds the
 * string from the fields of the chosen kind.
 */
#include "gui/LogonDialog.h"

#include "base/Error.h"
#include "base/IniFile.h"
#include "db/Session.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "db/LogonFailure.h"

namespace rek2 {

namespace {
const QString kSection = QStringLiteral("Prijava");

// Opens a throwaway session with the given data. Success returns an empty string, and an Error
// becomes readable text through logonFailureText.
QString tryLogon(const QString& database, const QString& user, const QString& password)
{
    try {
        db::Session session;
        session.setLogonData(database, user, password);
        session.logon();
        return {};
    } catch (const Error& e) {
        return db::logonFailureText(database, e.message());
    }
}
} // namespace

LogonDialog::LogonDialog(QString lastUsedFile, const QString& settingsFile, const QString& firmSettingsFile, QWidget* parent)
    : QDialog(parent)
    , m_lastUsedFile(std::move(lastUsedFile))
    , m_check(tryLogon)
{
    setObjectName(QStringLiteral("TfLogon"));
    setWindowTitle(QStringLiteral("REK-2: prijava v bazo"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("rek2")));

    sqliteChoice = new QRadioButton(QStringLiteral("Datoteka SQLite"));
    postgresChoice = new QRadioButton(QStringLiteral("Strežnik PostgreSQL"));
    // PostgreSQL is the default kind until a preset says otherwise.
    postgresChoice->setChecked(true);
    auto* group = new QButtonGroup(this);
    group->addButton(sqliteChoice);
    group->addButton(postgresChoice);

    databaseFileBox = new QLineEdit;
    databaseFileBox->setObjectName(QStringLiteral("eDatoteka"));
    auto* browse = new QToolButton;
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Datoteka baze"), databaseFileBox->text(),
                                                       QStringLiteral("SQLite (*.db *.sqlite *.sqlite3);;Vse datoteke (*)"));
        if (!f.isEmpty())
            databaseFileBox->setText(f);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(databaseFileBox);
    fileRow->addWidget(browse);

    serverBox = new QLineEdit;
    serverBox->setObjectName(QStringLiteral("eStreznik"));
    serverBox->setPlaceholderText(QStringLiteral("localhost"));
    portBox = new QLineEdit;
    portBox->setObjectName(QStringLiteral("eVrata"));
    portBox->setPlaceholderText(QStringLiteral("5432"));
    // An empty port box is allowed and is left out of the URL.
    portBox->setValidator(new QIntValidator(1, 65535, portBox));
    databaseBox = new QLineEdit;
    databaseBox->setObjectName(QStringLiteral("eBaza"));

    userBox = new QLineEdit;
    userBox->setObjectName(QStringLiteral("eUporabnik"));
    passwordBox = new QLineEdit;
    passwordBox->setObjectName(QStringLiteral("eGeslo"));
    passwordBox->setEchoMode(QLineEdit::Password);
    // One form, so that every field lines up; the rows of the other kind of database are hidden.
    form = new QFormLayout;
    form->addRow(QStringLiteral("Datoteka:"), fileRow);
    form->addRow(QStringLiteral("Strežnik:"), serverBox);
    form->addRow(QStringLiteral("Vrata:"), portBox);
    form->addRow(QStringLiteral("Baza:"), databaseBox);
    form->addRow(QStringLiteral("Uporabnik:"), userBox);
    form->addRow(QStringLiteral("Geslo:"), passwordBox);
    // Relies on the addRow order below: row 0 is the file, rows 1 to 3 are server, port and
    // database, and user and password always stay visible.
    const auto showKind = [this](bool sqlite) {
        form->setRowVisible(0, sqlite);
        for (int row : {1, 2, 3})
            form->setRowVisible(row, !sqlite);
    };
    connect(sqliteChoice, &QRadioButton::toggled, this, showKind);
    // The setChecked above ran before this connection, so the initial layout is set by hand.
    showKind(false);

    errorLabel = new QLabel;
    errorLabel->setObjectName(QStringLiteral("lNapaka"));
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("color: #b00020"));
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel->hide();

    auto* buttons = new QDialogButtonBox;
    logOnButton = buttons->addButton(QStringLiteral("Prijava"), QDialogButtonBox::AcceptRole);
    logOnButton->setObjectName(QStringLiteral("bPrijava"));
    logOnButton->setDefault(true);
    buttons->addButton(QStringLiteral("Prekliči"), QDialogButtonBox::RejectRole);
    // With no connection left from the box to the dialog, the accept button reaches accept() only
    // through logOn and its check.
    disconnect(buttons, nullptr, this, nullptr);
    connect(logOnButton, &QPushButton::clicked, this, &LogonDialog::logOn);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* kinds = new QHBoxLayout;
    kinds->addWidget(postgresChoice);
    kinds->addWidget(sqliteChoice);
    kinds->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(kinds);
    layout->addLayout(form);
    layout->addWidget(errorLabel);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    // The last database used, else the firm's or the user's settings.
    const IniFile last(m_lastUsedFile);
    IniFile settings(settingsFile);
    settings.setFallback(firmSettingsFile);
    // The last-used file wins only if it holds "Baza"; database and user are then both read from
    // that same source.
    const IniFile& from = last.find(kSection, QStringLiteral("Baza")) ? last : settings;
    preset(from.value(kSection, QStringLiteral("Baza")), from.value(kSection, QStringLiteral("Uporabnik")));
}

void LogonDialog::preset(const QString& database, const QString& user)
{
    userBox->setText(user);
    // With no database, the kind and fields keep their defaults and only the user is set.
    if (database.isEmpty())
        return;
    if (db::Session::isPostgresName(database)) {
        postgresChoice->setChecked(true);
        const QUrl url(database);
        serverBox->setText(url.host());
        portBox->setText(url.port() > 0 ? QString::number(url.port()) : QString());
        databaseBox->setText(url.path().mid(1));
        m_query = url.query(QUrl::FullyEncoded);
        // The URL's user counts only when no user was passed.
        if (user.isEmpty())
            userBox->setText(url.userName());
    } else {
        sqliteChoice->setChecked(true);
        databaseFileBox->setText(database);
    }
    (user.isEmpty() && userBox->text().isEmpty() ? userBox : passwordBox)->setFocus();
}

QString LogonDialog::database() const
{
    if (sqliteChoice->isChecked())
        return databaseFileBox->text().trimmed();
    QString host = serverBox->text().trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']'; // an IPv6 address
    QString url = QStringLiteral("postgresql://") + host;
    if (!portBox->text().trimmed().isEmpty())
        url += u':' + portBox->text().trimmed();
    url += u'/' + QString::fromUtf8(QUrl::toPercentEncoding(databaseBox->text().trimmed()));
    if (!m_query.isEmpty())
        url += u'?' + m_query;
    return url;
}

QString LogonDialog::user() const
{
    return userBox->text().trimmed();
}

QString LogonDialog::password() const
{
    // Returned exactly as typed, unlike the trimmed fields.
    return passwordBox->text();
}

QString LogonDialog::errorText() const
{
    return errorLabel->isVisible() || !errorLabel->text().isEmpty() ? errorLabel->text() : QString();
}

void LogonDialog::logOn()
{
    QString reason;
    // For SQLite, database() is the trimmed path, so empty means nothing was typed. For
    // PostgreSQL, database() is never empty, so the database box is tested instead.
    if (sqliteChoice->isChecked() && database().isEmpty())
        reason = QStringLiteral("Vnesite datoteko baze.");
    else if (postgresChoice->isChecked() && databaseBox->text().trimmed().isEmpty())
        reason = QStringLiteral("Vnesite ime baze.");
    if (reason.isEmpty()) {
        // The check runs synchronously; the wait cursor and the disabled button cover that time.
        setCursor(Qt::WaitCursor);
        logOnButton->setEnabled(false);
        reason = m_check(database(), user(), password());
        logOnButton->setEnabled(true);
        unsetCursor();
    }
    if (!reason.isEmpty()) {
        errorLabel->setText(QStringLiteral("Prijava ni uspela: ") + reason);
        errorLabel->show();
        // The password is selected so that a retry overwrites it.
        passwordBox->selectAll();
        passwordBox->setFocus();
        return;
    }
    errorLabel->clear();
    errorLabel->hide();
    // The next start offers the same database and user; never the password.
    try {
        IniFile last(m_lastUsedFile);
        // database() gives the same string that was just checked.
        last.setValue(kSection, QStringLiteral("Baza"), database());
        last.setValue(kSection, QStringLiteral("Uporabnik"), user());
    } catch (const Error&) {
        // Not remembering the choice does not stop the log-on.
    }
    accept();
}

} // namespace rek2
