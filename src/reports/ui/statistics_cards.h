#pragma once

// The cards of the statistics screen. Each is built once; a new value, or a
// theme, only changes its texts, values and colours.

#include <QColor>
#include <QString>
#include <optional>
#include <vector>

#include "reports/statistics_rules.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace bk::app::ui {
class ElidedLabel;
}

namespace bk::reports::ui {
class WeeklyBars;
}

namespace bk::reports::ui::statistics_cards {

class FitLabel;
class ShareBar;

struct CardSpec {
    QString title;
    QString value;
    QString caption;
    QColor color;
    QString icon;
    std::optional<GrowthBadge> badge;
};

// A summary card: tinted round icon and title, the value, the caption and
// the growth badge.
class SummaryCard {
public:
    SummaryCard(const QString& name, QWidget* parent);
    QFrame* frame() const { return frame_; }
    void show(const CardSpec& spec);

private:
    QString name_;
    QFrame* frame_ = nullptr;
    QLabel* icon_ = nullptr;
    app::ui::ElidedLabel* title_ = nullptr;
    FitLabel* value_ = nullptr;
    app::ui::ElidedLabel* caption_ = nullptr;
    QHBoxLayout* foot_ = nullptr;
    QLabel* badge_ = nullptr;
    QString iconKey_;
};

// "Márgenes Financieros": three columns of label, value and note.
class MarginsCard {
public:
    explicit MarginsCard(QWidget* parent);
    QFrame* frame() const { return frame_; }
    void show(const ReportAnalytics& a);

private:
    QFrame* frame_ = nullptr;
    FitLabel* values_[3] = {};
    QFrame* dividers_[2] = {};
};

// "Distribución de Pagos": a line per payment method, kept from one value
// to the next and only added or removed when the methods change.
class PaymentsCard {
public:
    explicit PaymentsCard(QWidget* parent);
    QFrame* frame() const { return frame_; }
    void show(const ReportAnalytics& a);

private:
    struct Line {
        QWidget* line;
        app::ui::ElidedLabel* name;
        QLabel* amount;
        ShareBar* bar;
    };
    Line newLine();
    QFrame* frame_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<Line> lines_;
};

// "Rentabilidad por Categoría": the count and the first six rows.
class CategoriesCard {
public:
    explicit CategoriesCard(QWidget* parent);
    QFrame* frame() const { return frame_; }
    void show(const ReportAnalytics& a);

private:
    struct Row {
        QWidget* row;
        app::ui::ElidedLabel* name;
        QLabel* margin;
        QLabel* revenue;
        ShareBar* bar;
    };
    Row newRow();
    QFrame* frame_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;
    std::vector<Row> rows_;
};

// One box of the habits card: a caption, the value and the line below.
class HabitBox {
public:
    HabitBox(const QString& name, const QString& caption, QWidget* parent);
    QFrame* box() const { return box_; }
    void show(const QString& value, const QString& line);

private:
    QFrame* box_ = nullptr;
    FitLabel* value_ = nullptr;
    app::ui::ElidedLabel* line_ = nullptr;
};

// "Hábitos y Días Pico": the peak day and hour, then the weekly bars.
class HabitsCard {
public:
    explicit HabitsCard(QWidget* parent);
    QFrame* frame() const { return frame_; }
    void show(const ReportAnalytics& a);

private:
    QFrame* frame_ = nullptr;
    std::optional<HabitBox> day_, hour_;
    WeeklyBars* bars_ = nullptr;
};

}  // namespace bk::reports::ui::statistics_cards
