/*
 * Builds and runs the single locate dialog. The user picks a dataset field from a combo box and
 * types a value, and the dialog asks locateRecord to move the dataset to the first or next
 * matching record. instance creates the dialog on first use and registers a post routine that
 * deletes it when the application shuts down. prepare rebuilds the field list only on its first
 * call or when the dataset changes. It keeps m_fieldIndexes parallel to the combo entries, so
 * chosenField can map a combo row back to a dataset field index. Choosing a field reveals the
 * value box, typing enables the find buttons, and find searches under a wait cursor and reports
 * when nothing matches.
 */
#include "toolkit/grid/TfLocate.h"

#include "db/Dataset.h"
#include "toolkit/grid/GridDialogs.h"
#include "toolkit/grid/core/Locate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rek2::toolkit {

namespace {
// Holds the one shared dialog. It is null until instance first runs and null again after
// destroyLocate.
TfLocate* g_locate = nullptr;
// Registered as a Qt post routine, so it runs while QCoreApplication is torn down. Resetting the
// pointer makes a later instance call build a fresh dialog rather than return a deleted one.
void destroyLocate()
{
    delete g_locate;
    g_locate = nullptr;
}
} // namespace

TfLocate* TfLocate::instance()
{
    if (!g_locate) {
        g_locate = new TfLocate;
        // The routine is added only on the call that creates the dialog, so it is registered once.
        qAddPostRoutine(destroyLocate);
    }
    return g_locate;
}

