/*
 * Shows the current record of a dataset as labelled line edits laid out by edit::DetailsLayout,
 * with OK, Cancel, two extra buttons that start hidden, and a person lookup panel that can cover
 * the whole dialog. prepare binds the dataset, builds the boxes and fills them through showValues.
 * Typing goes through boxEdited straight into the dataset's fields; text that cannot be read for
 * its field is kept aside in m_unreadable. acceptRecord checks the line and writes it with
 * storeTyped, while discardRecord cancels and puts back an EDP number stored meanwhile. Every
 * close passes through done, which releases the dataset, so FDataSet is null afterwards.
 */
#include "gui/RecordDetailsDialog.h"
#include "base/Clock.h"
#include "db/FilingLock.h"

#include "base/Error.h"
#include "base/MessageService.h"
#include "context/RekContext.h"
#include "edit/BoxText.h"
#include "edit/PersonLookup.h"
#include "edit/RecordRules.h"
#include "gui/GuiMessages.h"
#include "toolkit/grid/DatasetGrid.h"

#include <QEvent>
#include <QFocusEvent>
#include <QScopeGuard>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace rek2 {

namespace {
// prepare and discardRecord check hasField before touching this field; the EDP box writes its
// number here.
const QString kDursIdDok = QStringLiteral("DURS_ID_DOK");
// Caption of the OK button and also the button text of every warning raised through showWarning in
// this dialog.
const QString kOk = QStringLiteral("V redu");

const QColor kDialogGrey(0xec, 0xec, 0xec);
// Base colour of read-only boxes, set by styleBox.
const QColor kReadOnlyGrey(0xe4, 0xe4, 0xe4);

// Makes a box bold and colours it for all three palette groups. A disabled box paints with the
// Disabled group, so without these entries its text would come out greyed.
void styleBox(QLineEdit* box, bool enabled)
{
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    QPalette p = box->palette();
    // Editable boxes are white; read-only ones grey with black text, so they read clearly
    // and still look read-only.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, enabled ? Qt::white : kReadOnlyGrey);
        p.setColor(group, QPalette::Text, Qt::black);
    }
    box->setPalette(p);
    // Disabling is what makes a box read-only. Disabled boxes are also skipped when buildBoxes and
    // showFindings pick a box to focus.
    box->setEnabled(enabled);
}
} // namespace

// Delegated to by the context constructor. When this constructor is used alone, m_ctx stays null
// and acceptRecord passes nullptr to edit::checkLine.
RecordDetailsDialog::RecordDetailsDialog(MessageService& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_messages(messages)
{
    setObjectName(QStringLiteral("fDetailsDlg"));
    setWindowTitle(QStringLiteral("Podrobnosti zapisa"));
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kDialogGrey);
    setPalette(pal);
    setAutoFillBackground(true);
    // Only a starting size; placeButtons later fixes the size from the layout plan.
    resize(620, 511);

    pMain = new QWidget(this);
    pMain->setObjectName(QStringLiteral("pMain"));

    okButton = new QPushButton(kOk, pMain);
    okButton->setObjectName(QStringLiteral("BitBtn2"));
    // OK is the default button, so Enter runs acceptRecord. The other buttons drop autoDefault so
    // that focusing them does not take Enter over.
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Preklic"), pMain);
    cancelButton->setObjectName(QStringLiteral("BitBtn1"));
    cancelButton->setAutoDefault(false);
    cancellationButton = new QPushButton(QStringLiteral("Storno"), pMain);
    cancellationButton->setObjectName(QStringLiteral("bStorno"));
    cancellationButton->setAutoDefault(false);
    // Stays hidden until prepare sets its visibility from edit::extraButtons.
    cancellationButton->hide();
    correctionButton = new QPushButton(QStringLiteral("Popravek"), pMain);
    correctionButton->setObjectName(QStringLiteral("bPopravek"));
    correctionButton->setAutoDefault(false);
    correctionButton->hide();
    connect(okButton, &QPushButton::clicked, this, &RecordDetailsDialog::acceptRecord);
    connect(cancelButton, &QPushButton::clicked, this, &RecordDetailsDialog::discardRecord);
    connect(cancellationButton, &QPushButton::clicked, this, &RecordDetailsDialog::chooseCancellation);
    connect(correctionButton, &QPushButton::clicked, this, &RecordDetailsDialog::chooseCorrection);

    findingsLabel = new QLabel(pMain);
    findingsLabel->setObjectName(QStringLiteral("lUgotovitve"));
    findingsLabel->setWordWrap(true);
    // Plain text, so a finding containing markup-like characters is shown literally.
    findingsLabel->setTextFormat(Qt::PlainText);
    findingsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette red = findingsLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
    findingsLabel->setPalette(red);
    // Hidden until showFindings has lines to show; placeButtons grows the dialog only while the
    // label is visible.
    findingsLabel->hide();

    // Built after pMain, so the panel, also a child of the dialog, stacks above the boxes.
    buildLookupPanel();
}

