#pragma once
#include "db/Dataset.h"
#include "toolkit/grid/DatasetGrid.h"
#include "toolkit/grid/core/SortInfo.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QToolButton>
#include <functional>

class QTimer;

namespace rek2::toolkit {

class DataGrid;

// The bar's commands, bit 0 to bit 10 of gridButtons.
enum TGridButton {
    gbLocate,
    gbZoom,
    gbView,
    gbPrint,
    gbPrintGroup,
    gbRefresh,
    gbSort,
    gbGraph,
    gbTitleWordWrap,
    gbCopyToClip,
    gbExport,
};
constexpr int kGridButtonCount = 11;

// A set of TGridButton; the full set is stored as 2047.
class TGridButtons {
public:
    constexpr TGridButtons() = default;
    constexpr TGridButtons(std::initializer_list<TGridButton> buttons)
    {
        for (TGridButton b : buttons)
            m_bits |= bit(b);
    }
    static constexpr TGridButtons all() { return fromInt((1 << kGridButtonCount) - 1); }
    static constexpr TGridButtons fromInt(int bits)
    {
        TGridButtons s;
        s.m_bits = bits & ((1 << kGridButtonCount) - 1);
        return s;
    }
    constexpr int toInt() const { return m_bits; }
    constexpr bool contains(TGridButton b) const { return (m_bits & bit(b)) != 0; }
    constexpr TGridButtons with(TGridButton b) const { return fromInt(m_bits | bit(b)); }
    constexpr TGridButtons without(TGridButton b) const { return fromInt(m_bits & ~bit(b)); }
    constexpr bool operator==(const TGridButtons&) const = default;

private:
    static constexpr int bit(TGridButton b) { return 1 << int(b); }
    int m_bits = 0;
};

enum TLabelAlign { laNone, laLeft, laRight, laTop, laBottom };

// The grid's caption label: the title of the grid's printouts and copies, shown in the
// strip above the grid beside the command buttons. Named "MemLabel" + a counter.
class TMemLabel : public QLabel {
    Q_OBJECT
public:
    explicit TMemLabel(QWidget* parent = nullptr);
};

// A small flat command button of the bar (18 x 18), named "StdBtn" + a counter. The
// eleven buttons exist once in the program and move to the grid that shows the bar.
class TStdBtn : public QToolButton {
    Q_OBJECT
public:
    explicit TStdBtn(QWidget* parent = nullptr);
};

// The grid's title row: raised title cells, captions cut with an ellipsis or word-wrapped,
// and room above the titles for the command strip while the bar is shown.
class TitleHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TitleHeader(DataGrid* grid);
    QSize sizeHint() const override;
    // Height of the title cells themselves.
    int titleHeight() const;
    void setStripHeight(int height);
    int stripHeight() const { return m_strip; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    DataGrid* m_grid;
    int m_strip = 0;
};

// The enhanced data grid of every list: the dataset grid (DatasetGrid) with a caption
// label and a bar of eleven small command buttons that a click on the titles shows above
// the grid and leaving the grid hides; one bar is shown at a time in the whole program.
//
// Enter and a double click raise the zoom (a double click after OnDblClick, Qt's
// doubleClicked); Ctrl+F finds (Iskanje), Ctrl+P prints, Ctrl+C copies the list, Ctrl+E
// exports it, and a right click offers the bar's commands as a menu; Ctrl+Delete does nothing; a wheel notch moves the current record. Fonts
// come from the user's settings (GridSettings). `selected` is the visible-column layout,
// one line per column: field name, TAB, display width, TAB, display label; it is kept in
// the user's settings under the window's and the grid's object names.
//
// The commands whose windows live elsewhere (column chooser, dataset print window,
// locate, sort, chart, export) run through handlers registered once for the program
// (setCommandHandler); their buttons stay disabled until a handler is there.
class DataGrid : public DatasetGrid {
    Q_OBJECT
public:
    using CommandHandler = std::function<void(DataGrid& grid)>;

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // The data source; the grid is attached to it. A grid with an object name applies
    // its stored layout (Loaded) when it gets the dataset.
    void setDataset(db::Dataset* dataset) override;
    // The fields shown, in column order (names).
    QStringList columnFieldNames() const;

    // --- Properties -------------------------------------------------------------------
    const QStringList& selected() const { return m_selected; }
    // Applies a layout: only the field names of the lines count; a line naming a field
    // that the dataset lacks is skipped. Empty: every visible field of the dataset.
    void setSelected(const QStringList& lines);
    // Rebuilds `selected` from the columns shown (field name, width in characters, label)
    // and stores it in the user's settings.
    void refreshSelected();
    // Where `selected` is kept: "<window object name>.<grid object name>"; empty (nothing
    // kept) for a grid without an object name.
    QString settingsKey() const;

    bool rowSelect() const { return m_rowSelect; }
    void setRowSelect(bool on);

    TLabelAlign labelAlign() const { return m_labelAlign; }
    void setLabelAlign(TLabelAlign a);
    const QString& labelText() const { return m_labelText; }
    void setLabelText(const QString& text);
    int labelSpacing() const { return m_labelSpacing; }
    void setLabelSpacing(int pixels);
    TMemLabel* label() const { return m_label; }

