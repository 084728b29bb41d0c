/*
 * Builds the "Parametri" tab out of two group boxes and moves values between their edits and
 * ParametersTab. The constructor builds the left panel (payer fields with their "INI" marks and
 * the two check settings) and the right panel (one edit per spreadsheet column, kept in
 * m_mappingEdits under the column's name). fill() hands the current panel to the tab and shows
 * what it returns, then rereads the mapping and the check settings. Both "Shrani" buttons go
 * through run(), so any failure ends in an error box and the page stays as it was.
 */
#include "gui/ParametersPage.h"

#include "base/Error.h"
#include "context/RekContext.h"
#include "gui/DateField.h"
#include "gui/GuiMessages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace rek2 {

namespace {

// Right-aligned and vertically centred, so each label sits flush against the edit in the grid's
// next column.
QLabel* rightLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The small red "INI" mark beside a value the settings file decides.
QLabel* iniMark(const QString& name, QWidget* parent)
{
    // An empty name leaves the mark without an object name. The two folder marks are made that way
    // and are not kept in any member, so nothing can find or hide them later.
    auto* l = new QLabel(QStringLiteral("INI"), parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setToolTip(QStringLiteral("Vrednost je zapisana v datoteki rek2.ini"));
    QFont f = l->font();
    f.setBold(true);
    // The mark is bold and 85% of the label's usual size, so it stays small beside its edit.
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0xC0, 0, 0));
    l->setPalette(p);
    return l;
}

QLineEdit* lineEdit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

} // namespace