RecordDetailsDialog::RecordDetailsDialog(RekContext& ctx, QWidget* parent)
    : RecordDetailsDialog(ctx.messages, parent)
{
    // With m_ctx set, acceptRecord also holds the line to edit::checkLine with this context.
    m_ctx = &ctx;
}

RecordDetailsDialog::~RecordDetailsDialog()
{
    // The grid lets go of the lookup before the lookup goes; an edit left open
    // ends unstored.
    personGrid->setDataset(nullptr);
    // FDataSet is a QPointer and reads null once the dataset is gone. After done it is already
    // null, so nothing is cancelled twice.
    if (FDataSet && editing())
        FDataSet->cancel();
}

void RecordDetailsDialog::buildLookupPanel()
{
    // The tool buttons here take no focus. Clicking them therefore leaves the focus in a filter
    // box, and the FocusOut filter on that box does not fire.
    lookupPanel = new QFrame(this);
    lookupPanel->setObjectName(QStringLiteral("pOsb"));
    lookupPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    lookupPanel->setAutoFillBackground(true);
    auto* v = new QVBoxLayout(lookupPanel);
    auto* filters = new QGridLayout;
    auto* lName = new QLabel(QStringLiteral("Naziv"), lookupPanel);
    nameFilter = new QLineEdit(lookupPanel);
    nameFilter->setObjectName(QStringLiteral("eOSB"));
    lName->setBuddy(nameFilter);
    auto* clearNameButton = new QToolButton(lookupPanel);
    clearNameButton->setObjectName(QStringLiteral("sbNZVClear"));
    clearNameButton->setText(QStringLiteral("×"));
    clearNameButton->setToolTip(QStringLiteral("Počisti naziv"));
    clearNameButton->setFocusPolicy(Qt::NoFocus);
    auto* lDvs = new QLabel(QStringLiteral("Davčna številka"), lookupPanel);
    taxNumberFilter = new QLineEdit(lookupPanel);
    taxNumberFilter->setObjectName(QStringLiteral("eDVS"));
    lDvs->setBuddy(taxNumberFilter);
    auto* clearTaxNumberButton = new QToolButton(lookupPanel);
    clearTaxNumberButton->setObjectName(QStringLiteral("sbDVSClear"));
    clearTaxNumberButton->setText(QStringLiteral("×"));
    clearTaxNumberButton->setToolTip(QStringLiteral("Počisti davčno številko"));
    clearTaxNumberButton->setFocusPolicy(Qt::NoFocus);
    auto* searchButton = new QToolButton(lookupPanel);
    searchButton->setObjectName(QStringLiteral("SpeedButton1"));
    searchButton->setText(QStringLiteral("Išči"));
    searchButton->setFocusPolicy(Qt::NoFocus);
    auto* closeLookupButton = new QToolButton(lookupPanel);
    closeLookupButton->setObjectName(QStringLiteral("SpeedButton2"));
    closeLookupButton->setText(QStringLiteral("Zapri"));
    closeLookupButton->setFocusPolicy(Qt::NoFocus);
    filters->addWidget(lName, 0, 0);
    filters->addWidget(lDvs, 0, 2);
    filters->addWidget(nameFilter, 1, 0);
    filters->addWidget(clearNameButton, 1, 1);
    filters->addWidget(taxNumberFilter, 1, 2);
    filters->addWidget(clearTaxNumberButton, 1, 3);
    filters->addWidget(searchButton, 1, 4);
    filters->addWidget(closeLookupButton, 1, 5);
    // The name filter gets three times the spare width of the tax number filter.
    filters->setColumnStretch(0, 3);
    filters->setColumnStretch(2, 1);
    v->addLayout(filters);
    personGrid = new toolkit::DatasetGrid(lookupPanel);
    personGrid->setObjectName(QStringLiteral("DBGrid1"));
    personGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid takes all remaining height below the filter row.
    v->addWidget(personGrid, 1);
    lookupPanel->hide();

    connect(clearNameButton, &QToolButton::clicked, this, &RecordDetailsDialog::clearNameFilter);
    connect(clearTaxNumberButton, &QToolButton::clicked, this, &RecordDetailsDialog::clearTaxNumberFilter);
    connect(searchButton, &QToolButton::clicked, this, &RecordDetailsDialog::searchPersons);
    connect(closeLookupButton, &QToolButton::clicked, this, &RecordDetailsDialog::closePersonLookup);
    // A double-click on a row copies that person into the record.
    connect(personGrid, &QAbstractItemView::doubleClicked, this, &RecordDetailsDialog::takeChosenPerson);
    // Leaving either filter box while the panel is open starts a search (see eventFilter).
    nameFilter->installEventFilter(this);
    taxNumberFilter->installEventFilter(this);
}

