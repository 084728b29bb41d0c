/*
 * Builds and drives the translation editor: one dialog whose stacked pages are the text page
 * (index 0, one text of a form), the list page (index 1, the form's texts) and the settings page
 * (index 2, languages). The entry points EditText, ShowList and ShowSettings fill their page, run
 * the dialog modally through runModal and read the answers from the widgets afterwards. All data
 * go through the context's TranslationStore, and each store exception ends the step with an error
 * box. A text opened from the list is edited in list mode: the text page replaces the list inside
 * the running modal loop, and save or cancel go back to the list. The transfer panel writes
 * commands to PeloraTranslation.ini and generates an SQL file.
 */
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

// The longest text a memo keeps; the memo helper cuts anything longer.
const int kMemoLimit = 250;
// The store's field for each column of the list grid, in the grid's column order (Name, Org. text,
// Transl. text, Id); orderListBy indexes this array by the clicked column.
const char* const kListFields[] = {"NAME", "ORGTEXT", "TRANSLTEXT", "ID_PREVOD_ORG"};

// A bold, sunken label used as a heading line on the pages.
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
    // Push buttons in a QDialog are auto-default, so Return would press them; here Return is left
    // to the dialog and to the list grid's filter.
    b->setAutoDefault(false);
    return b;
}

QPlainTextEdit* memo(QWidget* parent, const char* name)
{
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    // Enforced after every change. Pasting 300 characters leaves the first 250 and puts the caret
    // at the end. setPlainText raises textChanged once more, but the text is then within the
    // limit, so nothing repeats.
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
    // The grids only show data; every change goes through the store and a refresh.
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are the font height plus 6 pixels.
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
    // On by default: runModal frees the dialog after its answers are read; setFreeOnClose can turn
    // this off.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // message and question are replaceable callables that every step uses to talk to the user.
    // question counts any answer other than No as yes.
    message = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    question = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(pages);
    // The build order fixes the page indices 0 (text), 1 (list) and 2 (settings) that the rest of
    // the code tests.
    buildTextPage();
    buildListPage();
    buildSettingsPage();

    // Each shortcut is an action on the dialog with window context, so it fires whichever page or
    // child has focus. The slots therefore check the current page themselves where a key belongs
    // to one page only.
    const auto key = [this](const QKeySequence& seq, void (TranslationEditor::*slot)()) {
        auto* a = new QAction(this);
        a->setShortcut(seq);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    key(QKeySequence(Qt::Key_F9), &TranslationEditor::saveTranslation);
    // Escape goes through cancelTextPage: in list mode it returns to the list, otherwise it closes
    // the dialog.
    key(QKeySequence(Qt::Key_Escape), &TranslationEditor::cancelTextPage);
    key(QKeySequence(Qt::SHIFT | Qt::Key_Escape), &TranslationEditor::cancelAndStop);
    key(QKeySequence(Qt::Key_F4), &TranslationEditor::closeCreatingOnly);
    key(QKeySequence(Qt::Key_F10), &TranslationEditor::takeSuggestion);
    // Ctrl+Alt+D reveals the hidden "Clear translat." button, and only while the list page is
    // shown.
    key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D), &TranslationEditor::showClearFormButton);

    resize(640, 420);
    // The dialog is moved by the difference of the two centres, which centres it on its screen's
    // available area.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TranslationEditor::buildTextPage()
{
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("TabText"));
    auto* v = new QVBoxLayout(page);
    formNameLabel = panel(page, "PFormName");
    textNameLabel = panel(page, "PName");
    v->addWidget(formNameLabel);
    v->addWidget(textNameLabel);

    auto* org = new QGroupBox(QStringLiteral("Original text"), page);
    org->setObjectName(QStringLiteral("GBOrg"));
    auto* orgLayout = new QHBoxLayout(org);
    originalText = memo(org, "MemoOrg");
    // The original stays read-only; only the translation memo is edited and saved.
    originalText->setReadOnly(true);
    auto* cancelEnd = new QToolButton(org);
    cancelEnd->setObjectName(QStringLiteral("BCancelEnd"));
    cancelEnd->setText(QStringLiteral("X"));
    cancelEnd->setToolTip(QStringLiteral("Cancel and end"));
    connect(cancelEnd, &QToolButton::clicked, this, &TranslationEditor::cancelAndStop);
    orgLayout->addWidget(originalText);
    orgLayout->addWidget(cancelEnd, 0, Qt::AlignTop);
    v->addWidget(org);

    auto* tr = new QGroupBox(QStringLiteral("Translation text"), page);
    tr->setObjectName(QStringLiteral("GBTransl"));
    auto* trLayout = new QVBoxLayout(tr);
    translationText = memo(tr, "MemoTransl");
    trLayout->addWidget(translationText);
    v->addWidget(tr);

    // Hidden until EditText finds suggestions for the text.
    suggestionsPanel = new QFrame(page);
    suggestionsPanel->setObjectName(QStringLiteral("PSuggestions"));
    auto* sLayout = new QVBoxLayout(suggestionsPanel);
    sLayout->setContentsMargins(0, 0, 0, 0);
    auto* sTitle = new QLabel(QStringLiteral("Suggestions F10"), suggestionsPanel);
    sTitle->setObjectName(QStringLiteral("LSuggestions"));
    suggestionList = new QListWidget(suggestionsPanel);
    suggestionList->setObjectName(QStringLiteral("DBGrid3"));
    suggestionList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(suggestionList, &QListWidget::itemDoubleClicked, this, &TranslationEditor::takeSuggestion);
    // The menu is built on each request; choosing Select takes the current suggestion, as F10 and
    // a double-click do.
    connect(suggestionList, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(suggestionList);
        QAction* select = menu.addAction(QStringLiteral("Select"));
        select->setObjectName(QStringLiteral("Select1"));
        if (menu.exec(suggestionList->viewport()->mapToGlobal(p)) == select)
            takeSuggestion();
    });
    sLayout->addWidget(sTitle);
    sLayout->addWidget(suggestionList);
    suggestionsPanel->hide();
    v->addWidget(suggestionsPanel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save = button(page, "BSave", QStringLiteral("Save"));
    auto* cancel = button(page, "BCancel", QStringLiteral("Cancel"));
    connect(save, &QPushButton::clicked, this, &TranslationEditor::saveTranslation);
    connect(cancel, &QPushButton::clicked, this, &TranslationEditor::cancelTextPage);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    v->addLayout(buttons);

    textStatus = new QStatusBar(page);
    textStatus->setObjectName(QStringLiteral("StatusBar1"));
    textStatus->setSizeGripEnabled(false);
    v->addWidget(textStatus);
    pages->addWidget(page);
}

