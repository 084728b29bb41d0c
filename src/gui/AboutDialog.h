#pragma once
#include <QDialog>

namespace rek2 {

struct Locations;

// "O programu": the version, the database the session is on and the folders the program uses.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const QString& database, const QString& user, const Locations& locations, QWidget* parent = nullptr);
    // The text shown, for a test.
    QString text() const { return m_text; }

private:
    QString m_text;
};

} // namespace rek2