void RecordDetailsDialog::prepare(db::Dataset& dataset, const QString& editableFields, const QDateTime& defaultDate,
                            qint64 coupon, const QString& security, bool cancellationAllowed, const QString& lookup)
{
    // Packs the separate arguments into DetailsArgs and forwards them to the other overload.
    edit::DetailsArgs args;
    args.editableFields = editableFields;
    args.defaultDate = defaultDate;
    args.coupon = coupon;
    args.security = security;
    args.cancellationAllowed = cancellationAllowed;
    args.lookup = lookup;
    prepare(dataset, args);
}

void RecordDetailsDialog::prepare(db::Dataset& dataset, const edit::DetailsArgs& args)
{
    // No lookup table is set until openPersonLookup sets one, so searchPersons does nothing before
    // then.
    FLookupTable.clear();
    FDataSet = &dataset;
    FIzplacDvs = edit::payerTaxNumber(dataset);
    // The layout plan is built from the dataset's field list and the arguments; buildBoxes,
    // showValues and the lookup all read from it.
    m_layout = std::make_unique<edit::DetailsLayout>(dataset.fields(), args);
    // The lookup runs on its own dataset sharing the record's session; a later prepare replaces
    // it.
    odsLookup = std::make_unique<db::Dataset>(dataset.session(), QStringLiteral("odsLookup"));
    edit::PersonLookup::declareFields(*odsLookup);
    buildBoxes();

    // Whether Storno and Popravek are offered depends on the arguments, the record and the current
    // time.
    const edit::ExtraButtons extra = edit::extraButtons(args, dataset, Clock::currentDateTime());
    cancellationButton->setVisible(extra.storno);
    correctionButton->setVisible(extra.popravek);

    // The old number is kept both as a QVariant, so that Cancel can write back exactly what was
    // there (including null), and as a string. An empty string means the record had no number,
    // which is how discardRecord decides whether to restore.
    m_oldDursValue = dataset.hasField(kDursIdDok) ? dataset.value(kDursIdDok) : QVariant();
    FOldDursIdDok = dataset.hasField(kDursIdDok) ? dataset.asString(kDursIdDok) : QString();

    if (dataset.state() == db::Dataset::State::Insert) {
        recordStateChanged();
        // A new record gets the defaults from edit::newRecordValues, using a fresh analytic id;
        // defaults for fields the dataset lacks are dropped.
        for (const edit::FieldValue& v : edit::newRecordValues(newAnalyticId(), args))
            if (dataset.hasField(v.field))
                dataset.setValue(v.field, v.value);
    } else if (dataset.state() == db::Dataset::State::Edit) {
        recordStateChanged();
    }
    // Filled last, so the boxes show the defaults that were just set.
    showValues();
}

