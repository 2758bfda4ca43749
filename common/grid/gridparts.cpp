/*
 * The widgets around a grid's table: FilterHeader adds a band of filter editors under the column
 * captions, FooterBar keeps one sum label under each section, GroupByBox shows the grouping as
 * chips, and Navigator is a row of record buttons. Dragging between the header and the group box
 * is carried by MIME data whose payload names the source model, so each part accepts only drags
 * from its own grid. A column dragged off the header toward the box becomes a group level, and a
 * chip dragged back to the header or out of any grid part removes that level. The parts send what
 * the user did as signals and change no grouping or filter themselves.
 */
#include "common/grid/gridparts.h"

#include "common/grid/datasetmodel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

namespace jov::grid {

// Two drag kinds: columnMime carries a model column, and groupMime carries a group level.
const char* const columnMime = "application/x-jov-grid-column";
const char* const groupMime = "application/x-jov-grid-group";

namespace {

// The payload names the model it came from, so a header cannot be dropped on another grid.
QByteArray payload(const DatasetModel* model, int value) {
    // The text is the model's address and the value joined by a colon. For example, a model at
    // address 4096 and value 3 give "4096:3".
    return QByteArray::number(quintptr(model)) + ':' + QByteArray::number(value);
}

bool readPayload(const QMimeData* mime, const char* type, const DatasetModel* model, int* value) {
    if (!mime || !mime->hasFormat(QLatin1String(type)))
        return false;
    const QList<QByteArray> parts = mime->data(QLatin1String(type)).split(':');
    // The payload must split into exactly two parts, and the first must equal this model's
    // address. A drag from another grid, or from another program, fails here.
    if (parts.size() != 2 || parts[0].toULongLong() != quintptr(model))
        return false;
    bool ok = false;
    *value = parts[1].toInt(&ok);
    return ok;
}

} // namespace

QMimeData* dragData(const DatasetModel* model, const char* type, int value) {
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(type), payload(model, value));
    return mime;
}

namespace {

// The x of a column's section in the coordinates of the widget under the table, which starts
// where the table starts.
int sectionX(const QTableView* table, int column) {
    // FooterBar uses this so each label lines up with its section while the table scrolls.
    return table->viewport()->geometry().left() +
           table->horizontalHeader()->sectionViewportPosition(column);
}

} // namespace

// --- FilterHeader ------------------------------------------------------------------------------

FilterHeader::FilterHeader(QTableView* table) : QHeaderView(Qt::Horizontal, table), table_(table) {
    // A sort indicator on section -1 means no column starts sorted.
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setHighlightSections(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSectionsMovable(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QHeaderView::sectionResized, this, &FilterHeader::adjustPositions);
    // Editors move with section resizes, moves and horizontal scrolling, because each editor sits
    // under its own section.
    connect(this, &QHeaderView::sectionMoved, this, &FilterHeader::adjustPositions);
    // Only what the user does is remembered; the grid's own sizing is not a choice of theirs.
    auto edited = [this] {
        // gesture_ is set only by a left press or double click on the header. Resizes, moves and
        // sorts made by code while no gesture is under way emit no layoutEdited.
        if (gesture_)
            emit layoutEdited();
    };
    connect(this, &QHeaderView::sectionResized, this, edited);
    connect(this, &QHeaderView::sectionMoved, this, edited);
    connect(this, &QHeaderView::sortIndicatorChanged, this, edited);
    connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &FilterHeader::adjustPositions);
}

int FilterHeader::filterHeight() const {
    // With the row hidden, or with no editors yet, the band is 0 high, and the header is only as
    // tall as its captions.
    if (!filterVisible_ || editors_.isEmpty())
        return 0;
    // The band takes its height from the first editor's size hint, since all the editors are made
    // alike.
    return editors_.first()->sizeHint().height();
}

QSize FilterHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    s.setHeight(s.height() + filterHeight());
    return s;
}

void FilterHeader::updateGeometries() {
    // setViewportMargins and the base class can call back into updateGeometries. The guard stops
    // that from recursing, and updating_ also keeps the editors from sending filterEdited while it
    // is set.
    if (updating_)
        return;
    updating_ = true;
    // The bottom margin keeps the band under the captions free for the editors.
    setViewportMargins(0, 0, 0, filterHeight());
    QHeaderView::updateGeometries();
    adjustPositions();
    updating_ = false;
}

