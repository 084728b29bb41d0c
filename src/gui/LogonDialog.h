#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QFormLayout;

namespace rek2 {

// The log-on dialog of rek2 started without a database: a SQLite file, or a PostgreSQL
// server (host, port, database), the user and a masked password. Preset from the last
// database used, else from the settings' section "Prijava" (keys "Baza", "Uporabnik"); the
// password is never stored. A refused log-on keeps the dialog open with the server's reason.
class LogonDialog : public QDialog {
    Q_OBJECT
public:
    // Tries a log-on; returns the reason of a refusal, empty when it succeeded.
    using LogonCheck = std::function<QString(const QString& database, const QString& user, const QString& password)>;

    // `lastUsedFile`: where the last database and user are kept; `settingsFile` and
    // `firmSettingsFile`: the settings read for a preset when there is no last one.
    LogonDialog(QString lastUsedFile, const QString& settingsFile, const QString& firmSettingsFile,
            QWidget* parent = nullptr);

    void setLogonCheck(LogonCheck check) { m_check = std::move(check); }
    void preset(const QString& database, const QString& user);

    // The database as rek2 and rek2cli take it: a file path or postgresql://host:port/db.
    QString database() const;
    QString user() const;
    QString password() const;
    QString errorText() const;

public slots:
    void logOn();

private:
    QRadioButton* sqliteChoice;
    QRadioButton* postgresChoice;
    QFormLayout* form;
    QLineEdit* databaseFileBox;
    QLineEdit* serverBox;
    QLineEdit* portBox;
    QLineEdit* databaseBox;
    QLineEdit* userBox;
    QLineEdit* passwordBox;
    QLabel* errorLabel;
    QPushButton* logOnButton;
    QString m_query; // the preset URL's parameters (sslmode, ...), kept as they were
    QString m_lastUsedFile;
    LogonCheck m_check;
};

} // namespace rek2