void RecordDetailsDialog::buildBoxes()
{
    const QVector<db::FieldDef>& fields = FDataSet->fields();
    QWidget* previous = nullptr;
    for (const edit::DetailsBox& b : m_layout->boxes()) {
        // The field's whole title where the room up to its box holds it; the 25-character
        // cut of the layout only where it does not.
        const QString title = fields[b.fieldIndex].label.isEmpty() ? b.label : fields[b.fieldIndex].label;
        auto* label = new QLabel(title, pMain);
        label->setObjectName(QStringLiteral("l") + b.field);
        // Regular weight: a label of 25 characters then fits its 160 pixels instead of
        // running under the box on its left.
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The label takes the room up to its box; what still does not fit ends in "…".
        const int width = b.boxRect.x() - b.labelRect.x() - 4;
        label->setGeometry(b.labelRect.x(), b.boxRect.y(), width, b.boxRect.height());
        // If the full title is wider than that, the layout's shorter label is tried; whatever
        // still overflows is elided.
        const QString full = label->fontMetrics().horizontalAdvance(title) <= width ? title : b.label;
        const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, width);
        label->setText(shown);
        // Any label that is not shown whole carries the field's full label as its tooltip.
        if (shown != title)
            label->setToolTip(fields[b.fieldIndex].label);

        auto* box = new QLineEdit(pMain);
        box->setObjectName(b.objectName());
        box->setGeometry(b.boxRect);
        styleBox(box, b.enabled);
        label->setBuddy(box);
        m_labels.insert(b.field, label);
        const int size = fields[b.fieldIndex].size;
        // A field size of zero or less leaves QLineEdit's default maximum length in place.
        if (size > 0)
            box->setMaxLength(size);
        m_boxes.insert(b.field, box);
        // The EDP box has no textEdited hook, so typing into it never reaches the dataset
        // directly. Its number is written only by storeEdpOnLeave, driven by the focus events the
        // filter sees.
        if (b.kind == edit::BoxKind::EdpNumber) {
            m_edpBox = box;
            box->installEventFilter(this);
        } else {
            const QString field = b.field;
            // field is captured by value, so each lambda keeps its own field name.
            connect(box, &QLineEdit::textEdited, this, [this, field](const QString& t) { boxEdited(field, t); });
        }
        // Tab follows the layout's box order, then the four buttons.
        if (previous)
            setTabOrder(previous, box);
        previous = box;

        // The button's caption doubles as the table name handed to openPersonLookup.
        if (b.lookupButton) {
            auto* button = new QPushButton(b.lookupCaption, pMain);
            button->setObjectName(QStringLiteral("b") + b.field);
            button->setGeometry(b.lookupButtonRect.x(), b.boxRect.y(), b.lookupButtonRect.width(),
                                b.boxRect.height());
            button->setAutoDefault(false);
            QFont small = button->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            button->setFont(small);
            // Kept out of the focus chain, so clicking it does not take the focus from the box
            // being typed in.
            button->setFocusPolicy(Qt::NoFocus);
            button->setToolTip(QStringLiteral("Izbira osebe"));
            button->setEnabled(b.enabled);
            const QString table = b.lookupCaption;
            connect(button, &QPushButton::clicked, this, [this, table] { openPersonLookup(table); });
            m_lookupButtons.insert(b.field, button);
        }
    }
    // The hidden buttons are in the chain too; Tab skips them while they are hidden.
    for (QPushButton* b : {okButton, cancelButton, cancellationButton, correctionButton}) {
        if (previous)
            setTabOrder(previous, b);
        previous = b;
    }

    placeButtons();
    // The first editable box gets the focus.
    for (const edit::DetailsBox& b : m_layout->boxes()) {
        if (b.enabled) {
            // Never null, since every box in the layout was inserted into m_boxes above.
            m_boxes.value(b.field)->setFocus();
            break;
        }
    }
    // With no editable box at all, OK takes the focus.
    if (!focusWidget())
        okButton->setFocus();
}

void RecordDetailsDialog::showValues()
{
    if (!FDataSet)
        return;
    // m_showing stops boxEdited from writing back while boxes are being filled.
    m_showing = true;
    const QVector<db::FieldDef>& fields = FDataSet->fields();
    for (const edit::DetailsBox& b : m_layout->boxes()) {
        QLineEdit* box = m_boxes.value(b.field);
        // A box whose text could not be read keeps that text, so the clerk sees what needs
        // correcting instead of the stored value.
        if (m_unreadable.contains(b.field))
            continue; // keeps what was typed
        box->setText(edit::boxText(fields[b.fieldIndex], FDataSet->value(b.field)));
        // The cursor goes to the start so a long value shows its beginning.
        box->setCursorPosition(0);
    }
    m_showing = false;
}

