#pragma once
#include <QDialog>
#include <QPointer>

namespace rek2::toolkit {

class FormTranslator;

// The translatable dialog bases: QDialog <- TTevColorForm <- TTranslatable <- TWForm <- TDialog.
//
// A dialog of the toolkit becomes translatable by deriving from TDialog (or another of these
// bases) and giving itself and every control whose text should be translated an object name:
//
//   class TfSortDialog : public TDialog {
//   public:
//       explicit TfSortDialog(QWidget* parent = nullptr) : TDialog(parent)
//       {
//           setObjectName("TfSortDialog");        // the form name in the translation tables
//           setWindowTitle("Razvrščanje");         // translated as "Title"
//           auto* ok = new QPushButton("V redu", this);
//           ok->setObjectName("bOK");              // translated under "bOK", its tool tip as "bOK_Hint"
//       }
//   };
//
// Nothing else is needed: the dialog's FormTranslator reads the translation settings and runs the
// maintenance when the dialog is created, and translates the dialog the first time it is shown
// (its caption too, also under the new look) and again at a later showing when the
// translation editor changed one of its texts. A
// control with the dynamic property "tag" set to 1 keeps its text; unnamed controls keep theirs.

// Applies the new look (NewLook.ini) when the form is first shown.
class TTevColorForm : public QDialog {
    Q_OBJECT
public:
    explicit TTevColorForm(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_styled = false;
};

// Owns the translation component; the form is translated when it is shown.
class TTranslatable : public TTevColorForm {
    Q_OBJECT
public:
    explicit TTranslatable(QWidget* parent = nullptr);
    FormTranslator* prevod() const { return m_prevod; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    FormTranslator* m_prevod;
    bool m_shownOnce = false;
};

class TWForm : public TTranslatable {
    Q_OBJECT
public:
    explicit TWForm(QWidget* parent = nullptr);
};

// The base of the toolkit's translatable dialogs.
class TDialog : public TWForm {
    Q_OBJECT
public:
    explicit TDialog(QWidget* parent = nullptr);
};

} // namespace rek2::toolkit
