#include "toolkit/translate/TranslationEditor.h"

#include "base/Error.h"
#include "base/IniFile.h"
#include "toolkit/translate/NewLook.h"
#include "toolkit/translate/TACComboBox.h"
#include "toolkit/translate/core/SqlExport.h"
#include "toolkit/translate/core/TranslationFiles.h"
#include "toolkit/translate/core/TranslationStore.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace rek2::toolkit {

namespace {

const int kMemoLimit = 250;
const char* const kListFields[] = {"NAME", "ORGTEXT", "TRANSLTEXT", "ID_PREVOD_ORG"};

QLabel* panel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMargin(3);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

QPlainTextEdit* memo(QWidget* parent, const char* name)
{
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [m] {
        const QString t = m->toPlainText();
        if (t.size() > kMemoLimit) {
            m->setPlainText(t.left(kMemoLimit));
            m->moveCursor(QTextCursor::End);
        }
    });
    return m;
}

QTableWidget* grid(QWidget* parent, const char* name, const QStringList& titles)
{
    auto* g = new QTableWidget(0, titles.size(), parent);
    g->setObjectName(QLatin1String(name));
    g->setHorizontalHeaderLabels(titles);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

} // namespace

TranslationEditor::TranslationEditor(Context context, QWidget* parent)
    : QDialog(parent)
    , m_c(std::move(context))
{
    setObjectName(QStringLiteral("FTevPrevod"));
    setWindowTitle(QStringLiteral("Form translation..."));
    setAttribute(Qt::WA_DeleteOnClose, true);
    message = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    question = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);
    buildTextPage();
    buildListPage();
    buildSettingsPage();

    const auto key = [this](const QKeySequence& seq, void (TranslationEditor::*slot)()) {
        auto* a = new QAction(this);
        a->setShortcut(seq);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    key(QKeySequence(Qt::Key_F9), &TranslationEditor::saveTranslation);
    key(QKeySequence(Qt::Key_Escape), &TranslationEditor::cancelTextPage);
    key(QKeySequence(Qt::SHIFT | Qt::Key_Escape), &TranslationEditor::cancelAndStop);
    key(QKeySequence(Qt::Key_F4), &TranslationEditor::closeCreatingOnly);
    key(QKeySequence(Qt::Key_F10), &TranslationEditor::takeSuggestion);
    key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D), &TranslationEditor::showClearFormButton);

    resize(640, 420);
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TranslationEditor::buildTextPage()
{
    auto* page = new QWidget(PageControl1);
    page->setObjectName(QStringLiteral("TabText"));
    auto* v = new QVBoxLayout(page);
    PFormName = panel(page, "PFormName");
    PName = panel(page, "PName");
    v->addWidget(PFormName);
    v->addWidget(PName);

    auto* org = new QGroupBox(QStringLiteral("Original text"), page);
    org->setObjectName(QStringLiteral("GBOrg"));
    auto* orgLayout = new QHBoxLayout(org);
    MemoOrg = memo(org, "MemoOrg");
    MemoOrg->setReadOnly(true);
    auto* cancelEnd = new QToolButton(org);
    cancelEnd->setObjectName(QStringLiteral("BCancelEnd"));
    cancelEnd->setText(QStringLiteral("X"));
    cancelEnd->setToolTip(QStringLiteral("Cancel and end"));
    connect(cancelEnd, &QToolButton::clicked, this, &TranslationEditor::cancelAndStop);
    orgLayout->addWidget(MemoOrg);
    orgLayout->addWidget(cancelEnd, 0, Qt::AlignTop);
    v->addWidget(org);

    auto* tr = new QGroupBox(QStringLiteral("Translation text"), page);
    tr->setObjectName(QStringLiteral("GBTransl"));
    auto* trLayout = new QVBoxLayout(tr);
    MemoTransl = memo(tr, "MemoTransl");
    trLayout->addWidget(MemoTransl);
    v->addWidget(tr);

    PSuggestions = new QFrame(page);
    PSuggestions->setObjectName(QStringLiteral("PSuggestions"));
    auto* sLayout = new QVBoxLayout(PSuggestions);
    sLayout->setContentsMargins(0, 0, 0, 0);
    auto* sTitle = new QLabel(QStringLiteral("Suggestions F10"), PSuggestions);
    sTitle->setObjectName(QStringLiteral("LSuggestions"));
    DBGrid3 = new QListWidget(PSuggestions);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    DBGrid3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid3, &QListWidget::itemDoubleClicked, this, &TranslationEditor::takeSuggestion);
    connect(DBGrid3, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(DBGrid3);
        QAction* select = menu.addAction(QStringLiteral("Select"));
        select->setObjectName(QStringLiteral("Select1"));
        if (menu.exec(DBGrid3->viewport()->mapToGlobal(p)) == select)
            takeSuggestion();
    });
    sLayout->addWidget(sTitle);
    sLayout->addWidget(DBGrid3);
    PSuggestions->hide();
    v->addWidget(PSuggestions);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save = button(page, "BSave", QStringLiteral("Save"));
    auto* cancel = button(page, "BCancel", QStringLiteral("Cancel"));
    connect(save, &QPushButton::clicked, this, &TranslationEditor::saveTranslation);
    connect(cancel, &QPushButton::clicked, this, &TranslationEditor::cancelTextPage);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    v->addLayout(buttons);

    StatusBar1 = new QStatusBar(page);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    v->addWidget(StatusBar1);
    PageControl1->addWidget(page);
}