void RecordDetailsDialog::placeButtons()
{
    // The buttons in one row at the bottom right, OK first; the findings, when shown, above
    // them across the whole dialog.
    const QSize base = m_layout->dialogSize();
    // Worked example: buttonsTop 440 gives top 450. With findings of height 34, the label sits at
    // y 446, extra is 40, and the buttons move down to y 490 while the dialog grows by 40.
    int top = m_layout->buttonsTop() + 10;
    int extra = 0;
    // isVisibleTo rather than isVisible, because this also runs before the dialog is shown.
    if (findingsLabel->isVisibleTo(this)) {
        const int width = base.width() - 24;
        const int height = findingsLabel->heightForWidth(width);
        findingsLabel->setGeometry(12, top - 4, width, height);
        extra = height + 6;
        top += extra;
    }
    const QSize size(base.width(), base.height() + extra);
    setFixedSize(size);
    pMain->setGeometry(0, 0, size.width(), size.height());
    int right = size.width() - 12;
    // Placed right to left, 90 pixels wide with 8-pixel gaps. At width 620: Popravek at 518,
    // Storno at 420, Preklic at 322, OK at 224. Hidden buttons keep their slots, so OK does not
    // move.
    for (QPushButton* b : {correctionButton, cancellationButton, cancelButton, okButton}) {
        const int w = 90;
        b->setGeometry(right - w, top, w, 27);
        right -= w + 8;
    }
}

void RecordDetailsDialog::showFindings(const QList<edit::FieldFinding>& findings)
{
    // byField gathers every finding text per field; these become the tooltips of the framed boxes.
    QHash<QString, QStringList> byField;
    QStringList lines;
    for (const edit::FieldFinding& f : findings) {
        for (const QString& field : f.fields)
            byField[field] << f.text;
        const QString titles = FDataSet ? f.fieldTitles(*FDataSet) : f.fields.join(QStringLiteral(", "));
        // Each finding once, led by the titles of its boxes unless it names them itself.
        lines << (titles.isEmpty() || f.text.contains(titles) ? f.text : titles + QStringLiteral(": ") + f.text);
    }
    // Every box is reset here, so an empty list clears all red frames, tooltips and label colours.
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        const bool named = byField.contains(it.key());
        QLineEdit* box = it.value();
        box->setStyleSheet(named ? QStringLiteral("QLineEdit { border: 2px solid #b00000; }") : QString());
        box->setToolTip(named ? byField.value(it.key()).join(u'\n') : QString());
        if (QLabel* label = m_labels.value(it.key())) {
            QPalette p = label->palette();
            // Unnamed labels go back to the dialog's own text colour.
            p.setColor(QPalette::WindowText, named ? QColor(0xb0, 0x00, 0x00) : palette().color(QPalette::WindowText));
            label->setPalette(p);
        }
    }
    findingsLabel->setText(lines.join(u'\n'));
    findingsLabel->setVisible(!lines.isEmpty());
    // Relaid because the findings label may have appeared, vanished or changed height.
    placeButtons();
    // The clerk goes on where the first finding points.
    for (const edit::FieldFinding& f : findings)
        for (const QString& field : f.fields)
            if (QLineEdit* box = m_boxes.value(field); box && box->isEnabled()) {
                box->setFocus();
                box->selectAll();
                return;
            }
}

// The name is upper-cased before the lookup, so any case works for the caller; only boxes stored
// under upper-case field names can be found.
QLineEdit* RecordDetailsDialog::fieldBox(const QString& field) const { return m_boxes.value(field.toUpper()); }

QPushButton* RecordDetailsDialog::lookupButton(const QString& field) const { return m_lookupButtons.value(field.toUpper()); }

bool RecordDetailsDialog::editing() const
{
    // False when no dataset is bound; true only in edit or insert state.
    return FDataSet
        && (FDataSet->state() == db::Dataset::State::Edit || FDataSet->state() == db::Dataset::State::Insert);
}

void RecordDetailsDialog::recordStateChanged()
{
    // The record is edited in memory: nothing is written, and no unit of work is open, while
    // the clerk types or thinks. OK writes it in one short unit (storeTyped); a database
    // shared with other workstations and the daily run stays free meanwhile.
}

void RecordDetailsDialog::storeTyped()
{
    // If post throws, commit is never reached and the exception goes on to acceptRecord's handler.
    db::Transaction unit(FDataSet->session());
    FDataSet->post();
    unit.commit();
}

void RecordDetailsDialog::ensureEditing()
{
    if (!FDataSet)
        return;
    // The first keystroke or lookup turns a browsing record into an edit; an insert or edit
    // already under way is left as it is.
    if (!editing())
        FDataSet->edit();
    recordStateChanged();
}

void RecordDetailsDialog::boxEdited(const QString& field, const QString& text)
{
    if (m_showing || !FDataSet)
        return;
    const int idx = FDataSet->fieldIndex(field);
    // A box whose field the dataset lacks is ignored.
    if (idx < 0)
        return;
    ensureEditing();
    // When boxEdited's edit::boxValue yields no value, the text is parked in m_unreadable and the
    // dataset keeps its previous value. A readable value replaces the parked text.
    const std::optional<QVariant> v = edit::boxValue(FDataSet->fields()[idx], text);
    if (v) {
        m_unreadable.remove(field);
        FDataSet->setValue(field, *v);
    } else {
        m_unreadable.insert(field, text);
    }
}

