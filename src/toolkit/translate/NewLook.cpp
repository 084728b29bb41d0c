/*
 * Reads the look settings from "NewLook.ini" once, then restyles a form and its descendants with
 * fixed fonts and colours, guided by each widget's integer "tag" property. apply colours the form
 * itself unless its tag rules that out, styles every descendant by widget type, and finally sets
 * the form's tag to 1. Edit-type controls share one event filter that repaints their base colour
 * on focus changes. tagOf and setTag are the tag accessors the translator also uses.
 */
#include "toolkit/translate/NewLook.h"

#include "base/FolderResolver.h"
#include "base/IniFile.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <optional>

namespace rek2::toolkit {

int tagOf(const QObject* object)
{
    // A missing or non-numeric property reads as 0, and so does a null object.
    return object ? object->property("tag").toInt() : 0;
}

void setTag(QObject* object, int tag)
{
    if (object)
        object->setProperty("tag", tag);
}

namespace {

struct LookSettings {
    bool newLook = true;
    bool useColors = true;
};

std::optional<LookSettings>& settings()
{
    static std::optional<LookSettings> s;
    return s;
}

const LookSettings& current()
{
    // The file is read on first use only; reload() clears the cache so the next call reads it
    // again.
    if (!settings()) {
        const IniFile ini(QDir(FolderResolver::programFolder()).filePath(QStringLiteral("NewLook.ini")));
        const auto flag = [&](const char* key) {
            const QString v = ini.value(QStringLiteral("TEV"), QString::fromLatin1(key), QStringLiteral("1")).trimmed().toUpper();
            // A missing key defaults to on, and only "0", "FALSE" or "NO" (trimmed, any case)
            // turns a flag off. For example, "no " gives false and "2" gives true.
            return !(v == QLatin1String("0") || v == QLatin1String("FALSE") || v == QLatin1String("NO"));
        };
        settings() = LookSettings{flag("NEWLOOK"), flag("USECOLORS")};
    }
    return *settings();
}

// Edit-type controls: pale yellow while they have the focus, white otherwise.
class FocusColour : public QObject {
public:
    static FocusColour* instance()
    {
        // One filter is created on first use, parented to qApp, and shared by every styled edit.
        static FocusColour* f = new FocusColour(qApp);
        return f;
    }
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            if (auto* w = qobject_cast<QWidget*>(watched)) {
                QPalette p = w->palette();
                p.setColor(QPalette::Base, event->type() == QEvent::FocusIn ? NewLook::focusColor() : QColor(Qt::white));
                p.setColor(QPalette::Text, Qt::black);
                w->setPalette(p);
            }
        }
        // Returning false lets the focus event still reach the widget.
        return false;
    }
};

QFont lookFont(const QWidget* w, int points)
{
    QFont f = w->font();
    f.setFamily(NewLook::fontFamily());
    f.setPointSize(points);
    return f;
}

void setColors(QWidget* w, QPalette::ColorRole background, const QColor& bg, QPalette::ColorRole foreground, const QColor& fg)
{
    QPalette p = w->palette();
    p.setColor(background, bg);
    p.setColor(foreground, fg);
    w->setPalette(p);
}

void styleEdit(QWidget* w, bool font = true)
{
    setColors(w, QPalette::Base, Qt::white, QPalette::Text, Qt::black);
    if (font)
        w->setFont(lookFont(w, 8));
    w->installEventFilter(FocusColour::instance());
}

void styleControl(QWidget* w)
{
    const int tag = tagOf(w);
    // Tags -1 and 100 exclude a widget from all styling.
    if (tag == -1 || tag == 100)
        return;
    if (auto* t = qobject_cast<QTableView*>(w)) {
        setColors(t, QPalette::Base, Qt::white, QPalette::Text, Qt::black);
        t->setFont(lookFont(t, 9));
        t->horizontalHeader()->setFont(lookFont(t, 9));
    } else if (qobject_cast<QTreeView*>(w)) {
        setColors(w, QPalette::Base, Qt::white, QPalette::Text, Qt::black);
        w->setFont(lookFont(w, 9));
    } else if (qobject_cast<QListView*>(w)) {
        // List views get the colours and the filter in every case, but the font only when their
        // tag is 0.
        styleEdit(w, tag == 0);
    } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)
               || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
        // The inner editor of a combo box or spin box is skipped; the outer control is styled
        // instead.
        if (!qobject_cast<QComboBox*>(w->parentWidget()) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            styleEdit(w);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        // Only labels with a negative tag paint their own background. The label's existing text
        // and window colours are written back after the font change.
        l->setAutoFillBackground(tag < 0);
        const QColor own = l->palette().color(QPalette::WindowText);
        QFont f = lookFont(l, 8);
        l->setFont(f);
        setColors(l, QPalette::Window, l->palette().color(QPalette::Window), QPalette::WindowText, own);
    } else if (qobject_cast<QCheckBox*>(w)) {
        w->setFont(lookFont(w, 8));
    } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
        w->setFont(lookFont(w, 8));
    } else if (qobject_cast<QFrame*>(w) && (tag == -2 || tag == -20)) {
        w->setAutoFillBackground(true);
    }
    // Radio buttons, group boxes and page controls keep the parent's colour and font.
}

} // namespace

bool NewLook::enabled() { return current().newLook; }
bool NewLook::useColors() { return current().useColors; }
void NewLook::reload() { settings().reset(); }

QString NewLook::fontFamily()
{
    // Resolved once per process: Tahoma when installed, otherwise the application's default
    // family.
    static const QString family = [] {
        const QString wanted = QStringLiteral("Tahoma");
        if (QFontDatabase::families().contains(wanted, Qt::CaseInsensitive))
            return wanted;
        return QApplication::font().family();
    }();
    return family;
}

void NewLook::apply(QWidget* form)
{
    // Nothing changes unless both the look and the colours are on.
    if (!form || !enabled() || !useColors())
        return;
    const int tag = tagOf(form);
    // A form tagged 100 or more, or -1, keeps its own colours and font. Tag 2 swaps them, giving
    // black as the background and formColor() as the text.
    if (tag < 100 && tag != -1) {
        const bool swapped = tag == 2;
        setColors(form, QPalette::Window, swapped ? QColor(Qt::black) : formColor(), QPalette::WindowText,
                  swapped ? formColor() : QColor(Qt::black));
        form->setFont(lookFont(form, 8));
    }
    // Descendants are styled whatever the form's tag is, each filtered by its own tag.
    for (QWidget* w : form->findChildren<QWidget*>())
        styleControl(w);
    // Set whatever the tag was before, so a form tagged 2 reads 1 afterwards.
    setTag(form, 1);
}

} // namespace rek2::toolkit
