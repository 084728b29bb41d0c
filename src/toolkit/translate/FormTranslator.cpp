/*
 * Connects a form's widgets to a translation engine. It wires the engine's message, edit and
 * form-translated callbacks to Qt dialogs and a signal, then walks a form's object tree and
 * replaces control texts with the translations looked up by name. translateOwner picks the form
 * and brackets runTranslation with beginForm and endForm; runTranslation disables the form and
 * sets the engine's busy flag while translateForm recurses through children and frames. A finished
 * form gets tag -1, which target() rejects afterwards. translateAgain resets the tag to 0 and
 * reloads the cache and map before translating again. In write mode, shortcut actions reach the
 * editor, constants, settings and switch-off.
 */
#include "toolkit/translate/FormTranslator.h"

#include "base/Error.h"
#include "base/FolderResolver.h"
#include "toolkit/translate/NewLook.h"
#include "toolkit/translate/TranslationEditor.h"
#include "toolkit/translate/core/TranslationStore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

namespace rek2::toolkit {

namespace {

// Write mode shows the control being looked up: red background and black text, or red text
// on buttons; restored afterwards.
class Highlight {
public:
    // With highlighting off, m_widget stays null and the destructor restores nothing. Used as a
    // block-scoped local around a single setText.
    Highlight(QWidget* w, bool on, bool button)
        : m_widget(on ? w : nullptr)
    {
        if (!m_widget)
            return;
        // The palette and the auto-fill flag are saved so the destructor can put back exactly what
        // the widget had.
        m_palette = w->palette();
        m_fill = w->autoFillBackground();
        QPalette p = m_palette;
        if (button) {
            p.setColor(QPalette::ButtonText, Qt::red);
        } else {
            p.setColor(QPalette::Window, Qt::red);
            p.setColor(QPalette::WindowText, Qt::black);
            // Without auto-fill, a label-like widget would not paint the red Window colour.
            w->setAutoFillBackground(true);
        }
        w->setPalette(p);
    }
    ~Highlight()
    {
        if (!m_widget)
            return;
        m_widget->setPalette(m_palette);
        m_widget->setAutoFillBackground(m_fill);
    }

private:
    // A QPointer, so nothing is restored if the widget is destroyed while highlighted.
    QPointer<QWidget> m_widget;
    QPalette m_palette;
    bool m_fill = false;
};

QString folderOr(const QString& folder)
{
    return folder.isEmpty() ? FolderResolver::programFolder() : folder;
}

} // namespace

FormTranslator::FormTranslator(QWidget* owner, const QString& programFolder)
    : QObject(owner)
    , m_owner(owner)
    , m_engine(folderOr(programFolder))
{
    setObjectName(QStringLiteral("TevPrevod"));
    // Dialogs are parented to the owner's top-level window, or to none once the owner has been
    // destroyed.
    m_engine.showMessage = [this](const QString& message) {
        QMessageBox::information(m_owner ? m_owner->window() : nullptr, QString(), message);
    };
    m_engine.editText = [this](const QString& name) {
        TranslationEditor* editor = createEditor(m_owner ? m_owner->window() : nullptr);
        // The editor is deleted here as soon as EditText returns, so it must not also free itself
        // on close.
        editor->setFreeOnClose(false);
        const EditAnswer answer = editor->EditText(name);
        delete editor;
        return answer;
    };
    m_engine.onFormPrevod = [this](const QString& form, bool writeMode) { emit formTranslated(form, writeMode); };
    // Called only after every callback above has been assigned.
    m_engine.initialize();
}

QString FormTranslator::GetTranslation(const QString& name, const QString& defaultText)
{
    return m_engine.getTranslation(name, defaultText);
}

bool FormTranslator::isFrame(const QObject* object)
{
    // Walks the whole meta-object chain, so a subclass of a class named "TFrame" (in any case)
    // counts too. A null object gives false.
    for (const QMetaObject* m = object ? object->metaObject() : nullptr; m; m = m->superClass())
        if (QString::fromLatin1(m->className()).compare(QLatin1String("TFrame"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QWidget* FormTranslator::target(QWidget* given) const
{
    // Prefers the given widget, then the owner if it is a window, then the active window. Rejects
    // a window already marked -1, an unnamed window and the translator's own "FTevPrevod" window.
    QWidget* t = given ? given : (m_owner && m_owner->isWindow() ? m_owner.data() : QApplication::activeWindow());
    if (!t || tagOf(t) == -1 || t->objectName().isEmpty() || t->objectName() == QLatin1String("FTevPrevod"))
        return nullptr;
    return t;
}

void FormTranslator::translateOwner()
{
    // busy keeps a second translation from starting while one is running.
    if (!m_engine.translation || m_engine.busy)
        return;
    QWidget* form = target(nullptr);
    if (!form)
        return;
    const QString name = form->objectName();
    m_engine.beginForm(name);
    // addKeys checks a property on the form, so repeated calls add the shortcuts only once.
    if (m_engine.writeMode)
        addKeys(form);
    runTranslation(form);
    m_engine.endForm(name);
}

void FormTranslator::runTranslation(QWidget* form)
{
    // During the walk, write mode follows autoCreateTranslations, and onlyCreateTranslations is
    // set as well when that is on. The saved write mode, busy and onlyCreateTranslations are all
    // reset afterwards.
    const bool writeMode = m_engine.writeMode;
    m_engine.writeMode = m_engine.autoCreateTranslations;
    if (m_engine.autoCreateTranslations)
        m_engine.onlyCreateTranslations = true;
    m_engine.busy = true;
    form->setEnabled(false);
    try {
        translateForm(form);
    } catch (const std::exception& e) {
        form->setEnabled(true);
        QMessageBox::critical(form, QString(), QStringLiteral("Error translating form in application.\r\r")
                                                   + QString::fromUtf8(e.what()));
    }
    form->setEnabled(true);
    m_engine.onlyCreateTranslations = false;
    m_engine.busy = false;
    m_engine.writeMode = writeMode;
}

void FormTranslator::translateForm(QWidget* component)
{
    if (!component)
        return;
    // Reset on each call, including the nested calls made for frames.
    m_engine.stopped = false;
    m_engine.selectForm(component->objectName());
    if (!m_engine.translation)
        return;
    // The caption is handled only for a true top-level window that is not a frame and whose tag is
    // 0. In write mode the untranslated caption is registered before it is replaced.
    if (component->isWindow() && !isFrame(component) && tagOf(component) == 0) {
        const QString caption = component->windowTitle();
        if (m_engine.writeMode)
            m_engine.registerOriginal(QStringLiteral("Title"), caption);
        component->setWindowTitle(GetTranslation(QStringLiteral("Title"), caption));
        if (m_engine.onFormPrevod)
            m_engine.onFormPrevod(component->objectName(), m_engine.writeMode);
    }
    for (QObject* child : component->children()) {
        if (m_engine.stopped)
            break;
        walk(child);
    }
    // A stopped walk leaves the tag unchanged, so target() accepts the form again next time.
    if (!m_engine.stopped)
        setTag(component, -1);
    // Longer or shorter texts: the controls take their new sizes at once.
    if (QLayout* layout = component->layout())
        layout->activate();
}

void FormTranslator::walk(QObject* object)
{
    if (m_engine.stopped)
        return;
    auto* w = qobject_cast<QWidget*>(object);
    // In Qt a QMenu is a window, but it belongs to this form, so it is walked rather than skipped.
    if (w && w->isWindow() && !qobject_cast<QMenu*>(w))
        return; // another form (a dialog owned by this one) translates itself
    // A frame is handed to translateForm, which selects the frame's own name in the engine and
    // marks the frame as well.
    if (w && isFrame(w)) {
        translateForm(w);
        return;
    }
    translateControl(object);
    for (QObject* child : object->children()) {
        if (m_engine.stopped)
            return;
        walk(child);
    }
}

void FormTranslator::translateControl(QObject* object)
{
    const QString name = object->objectName();
    if (name.isEmpty())
        return;
    const bool write = m_engine.writeMode;
    const int tag = tagOf(object);
    // For example, a button named "btnOk" with a tool tip is looked up as "btnOk_Hint". An empty
    // tool tip is not looked up at all.
    const auto hint = [&](QWidget* w) {
        if (!w->toolTip().isEmpty())
            w->setToolTip(GetTranslation(name + QStringLiteral("_Hint"), w->toolTip()));
    };

    if (auto* a = qobject_cast<QAction*>(object)) {
        // An action is translated only when it is attached to at least one menu; separators and
        // "-" entries are skipped.
        bool inMenu = false;
        for (QObject* o : a->associatedObjects())
            inMenu = inMenu || qobject_cast<QMenu*>(o);
        if (inMenu && !a->isSeparator() && a->text() != QLatin1String("-"))
            a->setText(GetTranslation(name, a->text()));
    } else if (auto* l = qobject_cast<QLabel*>(object)) {
        // Only labels, push buttons, check boxes and radio buttons honour tag 1. Tool buttons, tab
        // pages, group boxes and actions ignore the tag.
        if (tag == 1)
            return;
        Highlight h(l, write, false);
        l->setText(GetTranslation(name, l->text()));
    } else if (auto* b = qobject_cast<QPushButton*>(object)) {
        if (tag == 1)
            return;
        Highlight h(b, write, true);
        if (!b->text().isEmpty())
            b->setText(GetTranslation(name, b->text()));
        hint(b);
    } else if (auto* t = qobject_cast<QToolButton*>(object)) {
        Highlight h(t, write, true);
        // The text is left alone when it equals the text of the button's default action.
        if (!t->text().isEmpty() && !(t->defaultAction() && t->defaultAction()->text() == t->text()))
            t->setText(GetTranslation(name, t->text()));
        hint(t);
    } else if (auto* c = qobject_cast<QCheckBox*>(object)) {
        if (tag == 1)
            return;
        Highlight h(c, write, false);
        c->setText(GetTranslation(name, c->text()));
    } else if (auto* r = qobject_cast<QRadioButton*>(object)) {
        if (tag == 1)
            return;
        Highlight h(r, write, false);
        r->setText(GetTranslation(name, r->text()));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
        for (int i = 0; i < tabs->count(); ++i) {
            // Each tab is keyed by its page widget's object name, not by the tab widget's name,
            // and an unnamed page keeps its text.
            const QString page = tabs->widget(i)->objectName();
            if (!page.isEmpty())
                tabs->setTabText(i, GetTranslation(page, tabs->tabText(i)));
        }
    } else if (auto* g = qobject_cast<QGroupBox*>(object)) {
        g->setTitle(GetTranslation(name, g->title()));
    }
}

void FormTranslator::addKeys(QWidget* form)
{
    // The dynamic property marks a form that already has its actions, so translateOwner can run
    // again without duplicating them.
    if (form->property("tevPrevodKeys").toBool())
        return;
    form->setProperty("tevPrevodKeys", true);
    const auto key = [&](Qt::Key k, auto&& slot) {
        auto* a = new QAction(form);
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | k));
        // WindowShortcut makes the keys work anywhere inside the form's window while it is active.
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        form->addAction(a);
    };
    key(Qt::Key_M, [this] { showList(); });
    key(Qt::Key_C, [this] { constantsHandling(); });
    key(Qt::Key_K, [this] { showList(QStringLiteral("ResourceString")); });
    key(Qt::Key_X, [this] { switchOff(); });
    key(Qt::Key_T, [this] { translateAgain(); });
    key(Qt::Key_N, [this] { Settings(); });
}

void FormTranslator::translateAgain(QWidget* form)
{
    if (!m_engine.translation || m_engine.busy)
        return;
    // Falls back to the active window, then to the owner's window.
    QWidget* t = form ? form : QApplication::activeWindow();
    if (!t && m_owner)
        t = m_owner->window();
    if (!t || t->objectName() == QLatin1String("FTevPrevod"))
        return;
    // Tag 0 makes translateForm handle the caption again, and lets target() accept the form later.
    setTag(t, 0);
    m_engine.setCacheValid(false);
    m_engine.openCache();
    // The texts saved in the editor since the form was shown come with the map read again.
    m_engine.selectForm(t->objectName());
    // After the fresh map is loaded, busy is set by hand here instead of going through
    // runTranslation, so the form stays enabled and write mode is unchanged.
    m_engine.loadMap(t->objectName());
    m_engine.busy = true;
    try {
        translateForm(t);
    } catch (const std::exception& e) {
        QMessageBox::critical(t, QString(), QStringLiteral("Error translating application.\r\r") + QString::fromUtf8(e.what()));
    }
    m_engine.busy = false;
    // The cache opened above is closed whether or not translateForm threw a std::exception.
    m_engine.closeCache();
}

void FormTranslator::constantsHandling()
{
    if (!m_engine.translation)
        return;
    m_engine.openCache();
    m_engine.selectForm(QStringLiteral("ResourceString"));
    m_engine.checkChangeDate();
    const bool writeMode = m_engine.writeMode;
    // onConsTranslation always runs with write mode off; the previous mode comes back after it
    // returns.
    m_engine.writeMode = false;
    if (m_engine.onConsTranslation)
        m_engine.onConsTranslation();
    m_engine.writeMode = writeMode;
    m_engine.closeCache();
}

TranslationEditor* FormTranslator::createEditor(QWidget* form)
{
    // The context copies the engine's current state, so the form selected beforehand determines
    // formId and orgId.
    TranslationEditor::Context c;
    c.store = m_engine.store();
    c.programFolder = m_engine.programFolder();
    c.language = m_engine.language;
    c.languageText = m_engine.languageText;
    c.formId = m_engine.formId();
    c.orgId = m_engine.originalId();
    c.programName = m_engine.programName;
    c.form = form;
    c.cacheFile = m_engine.cacheFile();
    return new TranslationEditor(c, form);
}

void FormTranslator::showList(const QString& formName)
{
    QWidget* form = m_owner ? m_owner->window() : nullptr;
    // An empty name means the owner window's form. Without an owner window, the empty name itself
    // is selected.
    m_engine.selectForm(formName.isEmpty() && form ? form->objectName() : formName);
    TranslationEditor* editor = createEditor(form);
    // Unlike the editText callback, this editor is not deleted here.
    editor->ShowList();
}

void FormTranslator::Settings()
{
    TranslationEditor* editor = createEditor(m_owner ? m_owner->window() : nullptr);
    const TranslationEditor::SettingsAnswer a = editor->ShowSettings(m_engine.translation, m_engine.writeMode);
    // The answers are applied to the engine before saving, so a failed save leaves them active for
    // this run only.
    m_engine.translation = a.translation;
    m_engine.writeMode = a.writeMode;
    m_engine.setLanguage(a.language);
    m_engine.languageText = a.languageText;
    try {
        TranslationSettings::saveChoice(m_engine.programFolder(), m_engine.language, m_engine.writeMode,
                                        m_engine.translation);
    } catch (const Error& e) {
        QMessageBox::critical(m_owner ? m_owner->window() : nullptr, QString(), e.message());
    }
}

void FormTranslator::switchOff()
{
    // Only the engine's flags change; nothing is saved, unlike Settings().
    m_engine.writeMode = false;
    m_engine.translation = false;
}

} // namespace rek2::toolkit
