#pragma once
#include "toolkit/translate/core/TranslationEngine.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace rek2::toolkit {

class TranslationEditor;

// The translation component of a translatable form (see TranslatableForms.h). Created with the
// form: reads "TevTrans.ini", runs the maintenance of "TevTranslation.ini", and, when the form
// is shown and translation is on, replaces the texts of its controls with their translations
// (translateOwner()). The texts are looked up by name:
//
//   form caption            "Title"
//   control text            the control's object name
//   control tool tip        object name + "_Hint"
//
// The control walker knows labels, push buttons, tool buttons, check boxes, radio buttons, the
// pages of a tab widget (under the page's object name), group boxes and menu actions. Controls
// without an object name, and controls whose tag (dynamic property "tag") is 1, keep their texts.
//
// In write mode the translator's keys are added to the form (all Ctrl+Shift+Alt): M the list of
// the form's texts, C the constants, K the list of "ResourceString", X translation and write mode
// off, T translate the active form again, N the language settings.
class FormTranslator : public QObject {
    Q_OBJECT
public:
    // `programFolder` empty: the program's own folder.
    explicit FormTranslator(QWidget* owner, const QString& programFolder = {});

    TranslationEngine& engine() { return m_engine; }

    QString GetTranslation(const QString& name, const QString& defaultText);
    // Translates a form (or a frame) and, through it, its frames.
    void translateForm(QWidget* component);
    // The form translation of the owner (or the active window when the owner is not one).
    void translateOwner();
    // Ctrl+Shift+Alt+T: the given form (or the active window) again.
    void translateAgain(QWidget* form = nullptr);
    // Ctrl+Shift+Alt+C.
    void constantsHandling();
    // Ctrl+Shift+Alt+M (the owner's form) and K ("ResourceString").
    void showList(const QString& formName = {});
    // Ctrl+Shift+Alt+N: the editor's language page; the choice goes to "Pelora.ini".
    void Settings();
    // Ctrl+Shift+Alt+X.
    void switchOff();

    // The editor as the component hands it over (database, language, form id, original id,
    // program name, translated form).
    TranslationEditor* createEditor(QWidget* form);

    // Whether a component is a frame: its class or an ancestor class is named "TFrame".
    static bool isFrame(const QObject* object);

signals:
    void formTranslated(const QString& formName, bool writeMode);

private:
    void walk(QObject* object);
    void translateControl(QObject* object);
    void addKeys(QWidget* form);
    QWidget* target(QWidget* given) const;
    void runTranslation(QWidget* form);

    QPointer<QWidget> m_owner;
    TranslationEngine m_engine;
};

} // namespace rek2::toolkit
