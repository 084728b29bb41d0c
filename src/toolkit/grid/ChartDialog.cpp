/*
 * Shows a dataset's records as a chart, and offers a chooser for the fields the chart uses.
 * ChartDialog::Load passes the dataset through chartInputFrom and prepareChart into a ChartData
 * grid, whose cells are indexed by category and then by series. rebuild draws a new QChart from
 * that grid for the current kind and swaps it into the view. Changing the kind or the gap redraws
 * from the loaded data. A new field choice goes through setFields, which reloads the data. saveTo
 * renders the chart into a memory buffer and replaces the file's contents in one write.
 * ChartFieldsDialog offers text, integer and date fields for x and the group, and float fields for
 * y, and hands the choice back through the reference arguments of its Open.
 */
#include "toolkit/grid/ChartDialog.h"

#include "base/Error.h"
#include "base/SafeFile.h"
#include "db/Dataset.h"
#include "toolkit/grid/GridDialogs.h"
#include "toolkit/grid/core/FieldTypes.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <cmath>

namespace rek2::toolkit {

namespace {

// One locale object, built on the first call and shared afterwards; it formats the axis numbers
// and the pie slice labels.
const QLocale& slovenian()
{
    static const QLocale l(QLocale::Slovenian, QLocale::Slovenia);
    return l;
}

// A cell equal to kChartNoValue holds no value. Lines and pies skip such cells, and bars draw them
// as 0. The comparison is exact, so only the marker value itself counts as missing.
bool hasValue(double v)
{
    return v != kChartNoValue;
}

// Ticks of the value axis: the scale's step, widened to 2, 5 or 10 steps until the axis has
// at most ten intervals (the step alone gives up to a hundred lines on the chart).
double tickInterval(const ChartScale& s)
{
    // A step of zero or less falls back to 1, so the divisions below never divide by zero.
    double step = s.step > 0 ? s.step : 1;
    const double span = s.maximum - s.minimum;
    // An empty or inverted range keeps the step as it is.
    if (span <= 0)
        return step;
    // Example: minimum 0, maximum 250, step 5. The multiplier 1 gives 50 intervals and 2 gives 25,
    // so both are rejected; 5 gives 10 intervals and is accepted, so the tick is 25.
    for (double m : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0})
        if (span / (step * m) <= 10.0)
            return step * m;
    // Even a hundred steps leave more than ten intervals, so the range is cut into ten equal
    // parts.
    return span / 10.0;
}

} // namespace

// --- ChartDialog -----------------------------------------------------------------------------

