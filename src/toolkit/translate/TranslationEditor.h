#pragma once
#include "toolkit/translate/core/TranslationEngine.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTableWidget;
class QToolButton;
class QFrame;

namespace rek2::toolkit {

class TACComboBox;
class TranslationStore;

// The translation editor "Form translation...": the text page (one text), the list page (the
// texts of a form, with deletion and the transfer of translations through SQL files) and the
// language page. The pages have no visible tabs; each entry point shows its own.
class TranslationEditor : public QDialog {
    Q_OBJECT
public:
    // What the translation component hands over.
    struct Context {
        TranslationStore* store = nullptr;
        QString programFolder;
        QString language, languageText;
        QString formId, orgId, programName;
        QPointer<QWidget> form; // the translated form
        QString cacheFile;      // the language cache of the component
    };
    explicit TranslationEditor(Context context, QWidget* parent = nullptr);

    // Whether the window deletes itself when closed (on by default; the single-text call
    // deletes it itself).
    void setFreeOnClose(bool on);

    // The text page for one text of the form.
    EditAnswer EditText(const QString& name);
    // The list page, modal.
    void ShowList();
    struct SettingsAnswer {
        bool translation = false;
        bool writeMode = false;
        QString language, languageText;
    };
    // The language page, modal.
    SettingsAnswer ShowSettings(bool translation, bool writeMode);

    // Messages and questions; replaceable (the tests answer them).
    std::function<void(const QString&)> message;
    std::function<bool(const QString&)> question;

    // The commands file of the transfer manager.
    QString commandsFile() const;

public slots:
    void saveTranslation();
    void cancelTextPage();
    void cancelAndStop();
    void closeCreatingOnly();
    void takeSuggestion();
    void focusTranslation();
    void resetListOrder();
    void orderListBy(int column);
    void translateChosenText();
    void translateDoubleClickedText();
    void prepareListMenu();
    void deleteChosenTranslation();
    void showClearFormButton();
    void clearFormTranslations();
    void toggleTransferPanel();
    void writeTransferCommand();
    void withdrawTransferCommand();
    void chooseSqlFile();
    void generateSqlFile();
    void showChosenLanguage();
    void languageDescriptionEdited();
    void newLanguage();
    void insertLanguage();
    void updateLanguage();
    void takeChosenLanguage();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runModal();
    void buildTextPage();
    void buildListPage();
    void buildSettingsPage();
    void refreshList(const QString& keepName = {});
    void refreshLanguages();
    void showStatus(QStatusBar* bar, bool keys);
    bool allForms() const;
    bool transferCommand() const;
    void failed(const std::exception& e);
    QString firstLine(const QPlainTextEdit* memo) const;

    Context m_c;
    bool m_listMode = false;
    bool m_saved = false;
    bool m_stop = false;
    bool m_onlyCreate = false;
    QString m_order;
    QString m_name;

    QStackedWidget* pages;
    // text page
    QLabel *formNameLabel, *textNameLabel;
    QPlainTextEdit *originalText, *translationText;
    QFrame* suggestionsPanel;
    QListWidget* suggestionList;
    QStatusBar* textStatus;
    // list page
    QLabel* listFormLabel;
    QToolButton *untranslatedButton, *translatedButton;
    QPushButton *translateButton, *clearFormButton;
    QCheckBox* transferBox;
    QTableWidget* textList;
    QFrame* transferPanel;
    QComboBox *transferScope, *transferCommandChoice;
    QLineEdit* sqlFileBox;
    QStatusBar* listStatus;
    // language page
    TACComboBox* languageChoice;
    QTableWidget* languageList;
    QLineEdit *languageCode, *languageDescription;
    QPushButton *newButton, *updateButton, *insertButton;
    QCheckBox *translationOnBox, *writeModeBox;
};

} // namespace rek2::toolkit
