#pragma once
#include "toolkit/translate/TranslatableForms.h"

#include <QList>
#include <QString>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace rek2::toolkit {

// One field in the column chooser: its name, the display label and the width in characters.
struct ColumnEntry {
    QString fieldName;
    QString label;
    int width = 0;
    bool operator==(const ColumnEntry&) const = default;
};

// The column chooser: the shown fields in their order and the hidden ones (alphabetically),
// moved between the lists by the four buttons or a double click, the shown ones ordered by
// up and down (held down they repeat), and a shown field's label and width edited. One
// instance per program.
class TsortSelect : public TDialog {
    Q_OBJECT
public:
    static TsortSelect* instance();

    // Shows the lists modally; on OK both are rewritten from the dialog's lists (in their
    // order) and the answer is true; on Cancel they are left as they were.
    bool Open(QList<ColumnEntry>& visible, QList<ColumnEntry>& hidden);
    // The filling of Open, without showing the dialog.
    void load(const QList<ColumnEntry>& visible, const QList<ColumnEntry>& hidden);
    QList<ColumnEntry> shownEntries() const;
    QList<ColumnEntry> hiddenEntries() const;

    void shownColumnChosen();
    void hideDoubleClickedColumn();
    void showDoubleClickedColumn();
    void hideChosenColumn();
    void showChosenColumn();
    void hideAllColumns();
    void showAllColumns();
    // One step of up or down (the button pressed, and again while it is held).
    void moveChosenColumn(QPushButton* button);
    void stopMovingColumn();
    // Apply: the selected shown field takes the label and the width. False (with the
    // message shown) when the width is not a whole number; the label is applied even then.
    bool applyLabelAndWidth();
    void updateControls();

    QListWidget* lbOn;
    QListWidget* lbOff;
    QPushButton* btnUp;
    QPushButton* btnDown;
    QPushButton* btnRight;
    QPushButton* btnAllRight;
    QPushButton* btnLeft;
    QPushButton* btnAllLeft;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QLineEdit* edDisplayLabel;
    QLineEdit* edWidth;
    QPushButton* btnDisplayLabel;

private:
    explicit TsortSelect(QWidget* parent = nullptr);
    static QListWidgetItem* makeItem(const ColumnEntry& e);
    static ColumnEntry entryOf(const QListWidgetItem* item);
    void insertSorted(QListWidgetItem* item);
    void moveRight(int row);
    void moveLeft(int row);
};

} // namespace rek2::toolkit