ChartDialog::ChartDialog(QWidget* parent)
    : TDialog(parent)
{
    setObjectName(QStringLiteral("Tgraf"));
    setWindowTitle(QStringLiteral("Graf"));
    setSizeGripEnabled(true);
    resize(900, 600);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a text-only action with its object name and tooltip. The order of the calls below is
    // the order of the actions on the toolbar.
    auto action = [this](const char* name, const QString& text, const QString& hint) {
        auto* a = toolBar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        return a;
    };
    actBar = action("actBar", QStringLiteral("Stolpci"), QStringLiteral("Stolpčni graf"));
    actStacked = action("actStacked", QStringLiteral("Naloženi stolpci"), QStringLiteral("Naloženi stolpci: skupine ena na drugi"));
    actLine = action("actLine", QStringLiteral("Črte"), QStringLiteral("Črtni graf"));
    actPie = action("actPie", QStringLiteral("Torta"), QStringLiteral("Tortni graf: deleži"));
    // The group makes the four kinds exclusive, so checking one unchecks the others. actBar starts
    // checked to match the default m_kind.
    auto* kinds = new QActionGroup(this);
    for (QAction* a : {actBar, actStacked, actLine, actPie}) {
        a->setCheckable(true);
        kinds->addAction(a);
    }
    actBar->setChecked(true);
    toolBar->addSeparator();
    // The gap action starts checked to match m_fixedGap, which starts true.
    actGap = action("actGap", QStringLiteral("Razmik"), QStringLiteral("Razmik med stolpci"));
    actGap->setCheckable(true);
    actGap->setChecked(true);
    actFields = action("actFields", QStringLiteral("Polja ..."), QStringLiteral("Izbira osi in grupiranja"));
    toolBar->addSeparator();
    actSave = action("actSave", QStringLiteral("Shrani ..."), QStringLiteral("Shrani graf kot sliko PNG ali dokument PDF"));
    v->addWidget(toolBar);

    // The view starts with an empty chart, so chart() and the swap in rebuild always have a chart
    // to work on.
    chartView = new QChartView(new QChart, this);
    chartView->setObjectName(QStringLiteral("chart"));
    chartView->setRenderHint(QPainter::Antialiasing);
    // Stretch factor 1 gives the chart all the height left below the toolbar.
    v->addWidget(chartView, 1);

    connect(actBar, &QAction::triggered, this, [this] { setChartKind(Bar); });
    connect(actStacked, &QAction::triggered, this, [this] { setChartKind(StackedBar); });
    connect(actLine, &QAction::triggered, this, [this] { setChartKind(Line); });
    connect(actPie, &QAction::triggered, this, [this] { setChartKind(Pie); });
    // These two actions go through chartUserCommand, which is the same entry point a caller uses
    // with kCmdGap and kCmdFields.
    connect(actGap, &QAction::triggered, this, [this] { chartUserCommand(kCmdGap); });
    connect(actFields, &QAction::triggered, this, [this] { chartUserCommand(kCmdFields); });
    connect(actSave, &QAction::triggered, this, &ChartDialog::saveChart);
}

ChartDialog::~ChartDialog() = default;

QChart* ChartDialog::chart() const
{
    return chartView->chart();
}

// Returns the field's display label, or its name when the label is empty. With no dataset, or a
// name the dataset does not know (fieldIndex below 0), the given text comes back unchanged.
QString ChartDialog::labelOf(const QString& field) const
{
    if (!m_dataset)
        return field;
    const int f = m_dataset->fieldIndex(field);
    if (f < 0)
        return field;
    const db::FieldDef& d = m_dataset->fields().at(f);
    return d.label.isEmpty() ? d.name : d.label;
}

// Sets a single y field and clears the group; gFieldValue is left as it was. Without a dataset
// only the names and titles are set, and Load must run once a dataset is attached.
void ChartDialog::prepare(const QString& xField, const QString& yField)
{
    yFieldName = QStringList{yField};
    xFieldName = xField;
    gFieldName.clear();
    m_xTitle = labelOf(xField);
    m_mainTitle = labelOf(yField);
    if (m_dataset)
        Load();
}

void ChartDialog::Open(const QString& xField, const QString& yField)
{
    prepare(xField, yField);
    // Adds the maximised flag without clearing the other window-state bits. exec blocks until the
    // window closes.
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
}

void ChartDialog::setFields(const QString& xField, const QStringList& yFields, const QString& groupField)
{
    yFieldName = yFields;
    xFieldName = xField;
    gFieldName = groupField;
    m_xTitle = labelOf(xField);
    QStringList labels;
    for (const QString& y : yFields)
        labels << labelOf(y);
    // Example: y fields labelled "Znesek" and "DDV" give the title "Znesek, DDV".
    m_mainTitle = labels.join(QStringLiteral(", "));
    Load();
}

bool ChartDialog::Load()
{
    if (!m_dataset)
        return false;
    try {
        // The cursor guard restores the cursor on every way out of this block.
        GridWaitCursor wait;
        // The guard is built before disableControls is called. That way every exit re-enables the
        // dataset's controls, including an exception thrown by chartInputFrom or prepareChart.
        struct Controls {
            db::Dataset* ds;
            ~Controls() { ds->enableControls(); }
        } controls{m_dataset};
        m_dataset->disableControls();
        // The data is built in a local first. An exception therefore leaves m_data, m_loaded and
        // the chart on screen as they were.
        ChartData data = prepareChart(chartInputFrom(*m_dataset, xFieldName, yFieldName, gFieldName, gFieldValue));
        m_data = std::move(data);
        m_loaded = true;
    } catch (const std::exception& e) {
        showGridMessage(this, QString::fromUtf8(e.what()), true);
        return false;
    }
    // Runs outside the try, so the chart is drawn only after a successful read.
    rebuild();
    return true;
}