TfLocate::TfLocate(QWidget* parent)
    : TDialog(parent)
{
    setObjectName(QStringLiteral("TfLocate"));
    setWindowTitle(QStringLiteral("Iskanje"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* lField = new QLabel(QStringLiteral("Polje:"), this);
    lField->setObjectName(QStringLiteral("lField"));
    cbFields = new QComboBox(this);
    cbFields->setObjectName(QStringLiteral("cbFields"));
    cbFields->setMinimumWidth(240);
    cbFields->setMaxVisibleItems(20);
    form->addRow(lField, cbFields);
    lValue = new QLabel(QStringLiteral("Vrednost:"), this);
    lValue->setObjectName(QStringLiteral("lValue"));
    edValue = new QLineEdit(this);
    edValue->setObjectName(QStringLiteral("edValue"));
    form->addRow(lValue, edValue);
    v->addLayout(form);
    cbExact = new QCheckBox(QStringLiteral("Išči točno vrednost"), this);
    cbExact->setObjectName(QStringLiteral("cbExact"));
    v->addWidget(cbExact);
    auto* buttons = new QHBoxLayout;
    btnFindFirst = new QPushButton(QStringLiteral("Od začetka"), this);
    btnFindFirst->setObjectName(QStringLiteral("btnFindFirst"));
    btnFindFirst->setToolTip(QStringLiteral("Išči od začetka"));
    btnFindNext = new QPushButton(QStringLiteral("Naprej"), this);
    btnFindNext->setObjectName(QStringLiteral("btnFindNext"));
    btnFindNext->setToolTip(QStringLiteral("Išči naprej"));
    // Auto-default is off for these buttons, and also for OK below, so a focused button does not
    // become the dialog's Enter target. Enter in the value box is handled by the returnPressed
    // connection.
    for (QPushButton* b : {btnFindFirst, btnFindNext}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("V redu"), this);
    btnOK->setToolTip(QStringLiteral("Poišči od začetka in zapri"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setAutoDefault(false);
    buttons->addWidget(btnOK);
    v->addLayout(buttons);

    // currentIndexChanged also fires when the box is cleared or refilled, which is why prepare
    // blocks the combo's signals while it rebuilds the list.
    connect(cbFields, &QComboBox::currentIndexChanged, this, &TfLocate::fieldChosen);
    connect(edValue, &QLineEdit::textChanged, this, &TfLocate::valueTyped);
    connect(btnFindFirst, &QPushButton::clicked, this, &TfLocate::findFirst);
    connect(btnFindNext, &QPushButton::clicked, this, &TfLocate::findNext);
    connect(btnOK, &QPushButton::clicked, this, &TfLocate::findAndClose);
    // Enter in the value box finds the next record, as a clerk searching a list expects.
    connect(edValue, &QLineEdit::returnPressed, this, [this] {
        // While both find buttons are disabled, that is before anything is typed after choosing a
        // field, Enter does nothing.
        if (btnFindNext->isEnabled())
            findNext();
        else if (btnFindFirst->isEnabled())
            findFirst();
    });
    // Called with null so the dialog starts with an empty field list, a hidden value box and
    // disabled buttons. m_prepared is then true, so a later prepare(nullptr) returns at once.
    prepare(nullptr);
}

void TfLocate::prepare(db::Dataset* dataset)
{
    // For the same dataset, the chosen field, the value and the exact choice stay as the user left
    // them. m_dataset is a QPointer, so a deleted dataset reads as null here.
    if (m_prepared && dataset == m_dataset)
        return;
    m_prepared = true;
    m_dataset = dataset;
    // Blocked so fieldChosen does not run on a half-built list. The state it would set is set
    // explicitly at the end of this method.
    QSignalBlocker block(cbFields);
    cbFields->clear();
    m_fieldIndexes.clear();
    if (dataset) {
        const auto& fields = dataset->fields();
        for (int f = 0; f < fields.size(); ++f) {
            // The row key is the program's own, not a field of the record.
            if (fields[f].name == QLatin1String("ROWID"))
                continue;
            // Shows the label where the field has one, otherwise its name. m_fieldIndexes keeps
            // the real index past the skipped row key: fields ROWID, CODE and NAME give entries
            // CODE and NAME with indexes 1 and 2.
            cbFields->addItem(fields[f].label.isEmpty() ? fields[f].name : fields[f].label);
            m_fieldIndexes << f;
        }
    }
    // Nothing is preselected, so chosenField returns -1 until the user picks a field. Signals are
    // still blocked at this point.
    cbFields->setCurrentIndex(-1);
    edValue->clear();
    lValue->hide();
    edValue->hide();
    cbExact->setEnabled(false);
    btnFindFirst->setEnabled(false);
    btnFindNext->setEnabled(false);
}

bool TfLocate::Open(db::Dataset* dataset)
{
    prepare(dataset);
    return exec() == QDialog::Accepted;
}

int TfLocate::chosenField() const
{
    const int i = cbFields->currentIndex();
    // Row -1 (nothing chosen) or a row outside the parallel list maps to -1.
    return i >= 0 && i < m_fieldIndexes.size() ? m_fieldIndexes[i] : -1;
}

void TfLocate::fieldChosen()
{
    {
        // Blocked so that clearing the text does not run valueTyped, which would enable the find
        // buttons. They stay disabled until the user types.
        QSignalBlocker block(edValue);
        edValue->setInputMask(QString());
        edValue->clear();
    }
    const bool chosen = chosenField() >= 0;
    lValue->setVisible(chosen);
    edValue->setVisible(chosen);
    edValue->setEnabled(chosen);
    cbExact->setEnabled(chosen);
    btnFindFirst->setEnabled(false);
    btnFindNext->setEnabled(false);
    if (chosen)
        edValue->setFocus();
}

void TfLocate::valueTyped()
{
    // Any text change enables both buttons, including one that empties the box, so an empty value
    // can be searched from the buttons.
    const bool can = chosenField() >= 0;
    btnFindFirst->setEnabled(can);
    btnFindNext->setEnabled(can);
}

void TfLocate::findFirst()
{
    find(true);
}

void TfLocate::findNext()
{
    find(false);
}

void TfLocate::findAndClose()
{
    // "V redu" with a value typed finds it before it closes; what is not found keeps the
    // window open for another value.
    if (chosenField() >= 0 && !edValue->text().isEmpty() && !find(true))
        return;
    accept();
}

bool TfLocate::find(bool fromFirst)
{
    const int field = chosenField();
    // With no dataset, an inactive one or no field chosen, this returns false without a message,
    // so findAndClose keeps the dialog open.
    if (!m_dataset || !m_dataset->active() || field < 0)
        return false;
    const QString text = edValue->text();
    const bool exact = cbExact->isChecked();
    bool found = false;
    {
        // The wait cursor lives only in this block, so it is restored before the not-found message
        // appears.
        GridWaitCursor wait;
        found = locateRecord(*m_dataset, field, text, exact, fromFirst ? LocateFrom::First : LocateFrom::Next);
    }
    if (!found)
        showGridMessage(this, locateNotFoundMessage(text, exact));
    return found;
}

} // namespace rek2::toolkit