void FilterHeader::rebuildEditors() {
    // The editors are rebuilt from scratch, one per model column, so this must run again whenever
    // the model's columns change. A model that is not a DatasetModel leaves the header with no
    // editors.
    qDeleteAll(editors_);
    editors_.clear();
    const auto* m = qobject_cast<const DatasetModel*>(model());
    if (!m)
        return;
    for (int c = 0; c < m->columnCount(); ++c) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("filter_") + m->columnDef(c).field);
        e->setProperty("gridFilter", true);
        e->setClearButtonEnabled(false);
        e->setText(m->filterText(c));
        e->installEventFilter(this);
        // Only what the user types is passed on: text set while updating_ is set, as by
        // setEditorText, sends no filterEdited.
        connect(e, &QLineEdit::textChanged, this, [this, c](const QString& t) {
            if (!updating_)
                emit filterEdited(c, t);
        });
        e->setVisible(filterVisible_);
        editors_ << e;
    }
    updateGeometries();
}

QLineEdit* FilterHeader::editor(int column) const {
    // An out-of-range column gives nullptr, not a crash.
    return editors_.value(column);
}

void FilterHeader::setEditorText(int column, const QString& text) {
    QLineEdit* e = editor(column);
    if (!e || e->text() == text)
        return;
    // The old flag is restored rather than cleared, so a call made while updateGeometries runs
    // does not end its guard early.
    const bool was = updating_;
    updating_ = true;
    e->setText(text);
    updating_ = was;
}

void FilterHeader::focusEditor(int column) {
    // A hidden filter row takes no focus.
    if (QLineEdit* e = editor(column); e && filterVisible_) {
        e->setFocus(Qt::ShortcutFocusReason);
        e->selectAll();
    }
}

void FilterHeader::setFilterRowVisible(bool on) {
    filterVisible_ = on;
    for (QLineEdit* e : editors_)
        e->setVisible(on);
    // updateGeometries resets the band margin, and updateGeometry tells the layout that sizeHint's
    // height has changed.
    updateGeometries();
    updateGeometry();
}

void FilterHeader::adjustPositions() {
    // The editors fill the band that updateGeometries() keeps free under the captions. The
    // band is placed from the header's own height: the captions' size hint can still be
    // stale (zero) when a style sheet is applied before the first rows arrive.
    const int h = filterHeight();
    // Placing the band from the bottom with h = 20 on a 45-pixel header puts the editors at y 25.
    const int top = height() - h;
    for (int c = 0; c < editors_.size(); ++c) {
        QLineEdit* e = editors_[c];
        // An editor under a hidden section, or any editor while the row is off, is hidden so it
        // cannot be clicked at a stale place.
        if (isSectionHidden(c) || !filterVisible_) {
            e->hide();
            continue;
        }
        e->setGeometry(sectionViewportPosition(c), top, sectionSize(c), h);
        e->show();
    }
}

void FilterHeader::resizeEvent(QResizeEvent* e) {
    QHeaderView::resizeEvent(e);
    adjustPositions();
}

bool FilterHeader::eventFilter(QObject* o, QEvent* e) {
    // Down, Escape, Return and Enter in a filter editor send focus back to the table and are
    // consumed. Other keys reach the editor.
    if (e->type() == QEvent::KeyPress && editors_.contains(static_cast<QLineEdit*>(o))) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return ||
            k->key() == Qt::Key_Enter) {
            table_->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return QHeaderView::eventFilter(o, e);
}

void FilterHeader::mousePressEvent(QMouseEvent* e) {
    // Clearing pressSection_ on each press means only a press inside a section can start a group
    // drag.
    gesture_ = e->button() == Qt::LeftButton;
    pressSection_ = -1;
    if (groupDrag_ && e->button() == Qt::LeftButton) {
        const int s = logicalIndexAt(e->position().toPoint());
        // Not on a resize handle: a few pixels either side of a section's edge.
        const int x = e->position().toPoint().x();
        const int left = sectionViewportPosition(s);
        const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this) + 2;
        // If the style's grip margin is 4, a press within 6 pixels of either edge of a section is
        // left to the resize handle and starts no group drag.
        if (s >= 0 && x - left > grip && left + sectionSize(s) - x > grip) {
            pressSection_ = s;
            pressPos_ = e->position().toPoint();
        }
    }
    QHeaderView::mousePressEvent(e);
}

