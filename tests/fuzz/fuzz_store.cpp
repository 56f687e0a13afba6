/*
 * Gives a fuzz target a new database in a scratch folder of its own, then reads the stored records
 * back to check their numbers and dates. A target builds a FreshStore, runs its reader or a sales
 * service against it, and passes the database to checkStoredNumbers. The small helpers there end
 * in fail(), so the first bad value stops the check, with a label naming the input and the field.
 */
#include "fuzz/fuzz_store.h"

#include <QDir>

#include "data/records.h"
#include "data/client.h"
#include "data/product.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "data/supplier.h"
#include "sales/service/sales_service.h"
#include "fuzz/fuzz_target.h"
#include "platform/core/numbers.h"
#include "support/sales_service_for.h"

namespace bk::fuzz {

namespace {

// QTemporaryDir replaces the XXXXXX with a unique suffix, so runs side by side get separate
// folders.
QString scratchFolder() {
    // Memory-backed when the system has it: a campaign writes a store per input.
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/bk-fuzz-XXXXXX")
                                                     : QDir::temp().filePath(QStringLiteral("bk-fuzz-XXXXXX"));
}

void amount(double v, const std::string& what) { BK_FUZZ_CHECK(amountInRange(v), what + " = " + show(v)); }
void quantity(double v, const std::string& what) { BK_FUZZ_CHECK(quantityInRange(v), what + " = " + show(v)); }
// The message gives raw microseconds, since a date that fails here is outside the years that can
// be shown as one.
void date(Instant t, const std::string& what) {
    BK_FUZZ_CHECK(t.isReadable(), what + " = " + std::to_string(t.micros));
}
// Lets plain and optional date fields be checked by the same call; an absent date passes.
void date(const std::optional<Instant>& t, const std::string& what) {
    if (t) date(*t, what);
}

}  // namespace

// The folder is declared before the preferences and the database, so it exists when they are built
// and is removed after they are destroyed. Changing the member order in the struct would break
// that.
FreshStore::FreshStore() : dir(scratchFolder()) {
    if (!dir.isValid()) fail("no scratch folder");
    db = data::openDatabase(dir.path());
}

// The service works on this object's database and notes by address, so it must not be used after
// the FreshStore is gone.
std::shared_ptr<sales::SalesService> FreshStore::salesService() {
    return test::salesService(*db, {.environment = {.notes = &notes}});
}

void checkStoredNumbers(store::Database& db, const std::string& input) {
    for (const data::Product& p : data::products(db).query().findAll()) {
        amount(p.price, input + ": product price");
        // An absent cost or minimum is skipped, not checked as zero.
        if (p.costPrice) amount(*p.costPrice, input + ": product cost");
        quantity(p.stock, input + ": product stock");
        if (p.minStock) quantity(*p.minStock, input + ": product minimum");
        date(p.lastUpdated, input + ": product updated");
    }
    for (const data::Sale& s : data::sales(db).query().findAll()) {
        amount(s.total, input + ": sale total");
        date(s.date, input + ": sale date");
        date(s.lastUpdated, input + ": sale updated");
        date(s.invoiceDate, input + ": sale invoice date");
        date(s.caeVoidDate, input + ": sale void date");
        date(s.deliveryReminderDate, input + ": sale reminder");
        for (const data::SaleItem& i : s.items) {
            // Line fields may be absent too; here an absent one is checked as 0.
            quantity(i.quantity.value_or(0), input + ": sale line quantity");
            amount(i.unitPrice.value_or(0), input + ": sale line price");
            amount(i.subtotal.value_or(0), input + ": sale line subtotal");
        }
    }
    for (const data::Client& c : data::clients(db).query().findAll()) {
        amount(c.balance, input + ": client balance");
        date(c.lastUpdated, input + ": client updated");
    }
    for (const data::Supplier& s : data::suppliers(db).query().findAll())
        amount(s.balance, input + ": supplier balance");
    for (const data::StockMovement& m : data::stockMovements(db).query().findAll()) {
        quantity(m.quantityChange, input + ": movement");
        date(m.date, input + ": movement date");
        date(m.lastUpdated, input + ": movement updated");
    }
}

}  // namespace bk::fuzz
