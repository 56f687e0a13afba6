/*
 * Base class for cash register tests, giving each one its own database, clock and service. The
 * helpers write straight to the store, each in its own write and without going through the
 * service, so a test can lay down any history before it asks the service about it.
 */
#pragma once

// A real store in a temporary folder, a fixed clock on 10 May 2024 and
// helpers that seed sales, payments, expenses and registers.

#include <gtest/gtest.h>

#include "cash/cash_register_service.h"
#include "data/cash_register.h"
#include "data/operating_expense.h"
#include "data/payment_records.h"
#include "data/records.h"
#include "data/sale.h"
#include "support/temp_dir.h"

namespace bk::test {

// Local time in May 2024: at(9, 30) is half past nine on the 10th, and at(22, 0, 0, 9) is ten the
// evening before.
inline Instant at(int hour, int minute = 0, int second = 0, int day = 10) {
    return Instant::fromLocal(2024, 5, day, hour, minute, second);
}

class CashTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        db = data::openDatabase(dir());
        // With the clock at 18:00, at(9) lies in the past and at(20) in the future.
        clock.set(at(18));
        service = std::make_unique<cash::CashRegisterService>(*db, clock);
        service->setTerminalId(QString::fromLatin1(kHere));
    }
    // The terminal the service plays.
    static constexpr const char* kHere = "WIN-AAAA-AAAA-AAAA";

    // Builds the sale without storing it, so a test can change other fields before it calls put.
    data::Sale sale(Instant date, double total, const QString& method = QStringLiteral("Efectivo")) {
        data::Sale s;
        s.date = date;
        s.total = total;
        s.paymentMethod = method;
        return s;
    }
    data::Sale& put(data::Sale& s) {
        db->write([&] { data::sales(*db).put(s); });
        return s;
    }
    data::Sale addSale(Instant date, double total, const QString& method = QStringLiteral("Efectivo")) {
        data::Sale s = sale(date, total, method);
        put(s);
        return s;
    }
    void addPayment(Instant date, double amount, bool deleted = false) {
        data::PaymentRecord p;
        p.date = date;
        p.amount = amount;
        // Just a number: no client is stored to go with it.
        p.clientId = 1;
        p.isDeleted = deleted;
        db->write([&] { data::paymentRecords(*db).put(p); });
    }
    void addSupplierPayment(Instant date, double amount) {
        data::SupplierPayment p;
        p.date = date;
        p.amount = amount;
        p.supplierId = 1;
        db->write([&] { data::supplierPayments(*db).put(p); });
    }
    // Payment method and drawer flag are independent, so an expense can be in cash and still not
    // come out of the register.
    void addExpense(Instant date, const QString& category, double amount, bool fromDrawer = true,
                    const QString& method = QStringLiteral("Efectivo")) {
        data::OperatingExpense e;
        e.date = date;
        e.category = category;
        e.description = category;
        e.amount = amount;
        e.paidFromCashRegister = fromDrawer;
        e.paymentMethod = method;
        db->write([&] { data::operatingExpenses(*db).put(e); });
    }
    // The status is not derived from closedAt: a closed register needs both passed in.
    data::CashRegister addRegister(Instant openedAt, const QString& status = QStringLiteral("OPEN"),
                                   double initialAmount = 0,
                                   std::optional<Instant> closedAt = std::nullopt) {
        data::CashRegister r;
        r.openedAt = openedAt;
        r.openedBy = QStringLiteral("Ana");
        r.initialAmount = initialAmount;
        r.status = status;
        r.closedAt = closedAt;
        if (closedAt) r.closedBy = QStringLiteral("Ana");
        db->write([&] { data::cashRegisters(*db).put(r); });
        return r;
    }
    // The id must belong to a stored register, as the result is dereferenced without a check.
    data::CashRegister reg(int64_t id) { return *data::cashRegisters(*db).get(id); }

    // Declaration order matters: the service is built on the database and the clock, so it comes
    // last and is destroyed first.
    std::unique_ptr<store::Database> db;
    FakeClock clock;
    std::unique_ptr<cash::CashRegisterService> service;
};

}  // namespace bk::test