void TranslationEditor::buildListPage()
{
    auto* page = new QWidget(PageControl1);
    page->setObjectName(QStringLiteral("TabList"));
    auto* v = new QVBoxLayout(page);
    PListForm = panel(page, "PListForm");
    v->addWidget(PListForm);

    auto* bar = new QHBoxLayout;
    SBUt = new QToolButton(page);
    SBUt->setObjectName(QStringLiteral("SBUt"));
    SBUt->setText(QStringLiteral("Untranslated"));
    SBT = new QToolButton(page);
    SBT->setObjectName(QStringLiteral("SBT"));
    SBT->setText(QStringLiteral("Translated"));
    for (QToolButton* b : {SBUt, SBT}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, &TranslationEditor::resetListOrder);
        bar->addWidget(b);
    }
    SBUt->setChecked(true);
    BTranslate = button(page, "BTranslate", QStringLiteral("Translate"));
    connect(BTranslate, &QPushButton::clicked, this, &TranslationEditor::translateChosenText);
    bar->addWidget(BTranslate);
    BClearForm = button(page, "BClearForm", QStringLiteral("Clear translat."));
    BClearForm->hide();
    connect(BClearForm, &QPushButton::clicked, this, &TranslationEditor::clearFormTranslations);
    bar->addWidget(BClearForm);
    bar->addStretch();
    CBInstall = new QCheckBox(QStringLiteral("Transfer translations manager"), page);
    CBInstall->setObjectName(QStringLiteral("CBInstall"));
    connect(CBInstall, &QCheckBox::clicked, this, &TranslationEditor::toggleTransferPanel);
    bar->addWidget(CBInstall);
    v->addLayout(bar);

    DBGrid1 = grid(page, "DBGrid1", {QStringLiteral("Name"), QStringLiteral("Org. text"), QStringLiteral("Transl. text"),
                                     QStringLiteral("Id")});
    const int ch = DBGrid1->fontMetrics().averageCharWidth() + 1;
    const int widths[] = {15, 25, 25, 5};
    for (int i = 0; i < 4; ++i)
        DBGrid1->setColumnWidth(i, widths[i] * ch + 8);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TranslationEditor::orderListBy);
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, &TranslationEditor::translateDoubleClickedText);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(DBGrid1);
        menu.setObjectName(QStringLiteral("PopupMenu2"));
        QAction* del = menu.addAction(QStringLiteral("Delete translation"));
        del->setObjectName(QStringLiteral("Deletetranslation1"));
        const int row = DBGrid1->currentRow();
        del->setEnabled(row >= 0 && DBGrid1->item(row, 3) && !DBGrid1->item(row, 3)->text().isEmpty());
        if (menu.exec(DBGrid1->viewport()->mapToGlobal(p)) == del)
            deleteChosenTranslation();
    });
    DBGrid1->installEventFilter(this);
    v->addWidget(DBGrid1, 1);

    PTransfer = new QFrame(page);
    PTransfer->setObjectName(QStringLiteral("PTransfer"));
    PTransfer->setFrameShape(QFrame::StyledPanel);
    auto* g = new QGridLayout(PTransfer);
    auto* title = new QLabel(QStringLiteral("Generate command:"), PTransfer);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    g->addWidget(title, 0, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Applys to:"), PTransfer), 1, 0);
    CBApplys = new QComboBox(PTransfer);
    CBApplys->setObjectName(QStringLiteral("CBApplys"));
    CBApplys->addItems({QStringLiteral("ALL FORMS"), QStringLiteral("CURRENT FORM")});
    CBApplys->setCurrentIndex(-1);
    g->addWidget(CBApplys, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Command:"), PTransfer), 1, 2);
    CBCommand = new QComboBox(PTransfer);
    CBCommand->setObjectName(QStringLiteral("CBCommand"));
    CBCommand->addItems({QStringLiteral("TRANSFER TRANSLATIONS"), QStringLiteral("DELETE TRANSLATIONS")});
    CBCommand->setCurrentIndex(-1);
    g->addWidget(CBCommand, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("To file:"), PTransfer), 2, 0);
    auto* fileRow = new QHBoxLayout;
    EFile = new QLineEdit(QStringLiteral("Translations.sql"), PTransfer);
    EFile->setObjectName(QStringLiteral("EFile"));
    auto* browse = new QToolButton(PTransfer);
    browse->setObjectName(QStringLiteral("SpeedButton1"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, &TranslationEditor::chooseSqlFile);
    fileRow->addWidget(EFile);
    fileRow->addWidget(browse);
    g->addLayout(fileRow, 2, 1, 1, 3);
    auto* commands = new QHBoxLayout;
    auto* apply = button(PTransfer, "Button1", QStringLiteral("Apply command"));
    auto* cancel = button(PTransfer, "Button2", QStringLiteral("Cancel command"));
    auto* generate = button(PTransfer, "BGenerate", QStringLiteral("Generate file"));
    connect(apply, &QPushButton::clicked, this, &TranslationEditor::writeTransferCommand);
    connect(cancel, &QPushButton::clicked, this, &TranslationEditor::withdrawTransferCommand);
    connect(generate, &QPushButton::clicked, this, &TranslationEditor::generateSqlFile);
    commands->addStretch();
    commands->addWidget(apply);
    commands->addWidget(cancel);
    commands->addWidget(generate);
    g->addLayout(commands, 3, 0, 1, 4);
    PTransfer->hide();
    v->addWidget(PTransfer);

    StatusBar2 = new QStatusBar(page);
    StatusBar2->setObjectName(QStringLiteral("StatusBar2"));
    StatusBar2->setSizeGripEnabled(false);
    v->addWidget(StatusBar2);
    PageControl1->addWidget(page);
}

void TranslationEditor::buildSettingsPage()
{
    auto* page = new QWidget(PageControl1);
    page->setObjectName(QStringLiteral("TabSettings"));
    auto* v = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Translation language"), page));
    CBTransLanguage = new TACComboBox(page);
    CBTransLanguage->setObjectName(QStringLiteral("CBTransLanguage"));
    CBTransLanguage->setMinimumWidth(220);
    connect(CBTransLanguage, &TACComboBox::OnMatch, this, &TranslationEditor::takeChosenLanguage);
    top->addWidget(CBTransLanguage, 1);
    v->addLayout(top);

    DBGrid2 = grid(page, "DBGrid2", {QStringLiteral("Code"), QStringLiteral("Description")});
    connect(DBGrid2, &QTableWidget::currentCellChanged, this, &TranslationEditor::showChosenLanguage);
    v->addWidget(DBGrid2, 1);

    auto* edits = new QGridLayout;
    edits->addWidget(new QLabel(QStringLiteral("Code"), page), 0, 0);
    eKoda = new QLineEdit(page);
    eKoda->setObjectName(QStringLiteral("eKoda"));
    eKoda->setMaxLength(5);
    connect(eKoda, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = eKoda->cursorPosition();
        eKoda->setText(t.toUpper());
        eKoda->setCursorPosition(pos);
    });
    edits->addWidget(eKoda, 0, 1);
    edits->addWidget(new QLabel(QStringLiteral("Descriprion"), page), 1, 0);
    eOpis = new QLineEdit(page);
    eOpis->setObjectName(QStringLiteral("eOpis"));
    eOpis->setMaxLength(50);
    connect(eOpis, &QLineEdit::textEdited, this, &TranslationEditor::languageDescriptionEdited);
    edits->addWidget(eOpis, 1, 1);
    auto* buttons = new QHBoxLayout;
    BNew = button(page, "BNew", QStringLiteral("New"));
    BUpdate = button(page, "BUpdate", QStringLiteral("Update"));
    BInsert = button(page, "BInsert", QStringLiteral("Insert"));
    connect(BNew, &QPushButton::clicked, this, &TranslationEditor::newLanguage);
    connect(BUpdate, &QPushButton::clicked, this, &TranslationEditor::updateLanguage);
    connect(BInsert, &QPushButton::clicked, this, &TranslationEditor::insertLanguage);
    buttons->addWidget(BNew);
    buttons->addWidget(BUpdate);
    buttons->addWidget(BInsert);
    buttons->addStretch();
    edits->addLayout(buttons, 2, 1);
    v->addLayout(edits);

    CBStart = new QCheckBox(QStringLiteral("Start program translation"), page);
    CBStart->setObjectName(QStringLiteral("CBStart"));
    CBWrite = new QCheckBox(QStringLiteral("Translation write mode"), page);
    CBWrite->setObjectName(QStringLiteral("CBWrite"));
    v->addWidget(CBStart);
    v->addWidget(CBWrite);
    auto* close = new QHBoxLayout;
    close->addStretch();
    auto* ok = button(page, "BOK", QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    close->addWidget(ok);
    v->addLayout(close);
    PageControl1->addWidget(page);
}

void TranslationEditor::setFreeOnClose(bool on)
{
    setAttribute(Qt::WA_DeleteOnClose, on);
}

void TranslationEditor::runModal()
{
    // The answers are read after the window closed: a window that frees itself goes only
    // when control is back in the caller's event loop.
    const bool free = testAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose, false);
    exec();
    if (free)
        deleteLater();
}

