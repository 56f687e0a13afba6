#pragma once

// How the cash register screen writes and reads amounts and dates.

#include <QString>
#include <optional>

#include "platform/core/instant.h"
#include "platform/core/money.h"
#include "platform/core/numbers.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace bk::cash::ui {

// The one money format: "$" and two decimals, "-$" when negative ("-$50.00").
QString cashMoney(double amount);
QString cashMoney(Money amount);

using bk::typedAmount;

// dd/MM/yyyy.
QString paddedDate(Instant when);
// HH:mm.
QString clockTime(Instant when);

// A fixed text such as "$ " shown inside the field before what is typed.
void addPrefix(QLineEdit* edit, const QString& prefix);

}  // namespace bk::cash::ui