void ChartDialog::setChartKind(ChartKind kind)
{
    m_kind = kind;
    // Checking the action here keeps the toolbar in step when a caller changes the kind directly.
    QAction* a = kind == Bar ? actBar : kind == StackedBar ? actStacked : kind == Line ? actLine : actPie;
    a->setChecked(true);
    // The bar width applies only to bar series, so the gap toggle is disabled for lines and pies.
    actGap->setEnabled(kind == Bar || kind == StackedBar);
    rebuild();
}

void ChartDialog::chartUserCommand(int command)
{
    // The toggle keeps m_fixedGap as the state of record and writes it back to the checkable
    // action, so the two stay equal. Unknown commands are ignored.
    if (command == kCmdGap) {
        m_fixedGap = !m_fixedGap;
        actGap->setChecked(m_fixedGap);
        rebuild();
    } else if (command == kCmdFields) {
        if (!m_dataset)
            return;
        ChartFieldsDialog chooser(this);
        // The chooser works on copies of the names, so Cancel leaves the fields alone. Only OK
        // reloads the chart.
        QString x = xFieldName;
        QStringList ys = yFieldName;
        QString g = gFieldName;
        if (chooser.Open(*m_dataset, x, ys, g))
            setFields(x, ys, g);
    }
}

void ChartDialog::rebuild()
{
    // Always builds a fresh chart. With nothing loaded, or no points, it shows only the title and
    // the legend.
    auto* c = new QChart;
    c->setLocale(slovenian());
    c->setLocalizeNumbers(true);
    c->setTitle(m_mainTitle);
    QFont titleFont = c->titleFont();
    // The title is 1.3 times the default size, and bold.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    c->setTitleFont(titleFont);
    c->legend()->setAlignment(Qt::AlignBottom);
    c->legend()->setVisible(true);
    const ChartData& d = m_data;

    if (m_loaded && d.pointCount > 0) {
        if (m_kind == Pie) {
            // One series: its categories are the slices; more: each series' total is one.
            auto* pie = new QPieSeries;
            // Pie slices cannot show zero or negative shares, so those values are dropped. A label
            // reads "text: value" with two decimals and a decimal comma, for example 0.5 reads as
            // "0,50".
            auto addSlice = [&](const QString& text, double value) {
                if (value <= 0)
                    return;
                QPieSlice* s = pie->append(text, value);
                s->setLabel(QStringLiteral("%1: %2").arg(text, slovenian().toString(value, 'f', 2)));
            };
            if (d.seriesCount == 1) {
                for (int x = 0; x < d.pointCount; ++x)
                    if (hasValue(d.cells[x][0]))
                        addSlice(d.categories[x], d.cells[x][0]);
            } else {
                // Missing cells are skipped, so a series' total is the sum of the values it has.
                for (int k = 0; k < d.seriesCount; ++k) {
                    double sum = 0;
                    for (int x = 0; x < d.pointCount; ++x)
                        if (hasValue(d.cells[x][k]))
                            sum += d.cells[x][k];
                    addSlice(d.seriesLegends[k], sum);
                }
            }
            // Slice labels are shown only up to 24 slices.
            pie->setLabelsVisible(pie->count() <= 24);
            c->addSeries(pie);
            c->legend()->setAlignment(Qt::AlignRight);
        } else {
            auto* axisX = new QBarCategoryAxis;
            axisX->append(d.categories);
            axisX->setTitleText(m_xTitle);
            // More than 12 categories turn the x labels upright so that they do not run into each
            // other.
            if (d.pointCount > 12)
                axisX->setLabelsAngle(-90);
            auto* axisY = new QValueAxis;
            axisY->setTitleText(m_mainTitle);
            // Lines keep the data's own range. Bars and stacks are widened below so that they
            // include zero.
            double lo = d.minimum, hi = d.maximum;
            if (m_kind == StackedBar) {
                // The stacks: positive and negative parts of a category add up.
                lo = 0;
                hi = 0;
                // Example: a category with the values 3, -2 and 4 stacks to +7 above zero and -2
                // below it, so the range grows to at least -2..7.
                for (int x = 0; x < d.pointCount; ++x) {
                    double pos = 0, neg = 0;
                    for (int k = 0; k < d.seriesCount; ++k) {
                        const double v = d.cells[x][k];
                        if (!hasValue(v))
                            continue;
                        (v >= 0 ? pos : neg) += v;
                    }
                    hi = std::max(hi, pos);
                    lo = std::min(lo, neg);
                }
            } else if (m_kind == Bar) {
                // Bars grow from 0.
                lo = std::min(lo, 0.0);
                hi = std::max(hi, 0.0);
            }
            const ChartScale s = chartScale(lo, hi);
            const double tick = tickInterval(s);
            // The axis ends on a labelled tick above the highest value, so that no bar
            // touches the frame and the top of the scale carries a number.
            double top = s.minimum + std::ceil((s.maximum - s.minimum) / tick - 1e-9) * tick;
            if (top <= hi + tick * 0.05 && hi > 0)
                top += tick;
            axisY->setRange(s.minimum, top);
            axisY->setTickType(QValueAxis::TicksDynamic);
            axisY->setTickAnchor(s.minimum);
            axisY->setTickInterval(tick);
            // A whole-number tick such as 25 labels without decimals; a tick such as 0.5 uses two
            // decimals.
            axisY->setLabelFormat(tick >= 1 && std::floor(tick) == tick ? QStringLiteral("%.0f") : QStringLiteral("%.2f"));
            c->addAxis(axisX, Qt::AlignBottom);
            c->addAxis(axisY, Qt::AlignLeft);
            if (m_kind == Line) {
                for (int k = 0; k < d.seriesCount; ++k) {
                    auto* line = new QLineSeries;
                    line->setName(d.seriesLegends[k]);
                    // The x positions are category indexes. A missing cell leaves no point, and
                    // the line joins its neighbours.
                    for (int x = 0; x < d.pointCount; ++x)
                        if (hasValue(d.cells[x][k]))
                            line->append(x, d.cells[x][k]);
                    line->setPointsVisible(true);
                    c->addSeries(line);
                    line->attachAxis(axisX);
                    line->attachAxis(axisY);
                }
            } else {
                QAbstractBarSeries* bars = m_kind == Bar ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                                                         : new QStackedBarSeries;
                for (int k = 0; k < d.seriesCount; ++k) {
                    auto* set = new QBarSet(d.seriesLegends[k]);
                    // Every set needs one value per category so that later values stay under their
                    // own category; a missing cell becomes 0.
                    for (int x = 0; x < d.pointCount; ++x)
                        *set << (hasValue(d.cells[x][k]) ? d.cells[x][k] : 0.0);
                    bars->append(set);
                }
                // A width of 0.8 leaves a gap between groups of bars; 1.0 makes them touch.
                bars->setBarWidth(m_fixedGap ? 0.8 : 1.0);
                c->addSeries(bars);
                bars->attachAxis(axisX);
                bars->attachAxis(axisY);
            }
        }
    }
    QChart* old = chartView->chart();
    chartView->setChart(c);
    delete old;
}

