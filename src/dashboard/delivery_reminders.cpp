#include "dashboard/delivery_reminders.h"

#include "data/database_service.h"
#include "platform/state/change_notes.h"

namespace bk::dashboard {

namespace {
const QString kReminderDate = QStringLiteral("deliveryReminderDate");
}

std::vector<data::Sale> findDeliveryReminders(store::Database& db, Instant now) {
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

void clearDeliveryReminder(store::Database& db, int64_t saleId, const Clock& clock) {
    const bool stored = db.write([&] {
        auto sale = data::sales(db).get(saleId);
        if (!sale) return false;
        sale->deliveryReminderDate.reset();
        sale->isSynced = false;
        sale->lastUpdated = clock.now();
        data::sales(db).put(*sale);
        return true;
    });
    if (stored) state::ChangeNotes::instance().requestSync(QStringLiteral("envío externo"));
}

DashboardProviders::DashboardProviders(state::AppScope& scope) : DashboardProviders(scope, SystemClock::instance()) {}

DashboardProviders::DashboardProviders(state::AppScope&, const Clock& clock, store::Database* db)
    : deliveryReminders([this]() -> QCoro::Task<std::vector<data::Sale>> {
          co_return findDeliveryReminders(this->db(), clock_.now());
      }),
      clock_(clock),
      db_(db) {}

store::Database& DashboardProviders::db() const { return db_ ? *db_ : data::database(); }

void DashboardProviders::dismissDeliveryReminder(const data::Sale& sale) {
    clearDeliveryReminder(db(), sale.id, clock_);
    deliveryReminders.invalidate();
}

}  // namespace bk::dashboard