    bool ShowHorzScrollBar() const;
    void setShowHorzScrollBar(bool on);
    bool ShowVertscrollBar() const { return m_showVert; }
    void setShowVertscrollBar(bool on);

    TGridButtons gridButtons() const { return m_buttons; }
    void setGridButtons(TGridButtons buttons);

    QFont titleFont() const { return m_titleFont; }
    void setTitleFont(const QFont& font);
    bool TitleWordwrap() const { return m_titleWordwrap; }
    void setTitleWordwrap(bool on);

    TSortInfo& SortInfo() { return m_sortInfo; }
    const TSortInfo& SortInfo() const { return m_sortInfo; }
    // Clears SortInfo and copies value into it when given.
    void SetSortInfo(const TSortInfo* value);
    int currentSortIndex() const { return m_sortIndex; }
    // The sort dialog's choice: the current sort item becomes the item's position in
    // SortInfo (-1 when it is not one of them), then OnCustomSort is raised with it.
    void selectSortItem(const TSortInfoItem* item);

    // Field names the column chooser never offers (compared without regard to case).
    QStringList& HiddenFields() { return m_hiddenFields; }
    const QStringList& HiddenFields() const { return m_hiddenFields; }
    bool isHiddenField(const QString& name) const;

    // Applies the settings the grid reads once it is in place: fonts, the stored layout,
    // display texts of the sort orders and the row-select switch. Runs by itself when the
    // grid gets its dataset or is first shown.
    void Loaded();

    // --- The bar ----------------------------------------------------------------------
    bool isBarShown() const { return m_barShown; }
    void showBar();
    void hideBar();
    // The grid that shows the bar now, nullptr when none does.
    static DataGrid* barOwner();
    // The eleven shared buttons, left to right (created on first use).
    static const QList<TStdBtn*>& barButtons();
    // The bar button of the command.
    static TStdBtn* barButton(TGridButton command);
    // Whether the command can run from the bar of this grid: its flag is in gridButtons and,
    // for the commands whose windows live elsewhere, a handler is registered.
    bool commandAvailable(TGridButton command) const;

    // Registers the program's handler of a command whose window lives outside the grid
    // (gbView, gbPrintGroup, gbLocate, gbSort, gbGraph, gbExport); an empty one removes it.
    static void setCommandHandler(TGridButton command, CommandHandler handler);
    static bool hasCommandHandler(TGridButton command);

    // --- Commands ---------------------------------------------------------------------
    void runCommand(TGridButton command);
    void Zoom();
    void ColumnChooser();
    void Print();
    void PrintGroup();
    void Locate();
    void Refresh();
    void Sort();
    void ToggleTitleWordWrap();
    void Chart();
    // Copies the columns of every record to the clipboard as text (ClipboardText) with the
    // progress window; answers whether the clipboard got it (false: nothing to copy, or
    // cancelled).
    bool CopyToClipboard();
    void Export();
    // Tells the grid's window what a command did (commandDone); for the commands whose
    // windows live elsewhere.
    void reportDone(const QString& text) { emit commandDone(text); }

    // Applies a layout chosen in the column chooser: the visible fields in this order, each
    // a field name or a `selected` line (name, TAB, width in characters, ...) whose width
    // the column takes; `selected` is rebuilt and columnsChanged raised.
    void applyColumnChoice(const QStringList& visibleFieldNames);

signals:
    // The zoom command (Enter, double click, the bar's first button).
    void zoomRequested();
    // Replaces the built-in print when connected.
    void OnPrint();
    // A sort order chosen in the sort dialog (nullptr: none).
    void OnCustomSort(const rek2::toolkit::TSortInfoItem* item);
    // The column chooser applied a new layout.
    void columnsChanged();
    // The bar was shown or hidden.
    void barVisibilityChanged(bool shown);
    // A command finished with something written (printed, copied, exported): what, in words.
    void commandDone(const QString& text);

protected:
    void applyColumnWidths() override;
    int titlePixels(int column) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The bar's commands as a menu on the grid, each with its key where it has one.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TitleHeader;
    void onTitleClicked(int section);
    void onSectionResized();
    void relayoutStrip();
    void refreshLabel();
    void applyScrollBars();
    void updateTitleColour(bool focused);
    void loadStoredLayout();
    QStringList buildSelected() const;

    TitleHeader* m_header;
    QWidget* m_strip;
    TMemLabel* m_label;
    bool m_applyingWidths = false;
    bool m_titlesPressed = false; // the user is dragging or double-clicking on the titles

    QStringList m_selected;
    QString m_loadedKey;
    bool m_loaded = false;
    bool m_rowSelect = true;
    TLabelAlign m_labelAlign = laTop;
    QString m_labelText;
    int m_labelSpacing = 5;
    bool m_showVert = true;
    bool m_showHorz = true;
    TGridButtons m_buttons = TGridButtons::all();
    QFont m_titleFont;
    QColor m_titleColour;
    bool m_titleWordwrap = false;
    TSortInfo m_sortInfo;
    int m_sortIndex = -1;
    QStringList m_hiddenFields;
    bool m_barShown = false;
    int m_wheelRemainder = 0;
    QTimer* m_saveTimer;
};

} // namespace rek2::toolkit