void TranslationEditor::buildListPage()
{
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("TabList"));
    auto* v = new QVBoxLayout(page);
    listFormLabel = panel(page, "PListForm");
    v->addWidget(listFormLabel);

    auto* bar = new QHBoxLayout;
    untranslatedButton = new QToolButton(page);
    untranslatedButton->setObjectName(QStringLiteral("SBUt"));
    untranslatedButton->setText(QStringLiteral("Untranslated"));
    translatedButton = new QToolButton(page);
    translatedButton->setObjectName(QStringLiteral("SBT"));
    translatedButton->setText(QStringLiteral("Translated"));
    // The two buttons are checkable and auto-exclusive, so one of them stays checked. refreshList
    // reads translatedButton to choose the rows, and a click on either button also drops the
    // column order.
    for (QToolButton* b : {untranslatedButton, translatedButton}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, &TranslationEditor::resetListOrder);
        bar->addWidget(b);
    }
    untranslatedButton->setChecked(true);
    translateButton = button(page, "BTranslate", QStringLiteral("Translate"));
    connect(translateButton, &QPushButton::clicked, this, &TranslationEditor::translateChosenText);
    bar->addWidget(translateButton);
    // Stays hidden until showClearFormButton shows it.
    clearFormButton = button(page, "BClearForm", QStringLiteral("Clear translat."));
    clearFormButton->hide();
    connect(clearFormButton, &QPushButton::clicked, this, &TranslationEditor::clearFormTranslations);
    bar->addWidget(clearFormButton);
    bar->addStretch();
    transferBox = new QCheckBox(QStringLiteral("Transfer translations manager"), page);
    transferBox->setObjectName(QStringLiteral("CBInstall"));
    connect(transferBox, &QCheckBox::clicked, this, &TranslationEditor::toggleTransferPanel);
    bar->addWidget(transferBox);
    v->addLayout(bar);

    textList = grid(page, "DBGrid1", {QStringLiteral("Name"), QStringLiteral("Org. text"), QStringLiteral("Transl. text"),
                                     QStringLiteral("Id")});
    // Widths are given in characters: chars × (average character width + 1) + 8. With an average
    // width of 6, the Name column is 15 × 7 + 8 = 113 pixels.
    const int ch = textList->fontMetrics().averageCharWidth() + 1;
    const int widths[] = {15, 25, 25, 5};
    for (int i = 0; i < 4; ++i)
        textList->setColumnWidth(i, widths[i] * ch + 8);
    textList->horizontalHeader()->setSectionsClickable(true);
    connect(textList->horizontalHeader(), &QHeaderView::sectionClicked, this, &TranslationEditor::orderListBy);
    connect(textList, &QTableWidget::cellDoubleClicked, this, &TranslationEditor::translateDoubleClickedText);
    textList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(textList, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(textList);
        menu.setObjectName(QStringLiteral("PopupMenu2"));
        QAction* del = menu.addAction(QStringLiteral("Delete translation"));
        del->setObjectName(QStringLiteral("Deletetranslation1"));
        const int row = textList->currentRow();
        // Delete is offered only when the current row has a non-empty Id, the key that
        // deleteChosenTranslation passes to the store.
        del->setEnabled(row >= 0 && textList->item(row, 3) && !textList->item(row, 3)->text().isEmpty());
        if (menu.exec(textList->viewport()->mapToGlobal(p)) == del)
            deleteChosenTranslation();
    });
    // Lets eventFilter catch Return and Enter on the grid.
    textList->installEventFilter(this);
    v->addWidget(textList, 1);

    transferPanel = new QFrame(page);
    transferPanel->setObjectName(QStringLiteral("PTransfer"));
    transferPanel->setFrameShape(QFrame::StyledPanel);
    auto* g = new QGridLayout(transferPanel);
    auto* title = new QLabel(QStringLiteral("Generate command:"), transferPanel);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    g->addWidget(title, 0, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Applys to:"), transferPanel), 1, 0);
    transferScope = new QComboBox(transferPanel);
    transferScope->setObjectName(QStringLiteral("CBApplys"));
    transferScope->addItems({QStringLiteral("ALL FORMS"), QStringLiteral("CURRENT FORM")});
    // No scope is preselected. With the empty text, allForms is false, so commands apply to the
    // current form.
    transferScope->setCurrentIndex(-1);
    g->addWidget(transferScope, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Command:"), transferPanel), 1, 2);
    transferCommandChoice = new QComboBox(transferPanel);
    transferCommandChoice->setObjectName(QStringLiteral("CBCommand"));
    transferCommandChoice->addItems({QStringLiteral("TRANSFER TRANSLATIONS"), QStringLiteral("DELETE TRANSLATIONS")});
    // No command is preselected either. transferCommand only tests for "DELETE TRANSLATIONS", so
    // the empty choice counts as a transfer.
    transferCommandChoice->setCurrentIndex(-1);
    g->addWidget(transferCommandChoice, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("To file:"), transferPanel), 2, 0);
    auto* fileRow = new QHBoxLayout;
    // The default name; chooseSqlFile preselects a file only when this text has been changed.
    sqlFileBox = new QLineEdit(QStringLiteral("Translations.sql"), transferPanel);
    sqlFileBox->setObjectName(QStringLiteral("EFile"));
    auto* browse = new QToolButton(transferPanel);
    browse->setObjectName(QStringLiteral("SpeedButton1"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, &TranslationEditor::chooseSqlFile);
    fileRow->addWidget(sqlFileBox);
    fileRow->addWidget(browse);
    g->addLayout(fileRow, 2, 1, 1, 3);
    auto* commands = new QHBoxLayout;
    auto* apply = button(transferPanel, "Button1", QStringLiteral("Apply command"));
    auto* cancel = button(transferPanel, "Button2", QStringLiteral("Cancel command"));
    auto* generate = button(transferPanel, "BGenerate", QStringLiteral("Generate file"));
    connect(apply, &QPushButton::clicked, this, &TranslationEditor::writeTransferCommand);
    connect(cancel, &QPushButton::clicked, this, &TranslationEditor::withdrawTransferCommand);
    connect(generate, &QPushButton::clicked, this, &TranslationEditor::generateSqlFile);
    commands->addStretch();
    commands->addWidget(apply);
    commands->addWidget(cancel);
    commands->addWidget(generate);
    g->addLayout(commands, 3, 0, 1, 4);
    // Shown and hidden by the "Transfer translations manager" box.
    transferPanel->hide();
    v->addWidget(transferPanel);

    listStatus = new QStatusBar(page);
    listStatus->setObjectName(QStringLiteral("StatusBar2"));
    listStatus->setSizeGripEnabled(false);
    v->addWidget(listStatus);
    pages->addWidget(page);
}

void TranslationEditor::buildSettingsPage()
{
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("TabSettings"));
    auto* v = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Translation language"), page));
    languageChoice = new TACComboBox(page);
    languageChoice->setObjectName(QStringLiteral("CBTransLanguage"));
    languageChoice->setMinimumWidth(220);
    // Each completion in the combo box stores the chosen code in the context through
    // takeChosenLanguage.
    connect(languageChoice, &TACComboBox::OnMatch, this, &TranslationEditor::takeChosenLanguage);
    top->addWidget(languageChoice, 1);
    v->addLayout(top);

    languageList = grid(page, "DBGrid2", {QStringLiteral("Code"), QStringLiteral("Description")});
    // Moving through the grid copies the current language into the code and description fields.
    connect(languageList, &QTableWidget::currentCellChanged, this, &TranslationEditor::showChosenLanguage);
    v->addWidget(languageList, 1);

    auto* edits = new QGridLayout;
    edits->addWidget(new QLabel(QStringLiteral("Code"), page), 0, 0);
    languageCode = new QLineEdit(page);
    languageCode->setObjectName(QStringLiteral("eKoda"));
    // Codes are at most 5 characters and shown in upper case. textEdited fires only for user
    // edits, not for setText, so this does not call itself; the caret position is restored after
    // the rewrite.
    languageCode->setMaxLength(5);
    connect(languageCode, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = languageCode->cursorPosition();
        languageCode->setText(t.toUpper());
        languageCode->setCursorPosition(pos);
    });
    edits->addWidget(languageCode, 0, 1);
    edits->addWidget(new QLabel(QStringLiteral("Descriprion"), page), 1, 0);
    languageDescription = new QLineEdit(page);
    languageDescription->setObjectName(QStringLiteral("eOpis"));
    languageDescription->setMaxLength(50);
    // Editing a description enables Update or Insert, depending on whether the code field is open
    // for a new language.
    connect(languageDescription, &QLineEdit::textEdited, this, &TranslationEditor::languageDescriptionEdited);
    edits->addWidget(languageDescription, 1, 1);
    auto* buttons = new QHBoxLayout;
    newButton = button(page, "BNew", QStringLiteral("New"));
    updateButton = button(page, "BUpdate", QStringLiteral("Update"));
    insertButton = button(page, "BInsert", QStringLiteral("Insert"));
    connect(newButton, &QPushButton::clicked, this, &TranslationEditor::newLanguage);
    connect(updateButton, &QPushButton::clicked, this, &TranslationEditor::updateLanguage);
    connect(insertButton, &QPushButton::clicked, this, &TranslationEditor::insertLanguage);
    buttons->addWidget(newButton);
    buttons->addWidget(updateButton);
    buttons->addWidget(insertButton);
    buttons->addStretch();
    edits->addLayout(buttons, 2, 1);
    v->addLayout(edits);

    translationOnBox = new QCheckBox(QStringLiteral("Start program translation"), page);
    translationOnBox->setObjectName(QStringLiteral("CBStart"));
    writeModeBox = new QCheckBox(QStringLiteral("Translation write mode"), page);
    writeModeBox->setObjectName(QStringLiteral("CBWrite"));
    v->addWidget(translationOnBox);
    v->addWidget(writeModeBox);
    auto* close = new QHBoxLayout;
    close->addStretch();
    auto* ok = button(page, "BOK", QStringLiteral("OK"));
    // OK only closes the dialog; ShowSettings reads the boxes and the combo box after exec
    // returns.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    close->addWidget(ok);
    v->addLayout(close);
    pages->addWidget(page);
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
    // Off during exec so closing does not free the dialog; deleteLater frees it only after the
    // caller's event loop runs again. The attribute stays off afterwards.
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
    // Only the first line is used; an empty memo gives an empty string.
    return m->toPlainText().section(u'\n', 0, 0);
}

