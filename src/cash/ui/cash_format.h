#pragma once

// How the cash register screen writes and reads amounts and dates.

#include <QString>
#include <optional>

#include "platform/core/instant.h"
#include "platform/core/numbers.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace bk::cash::ui {

// "$" and the amount with two decimals, the minus after the "$" ("$-50.00").
QString cashMoney(double amount);

using bk::typedAmount;

// Day/month/year without leading zeros ("5/3/2025").
QString plainDate(Instant when);
// dd/MM/yyyy.
QString paddedDate(Instant when);
// HH:mm.
QString clockTime(Instant when);

// A fixed text such as "$ " shown inside the field before what is typed.
void addPrefix(QLineEdit* edit, const QString& prefix);

}  // namespace bk::cash::ui
