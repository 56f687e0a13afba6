/*
 * Builds a window-modal dialog around one calendar and hands the chosen day to a callback.
 * Accepting by the button or by activating a day in the calendar runs through the same click
 * handler, so the day is read and reported in one place; cancelling just rejects.
 */
#include "app/ui/date_picker.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"

namespace bk::app::ui {

QDialog* openDatePicker(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last,
                        std::function<void(QDate)> picked) {
    DialogParts parts = makeDialog(parent, QStringLiteral("datePickerDialog"), QStringLiteral("Elegir fecha"), 360,
                                   QStringLiteral("calendar_month"), successColor());
    QCalendarWidget* calendar = newCalendar(parts.dialog);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setDateRange(first, last);
    // std::clamp needs `first` <= `last`; an initial day before the range becomes `first`, one
    // after it `last`.
    calendar->setSelectedDate(std::clamp(initial, first, last));
    parts.body->addWidget(calendar);
    QPushButton* cancel = dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("datePickerCancel"));
    QPushButton* accept = primaryButton(parts, QStringLiteral("Aceptar"), QStringLiteral("datePickerAccept"));
    QDialog* dialog = parts.dialog;
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, [dialog, calendar, picked] {
        // Copied before accept(), because the dialog deletes itself on closing and takes the
        // calendar with it.
        const QDate chosen = calendar->selectedDate();
        dialog->accept();
        if (picked) picked(chosen);
    });
    QObject::connect(calendar, &QCalendarWidget::activated, accept, &QPushButton::click);
    dialog->open();
    return dialog;
}

}  // namespace bk::app::ui