void TranslationEditor::showStatus(QStatusBar* bar, bool keys)
{
    // Only labels that an earlier call added (marked "statusPart") are removed, so repeated calls
    // do not pile up parts.
    const auto clear = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (QLabel* l : clear)
        if (l->property("statusPart").toBool())
            delete l;
    // Language "EN" with text "English" gives the parts "Language:" and "EN English"; the text
    // page adds the key hints.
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
    // Without a language, or without a store, the default answer comes back and the dialog is not
    // shown.
    if (m_c.language.isEmpty()) {
        message(QStringLiteral("No language selected."));
        return {};
    }
    if (!m_c.store)
        return {};
    // The answer flags are reset on each call, because the key slots set them while the dialog
    // runs.
    m_saved = m_stop = m_onlyCreate = false;
    std::optional<TranslationStore::EditRow> row;
    try {
        row = m_c.store->textForEdit(m_c.formId, name, m_c.language);
    } catch (const std::exception& e) {
        failed(e);
        return {};
    }
    // An empty result from the store gives the default answer without showing the dialog.
    if (!row)
        return {};
    m_name = name;
    originalText->setPlainText(row->orgText);
    translationText->setPlainText(row->translText);
    m_c.orgId = row->orgId;
    formNameLabel->setText(m_c.store->formName(m_c.formId));
    textNameLabel->setText(name);
    pages->setCurrentIndex(0);
    // The language description is looked up once and kept in the context for later status lines.
    if (m_c.languageText.isEmpty())
        m_c.languageText = m_c.store->languageText(m_c.language);
    showStatus(textStatus, true);

    const QStringList suggestions = m_c.store->suggestions(row->orgId, row->orgText, row->translText);
    suggestionList->clear();
    suggestionList->addItems(suggestions);
    // The first suggestion is preselected so F10 takes it at once.
    if (!suggestions.isEmpty())
        suggestionList->setCurrentRow(0);
    suggestionsPanel->setVisible(!suggestions.isEmpty());

    // In list mode the list's modal loop is already running: the text page is only shown and
    // filled, and an empty answer comes back at once.
    if (m_listMode) {
        translationText->setFocus();
        translationText->selectAll();
        return {};
    }
    runModal();
    EditAnswer a;
    a.stop = m_stop;
    a.onlyCreate = m_onlyCreate;
    a.saved = m_saved;
    // After a save the caller gets the translation; otherwise it gets the original, so it always
    // has a text to show.
    a.text = m_saved ? firstLine(translationText) : firstLine(originalText);
    return a;
}