void FilterHeader::mouseMoveEvent(QMouseEvent* e) {
    const QPoint moved = e->position().toPoint() - pressPos_;
    if (pressSection_ >= 0 && (e->buttons() & Qt::LeftButton) &&
        moved.manhattanLength() >= QApplication::startDragDistance()) {
        const int section = pressSection_;
        pressSection_ = -1;
        // Sideways the column moves along the header; up or down it goes to be grouped.
        if (sectionsMovable() && qAbs(moved.x()) >= qAbs(moved.y())) {
            QHeaderView::mouseMoveEvent(e);
            return;
        }
        const auto* m = qobject_cast<const DatasetModel*>(model());
        QMimeData* mime = dragData(m, columnMime, section);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // The drag image is a plain block of the button colour, sized to the section's width and
        // the captions' height.
        QPixmap pm(sectionSize(section), QHeaderView::sizeHint().height());
        pm.fill(palette().color(QPalette::Button));
        drag->setPixmap(pm);
        // exec runs until the drop ends. GroupByBox turns the column payload into a group level.
        drag->exec(Qt::MoveAction);
        gesture_ = false; // the drag took the button's release
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void FilterHeader::mouseReleaseEvent(QMouseEvent* e) {
    pressSection_ = -1;
    QHeaderView::mouseReleaseEvent(e);
    // gesture_ is cleared only after the base class has handled the release, so a sort that the
    // click sets off then still counts as the user's edit.
    gesture_ = false;
}

void FilterHeader::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click on a divider fits the column to its contents, and this counts as the user's
    // choice.
    gesture_ = e->button() == Qt::LeftButton; // on a divider: the column fits its contents
    QHeaderView::mouseDoubleClickEvent(e);
}

void FilterHeader::dragEnterEvent(QDragEnterEvent* e) {
    int level = 0;
    // The header accepts only group chips from its own grid. Column payloads are refused, so a
    // header dragged up or down and dropped back on the header does nothing.
    if (readPayload(e->mimeData(), groupMime, qobject_cast<const DatasetModel*>(model()), &level))
        e->acceptProposedAction();
    else
        e->ignore();
}

void FilterHeader::dragMoveEvent(QDragMoveEvent* e) {
    int level = 0;
    if (readPayload(e->mimeData(), groupMime, qobject_cast<const DatasetModel*>(model()), &level))
        e->acceptProposedAction();
    else
        e->ignore();
}

void FilterHeader::dropEvent(QDropEvent* e) {
    int level = 0;
    if (!readPayload(e->mimeData(), groupMime, qobject_cast<const DatasetModel*>(model()),
                     &level)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // The chip's group level goes out as ungroupDropped, so the owner can remove that grouping.
    emit ungroupDropped(level);
}

// --- FooterBar ---------------------------------------------------------------------------------

FooterBar::FooterBar(QTableView* table, DatasetModel* model, QWidget* parent)
    : QWidget(parent), table_(table), model_(model) {
    setObjectName(QStringLiteral("gridFooter"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QHeaderView* h = table->horizontalHeader();
    connect(h, &QHeaderView::sectionResized, this, &FooterBar::adjustPositions);
    connect(h, &QHeaderView::sectionMoved, this, &FooterBar::adjustPositions);
    // The labels follow section resizes, moves, header geometry changes and horizontal scrolling,
    // like the filter editors above.
    connect(h, &QHeaderView::geometriesChanged, this, &FooterBar::adjustPositions);
    connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &FooterBar::adjustPositions);
}

void FooterBar::rebuild() {
    // One label per model column, made from scratch, so this must run again when the model's
    // columns change. refreshTexts and adjustPositions only work on the labels made here.
    qDeleteAll(labels_);
    labels_.clear();
    for (int c = 0; c < model_->columnCount(); ++c) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("footer_") + model_->columnDef(c).field);
        l->setProperty("gridFooter", true);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setAutoFillBackground(true);
        l->setContentsMargins(2, 0, 4, 0);
        labels_ << l;
    }
    refreshTexts();
    adjustPositions();
}

void FooterBar::refreshTexts() {
    // Texts come from the model's footerText for each column, and are set again after the sums
    // change.
    for (int c = 0; c < labels_.size(); ++c)
        labels_[c]->setText(model_->footerText(c));
}

QLabel* FooterBar::label(int column) const {
    return labels_.value(column);
}

QSize FooterBar::sizeHint() const {
    // The height is that of a one-line label with the same margins, plus 6. The width of 100 is
    // nominal, since the layout stretches the bar.
    QLabel probe(QStringLiteral("0"));
    probe.setContentsMargins(2, 0, 4, 0);
    return {100, probe.sizeHint().height() + 6};
}

void FooterBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    adjustPositions();
}

