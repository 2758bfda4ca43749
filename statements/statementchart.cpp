/*
 * Holds the parts of StatementChart that do not depend on how the bars are drawn: the deferred
 * remake, the read-back accessors and the PNG export, plus the axis rounding that both drawings
 * share. invalidate marks the chart stale and starts a zero-interval single-shot timer. The
 * timeout, or any accessor or writePng called sooner, runs bringUpToDate, which clears the flag
 * and calls source. setBars stores the data and passes it to the drawing's showBars.
 */
#include "statements/statementchart.h"

#include "common/error.h"
#include "common/grid/displayformat.h"
#include "common/platform/platform.h"
#include "common/ui/interaction.h"

#include <QAction>
#include <QDir>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cmath>

namespace jov::statements {

// A range from low to high (0 always inside) cut in about `intervals` steps of 1, 2 or 5
// times a power of ten.
NiceScale niceScale(double low, double high, int intervals) {
    // An empty or reversed range is widened to one unit above low, so the step is never taken from
    // a zero span.
    if (!(high > low))
        high = low + 1;
    const double rough = (high - low) / intervals;
    // Example: 0 to 123456 in 3 intervals gives rough 41152 and power 10000; 1 and 2 times fall
    // short, 5 gives 50000, so the axis runs from 0 to 150000 with 4 ticks.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Used when not even 5 times the power reaches rough, as with a rough of 7 times the power.
    double step = power * 10;
    for (double m : {1.0, 2.0, 5.0})
        if (power * m >= rough) {
            step = power * m;
            break;
        }
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    // lround absorbs floating error in the step count, and the +1 counts both ends.
    return {first, last, int(std::lround((last - first) / step)) + 1};
}

StatementChart::StatementChart(const QString& objectName, Qt::Orientation bars, QWidget* parent)
    : QWidget(parent), bars_(bars) {
    setObjectName(objectName);
    setMinimumSize(260, 200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = makeView();
    layout->addWidget(view_);

    // A zero-interval single shot: several invalidate calls in one turn of the event loop restart
    // the same timer and cause one remake.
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
    // Stopped first, so a remake done early for a read is not repeated when the pending timeout
    // fires.
    remake_.stop();
    if (!stale_)
        return;
    // Cleared before source runs, so an invalidate made from inside source leaves the chart stale
    // again.
    stale_ = false;
    if (source)
        source(*this);
}

void StatementChart::setBars(const QString& title, const QStringList& categories,
                             const QList<Series>& series) {
    title_ = title;
    categories_ = categories;
    series_ = series;
    showBars();
}

QString StatementChart::titleText() {
    bringUpToDate();
    return title_;
}

QStringList StatementChart::categories() {
    bringUpToDate();
    return categories_;
}

QStringList StatementChart::seriesNames() {
    bringUpToDate();
    QStringList out;
    for (const Series& s : series_)
        out << s.name;
    return out;
}

QList<double> StatementChart::values(int series) {
    bringUpToDate();
    // An index outside the series gives an empty list.
    return series >= 0 && series < series_.size() ? series_.at(series).values : QList<double>{};
}

bool StatementChart::exportToPng() {
    using jov::ui::Interaction;
    const QString folder = jov::platform::Platform::instance().commonAppDataFolder();
    // Without proposedName, the proposal is the chart's object name plus ".png".
    const QString name = proposedName ? proposedName() : objectName() + QStringLiteral(".png");
    const QString proposed = QDir::toNativeSeparators(folder) + QDir::separator() + name;
    const QString chosen =
        Interaction::instance().saveFile(window(), QStringLiteral("*.png"), proposed);
    // An empty answer from the save dialog is taken as a cancel.
    if (chosen.isEmpty())
        return false;
    {
        jov::ui::WaitCursor wait;
        // The inner scope ends the wait cursor before the message shows.
        writePng(pictureFileName(chosen));
    }
    Interaction::instance().message(QStringLiteral("ok"));
    return true;
}

void StatementChart::writePng(const QString& path) {
    // Brought up to date first, so the picture shows the current data as the widget is laid out
    // now.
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
        // cancelWriting drops the temporary file, so any old file at path stays as it was.
        file.cancelWriting();
        throw failed(writer.errorString());
    }
    // commit replaces the target only at this point; a failure here also leaves the old file in
    // place.
    if (!file.commit())
        throw failed(file.errorString());
}

QString pictureFileName(const QString& chosen) {
    // The same extension rule as the workbook exports.
    QString name = jov::grid::workbookFileName(chosen);
    // When the workbook rule yields a name ending in ".xlsx", those five characters are cut before
    // ".png" is added; an empty result stays empty.
    if (name.endsWith(QStringLiteral(".xlsx")))
        name.chop(5);
    return name.isEmpty() ? name : name + QStringLiteral(".png");
}

} // namespace jov::statements