ParametersPage::ParametersPage(RekContext& ctx, QString programFolder, ActionRunner runAction, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_tab(ctx, std::move(programFolder))
    , m_runAction(std::move(runAction))
{
    setObjectName(QStringLiteral("tsParams"));
    auto* h = new QHBoxLayout(this);
    // Both builders must run before the addWidget calls below, because they create payerBox and
    // importMappingBox.
    buildLeft();
    buildRight();
    // Both panels as tall as their edits, side by side at the top of the page.
    h->addWidget(payerBox, 1, Qt::AlignTop);
    // With a stretch of 0 the mapping box keeps its natural width, and the payer box (stretch 1)
    // takes all extra width.
    h->addWidget(importMappingBox, 0, Qt::AlignTop);
}

void ParametersPage::buildLeft()
{
    payerBox = new QGroupBox(QStringLiteral("Izplačevalec in nastavitve"), this);
    payerBox->setObjectName(QStringLiteral("Panel17"));
    auto* v = new QVBoxLayout(payerBox);
    auto* g = new QGridLayout;
    // Only the edit column stretches. Column 2 keeps at least 24 pixels for the marks, so hiding
    // or showing a mark does not shift the edits.
    g->setColumnStretch(1, 1);
    g->setColumnMinimumWidth(2, 24);
    v->addLayout(g);

    int row = 0;
    // Creates the edit straight into the member pointer passed by reference, gives it a buddy
    // label and an optional mark in column 2, and moves on one row. The label is returned so that
    // a caller can rename or hide it.
    const auto add = [&](const QString& label, QLineEdit*& edit, const QString& name, QLabel* mark = nullptr) {
        edit = lineEdit(name, payerBox);
        QLabel* l = rightLabel(label, payerBox);
        l->setBuddy(edit);
        g->addWidget(l, row, 0);
        g->addWidget(edit, row, 1);
        if (mark)
            g->addWidget(mark, row, 2);
        ++row;
        return l;
    };
    add(QStringLiteral("Izplačevalec"), payerName, QStringLiteral("eIzp"));
    add(QStringLiteral("Naslov"), payerAddress, QStringLiteral("eIzpNaslov"));
    add(QStringLiteral("Davčna številka"), payerTaxNumber, QStringLiteral("eIzpDVS"));
    // The marks are made before their rows because add() places them, and they are kept in members
    // so that showPanel can show or hide them.
    responsiblePersonIniMark = iniMark(QStringLiteral("lOdgOsebaIni"), payerBox);
    add(QStringLiteral("Odgovorna oseba"), responsiblePerson, QStringLiteral("eOdgOsb"), responsiblePersonIniMark);
    responsiblePhoneIniMark = iniMark(QStringLiteral("lOdgOsebaTelIni"), payerBox);
    add(QStringLiteral("Telefon odgovorne osebe"), responsiblePhone, QStringLiteral("eTelOdgOsb"), responsiblePhoneIniMark);
    add(QStringLiteral("Vplačilni podračun"), paymentSubaccount, QStringLiteral("eVplPodRCN"));
    add(QStringLiteral("XML pot"), xmlFolder, QStringLiteral("eXMLPot"), iniMark({}, payerBox));
    add(QStringLiteral("XML Arhiv pot"), xmlArchiveFolder, QStringLiteral("eXMLArhivPot"), iniMark({}, payerBox));
    taxEventCodesIniMark = iniMark(QStringLiteral("lSfDogDvcOdtIni"), payerBox);
    // The codes row keeps its label as well, so the whole row (label, edit, mark) can be hidden
    // and shown together.
    taxEventCodesLabel = add(QStringLiteral("Šifre dog. za davčni odtegljaj"), taxEventCodes, QStringLiteral("eSfDogDvcOdt"),
                       taxEventCodesIniMark);
    taxEventCodesLabel->setObjectName(QStringLiteral("lSfDogDvcOdt"));
    checkEdpDays = new QSpinBox(payerBox);
    checkEdpDays->setObjectName(QStringLiteral("eKontrolaEdpDni"));
    // The allowed range runs from 0 to 3650 days.
    checkEdpDays->setRange(0, 3650);
    checkEdpDays->setToolTip(QStringLiteral("Kontrola opozori na zapisane zbirne, ki so brez EDP številke dlje od toliko dni"));
    QLabel* lKontrola = rightLabel(QStringLiteral("Dni brez EDP številke (kontrola)"), payerBox);
    lKontrola->setBuddy(checkEdpDays);
    g->addWidget(lKontrola, row, 0);
    // AlignLeft keeps the spin box at its own size instead of stretching it across the edit
    // column.
    g->addWidget(checkEdpDays, row, 1, Qt::AlignLeft);
    ++row;
    checkRekoFrom = new DateField(payerBox);
    checkRekoFrom->setObjectName(QStringLiteral("eKontrolaRekoOd"));
    checkRekoFrom->setToolTip(QStringLiteral("Kontrola opozori na zbirne z izplačilom od tega dne naprej: FURS jih sprejema na obrazcu REK-O"));
    QLabel* lKontrolaRekoOd = rightLabel(QStringLiteral("Obrazec REK-O od (kontrola)"), payerBox);
    lKontrolaRekoOd->setBuddy(checkRekoFrom);
    g->addWidget(lKontrolaRekoOd, row, 0);
    g->addWidget(checkRekoFrom, row, 1, Qt::AlignLeft);
    ++row;
    xmlFolder->setToolTip(QStringLiteral("Mapa za nove XML datoteke; \\ ali ..\\ na začetku pomeni mapo programa"));
    xmlArchiveFolder->setToolTip(QStringLiteral("Mapa za poslane XML datoteke; \\ ali ..\\ na začetku pomeni mapo programa"));
    taxEventCodes->setToolTip(QStringLiteral("Šifre dogodkov, npr. 'X1','X2'"));
    // Both marks start hidden. showPanel decides their visibility from the Panel once fill() has
    // run.
    for (QWidget* w : {static_cast<QWidget*>(responsiblePersonIniMark), static_cast<QWidget*>(responsiblePhoneIniMark)})
        w->hide();
    // The codes row stays hidden until a Panel with codesShown set is shown.
    for (QWidget* w : {static_cast<QWidget*>(taxEventCodes), static_cast<QWidget*>(taxEventCodesLabel),
                       static_cast<QWidget*>(taxEventCodesIniMark)})
        w->hide();

    saveButton = new QPushButton(QStringLiteral("Shrani"), payerBox);
    saveButton->setObjectName(QStringLiteral("bShraniIni"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    v->addSpacing(6);
    v->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, &ParametersPage::saveParameters);
}

void ParametersPage::buildRight()
{
    importMappingBox = new QGroupBox(QStringLiteral("Uvoz iz XLS: stolpci"), this);
    importMappingBox->setObjectName(QStringLiteral("Panel18"));
    auto* v = new QVBoxLayout(importMappingBox);
    auto* g = new QGridLayout;
    g->setVerticalSpacing(3);
    v->addLayout(g);

    // Each edit is named "dbe" plus the column, carries the column as a "column" property and is
    // stored in m_mappingEdits under that key. fillMapping, saveImportMapping and mappingEdit()
    // all look edits up by this key.
    const auto add = [&](const QString& column, const QString& label, int row) {
        QLineEdit* e = lineEdit(QStringLiteral("dbe") + column, importMappingBox);
        e->setProperty("column", column);
        QLabel* l = rightLabel(label, importMappingBox);
        l->setBuddy(e);
        g->addWidget(l, row, 0);
        g->addWidget(e, row, 1);
        m_mappingEdits.insert(column, e);
        return e;
    };
    QLineEdit* start = add(QStringLiteral("START_PODATKOV"), ImportMapping::label(QStringLiteral("START_PODATKOV")), 0);
    // The validator is parented to the edit and allows only whole numbers from 1 to 999999. An
    // empty text is later read as 0.
    start->setValidator(new QIntValidator(1, 999999, start));
    // The width fits seven digits plus a 12-pixel margin. Every letter edit copies this fixed
    // width, so all edits in the right panel line up.
    start->setFixedWidth(start->fontMetrics().horizontalAdvance(QStringLiteral("9999999")) + 12);
    start->setToolTip(QStringLiteral("Številka prve vrstice s podatki (vrstice štejejo od 1)"));
    // One validator, owned by the page, is shared by all letter edits. It accepts zero to two
    // letters of either case, so a column can also be left empty.
    const auto* letters = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z]{0,2}")), this);
    int row = 1;
    // The letter rows start at 1, below START_PODATKOV, in the order ImportMapping::fields()
    // gives.
    for (const ImportMapping::Field& f : ImportMapping::fields()) {
        QLineEdit* e = add(QString::fromLatin1(f.column), QString::fromUtf8(f.label), row++);
        e->setValidator(letters);
        e->setMaxLength(2);
        e->setFixedWidth(start->width());
        e->setToolTip(QStringLiteral("Stolpec lista: ena ali dve črki (A do ZZ)"));
        // Column letters are capitals; a small letter typed is taken as its capital.
        connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
            if (text != text.toUpper()) {
                // setText puts the cursor at the end, so the position is saved and put back;
                // typing "b" after "A" gives "AB" with the cursor still at 2. setText does not
                // emit textEdited, so this handler does not call itself again.
                const int pos = e->cursorPosition();
                e->setText(text.toUpper());
                e->setCursorPosition(pos);
            }
        });
    }

    saveMappingButton = new QPushButton(QStringLiteral("Shrani"), importMappingBox);
    saveMappingButton->setObjectName(QStringLiteral("bShraniXLSParams"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveMappingButton);
    v->addSpacing(6);
    v->addLayout(buttons);
    connect(saveMappingButton, &QPushButton::clicked, this, &ParametersPage::saveImportMapping);
}