bool ChartDialog::saveTo(const QString& fileName)
{
    // Drawn in memory and written in one piece, never through a link in the file's place.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Only the Error thrown by SafeFile is turned into false; other exceptions pass to the caller.
    const auto write = [&] {
        try {
            SafeFile::replaceContents(fileName, out.data());
            return true;
        } catch (const Error&) {
            return false;
        }
    };
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // The suffix is compared case-insensitively, so "GRAF.PDF" is also written as a PDF: an A4
    // landscape page at 150 dpi, titled with the main title.
    if (suffix == QLatin1String("pdf")) {
        QPdfWriter pdf(&out);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(150);
        pdf.setTitle(m_mainTitle);
        QPainter painter;
        if (!painter.begin(&pdf))
            return false;
        const QRect target = painter.viewport();
        // The chart drawn at the page's proportions with the screen's text sizes.
        QSize size = chartView->size();
        // A view narrower than 800 pixels, for example one never shown, is replaced by a 1100 by
        // 700 base.
        if (size.width() < 800)
            size = QSize(1100, 700);
        // The height follows the page's proportions. Example: a 1600 by 1100 viewport and a width
        // of 1100 give a height of 756. The max guards against a zero width.
        size.setHeight(size.width() * target.height() / std::max(1, target.width()));
        chartView->chart()->resize(size);
        // The window maps the chart's pixel size onto the whole page, so the text keeps its size
        // relative to the chart.
        painter.setWindow(QRect(QPoint(0, 0), size));
        chartView->scene()->render(&painter, QRectF(QPoint(0, 0), size), chartView->chart()->rect());
        painter.end();
        // After printing, the chart is sized back to the view it lives in.
        chartView->chart()->resize(chartView->viewport()->size());
        return write();
    }
    QSize size = chartView->size();
    // A hidden or tiny view is enlarged to 1100 by 700 so that the grab gives a usable image.
    if (!chartView->isVisible() || size.width() < 200)
        chartView->resize(size = QSize(1100, 700));
    // An empty suffix or "png" writes PNG. Any other suffix is passed to Qt as the image format,
    // and save answers false if Qt has no writer for it.
    const QByteArray format = suffix == QLatin1String("png") || suffix.isEmpty() ? QByteArray("PNG") : suffix.toLatin1();
    return chartView->grab().save(&out, format.constData()) && write();
}