QString RecordDetailsDialog::unreadableValues() const
{
    QStringList lines;
    // One line per unreadable box, in layout order, naming the field by its dataset label.
    for (const edit::DetailsBox& b : m_layout->boxes()) {
        if (m_unreadable.contains(b.field))
            lines << QStringLiteral("Napačna vrednost polja ") + FDataSet->fields()[b.fieldIndex].label
                    + QStringLiteral(": ") + m_unreadable.value(b.field);
    }
    return lines.join(u'\n');
}

qint64 RecordDetailsDialog::newAnalyticId() { return edit::newAnalyticId(FDataSet->session()); }

void RecordDetailsDialog::showWarning(const QString& text, const QString& button) { m_messages.napaka(text, button); }

// ---------------------------------------------------------------------------------------
// OK and Cancel

void RecordDetailsDialog::acceptRecord()
{
    // With no dataset bound, the dialog simply closes with OK.
    if (!FDataSet) {
        done(mrOk);
        return;
    }
    try {
        // OK reached by Enter leaves the focus in the EDP box, so its FocusOut never fires; the
        // number is handled here before anything else.
        if (m_edpBox && m_edpBox->hasFocus())
            storeEdpOnLeave();
        // A record that is neither in edit nor in insert state has nothing to write.
        if (!editing()) {
            done(mrOk);
            return;
        }
        const QString unreadable = unreadableValues();
        // Unreadable text blocks OK: a warning is shown and the dialog stays open with nothing
        // stored.
        if (!unreadable.isEmpty()) {
            showWarning(unreadable, kOk);
            return;
        }
        db::Dataset& ds = *FDataSet;
        // Only analytic records carry the name's two parts; a summary record keeps the
        // agent's name as typed or looked up.
        if (ds.hasField(QStringLiteral("IME")) && ds.hasField(QStringLiteral("PRIIMEK")))
            ds.setValue(QStringLiteral("NAZIV"),
                        edit::composeNaziv(ds.asString(QStringLiteral("IME")), ds.asString(QStringLiteral("PRIIMEK"))));
        // A new analytic line and an edited one pass the same checks; a summary record
        // is no analytic line.
        if (ds.state() == db::Dataset::State::Insert
            || (ds.state() == db::Dataset::State::Edit && edit::isAnalyticRecord(ds))) {
            // m_ctx may be null here, which is what the messages-only constructor leaves.
            const QList<edit::FieldFinding> found = edit::checkLine(ds, m_ctx);
            const bool refused = std::any_of(found.cbegin(), found.cend(), [](const edit::FieldFinding& f) { return f.error; });
            // A single error among the findings refuses the line.
            if (refused) {
                showWarning(edit::findingsText(found), kOk);
                // Nothing of the record is stored; it stays in insert or edit mode with
                // what was typed.
                showValues();
                showFindings(found);
                // The result stays mrNone because the dialog stays open.
                setResult(mrNone);
                return;
            }
            if (!found.isEmpty()) {
                showFindings(found);
                // Warnings: the line is stored only when the clerk says so; Enter keeps it open.
                if (m_messages.opozorilo(edit::findingsText(found).mid(1)
                                             + QStringLiteral("\n\nAli naj bo zapis shranjen kljub opozorilom?"),
                                         kOk, QStringLiteral("Preklic"))
                    != 1) {
                    setResult(mrNone);
                    return;
                }
            }
        }
        // The record has already passed every check by this point; it is written in one short
        // transaction.
        storeTyped();
        FOldDursIdDok.clear();
        // After post the record is browsing, so releaseRecord inside done cancels nothing.
        done(mrOk);
    } catch (const Error& e) {
        // Nothing was stored; the record keeps what was typed for the next try.
        GuiMessages::showError(this, e.message());
    }
}

