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

    rbSqlite = new QRadioButton(QStringLiteral("Datoteka SQLite"));
    rbPostgres = new QRadioButton(QStringLiteral("Strežnik PostgreSQL"));
    rbPostgres->setChecked(true);
    auto* group = new QButtonGroup(this);
    group->addButton(rbSqlite);
    group->addButton(rbPostgres);

    eDatoteka = new QLineEdit;
    eDatoteka->setObjectName(QStringLiteral("eDatoteka"));
    auto* browse = new QToolButton;
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Datoteka baze"), eDatoteka->text(),
                                                       QStringLiteral("SQLite (*.db *.sqlite *.sqlite3);;Vse datoteke (*)"));
        if (!f.isEmpty())
            eDatoteka->setText(f);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(eDatoteka);
    fileRow->addWidget(browse);

    eStreznik = new QLineEdit;
    eStreznik->setObjectName(QStringLiteral("eStreznik"));
    eStreznik->setPlaceholderText(QStringLiteral("localhost"));
    eVrata = new QLineEdit;
    eVrata->setObjectName(QStringLiteral("eVrata"));
    eVrata->setPlaceholderText(QStringLiteral("5432"));
    eVrata->setValidator(new QIntValidator(1, 65535, eVrata));
    eBaza = new QLineEdit;
    eBaza->setObjectName(QStringLiteral("eBaza"));

    eUporabnik = new QLineEdit;
    eUporabnik->setObjectName(QStringLiteral("eUporabnik"));
    eGeslo = new QLineEdit;
    eGeslo->setObjectName(QStringLiteral("eGeslo"));
    eGeslo->setEchoMode(QLineEdit::Password);
    // One form, so that every field lines up; the rows of the other kind of database are hidden.
    form = new QFormLayout;
    form->addRow(QStringLiteral("Datoteka:"), fileRow);
    form->addRow(QStringLiteral("Strežnik:"), eStreznik);
    form->addRow(QStringLiteral("Vrata:"), eVrata);
    form->addRow(QStringLiteral("Baza:"), eBaza);
    form->addRow(QStringLiteral("Uporabnik:"), eUporabnik);
    form->addRow(QStringLiteral("Geslo:"), eGeslo);
    const auto showKind = [this](bool sqlite) {
        form->setRowVisible(0, sqlite);
        for (int row : {1, 2, 3})
            form->setRowVisible(row, !sqlite);
    };
    connect(rbSqlite, &QRadioButton::toggled, this, showKind);
    showKind(false);

    lNapaka = new QLabel;
    lNapaka->setObjectName(QStringLiteral("lNapaka"));
    lNapaka->setWordWrap(true);
    lNapaka->setStyleSheet(QStringLiteral("color: #b00020"));
    lNapaka->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lNapaka->hide();

    auto* buttons = new QDialogButtonBox;
    bPrijava = buttons->addButton(QStringLiteral("Prijava"), QDialogButtonBox::AcceptRole);
    bPrijava->setObjectName(QStringLiteral("bPrijava"));
    bPrijava->setDefault(true);
    buttons->addButton(QStringLiteral("Prekliči"), QDialogButtonBox::RejectRole);
    disconnect(buttons, nullptr, this, nullptr);
    connect(bPrijava, &QPushButton::clicked, this, &LogonDialog::logOn);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* kinds = new QHBoxLayout;
    kinds->addWidget(rbPostgres);
    kinds->addWidget(rbSqlite);
    kinds->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(kinds);
    layout->addLayout(form);
    layout->addWidget(lNapaka);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    // The last database used, else the firm's or the user's settings.
    const IniFile last(m_lastUsedFile);
    IniFile settings(settingsFile);
    settings.setFallback(firmSettingsFile);
    const IniFile& from = last.find(kSection, QStringLiteral("Baza")) ? last : settings;
    preset(from.value(kSection, QStringLiteral("Baza")), from.value(kSection, QStringLiteral("Uporabnik")));
}

void LogonDialog::preset(const QString& database, const QString& user)
{
    eUporabnik->setText(user);
    if (database.isEmpty())
        return;
    if (db::Session::isPostgresName(database)) {
        rbPostgres->setChecked(true);
        const QUrl url(database);
        eStreznik->setText(url.host());
        eVrata->setText(url.port() > 0 ? QString::number(url.port()) : QString());
        eBaza->setText(url.path().mid(1));
        m_query = url.query(QUrl::FullyEncoded);
        if (user.isEmpty())
            eUporabnik->setText(url.userName());
    } else {
        rbSqlite->setChecked(true);
        eDatoteka->setText(database);
    }
    (user.isEmpty() && eUporabnik->text().isEmpty() ? eUporabnik : eGeslo)->setFocus();
}

QString LogonDialog::database() const
{
    if (rbSqlite->isChecked())
        return eDatoteka->text().trimmed();
    QString host = eStreznik->text().trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']'; // an IPv6 address
    QString url = QStringLiteral("postgresql://") + host;
    if (!eVrata->text().trimmed().isEmpty())
        url += u':' + eVrata->text().trimmed();
    url += u'/' + QString::fromUtf8(QUrl::toPercentEncoding(eBaza->text().trimmed()));
    if (!m_query.isEmpty())
        url += u'?' + m_query;
    return url;
}

QString LogonDialog::user() const
{
    return eUporabnik->text().trimmed();
}

QString LogonDialog::password() const
{
    return eGeslo->text();
}

QString LogonDialog::errorText() const
{
    return lNapaka->isVisible() || !lNapaka->text().isEmpty() ? lNapaka->text() : QString();
}

void LogonDialog::logOn()
{
    QString reason;
    if (rbSqlite->isChecked() && database().isEmpty())
        reason = QStringLiteral("Vnesite datoteko baze.");
    else if (rbPostgres->isChecked() && eBaza->text().trimmed().isEmpty())
        reason = QStringLiteral("Vnesite ime baze.");
    if (reason.isEmpty()) {
        setCursor(Qt::WaitCursor);
        bPrijava->setEnabled(false);
        reason = m_check(database(), user(), password());
        bPrijava->setEnabled(true);
        unsetCursor();
    }
    if (!reason.isEmpty()) {
        lNapaka->setText(QStringLiteral("Prijava ni uspela: ") + reason);
        lNapaka->show();
        eGeslo->selectAll();
        eGeslo->setFocus();
        return;
    }
    lNapaka->clear();
    lNapaka->hide();
    // The next start offers the same database and user; never the password.
    try {
        IniFile last(m_lastUsedFile);
        last.setValue(kSection, QStringLiteral("Baza"), database());
        last.setValue(kSection, QStringLiteral("Uporabnik"), user());
    } catch (const Error&) {
        // Not remembering the choice does not stop the log-on.
    }
    accept();
}

} // namespace rek2
