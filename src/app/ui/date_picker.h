#pragma once

// The one calendar dialog of the app: a day between a first and a last
// selectable day, in Spanish with weeks from Monday.

#include <QDate>
#include <functional>

class QDialog;
class QWidget;

namespace bk::app::ui {

// Opens the picker over `parent` (object name "datePickerDialog", calendar
// "datePickerCalendar", buttons "datePickerCancel" and "datePickerAccept");
// `picked` runs only when a day is accepted. The initial day is kept inside
// the range.
QDialog* openDatePicker(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last,
                        std::function<void(QDate)> picked);

}  // namespace bk::app::ui
