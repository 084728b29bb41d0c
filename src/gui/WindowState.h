#pragma once
#include <QString>

class QWidget;

namespace rek2 {

// A window's place and size, and the positions of its named splitters, kept per user in
// "okna.ini" of the program's folder (the user's config folder when installed,
// $REK2_HOME otherwise). The grids keep their column widths themselves (DataGrid).
class WindowState {
public:
    static QString file();
    // Puts the window where the user left it; false when nothing is stored (first start).
    static bool restore(QWidget* window);
    static void save(const QWidget* window);
};

} // namespace rek2
