/*
 * Draws a StatementChart's bars with QPainter in a private child widget. makeView creates the
 * child with no data and with no context menu of its own, so right-clicks pass to the chart and
 * its export action. showBars copies the chart's title, categories and series into the child and
 * schedules a repaint. Each paint lays everything out again from the widget's size: the title, a
 * legend when there are several series, the amount axis from niceScale, then one band per category
 * holding one bar per series, each drawn from zero to its value.
 */
#include "statements/statementchart.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace jov::statements {

namespace {

// The bars of a chart drawn with QPainter: the title on top, the categories along one side,
// the amounts with a few round ticks along the other, a legend under it for several series.
class PaintedBars : public QWidget {
public:
    PaintedBars(const QString& title, const QStringList& categories,
                const QList<StatementChart::Series>& series, Qt::Orientation bars, QWidget* parent)
        : QWidget(parent), title_(title), categories_(categories), series_(series), bars_(bars) {}

    void setData(const QString& title, const QStringList& categories,
                 const QList<StatementChart::Series>& series) {
        title_ = title;
        categories_ = categories;
        series_ = series;
        // update only schedules a repaint; the new data appears on the next paint event.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Each paint starts from a background filled with the base colour, so nothing from an
        // earlier paint shows through.
        p.fillRect(rect(), palette().base());
        QRect area = rect().adjusted(6, 6, -6, -6);
        QFont titleFont = font();
        titleFont.setBold(true);
        p.setFont(titleFont);
        const int titleHeight = QFontMetrics(titleFont).height() + 4;
        p.setPen(palette().text().color());
        // The title is drawn before the emptiness check, so a chart without data still shows its
        // title.
        p.drawText(area.left(), area.top(), area.width(), titleHeight, Qt::AlignCenter, title_);
        area.setTop(area.top() + titleHeight);
        if (categories_.isEmpty() || series_.isEmpty())
            return;

        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        p.setFont(small);
        const QFontMetrics fm(small);
        // The legend strip is taken from the bottom before the plot is sized, and only when there
        // are two or more series.
        if (series_.size() > 1) {
            const int legendHeight = fm.height() + 4;
            drawLegend(
                p, QRect(area.left(), area.bottom() - legendHeight, area.width(), legendHeight));
            area.setBottom(area.bottom() - legendHeight);
        }

        // Both limits start at zero, so zero is always inside the range and every bar can start
        // from the zero line. Example: values 200 and 800 give low 0 and high 800.
        double low = 0, high = 0;
        for (const auto& s : series_)
            for (double v : s.values) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        const bool across = bars_ == Qt::Horizontal;
        // Bars laid across get three intervals instead of four, leaving more room for the amount
        // labels placed side by side under the plot.
        const NiceScale scale = niceScale(low, high, across ? 3 : 4);
        const QLocale locale;
        int nameWidth = 0;
        for (const QString& c : categories_)
            nameWidth = std::max(nameWidth, fm.horizontalAdvance(c));
        // The category column is capped at a third of the width; longer names are elided when they
        // are drawn.
        nameWidth = std::min(nameWidth + 6, area.width() / 3);
        const int amountHeight = fm.height() + 2;

        // The plot: amounts run along x when the bars lie across, along y otherwise.
        QRect plot = area;
        if (across)
            plot.adjust(nameWidth, 0, 0, -amountHeight);
        else
            plot.adjust(fm.horizontalAdvance(locale.toString(scale.high, 'f', 0)) + 6, 0, 0,
                        -amountHeight);
        // When the widget is too small for the labels, only the title and any legend are drawn.
        if (plot.width() <= 0 || plot.height() <= 0)
            return;
        // Maps an amount to a pixel: along x for bars laid across, and along a flipped y for
        // upright bars, so that larger amounts sit higher. Example: with a scale from 0 to 150000
        // on a plot 300 wide that starts at x 100, the amount 75000 maps to x 250.
        const auto at = [&](double v) {
            const double f = (v - scale.low) / (scale.high - scale.low);
            return across ? plot.left() + f * plot.width() : plot.bottom() - f * plot.height();
        };

        p.setPen(palette().mid().color());
        for (int i = 0; i < scale.ticks; ++i) {
            // niceScale always gives at least two ticks, since its top and bottom limits differ by
            // at least one step, so ticks - 1 is never zero here.
            const double v = scale.low + i * (scale.high - scale.low) / (scale.ticks - 1);
            const double pos = at(v);
            const QString label = locale.toString(v, 'f', 0);
            if (across) {
                p.drawLine(QPointF(pos, plot.top()), QPointF(pos, plot.bottom()));
                // Each amount label gets an 80-pixel box centred on its tick line.
                p.drawText(QRectF(pos - 40, plot.bottom() + 2, 80, amountHeight),
                           Qt::AlignHCenter | Qt::AlignTop, label);
            } else {
                p.drawLine(QPointF(plot.left(), pos), QPointF(plot.right(), pos));
                p.drawText(QRectF(area.left(), pos - amountHeight / 2.0,
                                  plot.left() - area.left() - 4, amountHeight),
                           Qt::AlignRight | Qt::AlignVCenter, label);
            }
        }

        const int n = int(categories_.size());
        // Each category gets an equal band along the category side; its bars fill the middle 80
        // percent, split evenly among the series. Example: a 50-pixel band with 2 series gives
        // bars 20 wide, the first starting 5 pixels in.
        const double band = (across ? plot.height() : plot.width()) / double(n);
        const double bar = band * 0.8 / series_.size();
        const double zero = at(0);
        for (int c = 0; c < n; ++c) {
            const double start = (across ? plot.top() : plot.left()) + c * band + band * 0.1;
            p.setPen(palette().text().color());
            if (across)
                p.drawText(QRectF(area.left(), start, nameWidth - 4, band * 0.8),
                           Qt::AlignRight | Qt::AlignVCenter,
                           fm.elidedText(categories_.at(c), Qt::ElideRight, nameWidth - 4));
            else
                p.drawText(QRectF(start, plot.bottom() + 2, band * 0.8, amountHeight),
                           Qt::AlignHCenter | Qt::AlignTop,
                           fm.elidedText(categories_.at(c), Qt::ElideRight, int(band)));
            for (int s = 0; s < series_.size(); ++s) {
                // value() gives 0 for a series with fewer values than categories, so a missing
                // value draws a bar of no length.
                const double v = series_.at(s).values.value(c);
                const double end = at(v);
                // Taking the min and max of zero and the end makes negative amounts extend from
                // the zero line the other way.
                const QRectF r = across
                                     ? QRectF(QPointF(std::min(zero, end), start + s * bar),
                                              QPointF(std::max(zero, end), start + (s + 1) * bar))
                                     : QRectF(QPointF(start + s * bar, std::min(zero, end)),
                                              QPointF(start + (s + 1) * bar, std::max(zero, end)));
                p.fillRect(r, colour(s));
            }
        }
    }

private:
    static QColor colour(int series) {
        static const QColor colours[] = {QColor(0x20, 0x9f, 0xdf), QColor(0x99, 0xca, 0x53),
                                         QColor(0xf6, 0xa6, 0x25), QColor(0x6d, 0x5f, 0xd5)};
        // The colours repeat from the fifth series on.
        return colours[series % 4];
    }

    void drawLegend(QPainter& p, const QRect& r) {
        const QFontMetrics fm(p.font());
        int x = r.left();
        for (int s = 0; s < series_.size(); ++s) {
            const QString& name = series_.at(s).name;
            // Each legend entry is a square a little smaller than the text height, then the series
            // name, then a 16-pixel gap before the next.
            p.fillRect(QRect(x, r.top() + 3, fm.height() - 6, fm.height() - 6), colour(s));
            x += fm.height();
            p.setPen(palette().text().color());
            p.drawText(QRect(x, r.top(), fm.horizontalAdvance(name) + 4, r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, name);
            x += fm.horizontalAdvance(name) + 16;
        }
    }

    QString title_;
    QStringList categories_;
    QList<StatementChart::Series> series_;
    Qt::Orientation bars_;
};

} // namespace

QWidget* StatementChart::makeView() {
    auto* view = new PaintedBars({}, {}, {}, bars_, this);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

void StatementChart::showBars() {
    static_cast<PaintedBars*>(view_)->setData(title_, categories_, series_);
}

} // namespace jov::statements