void FooterBar::adjustPositions() {
    QHeaderView* h = table_->horizontalHeader();
    const int viewRight = table_->viewport()->geometry().right();
    for (int c = 0; c < labels_.size(); ++c) {
        QLabel* l = labels_[c];
        if (h->isSectionHidden(c)) {
            l->hide();
            continue;
        }
        const int x = sectionX(table_, c);
        // The label is cut off at the viewport's right edge. With viewRight 499, x 450 and a
        // section of 100, w is 50.
        const int w = qMin(h->sectionSize(c), viewRight - x + 1);
        // A section that starts right of the viewport (w of 0 or less), or ends left of its left
        // edge, is hidden.
        if (w <= 0 || x + w < table_->viewport()->geometry().left()) {
            l->hide();
            continue;
        }
        l->setGeometry(x, 0, w, height());
        l->show();
    }
}

// --- GroupByBox --------------------------------------------------------------------------------

GroupByBox::GroupByBox(DatasetModel* model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("groupByBox"));
    setProperty("gridGroupBox", true);
    setFrameShape(QFrame::StyledPanel);
    setAcceptDrops(true);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(6, 4, 6, 4);
    hint_ = new QLabel(QStringLiteral("Drag a column header here to group by that column"), this);
    hint_->setObjectName(QStringLiteral("groupByHint"));
    // The hint comes first and the stretch last, so chips inserted at level + 1 sit between them,
    // in level order.
    layout_->addWidget(hint_);
    layout_->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void GroupByBox::refresh() {
    // The chips are rebuilt from the model's group columns each time. The hint shows only while
    // there is no grouping.
    qDeleteAll(chips_);
    chips_.clear();
    const QList<int> cols = model_->groupColumns();
    hint_->setVisible(cols.isEmpty());
    for (int level = 0; level < cols.size(); ++level) {
        auto* chip = new QToolButton(this);
        chip->setObjectName(QStringLiteral("group_") + model_->columnDef(cols[level]).field);
        // An up triangle marks ascending order and a down triangle descending, and a click asks
        // for the order to be reversed.
        const QString arrow = model_->groupOrder(level) == Qt::AscendingOrder
                                  ? QStringLiteral(" \u25B2")
                                  : QStringLiteral(" \u25BC");
        chip->setText(model_->columnDef(cols[level]).title() + arrow);
        chip->setToolTip(QStringLiteral("Click to reverse the order; drag back to the header to "
                                        "remove the grouping"));
        chip->setProperty("groupLevel", level);
        chip->installEventFilter(this);
        connect(chip, &QToolButton::clicked, this,
                [this, level] { emit groupOrderToggled(level); });
        layout_->insertWidget(level + 1, chip);
        chips_ << chip;
    }
}

int GroupByBox::levelAt(const QPoint& pos) const {
    // The level a drop at pos takes: before the first chip whose middle lies right of it.
    for (int i = 0; i < chips_.size(); ++i)
        if (pos.x() < chips_[i]->geometry().center().x())
            return i;
    return int(chips_.size());
}