void TranslationEditor::saveTranslation()
{
    // F9 acts only on the text page.
    if (pages->currentIndex() != 0 || !m_c.store)
        return;
    try {
        m_c.store->saveText(m_c.formId, textNameLabel->text(), m_c.language, firstLine(translationText));
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    m_saved = true;
    suggestionList->clear();
    suggestionsPanel->hide();
    if (m_listMode) {
        pages->setCurrentIndex(1);
        m_listMode = false;
        refreshList(textNameLabel->text());
        // Tag 0 makes the edited form translate again at its next showing.
        if (m_c.form)
            setTag(m_c.form, 0);
        textList->setFocus();
    } else {
        // Outside list mode a save ends the dialog as accepted.
        accept();
    }
}

void TranslationEditor::cancelTextPage()
{
    suggestionList->clear();
    suggestionsPanel->hide();
    // In list mode cancel returns to the list; otherwise, and on the list page itself, it closes
    // the dialog as rejected.
    if (pages->currentIndex() == 0 && m_listMode) {
        pages->setCurrentIndex(1);
        m_listMode = false;
        textList->setFocus();
    } else {
        reject();
    }
}

void TranslationEditor::cancelAndStop()
{
    // m_stop is returned in the answer so the caller can stop its run of edits.
    m_stop = true;
    reject();
}

void TranslationEditor::closeCreatingOnly()
{
    // F4 acts only on the text page: it closes the dialog and reports onlyCreate.
    if (pages->currentIndex() != 0)
        return;
    m_onlyCreate = true;
    reject();
}

void TranslationEditor::takeSuggestion()
{
    // The chosen suggestion replaces the whole translation text.
    if (suggestionsPanel->isVisible() && suggestionList->currentItem())
        translationText->setPlainText(suggestionList->currentItem()->text());
}

void TranslationEditor::focusTranslation()
{
    if (pages->currentIndex() == 0) {
        translationText->setFocus();
        translationText->selectAll();
    }
}

void TranslationEditor::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Each time the window becomes active, the translation text is focused and selected, so typing
    // replaces it.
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
    // Each showing starts with no column order and the untranslated texts.
    m_order.clear();
    untranslatedButton->setChecked(true);
    listFormLabel->setText(m_c.store ? m_c.store->formName(m_c.formId) : QString());
    if (m_c.store && m_c.languageText.isEmpty())
        m_c.languageText = m_c.store->languageText(m_c.language);
    refreshList();
    showStatus(listStatus, false);
    pages->setCurrentIndex(1);
    textList->setFocus();
    runModal();
    // Cleared in case the dialog closed while a text opened from the list was on screen.
    m_listMode = false;
}