QString TranslationEditor::commandsFile() const
{
    return QDir(m_c.programFolder).filePath(QStringLiteral("PeloraTranslation.ini"));
}

void TranslationEditor::failed(const std::exception& e)
{
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
}

QString TranslationEditor::firstLine(const QPlainTextEdit* m) const
{
    return m->toPlainText().section(u'\n', 0, 0);
}

void TranslationEditor::showStatus(QStatusBar* bar, bool keys)
{
    const auto clear = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (QLabel* l : clear)
        if (l->property("statusPart").toBool())
            delete l;
    QStringList parts{QStringLiteral("Language:"), m_c.language + u' ' + m_c.languageText};
    if (keys)
        parts << QStringLiteral("F9 Save") << QStringLiteral("Esc Cancel");
    for (const QString& p : parts) {
        auto* l = new QLabel(p, bar);
        l->setProperty("statusPart", true);
        bar->addWidget(l);
    }
}

// ------------------------------------------------------------------ text page

EditAnswer TranslationEditor::EditText(const QString& name)
{
    if (m_c.language.isEmpty()) {
        message(QStringLiteral("No language selected."));
        return {};
    }
    if (!m_c.store)
        return {};
    m_saved = m_stop = m_onlyCreate = false;
    std::optional<TranslationStore::EditRow> row;
    try {
        row = m_c.store->textForEdit(m_c.formId, name, m_c.language);
    } catch (const std::exception& e) {
        failed(e);
        return {};
    }
    if (!row)
        return {};
    m_name = name;
    MemoOrg->setPlainText(row->orgText);
    MemoTransl->setPlainText(row->translText);
    m_c.orgId = row->orgId;
    PFormName->setText(m_c.store->formName(m_c.formId));
    PName->setText(name);
    PageControl1->setCurrentIndex(0);
    if (m_c.languageText.isEmpty())
        m_c.languageText = m_c.store->languageText(m_c.language);
    showStatus(StatusBar1, true);

    const QStringList suggestions = m_c.store->suggestions(row->orgId, row->orgText, row->translText);
    DBGrid3->clear();
    DBGrid3->addItems(suggestions);
    if (!suggestions.isEmpty())
        DBGrid3->setCurrentRow(0);
    PSuggestions->setVisible(!suggestions.isEmpty());

    if (m_listMode) {
        MemoTransl->setFocus();
        MemoTransl->selectAll();
        return {};
    }
    runModal();
    EditAnswer a;
    a.stop = m_stop;
    a.onlyCreate = m_onlyCreate;
    a.saved = m_saved;
    a.text = m_saved ? firstLine(MemoTransl) : firstLine(MemoOrg);
    return a;
}