void RecordDetailsDialog::discardRecord()
{
    if (FDataSet) {
        db::Dataset& ds = *FDataSet;
        // Both flags are read before cancel, which changes the state.
        const bool inserting = ds.state() == db::Dataset::State::Insert;
        // Example: the record opened with an empty number and the EDP box then stored one. Cancel
        // writes the old value back. A record that opened with a number is left alone.
        const bool edpStored = FOldDursIdDok.isEmpty() && ds.hasField(kDursIdDok) && !inserting
            && !ds.asString(kDursIdDok).isEmpty();
        if (editing())
            ds.cancel();
        if (edpStored) {
            // A number stored from the EDP box goes back to what the record had.
            try {
                // The restore is its own short transaction; a failure cancels any leftover edit
                // and only reports the error.
                db::Transaction unit(ds.session());
                ds.edit();
                ds.setValue(kDursIdDok, m_oldDursValue);
                ds.post();
                unit.commit();
            } catch (const Error& e) {
                if (ds.state() != db::Dataset::State::Browse)
                    ds.cancel();
                GuiMessages::showError(this, e.message());
            }
            FOldDursIdDok.clear();
        }
    }
    // The dialog closes with Cancel even if the restore failed.
    done(mrCancel);
}

void RecordDetailsDialog::chooseCancellation()
{
    // Typed values are dropped before closing with mrYes.
    if (editing())
        FDataSet->cancel();
    done(mrYes);
}

void RecordDetailsDialog::chooseCorrection()
{
    // Typed values are dropped before closing with mrNo.
    if (editing())
        FDataSet->cancel();
    done(mrNo);
}

void RecordDetailsDialog::reject()
{
    // Escape or the close request first only closes an open lookup panel; the dialog stays.
    if (lookupPanel->isVisible()) {
        closePersonLookup();
        return;
    }
    discardRecord();
}

void RecordDetailsDialog::done(int r)
{
    // Every way out of the dialog releases the record first.
    releaseRecord();
    QDialog::done(r);
}

void RecordDetailsDialog::releaseRecord()
{
    // The grid lets go of the lookup dataset before that dataset is closed.
    personGrid->setDataset(nullptr);
    if (odsLookup)
        odsLookup->close();
    // An edit left open ends here, unstored.
    if (FDataSet && editing())
        FDataSet->cancel();
    // Once FDataSet is null, later calls, including the destructor's, leave the dataset alone.
    FDataSet = nullptr;
}

