/*
 * Lets the user pick a first and a last day on one calendar and turns the answer into a report
 * period. DateRangeDialog keeps the two ends; chooseDay moves them and refresh paints the text and
 * the calendar from them, so a change to either end needs a refresh after it. pickDateRange wraps
 * the dialog in a coroutine that gives the range or nothing, and pickReportPeriod feeds it the
 * current period and stores the answer.
 */
#include "reports/ui/date_range_dialog.h"

#include <QCalendarWidget>
#include <QTableView>
#include <QToolButton>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/await_dialog.h"
#include "app/ui/controls.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/theme_style.h"

namespace bk::reports::ui {

namespace {

// Fixed, so month names come out in Argentine Spanish whatever the system's language.
const QLocale kShopLocale(QLocale::Spanish, QLocale::Argentina);

// An invalid day becomes the first allowed one. With 1 to 31 March allowed, 5 April gives 31
// March.
QDate clamp(QDate day, QDate first, QDate last) {
    if (!day.isValid()) return first;
    return day < first ? first : day > last ? last : day;
}

QString dayText(const QDate& day) { return kShopLocale.toString(day, QStringLiteral("d MMM yyyy")); }

}  // namespace

DateRangeDialog::DateRangeDialog(QDate firstAllowed, QDate lastAllowed, QDate initialStart, QDate initialEnd,
                                 QWidget* parent)
    : QDialog(parent), first_(firstAllowed), last_(lastAllowed) {
    setObjectName(QStringLiteral("dateRangeDialog"));
    setWindowTitle(QStringLiteral("Período"));
    setModal(true);
    start_ = clamp(initialStart, first_, last_);
    // A missing end takes the start's place before clamping, which gives a one-day range; an end
    // before the start collapses to one day on the next line.
    end_ = clamp(initialEnd.isValid() ? initialEnd : initialStart, first_, last_);
    if (end_ < start_) end_ = start_;

    const app::AppTheme& theme = app::ui::appliedTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    outer->setSpacing(0);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("dateRangeHeader"));
    // A QLabel is a QFrame too, so the object name in the selector keeps the background rule to
    // the header itself.
    header->setStyleSheet(QStringLiteral("QFrame#dateRangeHeader { background: %1; } QLabel { color: %2; }")
                              .arg(theme.scheme.primary.name(), theme.scheme.onPrimary.name()));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 16, 24, 16);
    auto* caption = new QLabel(QStringLiteral("SELECCIONAR PERÍODO"));
    caption->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 500; letter-spacing: 1px;"));
    headerColumn->addWidget(caption);
    rangeText_ = new QLabel;
    rangeText_->setObjectName(QStringLiteral("dateRangeText"));
    rangeText_->setStyleSheet(QStringLiteral("font-size: 24px;"));
    headerColumn->addWidget(rangeText_);
    outer->addWidget(header);

    calendar_ = app::ui::newCalendar();
    calendar_->setObjectName(QStringLiteral("dateRangeCalendar"));
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setDateRange(first_, last_);
    calendar_->setSelectedDate(end_);
    calendar_->setMinimumSize(340, 280);
    // The calendar's own selection follows the last click: paint it as an end
    // of the range, and give the month arrows the application's icons.
    if (auto* view = calendar_->findChild<QTableView*>())
        view->setStyleSheet(QStringLiteral("QTableView { selection-background-color: %1; selection-color: %2; }")
                                .arg(theme.scheme.primary.name(), theme.scheme.onPrimary.name()));
    // Object names that QCalendarWidget gives its own buttons. Should a Qt release change them,
    // the lookup finds nothing and the stock arrows stay.
    const std::pair<const char*, const char*> arrows[] = {{"qt_calendar_prevmonth", "chevron_left"},
                                                          {"qt_calendar_nextmonth", "chevron_right"}};
    for (const auto& [name, icon] : arrows)
        if (auto* button = calendar_->findChild<QToolButton*>(QString::fromLatin1(name)))
            button->setIcon(app::ui::materialIcon(QString::fromLatin1(icon), theme.scheme.onPrimary));
    connect(calendar_, &QCalendarWidget::clicked, this, &DateRangeDialog::chooseDay);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 0);
    body->addWidget(calendar_);
    outer->addLayout(body, 1);

    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    save_ = new QPushButton(QStringLiteral("Guardar"));
    cancel->setObjectName(QStringLiteral("dateRangeCancel"));
    save_->setObjectName(QStringLiteral("dateRangeSave"));
    cancel->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    save_->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 0);
    footer->addStretch(1);
    footer->addWidget(cancel);
    footer->addWidget(save_);
    outer->addLayout(footer);

    setMinimumWidth(app::responsiveDialogWidth(parent, 380));
    // Needs rangeText_ and calendar_ in place, since it writes to both.
    refresh();
}

