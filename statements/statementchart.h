#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <functional>

class QAction;

namespace jov::statements {

// A bar chart beside a statement's grids: one bar per category for each series, remade from
// its source whenever the screen says the data moved (several moves in one turn of the event
// loop remake it once). Its context menu exports it as a PNG picture.
//
// Drawn by Qt Charts where the build has it (statementchart_qtcharts.cpp), otherwise by its
// own painter (statementchart_painted.cpp): Qt Charts is not available to every build.
class StatementChart : public QWidget {
    Q_OBJECT
public:
    struct Series {
        QString name;
        QList<double> values; // one per category
    };

    StatementChart(const QString& objectName, Qt::Orientation bars, QWidget* parent = nullptr);

    // Fills the chart; called by the chart itself when it is out of date.
    std::function<void(StatementChart&)> source;
    // The file name the export proposes in the common application-data folder.
    std::function<QString()> proposedName;

    // The data moved: remade on the next turn of the event loop, or before it is read.
    void invalidate();
    // Remade now when out of date.
    void bringUpToDate();

    // Replaces what the chart shows.
    void setBars(const QString& title, const QStringList& categories, const QList<Series>& series);

    // False while a remake is pending.
    bool isUpToDate() const { return !stale_; }

    // What the chart shows (brought up to date first), in the order given to setBars.
    QString titleText();
    QStringList categories();
    QStringList seriesNames();
    QList<double> values(int series);

    QAction* exportAction() const { return exportAction_; } // "Exporta PNG"

    // The "Exporta PNG" flow: the save dialog with the filter "*.png" proposing proposedName()
    // in the common application-data folder; nothing when the user cancels; the picture
    // written to the chosen name with its extension replaced by ".png" (or ".png" added);
    // the message "ok". Returns false when the user cancelled; a failure throws.
    bool exportToPng();
    // Writes the chart as it is shown to path as a PNG picture, whole or not at all (an older
    // file stays as it was when the writing fails). Throws jov::Error.
    void writePng(const QString& path);

private:
    // Made by the drawing's own file: the child that shows the bars, and its refill.
    QWidget* makeView();
    void showBars();

    QTimer remake_;
    bool stale_ = false;
    Qt::Orientation bars_;
    QAction* exportAction_;
    QWidget* view_ = nullptr;
    QString title_;
    QStringList categories_;
    QList<Series> series_;
};

// Round steps for an amount axis from low to high (0 always inside), in about `intervals`
// steps of 1, 2 or 5 times a power of ten.
struct NiceScale {
    double low, high;
    int ticks;
};
NiceScale niceScale(double low, double high, int intervals);

// A compensated sum, as the grid's footers add: an empty cell (NaN) adds nothing.
class ChartSum {
public:
    void add(double v) {
        if (v != v)
            return;
        const double t = s_ + v;
        c_ += std::abs(s_) >= std::abs(v) ? (s_ - t) + v : (v - t) + s_;
        s_ = t;
    }
    double value() const { return s_ + c_; }

private:
    double s_ = 0, c_ = 0;
};

// The export's file name for the name the user chose: its extension replaced by ".png", or
// ".png" added when it has none.
QString pictureFileName(const QString& chosen);

} // namespace jov::statements