void TranslationEditor::saveTranslation()
{
    if (PageControl1->currentIndex() != 0 || !m_c.store)
        return;
    try {
        m_c.store->saveText(m_c.formId, PName->text(), m_c.language, firstLine(MemoTransl));
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    m_saved = true;
    DBGrid3->clear();
    PSuggestions->hide();
    if (m_listMode) {
        PageControl1->setCurrentIndex(1);
        m_listMode = false;
        refreshList(PName->text());
        if (m_c.form)
            setTag(m_c.form, 0);
        DBGrid1->setFocus();
    } else {
        accept();
    }
}

void TranslationEditor::cancelTextPage()
{
    DBGrid3->clear();
    PSuggestions->hide();
    if (PageControl1->currentIndex() == 0 && m_listMode) {
        PageControl1->setCurrentIndex(1);
        m_listMode = false;
        DBGrid1->setFocus();
    } else {
        reject();
    }
}

void TranslationEditor::cancelAndStop()
{
    m_stop = true;
    reject();
}

void TranslationEditor::closeCreatingOnly()
{
    if (PageControl1->currentIndex() != 0)
        return;
    m_onlyCreate = true;
    reject();
}

void TranslationEditor::takeSuggestion()
{
    if (PSuggestions->isVisible() && DBGrid3->currentItem())
        MemoTransl->setPlainText(DBGrid3->currentItem()->text());
}

void TranslationEditor::focusTranslation()
{
    if (PageControl1->currentIndex() == 0) {
        MemoTransl->setFocus();
        MemoTransl->selectAll();
    }
}

void TranslationEditor::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        focusTranslation();
}

