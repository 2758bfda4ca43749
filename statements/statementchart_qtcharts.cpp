#include "statements/statementchart.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QValueAxis>
#include <algorithm>

namespace jov::statements {

QWidget* StatementChart::makeView() {
    auto* view = new QChartView(this);
    view->setRenderHint(QPainter::Antialiasing);
    // The context menu is the chart's own (its export); the view passes the request up.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    QChart* c = view->chart();
    c->setAnimationOptions(QChart::NoAnimation);
    c->legend()->setVisible(false);
    c->setMargins(QMargins(4, 4, 4, 4));
    return view;
}

void StatementChart::showBars() {
    QChart* c = static_cast<QChartView*>(view_)->chart();
    c->removeAllSeries();
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    c->setTitle(title_);

    QAbstractBarSeries* bars = bars_ == Qt::Horizontal
                                   ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                   : static_cast<QAbstractBarSeries*>(new QBarSeries);
    // Bars laid across fill the axis from the bottom up: given in reverse, the first category
    // is on top, as the grids list them.
    const bool horizontal = bars_ == Qt::Horizontal;
    double low = 0, high = 0;
    for (const Series& s : series_) {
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
    QStringList shown = categories_;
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
    c->legend()->setVisible(series_.size() > 1);
    c->legend()->setAlignment(Qt::AlignBottom);
}

} // namespace jov::statements
