#pragma once

#include "common/ui/screen.h"
#include "orders/orderlinesink.h"

#include <QPointer>
#include <QSpinBox>

class QLabel;
class QPushButton;
class QTabWidget;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class DataGrid;
}

class TfrmCautaArticolB2B;
extern TfrmCautaArticolB2B* frmCautaArticolB2B;

// A whole-number box without bounds; a text that is not a whole number reads as 0. Any text
// may be typed: the box does not swallow keys it cannot read ("2,5" would otherwise become 25)
// nor put back its previous value when it loses the focus.
class QuantityBox : public QSpinBox {
    Q_OBJECT
public:
    explicit QuantityBox(QWidget* parent = nullptr);
    int quantity() const;

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void fixup(QString& text) const override;
};

// The partner's articles with prices, discount, stock and equivalent barcodes, on six tabs; the
// chosen article becomes a saved line through the line sink the orders screen hands over (the
// lines of its current order).
class TfrmCautaArticolB2B : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmCautaArticolB2B(QWidget* parent = nullptr);

    struct Tab {
        jov::db::Dataset* query;
        jov::grid::DataGrid* grid;
        QPushButton* search;
        QuantityBox* quantity;
        QPushButton* select;
    };

    QLabel* heading;
    QTabWidget* cxPageControl1;
    Tab tabs[6]; // in the order of the tab control

    jov::db::Dataset *dsArt12Luni, *dsArtStoc, *dsArtToate, *dsArt12Luni_ma, *dsArtStoc_ma,
        *dsArtToate_ma;

    // The SQL a tab's query sends, tabs counted from 0 in the order of the tab control.
    static QString tabSql(int tab);

    // Where chosen articles go; none (or one whose owner is gone) refuses every choice.
    void setLineSink(OrderLineSink* sink) { lineSink_ = sink; }

private:
    void cauta(const Tab& tab);
    void addChosenArticle(const Tab& tab);

    QPointer<OrderLineSink> lineSink_;
};