// Both ends are set when the dialog opens, so the first click begins a new range. Clicking the
// 10th and then the 15th gives 10 to 15; the 10th and then the 5th leaves the 5th as an open
// start; the same day twice gives a one-day range.
void DateRangeDialog::chooseDay(const QDate& day) {
    if (!day.isValid() || day < first_ || day > last_) return;
    if (start_.isValid() && !end_.isValid() && day >= start_) {
        end_ = day;
    } else {
        start_ = day;
        end_ = QDate();
    }
    refresh();
}

void DateRangeDialog::refresh() {
    const app::AppTheme& theme = app::ui::appliedTheme();
    rangeText_->setText((start_.isValid() ? dayText(start_) : QStringLiteral("Desde")) + QStringLiteral(" – ") +
                        (end_.isValid() ? dayText(end_) : QStringLiteral("Hasta")));
    // A null date clears the format of all days, which wipes the previous range before the new one
    // is painted.
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());
    if (!start_.isValid()) return;
    calendar_->setSelectedDate(end());
    QTextCharFormat inside;
    inside.setBackground(theme.scheme.primaryContainer);
    inside.setForeground(theme.scheme.onPrimaryContainer);
    const QDate last = end();
    // The days strictly between the ends: for 10 to 15 that is 11 to 14, and for a range of one or
    // two days the loop does nothing.
    for (QDate d = start_.addDays(1); d < last; d = d.addDays(1)) calendar_->setDateTextFormat(d, inside);
    QTextCharFormat edge;
    edge.setBackground(theme.scheme.primary);
    edge.setForeground(theme.scheme.onPrimary);
    edge.setFontWeight(QFont::Bold);
    // With a one-day or half-chosen range both calls format the same day.
    calendar_->setDateTextFormat(start_, edge);
    calendar_->setDateTextFormat(last, edge);
}

QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickDateRange(QWidget* parent, QDate firstAllowed,
                                                                  QDate lastAllowed, QDate initialStart,
                                                                  QDate initialEnd) {
    auto* dialog = new DateRangeDialog(firstAllowed, lastAllowed, initialStart, initialEnd, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Read when accepted: the dialog deletes itself once closed.
    auto chosen = std::make_shared<std::pair<QDate, QDate>>();
    // The pair is shared with the coroutine and so outlives the dialog. Without an accept it keeps
    // its null dates.
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [dialog, chosen] { *chosen = {dialog->start(), dialog->end()}; });
    dialog->open();
    auto closing = app::ui::awaitDialog(dialog);
    const int result = co_await closing;
    if (result != QDialog::Accepted || !chosen->first.isValid()) co_return std::nullopt;
    // Saving with just the first day chosen gives that day twice, since end() falls back to it.
    co_return *chosen;
}

// periods is used again after the dialog closes, so it must outlive the wait.
QCoro::Task<void> pickReportPeriod(QWidget* parent, ReportPeriodProviders& periods) {
    const Clock& clock = periods.clock();
    const ReportPeriod current = periods.reportPeriod.value();
    // The current period's days may lie outside these limits; the dialog's constructor clamps
    // them.
    auto picking = pickDateRange(parent, QDate(2020, 1, 1), clock.now().plusDays(365).toLocal().date(),
                                 periodFirstDay(current, clock), periodLastDay(current, clock));
    const std::optional<std::pair<QDate, QDate>> chosen = co_await picking;
    if (!chosen) co_return;
    periods.reportPeriod.set(ReportPeriod::customRange(chosen->first, chosen->second));
}

}  // namespace bk::reports::ui