void TranslationEditor::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
}

// ------------------------------------------------------------------ list page

void TranslationEditor::ShowList()
{
    m_order.clear();
    SBUt->setChecked(true);
    PListForm->setText(m_c.store ? m_c.store->formName(m_c.formId) : QString());
    if (m_c.store && m_c.languageText.isEmpty())
        m_c.languageText = m_c.store->languageText(m_c.language);
    refreshList();
    showStatus(StatusBar2, false);
    PageControl1->setCurrentIndex(1);
    DBGrid1->setFocus();
    runModal();
    m_listMode = false;
}

void TranslationEditor::refreshList(const QString& keepName)
{
    const int oldRow = DBGrid1->currentRow();
    DBGrid1->setRowCount(0);
    if (!m_c.store)
        return;
    QVector<TranslationStore::ListRow> rows;
    try {
        rows = m_c.store->list(m_c.formId, m_c.language, SBT->isChecked(), m_order);
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    DBGrid1->setRowCount(rows.size());
    int current = rows.isEmpty() ? -1 : 0;
    for (int r = 0; r < rows.size(); ++r) {
        const QString values[] = {rows[r].name, rows[r].orgText, rows[r].translText, rows[r].orgId};
        for (int c = 0; c < 4; ++c)
            DBGrid1->setItem(r, c, new QTableWidgetItem(values[c]));
        if (!keepName.isEmpty() && rows[r].name.compare(keepName, Qt::CaseInsensitive) == 0)
            current = r;
    }
    // A saved text no longer listed: the row that took its place, or the last one.
    if (!keepName.isEmpty() && current == 0 && !rows.isEmpty()
        && rows[0].name.compare(keepName, Qt::CaseInsensitive) != 0)
        current = std::min<int>(std::max(oldRow, 0), rows.size() - 1);
    if (current >= 0)
        DBGrid1->setCurrentCell(current, 0);
}

void TranslationEditor::resetListOrder()
{
    m_order.clear();
    refreshList();
}

void TranslationEditor::orderListBy(int column)
{
    if (column < 0 || column > 3)
        return;
    m_order = TranslationStore::orderClause(QLatin1String(kListFields[column]));
    refreshList();
}

void TranslationEditor::translateChosenText()
{
    const int row = DBGrid1->currentRow();
    if (row < 0 || !DBGrid1->item(row, 0))
        return;
    m_listMode = true;
    EditText(DBGrid1->item(row, 0)->text());
    if (PageControl1->currentIndex() != 0)
        m_listMode = false;
}

void TranslationEditor::translateDoubleClickedText()
{
    translateChosenText();
}

void TranslationEditor::prepareListMenu()
{
    // The pop-up menu is built when it opens; "Delete translation" is enabled there.
}

void TranslationEditor::deleteChosenTranslation()
{
    const int row = DBGrid1->currentRow();
    if (row < 0 || !m_c.store)
        return;
    const QString orgId = DBGrid1->item(row, 3)->text();
    const QString name = DBGrid1->item(row, 0)->text();
    if (orgId.isEmpty())
        return;
    try {
        m_c.store->deleteText(orgId);
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    LanguageCache cache;
    cache.open(m_c.cacheFile);
    cache.removeKey(PListForm->text(), name);
    cache.close();
    refreshList();
}

void TranslationEditor::showClearFormButton()
{
    if (PageControl1->currentIndex() == 1)
        BClearForm->show();
}

void TranslationEditor::clearFormTranslations()
{
    if (!m_c.store)
        return;
    try {
        m_c.store->clearForm(m_c.formId);
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    LanguageCache cache;
    cache.open(m_c.cacheFile);
    cache.eraseSection(PListForm->text());
    cache.close();
    m_c.formId.clear();
    BClearForm->hide();
    close();
}

bool TranslationEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            translateChosenText();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------------ transfer

bool TranslationEditor::allForms() const
{
    return CBApplys->currentText() == QLatin1String("ALL FORMS");
}

bool TranslationEditor::transferCommand() const
{
    return CBCommand->currentText() != QLatin1String("DELETE TRANSLATIONS");
}

void TranslationEditor::toggleTransferPanel()
{
    PTransfer->setVisible(CBInstall->isChecked());
}

void TranslationEditor::writeTransferCommand()
{
    const QString target = allForms() ? QStringLiteral("ALL") : PListForm->text().toUpper();
    const QString section = transferCommand() ? QStringLiteral("IMPORT") : QStringLiteral("DELETE");
    try {
        IniFile ini(commandsFile());
        ini.setValue(section, target, QStringLiteral("1"));
        if (!transferCommand()) {
            message(QStringLiteral("Success"));
            return;
        }
        ini.setValue(QStringLiteral("FILES"), target, EFile->text());
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    if (question(QStringLiteral("Generate sql file?"))) {
        generateSqlFile();
        message(QStringLiteral("Success"));
    }
}

void TranslationEditor::withdrawTransferCommand()
{
    const QString target = allForms() ? QStringLiteral("ALL") : PListForm->text().toUpper();
    const QString section = transferCommand() ? QStringLiteral("IMPORT") : QStringLiteral("DELETE");
    try {
        IniFile(commandsFile()).setValue(section, target, QStringLiteral("0"));
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    message(QStringLiteral("Success"));
}

void TranslationEditor::chooseSqlFile()
{
    QFileDialog dialog(this, QStringLiteral("Save translations to:"), m_c.programFolder,
                       QStringLiteral("Sql (*.sql);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("sql"));
    if (EFile->text() != QLatin1String("Translations.sql"))
        dialog.selectFile(EFile->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        EFile->setText(QFileInfo(dialog.selectedFiles().front()).fileName());
}

void TranslationEditor::generateSqlFile()
{
    if (!m_c.store)
        return;
    QString file = EFile->text();
    if (file == QLatin1String("Translation.sql"))
        file = QDir(m_c.programFolder).filePath(file);
    try {
        SqlExport::generate(*m_c.store, file, m_c.programName, allForms() ? QString() : PListForm->text());
    } catch (const std::exception& e) {
        failed(e);
    }
}

// ------------------------------------------------------------------ language page

TranslationEditor::SettingsAnswer TranslationEditor::ShowSettings(bool translation, bool writeMode)
{
    CBStart->setChecked(translation);
    CBWrite->setChecked(writeMode);
    refreshLanguages();
    CBTransLanguage->setEditText(m_c.language);
    CBTransLanguage->match();
    PageControl1->setCurrentIndex(2);
    runModal();
    SettingsAnswer a;
    const QString text = CBTransLanguage->currentText();
    const qsizetype space = text.indexOf(u' ');
    a.language = (space < 0 ? text : text.left(space)).trimmed().toUpper();
    a.languageText = space < 0 ? QString() : text.mid(space + 1).trimmed();
    a.translation = CBStart->isChecked();
    a.writeMode = CBWrite->isChecked();
    return a;
}

void TranslationEditor::refreshLanguages()
{
    if (!m_c.store)
        return;
    const QString text = CBTransLanguage->currentText();
    CBTransLanguage->clear();
    DBGrid2->blockSignals(true);
    DBGrid2->setRowCount(0);
    try {
        for (const auto& [code, description] : m_c.store->languages())
            CBTransLanguage->addItem(code + u' ' + description);
        const TranslationStore::Result r = m_c.store->select(QStringLiteral("select * from Prevod_Jeziki"));
        const int code = r.columns.indexOf(QStringLiteral("KODA_JEZIKA"));
        const int opis = r.columns.indexOf(QStringLiteral("OPIS"));
        DBGrid2->setRowCount(r.rows.size());
        for (int i = 0; i < r.rows.size(); ++i) {
            DBGrid2->setItem(i, 0, new QTableWidgetItem(r.rows[i].value(code).toString()));
            DBGrid2->setItem(i, 1, new QTableWidgetItem(r.rows[i].value(opis).toString()));
        }
    } catch (const std::exception& e) {
        failed(e);
    }
    DBGrid2->blockSignals(false);
    CBTransLanguage->setEditText(text);
    if (DBGrid2->rowCount() > 0)
        DBGrid2->setCurrentCell(0, 0);
    showChosenLanguage();
}

void TranslationEditor::showChosenLanguage()
{
    const int row = DBGrid2->currentRow();
    if (row >= 0 && DBGrid2->item(row, 0)) {
        eKoda->setText(DBGrid2->item(row, 0)->text());
        eOpis->setText(DBGrid2->item(row, 1) ? DBGrid2->item(row, 1)->text() : QString());
    }
    eKoda->setEnabled(false);
    BInsert->setEnabled(false);
    BUpdate->setEnabled(false);
}

void TranslationEditor::languageDescriptionEdited()
{
    BUpdate->setEnabled(!eKoda->isEnabled());
    BInsert->setEnabled(eKoda->isEnabled());
}

void TranslationEditor::newLanguage()
{
    eKoda->clear();
    eOpis->clear();
    eKoda->setEnabled(true);
    eKoda->setFocus();
    BUpdate->setEnabled(false);
    BInsert->setEnabled(true);
}

void TranslationEditor::insertLanguage()
{
    if (!m_c.store || eKoda->text().trimmed().isEmpty())
        return;
    try {
        m_c.store->insertLanguage(eKoda->text(), eOpis->text());
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    refreshLanguages();
}

void TranslationEditor::updateLanguage()
{
    if (!m_c.store)
        return;
    try {
        m_c.store->updateLanguage(eKoda->text(), eOpis->text());
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    refreshLanguages();
}

void TranslationEditor::takeChosenLanguage()
{
    const QString text = CBTransLanguage->currentText();
    const qsizetype space = text.indexOf(u' ');
    m_c.language = (space < 0 ? text : text.left(space)).trimmed().toUpper();
}

} // namespace rek2::toolkit
