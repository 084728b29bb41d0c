#pragma once
#include "toolkit/grid/core/ChartData.h"
#include "toolkit/translate/TranslatableForms.h"

#include <QPointer>
#include <QStringList>

class QAction;
class QChart;
class QChartView;
class QComboBox;
class QListWidget;
class QPushButton;
class QToolBar;

namespace rek2::db {
class Dataset;
}

namespace rek2::toolkit {

// The chart window ("graf"): the records of a dataset as a chart (bar, stacked bar, line or
// pie) with a toolbar for the type, the gap between bars, the field chooser and saving the
// chart as PNG or PDF. The data is prepared by prepareChart: x categories and groups in
// first-seen order, equal cells summed.
class ChartDialog : public TDialog {
    Q_OBJECT
public:
    enum ChartKind { Bar, StackedBar, Line, Pie };
    // The toolbar's commands: the gap toggle and the field chooser.
    static constexpr int kCmdGap = 29438;
    static constexpr int kCmdFields = 29439;

    explicit ChartDialog(QWidget* parent = nullptr);
    ~ChartDialog() override;

    void setDataset(db::Dataset* dataset) { m_dataset = dataset; }
    db::Dataset* dataset() const { return m_dataset; }

    // x from the x field, y from the y field, no grouping; titles from their display
    // labels; loads and shows the window maximised and modally.
    void Open(const QString& xField, const QString& yField);
    // The same without showing the window.
    void prepare(const QString& xField, const QString& yField);
    // A new choice of fields (the field chooser's OK): titles set and the chart loaded again.
    void setFields(const QString& xField, const QStringList& yFields, const QString& groupField);

    QString xFieldName;
    QStringList yFieldName;
    QString gFieldName;
    QStringList gFieldValue;

    // Reads the records and draws the chart; an error is shown and the chart keeps what it
    // showed. Answers whether the chart was drawn.
    bool Load();
    const ChartData& data() const { return m_data; }

    ChartKind chartKind() const { return m_kind; }
    void setChartKind(ChartKind kind);
    bool fixedGap() const { return m_fixedGap; }
    void chartUserCommand(int command);

    // Writes the chart to a PNG or PDF file (by its suffix); false when it cannot be written.
    bool saveTo(const QString& fileName);
    void saveChart();

    QChart* chart() const;
    QChartView* chartView;
    QToolBar* toolBar;
    QAction* actBar;
    QAction* actStacked;
    QAction* actLine;
    QAction* actPie;
    QAction* actGap;
    QAction* actFields;
    QAction* actSave;

    QString mainTitle() const { return m_mainTitle; }
    QString xTitle() const { return m_xTitle; }

private:
    void rebuild();
    QString labelOf(const QString& field) const;

    QPointer<db::Dataset> m_dataset;
    ChartData m_data;
    bool m_loaded = false;
    ChartKind m_kind = Bar;
    bool m_fixedGap = true;
    QString m_mainTitle;
    QString m_xTitle;
};

// The chart's field chooser: x ("x - os "), y ("y - os ", several) and the group
// ("Grupiranje") with a clear button; OK needs x and at least one y ("Missing X or Y").
class ChartFieldsDialog : public TDialog {
    Q_OBJECT
public:
    explicit ChartFieldsDialog(QWidget* parent = nullptr);

    // Fills the chooser from the dataset and the current choice and shows it modally; on OK
    // the names hold the new choice and the answer is true.
    bool Open(db::Dataset& dataset, QString& xName, QStringList& yNames, QString& groupName);
    void load(db::Dataset& dataset, const QString& xName, const QStringList& yNames, const QString& groupName);
    QString xName() const;
    QStringList yNames() const;
    QString groupName() const;

    void clearGroup();
    // OK: closes the chooser when x and y are chosen, otherwise shows "Missing X or Y".
    bool acceptChoice();

    QComboBox* cbX;
    QListWidget* lbY;
    QComboBox* cbGroup;
    QPushButton* btnClear;
    QPushButton* okButton;
    QPushButton* btnCancel;
};

} // namespace rek2::toolkit
