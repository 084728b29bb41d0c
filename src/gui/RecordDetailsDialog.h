#pragma once
#include "db/Dataset.h"
#include "db/Transaction.h"
#include "edit/DetailsLayout.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace rek2 {

class MessageService;

namespace toolkit {
class DatasetGrid;
}

// One record of a dataset as a column of labelled edit boxes, built from the dataset's
// fields (see edit::DetailsLayout). The dialog's edits are one unit of work: it begins when
// the record goes into edit or insert and is committed by OK, rolled back by Cancel or by
// the findings of the new-record check.
class RecordDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog's results.
    enum Result { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

    explicit RecordDetailsDialog(MessageService& messages, QWidget* parent = nullptr);
    ~RecordDetailsDialog() override;

    // Prepares the dialog for the dataset's current record.
    void prepare(db::Dataset& dataset, const QString& editableFields, const QDateTime& defaultDate, qint64 coupon,
                  const QString& security, bool cancellationAllowed, const QString& lookup);
    void prepare(db::Dataset& dataset, const edit::DetailsArgs& args);

    // The edit box of a field (nullptr: the field has no box).
    QLineEdit* fieldBox(const QString& field) const;
    QPushButton* lookupButton(const QString& field) const;
    const edit::DetailsLayout* layoutPlan() const { return m_layout.get(); }

    // Handlers.
    void acceptRecord();  // OK
    void discardRecord();  // Cancel
    void chooseCancellation();
    void chooseCorrection();
    void prefillEdp();
    void storeEdpOnLeave();
    int checkEdpNumber(const QString& text);
    qint64 newAnalyticId();
    void showWarning(const QString& text, const QString& button);
    void recordStateChanged();
    void openPersonLookup(const QString& table);
    void searchPersons();
    void clearNameFilter();
    void clearTaxNumberFilter();
    void closePersonLookup();
    void takeChosenPerson();

    QFrame* lookupPanel = nullptr;
    QLineEdit* nameFilter = nullptr;
    QLineEdit* taxNumberFilter = nullptr;
    toolkit::DatasetGrid* personGrid = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* cancellationButton = nullptr;
    QPushButton* correctionButton = nullptr;

public slots:
    void reject() override; // Escape: Cancel

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int r) override;

private:
    void releaseRecord();
    void buildLookupPanel();
    void buildBoxes();
    void showValues();
    // Puts the dataset into edit mode (a unit of work begins) unless it is editing already.
    void ensureEditing();
    // A box was typed into: the value goes to the record at once.
    void boxEdited(const QString& field, const QString& text);
    // Every typed value that cannot be read for its field, as a warning; empty when all can.
    QString unreadableValues() const;
    bool editing() const;
    void storeTyped(); // the record as typed, in one unit
    void storeEdp(const QString& text);

    MessageService& m_messages;
    QPointer<db::Dataset> FDataSet;
    QString FLookupTable;
    QString FIzplacDvs;
    QString FOldDursIdDok;
    QVariant m_oldDursValue;
    std::unique_ptr<edit::DetailsLayout> m_layout;
    std::unique_ptr<db::Dataset> odsLookup;
    QWidget* pMain = nullptr;
    QHash<QString, QLineEdit*> m_boxes;        // by field name
    QHash<QString, QPushButton*> m_lookupButtons;
    QHash<QString, QString> m_unreadable;      // field -> text that could not be read
    QLineEdit* m_edpBox = nullptr;
    bool m_showing = false;                    // values are being put into the boxes
    bool m_inEdpExit = false;                  // the EDP box's warning is up
};

} // namespace rek2
