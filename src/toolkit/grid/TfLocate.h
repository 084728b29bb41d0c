#pragma once
#include "toolkit/translate/TranslatableForms.h"

#include <QPointer>
#include <QVector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// The locate dialog ("Iskanje"): a field of the dataset (hidden ones too) by display label,
// the value, "Išči točno vrednost", find first ("Od začetka") and find next ("Naprej"); "V redu"
// finds from the first record and closes. One instance per
// program; it keeps its state while it is opened for the same data source.
class TfLocate : public TDialog {
    Q_OBJECT
public:
    static TfLocate* instance();

    // Prepares the dialog for the data source and shows it modally; true for OK.
    bool Open(db::Dataset* dataset);
    // The preparation of Open, without showing the dialog.
    void prepare(db::Dataset* dataset);
    db::Dataset* dataset() const { return m_dataset; }
    // The dataset's field index behind the chosen entry, -1 when none is chosen.
    int chosenField() const;

    void fieldChosen();
    void valueTyped();
    void findFirst();
    void findNext();
    // "V redu": finds the typed value from the first record, then closes.
    void findAndClose();

    QComboBox* cbFields;
    QLabel* lValue;
    QLineEdit* edValue;
    QCheckBox* cbExact;
    QPushButton* btnFindFirst;
    QPushButton* btnFindNext;
    QPushButton* btnOK;

private:
    explicit TfLocate(QWidget* parent = nullptr);
    bool find(bool fromFirst);

    QPointer<db::Dataset> m_dataset;
    bool m_prepared = false;
    QVector<int> m_fieldIndexes; // parallel to the field box's entries
};

} // namespace rek2::toolkit
