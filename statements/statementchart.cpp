#include "statements/statementchart.h"

#include "common/error.h"
#include "common/grid/displayformat.h"
#include "common/platform/platform.h"
#include "common/ui/interaction.h"

#include <QAbstractBarSeries>
#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QDir>
#include <QHorizontalBarSeries>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace jov::statements {

namespace {

QAbstractBarSeries* barSeries(QChart* chart) {
    const auto all = chart->series();
    return all.isEmpty() ? nullptr : qobject_cast<QAbstractBarSeries*>(all.first());
}

struct NiceScale {
    double low, high;
    int ticks;
};

// A range from low to high (0 always inside) cut in about `intervals` steps of 1, 2 or 5
// times a power of ten.
NiceScale niceScale(double low, double high, int intervals) {
    if (!(high > low))
        high = low + 1;
    const double rough = (high - low) / intervals;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power * 10;
    for (double m : {1.0, 2.0, 5.0})
        if (power * m >= rough) {
            step = power * m;
            break;
        }
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    return {first, last, int(std::lround((last - first) / step)) + 1};
}

} // namespace

StatementChart::StatementChart(const QString& objectName, Qt::Orientation bars, QWidget* parent)
    : QChartView(parent), bars_(bars) {
    setObjectName(objectName);
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(260, 200);
    chart()->setAnimationOptions(QChart::NoAnimation);
    chart()->legend()->setVisible(false);
    chart()->setMargins(QMargins(4, 4, 4, 4));

    remake_.setSingleShot(true);
    remake_.setInterval(0);
    connect(&remake_, &QTimer::timeout, this, [this] { bringUpToDate(); });

    exportAction_ = new QAction(QStringLiteral("Exporta PNG"), this);
    exportAction_->setObjectName(QStringLiteral("actExportaPng"));
    addAction(exportAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(exportAction_, &QAction::triggered, this,
            [this] { jov::ui::runHandler([this] { exportToPng(); }); });
}

void StatementChart::invalidate() {
    stale_ = true;
    remake_.start();
}

void StatementChart::bringUpToDate() {
    remake_.stop();
    if (!stale_)
        return;
    stale_ = false;
    if (source)
        source(*this);
}

void StatementChart::setBars(const QString& title, const QStringList& categories,
                             const QList<Series>& series) {
    QChart* c = chart();
    c->removeAllSeries();
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    c->setTitle(title);

    QAbstractBarSeries* bars = bars_ == Qt::Horizontal
                                   ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                   : static_cast<QAbstractBarSeries*>(new QBarSeries);
    // Bars laid across fill the axis from the bottom up: given in reverse, the first category
    // is on top, as the grids list them.
    const bool horizontal = bars_ == Qt::Horizontal;
    double low = 0, high = 0;
    for (const Series& s : series) {
        auto* set = new QBarSet(s.name);
        for (qsizetype i = 0; i < s.values.size(); ++i) {
            const double v = s.values.at(horizontal ? s.values.size() - 1 - i : i);
            set->append(v);
            low = qMin(low, v);
            high = qMax(high, v);
        }
        bars->append(set);
    }
    c->addSeries(bars);

    auto* names = new QBarCategoryAxis;
    QStringList shown = categories;
    if (horizontal)
        std::reverse(shown.begin(), shown.end());
    names->append(shown);
    QFont small = names->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    names->setLabelsFont(small);
    auto* amounts = new QValueAxis;
    amounts->setLabelFormat(QStringLiteral("%.0f"));
    // Few round ticks, so that amounts of six digits fit under bars laid across.
    const NiceScale scale = niceScale(low, high, horizontal ? 3 : 4);
    amounts->setRange(scale.low, scale.high);
    amounts->setTickCount(scale.ticks);
    amounts->setLabelsFont(small);
    c->addAxis(names, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    c->addAxis(amounts, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    bars->attachAxis(names);
    bars->attachAxis(amounts);
    c->legend()->setVisible(series.size() > 1);
    c->legend()->setAlignment(Qt::AlignBottom);
}

QString StatementChart::titleText() {
    bringUpToDate();
    return chart()->title();
}

QStringList StatementChart::categories() {
    bringUpToDate();
    for (QAbstractAxis* axis : chart()->axes())
        if (auto* names = qobject_cast<QBarCategoryAxis*>(axis)) {
            QStringList out = names->categories();
            if (bars_ == Qt::Horizontal)
                std::reverse(out.begin(), out.end());
            return out;
        }
    return {};
}

QStringList StatementChart::seriesNames() {
    bringUpToDate();
    QStringList out;
    if (QAbstractBarSeries* bars = barSeries(chart()))
        for (const QBarSet* set : bars->barSets())
            out << set->label();
    return out;
}

QList<double> StatementChart::values(int series) {
    bringUpToDate();
    QList<double> out;
    QAbstractBarSeries* bars = barSeries(chart());
    if (!bars || series < 0 || series >= bars->count())
        return out;
    const QBarSet* set = bars->barSets().at(series);
    for (int i = 0; i < set->count(); ++i)
        out << set->at(i);
    if (bars_ == Qt::Horizontal)
        std::reverse(out.begin(), out.end());
    return out;
}

bool StatementChart::exportToPng() {
    using jov::ui::Interaction;
    const QString folder = jov::platform::Platform::instance().commonAppDataFolder();
    const QString name = proposedName ? proposedName() : objectName() + QStringLiteral(".png");
    const QString proposed = QDir::toNativeSeparators(folder) + QDir::separator() + name;
    const QString chosen =
        Interaction::instance().saveFile(window(), QStringLiteral("*.png"), proposed);
    if (chosen.isEmpty())
        return false;
    {
        jov::ui::WaitCursor wait;
        writePng(pictureFileName(chosen));
    }
    Interaction::instance().message(QStringLiteral("ok"));
    return true;
}

void StatementChart::writePng(const QString& path) {
    bringUpToDate();
    const auto failed = [&path](const QString& why) {
        return jov::Error(QStringLiteral("Cannot write the picture '%1': %2")
                              .arg(QDir::toNativeSeparators(path), why));
    };
    const QImage image = grab().toImage();
    if (image.isNull())
        throw failed(QStringLiteral("the chart has no size"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        throw failed(writer.errorString());
    }
    if (!file.commit())
        throw failed(file.errorString());
}

QString pictureFileName(const QString& chosen) {
    // The same extension rule as the workbook exports.
    QString name = jov::grid::workbookFileName(chosen);
    if (name.endsWith(QStringLiteral(".xlsx")))
        name.chop(5);
    return name.isEmpty() ? name : name + QStringLiteral(".png");
}

} // namespace jov::statements