void TranslationEditor::refreshList(const QString& keepName)
{
    // The old row is remembered to place the current row after a saved text drops out of the list.
    const int oldRow = textList->currentRow();
    textList->setRowCount(0);
    if (!m_c.store)
        return;
    QVector<TranslationStore::ListRow> rows;
    try {
        rows = m_c.store->list(m_c.formId, m_c.language, translatedButton->isChecked(), m_order);
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    textList->setRowCount(rows.size());
    int current = rows.isEmpty() ? -1 : 0;
    for (int r = 0; r < rows.size(); ++r) {
        const QString values[] = {rows[r].name, rows[r].orgText, rows[r].translText, rows[r].orgId};
        for (int c = 0; c < 4; ++c)
            textList->setItem(r, c, new QTableWidgetItem(values[c]));
        if (!keepName.isEmpty() && rows[r].name.compare(keepName, Qt::CaseInsensitive) == 0)
            current = r;
    }
    // A saved text no longer listed: the row that took its place, or the last one.
    if (!keepName.isEmpty() && current == 0 && !rows.isEmpty()
        && rows[0].name.compare(keepName, Qt::CaseInsensitive) != 0)
        current = std::min<int>(std::max(oldRow, 0), rows.size() - 1);
    // A text saved at row 4 of the untranslated list is no longer listed: current stays 0 but
    // rows[0] is another text, so current becomes min(4, rows − 1).
    if (current >= 0)
        textList->setCurrentCell(current, 0);
}

void TranslationEditor::resetListOrder()
{
    m_order.clear();
    refreshList();
}

void TranslationEditor::orderListBy(int column)
{
    // Only the four columns that kListFields has names for.
    if (column < 0 || column > 3)
        return;
    // The order stays until a filter button or ShowList clears it.
    m_order = TranslationStore::orderClause(QLatin1String(kListFields[column]));
    refreshList();
}

void TranslationEditor::translateChosenText()
{
    const int row = textList->currentRow();
    if (row < 0 || !textList->item(row, 0))
        return;
    // Set before EditText so it shows the text page instead of starting a nested modal run.
    m_listMode = true;
    EditText(textList->item(row, 0)->text());
    // If EditText stopped early (no language, no store, no row, or a store error), the list stays
    // and list mode is dropped.
    if (pages->currentIndex() != 0)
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
    const int row = textList->currentRow();
    if (row < 0 || !m_c.store)
        return;
    // The Id column is the key the store deletes by; a row without one is left alone.
    const QString orgId = textList->item(row, 3)->text();
    const QString name = textList->item(row, 0)->text();
    if (orgId.isEmpty())
        return;
    try {
        m_c.store->deleteText(orgId);
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    // The form's entry for this text is also removed from the language cache file, keyed by the
    // form name shown on the list page.
    LanguageCache cache;
    cache.open(m_c.cacheFile);
    cache.removeKey(listFormLabel->text(), name);
    cache.close();
    refreshList();
}

void TranslationEditor::showClearFormButton()
{
    if (pages->currentIndex() == 1)
        clearFormButton->show();
}

void TranslationEditor::clearFormTranslations()
{
    if (!m_c.store)
        return;
    try {
        // Removes every translation of the form from the store, then erases the form's section
        // from the cache file.
        m_c.store->clearForm(m_c.formId);
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    LanguageCache cache;
    cache.open(m_c.cacheFile);
    cache.eraseSection(listFormLabel->text());
    cache.close();
    // The form id is cleared and the button hidden again before the dialog closes.
    m_c.formId.clear();
    clearFormButton->hide();
    close();
}

bool TranslationEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Return or Enter on the grid opens the chosen text and is consumed, so the dialog's own
    // Return handling does not see it.
    if (watched == textList && event->type() == QEvent::KeyPress) {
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
    return transferScope->currentText() == QLatin1String("ALL FORMS");
}

bool TranslationEditor::transferCommand() const
{
    return transferCommandChoice->currentText() != QLatin1String("DELETE TRANSLATIONS");
}

void TranslationEditor::toggleTransferPanel()
{
    transferPanel->setVisible(transferBox->isChecked());
}

void TranslationEditor::writeTransferCommand()
{
    // The key is "ALL" or the form name in upper case; the section is IMPORT for a transfer and
    // DELETE otherwise.
    const QString target = allForms() ? QStringLiteral("ALL") : listFormLabel->text().toUpper();
    const QString section = transferCommand() ? QStringLiteral("IMPORT") : QStringLiteral("DELETE");
    try {
        IniFile ini(commandsFile());
        // The command is marked with "1". A delete command is complete after this; a transfer also
        // records the SQL file name under FILES.
        ini.setValue(section, target, QStringLiteral("1"));
        if (!transferCommand()) {
            message(QStringLiteral("Success"));
            return;
        }
        ini.setValue(QStringLiteral("FILES"), target, sqlFileBox->text());
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    // The success message follows only when the file is generated.
    if (question(QStringLiteral("Generate sql file?"))) {
        generateSqlFile();
        message(QStringLiteral("Success"));
    }
}

void TranslationEditor::withdrawTransferCommand()
{
    const QString target = allForms() ? QStringLiteral("ALL") : listFormLabel->text().toUpper();
    const QString section = transferCommand() ? QStringLiteral("IMPORT") : QStringLiteral("DELETE");
    try {
        // Withdrawing writes "0" under the same section and key; the entry is not removed.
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
    if (sqlFileBox->text() != QLatin1String("Translations.sql"))
        dialog.selectFile(sqlFileBox->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        sqlFileBox->setText(QFileInfo(dialog.selectedFiles().front()).fileName());
}

void TranslationEditor::generateSqlFile()
{
    if (!m_c.store)
        return;
    QString file = sqlFileBox->text();
    if (file == QLatin1String("Translation.sql"))
        file = QDir(m_c.programFolder).filePath(file);
    try {
        // An empty form name asks the export for all forms.
        SqlExport::generate(*m_c.store, file, m_c.programName, allForms() ? QString() : listFormLabel->text());
    } catch (const std::exception& e) {
        failed(e);
    }
}

// ------------------------------------------------------------------ language page

TranslationEditor::SettingsAnswer TranslationEditor::ShowSettings(bool translation, bool writeMode)
{
    translationOnBox->setChecked(translation);
    writeModeBox->setChecked(writeMode);
    refreshLanguages();
    // Matching puts the full "code description" item for the current code into the combo box.
    languageChoice->setEditText(m_c.language);
    languageChoice->match();
    pages->setCurrentIndex(2);
    runModal();
    SettingsAnswer a;
    const QString text = languageChoice->currentText();
    const qsizetype space = text.indexOf(u' ');
    // "en English" gives language "EN" and text "English"; a text without a space is taken as the
    // code alone, with an empty description.
    a.language = (space < 0 ? text : text.left(space)).trimmed().toUpper();
    a.languageText = space < 0 ? QString() : text.mid(space + 1).trimmed();
    a.translation = translationOnBox->isChecked();
    a.writeMode = writeModeBox->isChecked();
    return a;
}

void TranslationEditor::refreshLanguages()
{
    if (!m_c.store)
        return;
    // The typed text is kept across the refill and written back afterwards.
    const QString text = languageChoice->currentText();
    languageChoice->clear();
    // Signals are blocked while the grid is refilled, so currentCellChanged does not fire for
    // half-filled rows; showChosenLanguage runs once at the end.
    languageList->blockSignals(true);
    languageList->setRowCount(0);
    try {
        for (const auto& [code, description] : m_c.store->languages())
            languageChoice->addItem(code + u' ' + description);
        const TranslationStore::Result r = m_c.store->select(QStringLiteral("select * from Prevod_Jeziki"));
        const int code = r.columns.indexOf(QStringLiteral("KODA_JEZIKA"));
        const int opis = r.columns.indexOf(QStringLiteral("OPIS"));
        languageList->setRowCount(r.rows.size());
        for (int i = 0; i < r.rows.size(); ++i) {
            languageList->setItem(i, 0, new QTableWidgetItem(r.rows[i].value(code).toString()));
            languageList->setItem(i, 1, new QTableWidgetItem(r.rows[i].value(opis).toString()));
        }
    } catch (const std::exception& e) {
        // After an error the grid's signals are still unblocked and the typed text is restored.
        failed(e);
    }
    languageList->blockSignals(false);
    languageChoice->setEditText(text);
    if (languageList->rowCount() > 0)
        languageList->setCurrentCell(0, 0);
    showChosenLanguage();
}

void TranslationEditor::showChosenLanguage()
{
    const int row = languageList->currentRow();
    if (row >= 0 && languageList->item(row, 0)) {
        languageCode->setText(languageList->item(row, 0)->text());
        languageDescription->setText(languageList->item(row, 1) ? languageList->item(row, 1)->text() : QString());
    }
    // After a language is shown, its code is locked and Insert and Update stay off until the
    // description is edited or New is pressed.
    languageCode->setEnabled(false);
    insertButton->setEnabled(false);
    updateButton->setEnabled(false);
}

void TranslationEditor::languageDescriptionEdited()
{
    // With the code locked an existing language is being edited, so Update is enabled; with the
    // code open a new one is being entered, so Insert is enabled.
    updateButton->setEnabled(!languageCode->isEnabled());
    insertButton->setEnabled(languageCode->isEnabled());
}

void TranslationEditor::newLanguage()
{
    languageCode->clear();
    languageDescription->clear();
    // Opening the code field is what later lets a description edit enable Insert.
    languageCode->setEnabled(true);
    languageCode->setFocus();
    updateButton->setEnabled(false);
    insertButton->setEnabled(true);
}

void TranslationEditor::insertLanguage()
{
    // An empty or blank code is ignored.
    if (!m_c.store || languageCode->text().trimmed().isEmpty())
        return;
    try {
        m_c.store->insertLanguage(languageCode->text(), languageDescription->text());
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    // The refresh reloads both lists and locks the code field again.
    refreshLanguages();
}

void TranslationEditor::updateLanguage()
{
    if (!m_c.store)
        return;
    try {
        m_c.store->updateLanguage(languageCode->text(), languageDescription->text());
    } catch (const std::exception& e) {
        failed(e);
        return;
    }
    refreshLanguages();
}

void TranslationEditor::takeChosenLanguage()
{
    const QString text = languageChoice->currentText();
    const qsizetype space = text.indexOf(u' ');
    // Only the code part before the first space is kept, in upper case; it becomes the language
    // used by later edits and status lines.
    m_c.language = (space < 0 ? text : text.left(space)).trimmed().toUpper();
}

} // namespace rek2::toolkit