void ChartDialog::saveChart()
{
    QString filter;
    QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Shrani graf"), QStringLiteral("graf.png"),
                                                QStringLiteral("Slika PNG (*.png);;Dokument PDF (*.pdf)"), &filter);
    if (file.isEmpty())
        return;
    // A name typed without a suffix takes one from the chosen filter. Example: "graf" with the PDF
    // filter becomes "graf.pdf".
    if (QFileInfo(file).suffix().isEmpty())
        file += filter.contains(QLatin1String("pdf")) ? QStringLiteral(".pdf") : QStringLiteral(".png");
    if (!saveTo(file))
        showGridMessage(this, QStringLiteral("Grafa ni mogoče shraniti v ") + file, true);
}

// --- ChartFieldsDialog -----------------------------------------------------------------------

ChartFieldsDialog::ChartFieldsDialog(QWidget* parent)
    : TDialog(parent)
{
    setObjectName(QStringLiteral("TfGraphView"));
    setWindowTitle(QStringLiteral("Polja grafa"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* lX = new QLabel(QStringLiteral("x - os "), this);
    lX->setObjectName(QStringLiteral("lX"));
    cbX = new QComboBox(this);
    cbX->setObjectName(QStringLiteral("cbX"));
    form->addRow(lX, cbX);
    auto* lY = new QLabel(QStringLiteral("y - os "), this);
    lY->setObjectName(QStringLiteral("lY"));
    lbY = new QListWidget(this);
    lbY->setObjectName(QStringLiteral("lbY"));
    // MultiSelection lets a click toggle a field without clearing the others.
    lbY->setSelectionMode(QAbstractItemView::MultiSelection);
    lbY->setMinimumHeight(160);
    form->addRow(lY, lbY);
    auto* lG = new QLabel(QStringLiteral("Grupiranje"), this);
    lG->setObjectName(QStringLiteral("lGroup"));
    auto* groupRow = new QHBoxLayout;
    cbGroup = new QComboBox(this);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    btnClear = new QPushButton(QStringLiteral("Brez"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnClear->setToolTip(QStringLiteral("Brez grupiranja"));
    // Clear and Cancel are not auto-default, so Enter in the chooser goes to OK.
    btnClear->setAutoDefault(false);
    groupRow->addWidget(cbGroup, 1);
    groupRow->addWidget(btnClear);
    form->addRow(lG, groupRow);
    v->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton = new QPushButton(QStringLiteral("V redu"), this);
    okButton->setObjectName(QStringLiteral("BitBtn1"));
    okButton->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Prekliči"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    buttons->addWidget(okButton);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    setMinimumWidth(380);
    connect(btnClear, &QPushButton::clicked, this, &ChartFieldsDialog::clearGroup);
    connect(okButton, &QPushButton::clicked, this, &ChartFieldsDialog::acceptChoice);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ChartFieldsDialog::load(db::Dataset& dataset, const QString& xName, const QStringList& yNames, const QString& groupName)
{
    cbX->clear();
    cbGroup->clear();
    lbY->clear();
    const auto& fields = dataset.fields();
    // Only visible fields are offered. Text, integer and date fields can be x or the group, and
    // float fields can be y; fields of any other type appear nowhere. Each entry shows the label
    // and carries the field name as its data.
    for (int f = 0; f < fields.size(); ++f) {
        const db::FieldDef& d = fields[f];
        if (!d.visible)
            continue;
        const QString label = d.label.isEmpty() ? d.name : d.label;
        const FieldType t = fieldTypeOf(dataset, f);
        if (t == FieldType::String || isIntegerType(t) || t == FieldType::Date || t == FieldType::DateTime) {
            cbX->addItem(label, d.name);
            cbGroup->addItem(label, d.name);
        } else if (isFloatType(t)) {
            auto* item = new QListWidgetItem(label, lbY);
            item->setData(Qt::UserRole, d.name);
            // y fields are matched case-insensitively against the names given.
            item->setSelected(yNames.contains(d.name, Qt::CaseInsensitive));
        }
    }
    // findData compares exactly, so the upper-cased name matches only a field name stored in upper
    // case. When nothing matches, the index is -1 and no x is chosen.
    cbX->setCurrentIndex(cbX->findData(xName.toUpper()));
    // An empty group name leaves the group unselected.
    cbGroup->setCurrentIndex(groupName.isEmpty() ? -1 : cbGroup->findData(groupName.toUpper()));
}

bool ChartFieldsDialog::Open(db::Dataset& dataset, QString& xName, QStringList& yNames, QString& groupName)
{
    load(dataset, xName, yNames, groupName);
    // The reference arguments are written only on OK.
    if (exec() != QDialog::Accepted)
        return false;
    xName = this->xName();
    yNames = this->yNames();
    groupName = this->groupName();
    return true;
}

QString ChartFieldsDialog::xName() const
{
    // With nothing chosen (index -1) the answer is an empty string.
    return cbX->currentIndex() >= 0 ? cbX->currentData().toString() : QString();
}

QStringList ChartFieldsDialog::yNames() const
{
    QStringList names;
    for (int i = 0; i < lbY->count(); ++i)
        if (lbY->item(i)->isSelected())
            names << lbY->item(i)->data(Qt::UserRole).toString();
    return names;
}

QString ChartFieldsDialog::groupName() const
{
    return cbGroup->currentIndex() >= 0 ? cbGroup->currentData().toString() : QString();
}

void ChartFieldsDialog::clearGroup()
{
    cbGroup->setCurrentIndex(-1);
}

bool ChartFieldsDialog::acceptChoice()
{
    // When x or y is missing, the chooser stays open and the answer is false.
    if (xName().isEmpty() || yNames().isEmpty()) {
        showGridMessage(this, QStringLiteral("Missing X or Y"));
        return false;
    }
    accept();
    return true;
}

} // namespace rek2::toolkit