void RecordDetailsDialog::keyPressEvent(QKeyEvent* event)
{
    // While the lookup panel is open, Enter searches instead of reaching the default OK button.
    if (lookupPanel->isVisible() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        searchPersons();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// The EDP number

bool RecordDetailsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edpBox && m_edpBox) {
        // Entering the EDP box prefills it.
        if (event->type() == QEvent::FocusIn)
            prefillEdp();
        else if (event->type() == QEvent::FocusOut
                 && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason
                 && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            storeEdpOnLeave();
    } else if ((watched == nameFilter || watched == taxNumberFilter) && event->type() == QEvent::FocusOut && lookupPanel->isVisible()) {
        searchPersons();
    }
    // Events are passed on and never consumed here.
    return QDialog::eventFilter(watched, event);
}

void RecordDetailsDialog::prefillEdp()
{
    // Only an enabled EDP box is prefilled, from its current text and FIzplacDvs.
    if (m_edpBox && m_edpBox->isEnabled())
        m_edpBox->setText(edit::edpPrefill(m_edpBox->text(), FIzplacDvs));
}

int RecordDetailsDialog::checkEdpNumber(const QString& text)
{
    return int(edit::checkEdp(FDataSet->session(), text, FIzplacDvs, FDataSet->value(QStringLiteral("ID_REK2_ZBIR"))));
}

void RecordDetailsDialog::storeEdpOnLeave()
{
    if (!m_edpBox || !FDataSet || !m_edpBox->isEnabled() || m_inEdpExit)
        return;
    // The flag stops a nested call while this one runs, for example when the modal warning moves
    // the focus; the scope guard clears it on every way out, including a thrown exception.
    m_inEdpExit = true;
    const auto done = qScopeGuard([this] { m_inEdpExit = false; });
    const QString text = m_edpBox->text();
    // Unchanged text, including text just stored, is not checked again.
    if (text == FDataSet->asString(kDursIdDok))
        return; // already stored
    try {
        // The check that no other return has the number and its storing are one action.
        const db::FilingLock lock(FDataSet->session(), QStringLiteral("EDP številka"));
        const edit::EdpDecision d = edit::leaveEdpBox(FDataSet->session(), text, FIzplacDvs,
                                                      FDataSet->value(QStringLiteral("ID_REK2_ZBIR")));
        // A warning stores nothing; the box keeps the typed text.
        if (d.action == edit::EdpAction::Warn)
            showWarning(d.message, kOk);
        else if (d.action == edit::EdpAction::Store) {
            storeEdp(text);
            // Emitted only after the store succeeded, together with the id read from ID_REK2_ZBIR.
            emit edpStored(text, FDataSet->asInteger(QStringLiteral("ID_REK2_ZBIR")));
        }
    } catch (const Error& e) {
        GuiMessages::showError(this, e.message());
    }
}

void RecordDetailsDialog::storeEdp(const QString& text)
{
    db::Dataset& ds = *FDataSet;
    // The number is stored at once, in a short unit of its own (Cancel puts the old one back).
    // Whatever else the clerk has typed is not stored with it: it stays in memory for OK.
    QHash<QString, QVariant> typed;
    // Other typed values are saved and the edit is cancelled, so the post below writes only the
    // number. Example: a changed NAZIV is saved, the number is posted alone, then NAZIV is typed
    // back into a fresh edit.
    if (editing()) {
        for (const db::FieldDef& f : ds.fields())
            typed.insert(f.name, ds.value(f.name));
        ds.cancel();
    }
    const auto typeAgain = [&] {
        if (typed.isEmpty())
            return;
        if (!editing())
            ds.edit();
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            if (it.key() != kDursIdDok && ds.value(it.key()) != it.value())
                ds.setValue(it.key(), it.value());
    };
    try {
        db::Transaction unit(ds.session());
        ds.edit();
        ds.setValue(kDursIdDok, text);
        ds.post();
        unit.commit();
    } catch (...) {
        if (editing())
            ds.cancel();
        typeAgain();
        throw;
    }
    typeAgain();
}

// ---------------------------------------------------------------------------------------
// The person lookup

void RecordDetailsDialog::openPersonLookup(const QString& table)
{
    const QRect r = rect();
    // The panel covers the whole dialog and is raised over pMain; repaint draws it at once.
    lookupPanel->setGeometry(0, 0, r.width() - 2, r.height() - 2);
    lookupPanel->show();
    lookupPanel->raise();
    repaint();
    nameFilter->setFocus();
    // The table remembered here is what searchPersons queries.
    FLookupTable = table;
}

void RecordDetailsDialog::searchPersons()
{
    if (!odsLookup || FLookupTable.isEmpty())
        return;
    try {
        // The grid is detached while the lookup dataset is prepared and opened again; if that
        // throws, the grid stays empty.
        personGrid->setDataset(nullptr);
        edit::PersonLookup::prepare(*odsLookup, FLookupTable, nameFilter->text(), taxNumberFilter->text());
        odsLookup->open();
        personGrid->setDataset(odsLookup.get());
    } catch (const Error& e) {
        GuiMessages::showError(this, e.message());
    }
}

void RecordDetailsDialog::clearNameFilter() { nameFilter->clear(); }

void RecordDetailsDialog::clearTaxNumberFilter() { taxNumberFilter->clear(); }

void RecordDetailsDialog::closePersonLookup()
{
    lookupPanel->hide();
    // The focus returns to the NAZIV box when the layout has one.
    if (QLineEdit* first = m_boxes.value(QStringLiteral("NAZIV")))
        first->setFocus();
}

void RecordDetailsDialog::takeChosenPerson()
{
    // Requires an open lookup dataset with a current row.
    if (!FDataSet || !odsLookup || !odsLookup->active() || odsLookup->recNo() < 0)
        return;
    const auto person = edit::PersonLookup::Person::fromDataset(*odsLookup);
    // The person's values go only to the lookup fields of the layout and only to fields the
    // dataset has; each one starts editing if needed.
    for (const auto& a : edit::PersonLookup::take(person, m_layout->lookup().fields)) {
        if (!FDataSet->hasField(a.field))
            continue;
        ensureEditing();
        FDataSet->setValue(a.field, a.value);
        // Any parked unreadable text is dropped, so showValues then shows the value taken from the
        // person.
        m_unreadable.remove(a.field);
    }
    showValues();
    // The check runs on the record's values after the person was taken.
    const QString warning = edit::PersonLookup::agentWarning(FDataSet->asString(QStringLiteral("NAZIV")),
                                                             FDataSet->asString(QStringLiteral("NASLOV")),
                                                             FDataSet->asString(QStringLiteral("POOB_DVS")));
    if (!warning.isEmpty())
        showWarning(warning, kOk);
    // The panel closes after any warning has been answered.
    closePersonLookup();
}

} // namespace rek2