// When the window supplied an ActionRunner, the action is handed over to it completely. Otherwise
// only rek2::Error and std::exception are caught here, and anything else propagates.
void ParametersPage::run(const std::function<void()>& action)
{
    if (m_runAction) {
        m_runAction(action);
        return;
    }
    try {
        action();
    } catch (const Error& e) {
        GuiMessages::showError(this, e.message());
    } catch (const std::exception& e) {
        // The exception's text is decoded with the local 8-bit encoding.
        GuiMessages::showError(this, QString::fromLocal8Bit(e.what()));
    }
}

// Reads the edits into a Panel. This Panel is what fill() passes to the tab and what
// saveParameters asks it to store.
ParametersService::Panel ParametersPage::shownPanel() const
{
    ParametersService::Panel p;
    p.izp = payerName->text();
    p.izpNaslov = payerAddress->text();
    p.izpDvs = payerTaxNumber->text();
    p.odgOsb = responsiblePerson->text();
    p.telOdgOsb = responsiblePhone->text();
    p.vplPodrcn = paymentSubaccount->text();
    p.xmlPot = xmlFolder->text();
    p.xmlArhivPot = xmlArchiveFolder->text();
    p.sfDogDvcOdt = taxEventCodes->text();
    // isVisibleTo: the marks count as shown while the tab itself is hidden.
    p.odgOsebaIni = responsiblePersonIniMark->isVisibleTo(this);
    p.odgOsebaTelIni = responsiblePhoneIniMark->isVisibleTo(this);
    p.codesShown = taxEventCodes->isVisibleTo(this);
    return p;
}