bool GroupByBox::eventFilter(QObject* o, QEvent* e) {
    auto* chip = qobject_cast<QToolButton*>(o);
    // Only this box's own chips are handled. Any other watched object goes to the base class.
    if (!chip || !chips_.contains(chip))
        return QFrame::eventFilter(o, e);
    if (e->type() == QEvent::MouseButtonPress) {
        pressPos_ = static_cast<QMouseEvent*>(e)->position().toPoint();
        pressLevel_ = chip->property("groupLevel").toInt();
    } else if (e->type() == QEvent::MouseMove && pressLevel_ >= 0) {
        const auto* me = static_cast<QMouseEvent*>(e);
        if ((me->buttons() & Qt::LeftButton) &&
            (me->position().toPoint() - pressPos_).manhattanLength() >=
                QApplication::startDragDistance()) {
            const int level = pressLevel_;
            pressLevel_ = -1;
            // setDown(false) keeps the chip from staying drawn as pressed while the drag runs.
            chip->setDown(false);
            QMimeData* mime = dragData(model_, groupMime, level);
            auto* drag = new QDrag(this);
            drag->setMimeData(mime);
            drag->setPixmap(chip->grab());
            const Qt::DropAction done = drag->exec(Qt::MoveAction);
            // Dropped outside any grid part: the grouping goes, as when dropped on the header.
            if (done == Qt::IgnoreAction && level < model_->groupColumns().size())
                emit groupRemoved(level);
            // Consuming the move keeps the chip from handling the press as a click after the drag.
            return true;
        }
    } else if (e->type() == QEvent::MouseButtonRelease) {
        pressLevel_ = -1;
    }
    return QFrame::eventFilter(o, e);
}

// A header being grouped, or a group level being moved within the box.
bool GroupByBox::acceptsDrag(QDropEvent* e) const {
    int v = 0;
    // The box takes both kinds of payload from its own grid: a header column to group by, or a
    // chip to move to a new level.
    const bool ok = readPayload(e->mimeData(), columnMime, model_, &v) ||
                    readPayload(e->mimeData(), groupMime, model_, &v);
    if (ok)
        e->acceptProposedAction();
    else
        e->ignore();
    return ok;
}

void GroupByBox::dragEnterEvent(QDragEnterEvent* e) {
    acceptsDrag(e);
}

void GroupByBox::dragMoveEvent(QDragMoveEvent* e) {
    acceptsDrag(e);
}

void GroupByBox::dropEvent(QDropEvent* e) {
    int v = 0;
    const int at = levelAt(e->position().toPoint());
    if (readPayload(e->mimeData(), columnMime, model_, &v)) {
        e->acceptProposedAction();
        // groupAdded carries the model column and the level it should take, and groupMoved carries
        // the old level and the new one. The owner changes the grouping.
        emit groupAdded(v, at);
    } else if (readPayload(e->mimeData(), groupMime, model_, &v)) {
        e->acceptProposedAction();
        emit groupMoved(v, at);
    } else {
        e->ignore();
    }
}

// --- Navigator ---------------------------------------------------------------------------------

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gridNavigator"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(1);
    struct Def {
        const char* name;
        QString text;
        const char* tip;
    };
    // The order here gives each button's index: clicked(i) sends the position in this list, and
    // buttons_ holds the buttons in the same order.
    const Def defs[] = {
        {"navFirst", QStringLiteral("|\u25C0"), "First record"},
        {"navPrior", QStringLiteral("\u25C0"), "Prior record"},
        {"navNext", QStringLiteral("\u25B6"), "Next record"},
        {"navLast", QStringLiteral("\u25B6|"), "Last record"},
        {"navInsert", QStringLiteral("+"), "Insert record"},
        {"navAppend", QStringLiteral("+|"), "Append record"},
        {"navDelete", QStringLiteral("\u2212"), "Delete record"},
        {"navEdit", QStringLiteral("\u25B2"), "Edit record"},
        {"navPost", QStringLiteral("\u2713"), "Post edit"},
        {"navCancel", QStringLiteral("\u2717"), "Cancel edit"},
        {"navRefresh", QStringLiteral("\u21BB"), "Refresh records"},
    };
    for (int i = 0; i < int(std::size(defs)); ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(defs[i].name));
        b->setText(defs[i].text);
        b->setToolTip(QLatin1String(defs[i].tip));
        b->setAutoRaise(true);
        // NoFocus keeps the keyboard focus on the grid when a button is clicked.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { emit clicked(i); });
        layout->addWidget(b);
        buttons_ << b;
    }
    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("navInfo"));
    info_->setContentsMargins(8, 0, 0, 0);
    layout->addWidget(info_);
    layout->addStretch(1);
}

void Navigator::setButtonVisible(Button b, bool on) {
    // b's value is used directly as an index into buttons_, which follows the order of defs.
    buttons_[b]->setVisible(on);
}

} // namespace jov::grid
