/*
 * Finds the sales whose reminder is due, words them for display and clears a reminder on request.
 * The provider runs the query with the injected clock and store, follows the sales collection, and
 * is invalidated after a dismissal so that its readers ask again.
 */
#include "dashboard/delivery_reminders.h"

#include "data/database_service.h"
#include "logistics/delivery_service.h"

namespace bk::dashboard {

namespace {
const QString kReminderDate = QStringLiteral("deliveryReminderDate");
}

std::vector<data::Sale> findDeliveryReminders(store::Database& db, Instant now) {
    // 24 * 3600 = 86400 seconds ahead. The query sets no lower bound, which is what keeps overdue
    // reminders in the result.
    const Instant until = now.plusSeconds(kReminderWindowHours * 3600);
    return data::saleNotDeleted(data::sales(db).query())
        .filter(store::QueryCondition::isNotNull(kReminderDate))
        .filter(store::QueryCondition::lessThan(kReminderDate, until))
        .sortBy(kReminderDate)
        .findAll();
}

bool isOverdue(const data::Sale& sale, Instant now) {
    return sale.deliveryReminderDate && *sale.deliveryReminderDate < now;
}

QString reminderTitle(const data::Sale& sale) {
    const QString client = sale.clientName && !sale.clientName->isEmpty() ? *sale.clientName
                                                                          : QStringLiteral("Consumidor Final");
    return client + QStringLiteral(" - ") + sale.shippingProvider.value_or(QString());
}

DashboardProviders::DashboardProviders(state::AppScope& scope) : DashboardProviders(scope, SystemClock::instance()) {}

DashboardProviders::DashboardProviders(state::AppScope&, const Clock& clock, store::Database* db)
    : deliveryReminders([this]() -> QCoro::Task<std::vector<data::Sale>> {
          // Reads clock_ and db_, which are initialised after deliveryReminders, so it must not
          // run until construction is done.
          co_return findDeliveryReminders(this->db(), clock_.now());
      }),
      clock_(clock),
      db_(db) {
    deliveryReminders.follow(state::Collection::sales);
}

store::Database& DashboardProviders::db() const { return db_ ? *db_ : data::database(); }

void DashboardProviders::dismissDeliveryReminder(const data::Sale& sale) {
    // The service takes both the new and the previous state, so the caller's sale stays untouched.
    // If saving throws, the invalidation is skipped.
    data::Sale cleared = sale;
    cleared.deliveryReminderDate.reset();
    logistics::DeliveryService(db(), clock_).saveShipmentSale(cleared, sale);
    deliveryReminders.invalidate();
}

}  // namespace bk::dashboard