// The codes' edit, label and mark follow one flag, so the row is either fully shown or fully
// hidden. Each cursor is reset to 0 so that a long text shows its beginning.
void ParametersPage::showPanel(const ParametersService::Panel& p)
{
    payerName->setText(p.izp);
    payerAddress->setText(p.izpNaslov);
    payerTaxNumber->setText(p.izpDvs);
    responsiblePerson->setText(p.odgOsb);
    responsiblePhone->setText(p.telOdgOsb);
    paymentSubaccount->setText(p.vplPodrcn);
    xmlFolder->setText(p.xmlPot);
    xmlArchiveFolder->setText(p.xmlArhivPot);
    taxEventCodes->setText(p.sfDogDvcOdt);
    responsiblePersonIniMark->setVisible(p.odgOsebaIni);
    responsiblePhoneIniMark->setVisible(p.odgOsebaTelIni);
    taxEventCodes->setVisible(p.codesShown);
    taxEventCodesLabel->setVisible(p.codesShown);
    taxEventCodesIniMark->setVisible(p.codesShown);
    for (QLineEdit* e : {payerName, payerAddress, payerTaxNumber, responsiblePerson, responsiblePhone, paymentSubaccount, xmlFolder, xmlArchiveFolder, taxEventCodes})
        e->setCursorPosition(0);
}

// Fills every mapping edit from the mapping as the tab reads it. START_PODATKOV is shown empty
// when it is 0 or less, and a column missing from m.letters also shows empty.
void ParametersPage::fillMapping()
{
    const ImportMapping m = m_tab.mapping();
    for (auto it = m_mappingEdits.cbegin(); it != m_mappingEdits.cend(); ++it) {
        if (it.key() == QLatin1String("START_PODATKOV"))
            it.value()->setText(m.startPodatkov > 0 ? QString::number(m.startPodatkov) : QString());
        else
            it.value()->setText(m.letters.value(it.key()));
    }
}

void ParametersPage::fill()
{
    // The panel currently shown goes into m_tab.fill, and its result replaces the left panel's
    // edits. After that come the mapping, the EDP days and the REK-O date.
    showPanel(m_tab.fill(shownPanel()));
    fillMapping();
    checkEdpDays->setValue(m_tab.edpDays());
    checkRekoFrom->setDate(m_tab.formCutOver());
}

void ParametersPage::saveParameters()
{
    run([this] {
        // Told once the save is over and its filing lock released.
        const ParametersSaved saved = m_tab.save(shownPanel(), checkEdpDays->value(), checkRekoFrom->date());
        // Each notice gets its own error box. They come before the edits are replaced with what
        // was actually stored, and the list of unsaved fields comes after, as one box with one
        // field per line.
        for (const QString& n : saved.notices)
            m_ctx.messages.napaka(n, QStringLiteral("V redu"));
        showPanel(saved.stored);
        if (!saved.notStored.isEmpty())
            m_ctx.messages.napaka(QStringLiteral("Niso shranjeni:\n") + saved.notStored.join(u'\n'), QStringLiteral("V redu"));
    });
}

void ParametersPage::saveImportMapping()
{
    run([this] {
        ImportMapping m;
        // The start row is taken from trimmed text; empty or non-numeric text gives 0, which
        // fillMapping then shows as empty. Letters are trimmed and upper-cased before they are
        // set.
        m.exists = true;
        m.startPodatkov = mappingEdit(QStringLiteral("START_PODATKOV"))->text().trimmed().toInt();
        for (const ImportMapping::Field& f : ImportMapping::fields())
            m.setValue(f.column, m_mappingEdits.value(QString::fromLatin1(f.column))->text().trimmed().toUpper());
        m_tab.saveMapping(m);
        // Rereading the mapping after the save makes the edits show what the tab now returns
        // rather than what was typed.
        fillMapping();
    });
}

} // namespace rek2
