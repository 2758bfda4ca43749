#pragma once

#include <QDate>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace jov::grid {
class NullableDateEdit;
}

namespace jov::statements {

// The period of a statement screen, in one row: "Data inceput:" and its date box
// (cxDateEdit1), "Data sfarsit:" and its date box (cxDateEdit2), then the screen's buttons
// after a gap. Both boxes start empty; the screen decides when they take a default.
class PeriodBar : public QWidget {
    Q_OBJECT
public:
    explicit PeriodBar(QWidget* parent = nullptr);

    QLabel* startLabel() const { return startLabel_; }
    QLabel* endLabel() const { return endLabel_; }
    jov::grid::NullableDateEdit* start() const { return start_; }
    jov::grid::NullableDateEdit* end() const { return end_; }

    // A button at the end of the row, after the ones added before it.
    QPushButton* addButton(const QString& objectName, const QString& text);

    // The month before the one of `today` while the start is empty; dates the user chose stay.
    // True when it filled the boxes.
    bool defaultToPreviousMonth(const QDate& today = QDate::currentDate());

    // Raises `message` as a jov::Error unless both boxes hold a date.
    void requireBothDates(const QString& message) const;

private:
    QLabel* startLabel_;
    jov::grid::NullableDateEdit* start_;
    QLabel* endLabel_;
    jov::grid::NullableDateEdit* end_;
    QHBoxLayout* row_;
    int buttonsAt_; // where the next button goes: before the closing stretch
};

} // namespace jov::statements
