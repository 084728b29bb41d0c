#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace rek2::toolkit {

class DataGrid;

// Registers the grid dialogs with every enhanced grid of the program: the sort dialog
// (gbSort), the locate dialog (gbLocate), the column chooser (gbView) and the chart window
// (gbGraph).
void registerGridDialogs();

// The column chooser for a grid: its columns shown, the dataset's other fields hidden
// (not those named in HiddenFields); on OK the grid takes the chosen layout, labels and
// widths. Answers whether OK was chosen.
bool chooseGridColumns(DataGrid& grid);

// A plain message of the grid dialogs ("Ne najdem ...", "Missing X or Y", a failed chart).
// A hook replaces the message box (tests); the previous hook is returned.
using GridMessageHook = std::function<void(const QString& text)>;
GridMessageHook setGridMessageHook(GridMessageHook hook);
void showGridMessage(QWidget* parent, const QString& text, bool error = false);

// The hourglass cursor for the life of the object.
class GridWaitCursor {
public:
    GridWaitCursor();
    ~GridWaitCursor();
    GridWaitCursor(const GridWaitCursor&) = delete;
    GridWaitCursor& operator=(const GridWaitCursor&) = delete;
};

// The number of a field whose display text is not a whole number: the message of a
// failed conversion ("'x' is not a valid integer value").
QString invalidIntegerMessage(const QString& text);

} // namespace rek2::toolkit
