// Seen only by the widget-free libraries: every QtWidgets header includes this one.
#error "This library is widget-free: move the widget code to gui/ or toolkit/grid/."
