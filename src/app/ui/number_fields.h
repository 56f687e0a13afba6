#pragma once

// Typed numbers in line edits: every money field reads through the one money
// reader and, when it loses the focus, shows what it read ("8.900" becomes
// "8.900,00"), so a misread is seen before saving. Quantity fields do the same
// with the quantity reader. Text that is no number is left as typed for the
// save to refuse by name.

#include "platform/core/numbers.h"

class QLineEdit;
class QWidget;

namespace bk::app::ui {

// Both mark the field as a number's: a scanner's code is told there by its
// shape too.
inline constexpr const char* kNumberFieldProperty = "bkNumberField";
void makeMoneyField(QLineEdit* edit);
void makeQuantityField(QLineEdit* edit);

// Shows the refusal of a field's reading as a red snack bar over `over`;
// true when there was one.
bool sayIfRefused(QWidget* over, const FieldNumber& read);

// Drop-downs, spin boxes and sliders take the mouse wheel only once the user
// clicked into them and while they keep the focus; otherwise the wheel scrolls
// the page around them, so scrolling a form never changes a value. One filter
// for the whole application; installing it again does nothing.
void installWheelGuard();

}  // namespace bk::app::ui
