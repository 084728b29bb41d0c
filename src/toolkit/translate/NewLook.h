#pragma once
#include <QColor>
#include <QString>

class QObject;
class QWidget;

namespace rek2::toolkit {

// The tag of a control (0 when none): a dynamic property "tag" of the object. Tag 1 keeps a
// control from being translated; -1 marks a translated form and, with 100, a control the new
// look leaves alone.
int tagOf(const QObject* object);
void setTag(QObject* object, int tag);

// The common look of the translatable dialogs. "NewLook.ini" in the program folder is read
// once, at the first use: section "TEV", keys "NEWLOOK" and "USECOLORS" (both on by default).
class NewLook {
public:
    static bool enabled();     // NEWLOOK
    static bool useColors();   // USECOLORS
    static void reload();      // reads the file again (the program folder may have changed)

    // "Tahoma" where the machine has it, else the application's own font family.
    static QString fontFamily();
    static QColor formColor() { return QColor(219, 219, 219); }
    static QColor focusColor() { return QColor(255, 255, 193); }

    // Restyles a form and its controls (when NEWLOOK and USECOLORS are on); afterwards the
    // form's tag is 1, so its caption is not translated.
    static void apply(QWidget* form);
};

} // namespace rek2::toolkit
