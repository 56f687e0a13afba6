#pragma once

// Delivery reminders: sales with a reminder date due within the next 24
// hours (overdue ones included), and their dismissal.

#include <QString>
#include <vector>

#include "data/sale.h"
#include "platform/core/instant.h"
#include "platform/state/providers.h"

namespace bk::dashboard {

inline constexpr int64_t kReminderWindowHours = 24;

// Live sales whose reminder date is strictly before now + 24 h, earliest first.
std::vector<data::Sale> findDeliveryReminders(store::Database& db, Instant now);

// The reminder date lies strictly before `now`.
bool isOverdue(const data::Sale& sale, Instant now);

// Client name (or "Consumidor Final"), " - ", then the shipping provider or nothing.
QString reminderTitle(const data::Sale& sale);

// The dashboard's providers in the root scope.
class DashboardProviders {
public:
    explicit DashboardProviders(state::AppScope& scope);
    // Tests give a clock and their own store.
    DashboardProviders(state::AppScope& scope, const Clock& clock, store::Database* db = nullptr);

    const Clock& clock() const { return clock_; }

    // deliveryRemindersProvider.
    state::FutureProvider<std::vector<data::Sale>> deliveryReminders;

    // dismissDeliveryReminder: clears the reminder, stores the sale as a
    // shipment through the delivery service and refreshes the reminders. A
    // database error is raised to the caller.
    void dismissDeliveryReminder(const data::Sale& sale);

private:
    store::Database& db() const;

    const Clock& clock_;
    store::Database* db_ = nullptr;
};

}  // namespace bk::dashboard
