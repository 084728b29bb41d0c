#pragma once
#include "db/Dataset.h"
#include "db/Transaction.h"
#include "edit/DetailsLayout.h"
#include "edit/LineCheck.h"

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
class RekContext;

namespace toolkit {
class DatasetGrid;
}

// One record of a dataset as a column of labelled edit boxes, built from the dataset's
// fields (see edit::DetailsLayout). The dialog's edits are one unit of work: it begins when
// the record goes into edit or insert and is committed by OK, rolled back by Cancel or by
// the findings of the new-record check.
//
// On OK a line passes the record rules and, when the dialog has the window's context, the
// check's rules of a line (edit::checkLine): what they found stands in red under the boxes,
// the boxes it names are framed red with the finding as their tooltip, and the first of them
// takes the focus. An error keeps the line from being stored; a warning is stored when the
// clerk confirms it.
class RecordDetailsDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog's results.
    enum Result { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

    explicit RecordDetailsDialog(MessageService& messages, QWidget* parent = nullptr);
    // With the context a line is also held to the check's rules before it is stored.
    explicit RecordDetailsDialog(RekContext& ctx, QWidget* parent = nullptr);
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
    // What OK found, in red between the boxes and the buttons (hidden when nothing).
    QLabel* findingsLabel = nullptr;

signals:
    // An EDP number typed into its box was stored on the return.
    void edpStored(const QString& edp, qint64 returnId);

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
    // Shows what OK found (nothing: clears the marks) and puts the focus on the first box it names.
    void showFindings(const QList<edit::FieldFinding>& findings);
    // The buttons in one row at the bottom right, under the findings when they are shown.
    void placeButtons();

    MessageService& m_messages;
    RekContext* m_ctx = nullptr;
    QHash<QString, QLabel*> m_labels;          // by field name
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
