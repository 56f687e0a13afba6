/*
 * Checks how the cash service totals a shift, how it closes one, and how payment methods and
 * expense categories are sorted into figures. The fixture tests store registers, sales, payments
 * and expenses, then ask the service for totals and compare them by key. With a register open the
 * window starts at its opening; otherwise it starts at today's last close, or at midnight if there
 * was none. Closing a shift writes the expected cash, the counted cash and their difference into
 * the register record. The last two tests call the classifying functions directly, without the
 * fixture.
 */
#include <gtest/gtest.h>

#include "cash_fixture.h"

using namespace bk;
using namespace bk::test;
namespace keys = bk::cash::keys;

namespace {

// Requires the same set of keys on both sides, so a figure that is extra fails as well as one that
// is missing. The two result shapes can then be told apart by their keys alone.
void expectTotals(const cash::ShiftTotals& got, const QMap<QString, double>& want) {
    EXPECT_EQ(got.keys(), want.keys());
    // The fallback of -12345.00 matches no expected figure, so a missing key cannot pass for a
    // figure that should be 0.
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_DOUBLE_EQ(got.value(it.key(), Money::fromCents(-1234500)).amount(), it.value()) << it.key().toStdString();
}

}  // namespace

// Shares its name with cash::ShiftTotals, which stays distinct because only bk and bk::test are
// opened with using directives. Writing the result type without cash:: would name this fixture
// instead.
class ShiftTotals : public CashTest {};

// A full day: one shift opened at 09:00 with 500 in the drawer.
TEST_F(ShiftTotals, OpenShiftGivesEveryFigure) {
    addRegister(at(9), "OPEN", 500);

    // Before the shift (yesterday, and today before the opening with a close
    // in between) nothing counts.
    addRegister(at(7), "CLOSED", 0, at(8));
    // Each amount out of the window is 1000, more than the day's whole 665, so one that leaked in
    // would stand out in the failing figure.
    addSale(at(7, 30), 1000);
    addSale(at(20, 0, 0, 9), 1000);
    addPayment(at(7, 30), 1000);
    addExpense(at(7, 30), "Alquiler", 1000);
    addSupplierPayment(at(7, 30), 1000);

    addSale(at(9, 10), 100);
    addSale(at(9, 20), 50, "Tarjeta Débito");
    addSale(at(9, 30), 25, "tarjeta credito");
    addSale(at(9, 40), 70, "Transferencia");
    addSale(at(9, 50), 80, "Cheque");
    addSale(at(10, 0), 90, "Cuenta Corriente");
    addSale(at(10, 10), 10, " FIADO ");
    addSale(at(10, 20), 5, "  EFECTIVO ");
    addSale(at(10, 30), 3, "");
    // Not cash: counted in the total only.
    addSale(at(10, 40), 30, "Mercado Pago");
    addSale(at(10, 50), 15, "Tarjeta");
    // Cash on delivery: once collected only.
    auto cod = sale(at(11), 60);
    // The record is changed between sale() and put(), so the flags are already set when it is
    // stored.
    cod.isCashOnDelivery = true;
    cod.shippingStatus = QStringLiteral("Cobrado");
    put(cod);
    auto pending = sale(at(11, 10), 40);
    pending.isCashOnDelivery = true;
    pending.shippingStatus = QStringLiteral("Pendiente");
    put(pending);
    // Half paid with a store-credit voucher: only the rest is cash.
    auto withVoucher = sale(at(11, 20), 200);
    withVoucher.appliedVouchersAmount = 150;
    put(withVoucher);
    // A voucher worth more than the sale leaves no cash at all.
    auto overVoucher = sale(at(11, 25), 20);
    // The voucher part is capped at the price: 20 goes to vouchers, not 500, and cash gets 0
    // rather than -480.
    overVoucher.appliedVouchersAmount = 500;
    put(overVoucher);
    // Soft-deleted: nothing.
    auto deleted = sale(at(11, 30), 120);
    deleted.isDeleted = true;
    put(deleted);
    // A cancellation record subtracts.
    auto nc = sale(at(12), -100);
    nc.invoiceLetter = QStringLiteral("NC-X");
    put(nc);
    // Dated after now (another terminal's clock): still counts.
    addSale(at(19), 7);

    addPayment(at(12, 30), 70);
    addPayment(at(12, 40), 33, true);  // soft-deleted

    addExpense(at(13), "Alquiler", 20);
    addExpense(at(13, 10), "Retiro de Recaudación / Dueño", 200);
    addExpense(at(13, 20), "Depósito a Banco / Caja Fuerte", 100);
    addExpense(at(13, 30), "Cambio / Sencillo", 7);
    // The method is matched without regard to case or outer spaces, so this 11 counts as drawer
    // money: 20 + 7 + 11 = 38.
    addExpense(at(13, 40), "Varios", 11, false, " efectivo ");
    // Paid by transfer, so it never leaves the drawer and appears in no figure.
    addExpense(at(13, 50), "Alquiler", 999, false, "Transferencia");
    addSupplierPayment(at(14), 30);

    const double cashSales = 100 + 5 + 3 + 60 + 50 + 0 - 100 + 7;  // 125
    // Adds up to 665. Sales count at full price, including the part paid by voucher; the pending
    // 40 and the deleted 120 are absent.
    const double allSales = 100 + 50 + 25 + 70 + 80 + 90 + 10 + 5 + 3 + 30 + 15 + 60 + 200 + 20 - 100 + 7;
    // Expected cash is 500 + 125 + 70 - 38 - 300 - 30 = 327. Egresses are 38 + 300 = 338; the
    // supplier's 30 has its own key and is not part of them, yet it still lowers the expected
    // cash.
    expectTotals(service->getActiveSessionSales(),
                 {{keys::cash, cashSales},
                  {keys::debitCard, 50},
                  {keys::creditCard, 25},
                  {keys::transfer, 70},
                  {keys::cheques, 80},
                  {keys::currentAccount, 100},
                  {keys::vouchers, 150 + 20},
                  {keys::clientPayments, 70},
                  {keys::drawerExpenses, 38},
                  {keys::drawerWithdrawals, 300},
                  {keys::drawerEgresses, 338},
                  {keys::supplierPayments, 30},
                  {keys::totalSales, allSales},
                  {keys::expectedCash, 500 + cashSales + 70 - 38 - 300 - 30},
                  {keys::earlierSales, 0}});
}

// What vouchers paid is a means of its own, never drawer cash; a
// cancellation gives its voucher part back as new store credit.
TEST_F(ShiftTotals, VouchersAreAMeansOfTheirOwn) {
    addRegister(at(9), "OPEN", 100);
    auto mixed = sale(at(10), 4000);
    mixed.appliedVouchersAmount = 2950;
    put(mixed);
    auto whole = sale(at(10, 10), 1500, "Voucher");
    whole.appliedVouchersAmount = 1500;
    put(whole);
    // Vouchers are 2950 + 1500 and cash is 4000 - 2950, as the second sale leaves none. Only those
    // 1050 join the opening 100.
    const auto t1 = service->getActiveSessionSales();
    EXPECT_DOUBLE_EQ(t1.value(keys::vouchers).amount(), 4450);
    EXPECT_DOUBLE_EQ(t1.value(keys::cash).amount(), 1050);
    EXPECT_DOUBLE_EQ(t1.value(keys::totalSales).amount(), 5500);
    EXPECT_DOUBLE_EQ(t1.value(keys::expectedCash).amount(), 1150);

    auto nc = sale(at(11), -4000);
    nc.invoiceLetter = QStringLiteral("NC-X");
    // The voucher part stays positive on a negative sale, and the sign of the total decides its
    // direction: vouchers drop by 2950 to 1500, and cash by 4000 - 2950 = 1050 to 0.
    nc.appliedVouchersAmount = 2950;
    put(nc);
    const auto t2 = service->getActiveSessionSales();
    EXPECT_DOUBLE_EQ(t2.value(keys::vouchers).amount(), 1500);
    EXPECT_DOUBLE_EQ(t2.value(keys::cash).amount(), 0);
    EXPECT_DOUBLE_EQ(t2.value(keys::totalSales).amount(), 1500);
    EXPECT_DOUBLE_EQ(t2.value(keys::expectedCash).amount(), 100);
}

TEST_F(ShiftTotals, ExpectedCashNeverGoesBelowZero) {
    addRegister(at(9));
    addExpense(at(10), "Retiro Personal", 100);
    // The drawer would stand at -100 here. Only the expected cash is held at 0; the withdrawal is
    // still reported in full.
    const auto t = service->getActiveSessionSales();
    EXPECT_DOUBLE_EQ(t.value(keys::expectedCash).amount(), 0);
    EXPECT_DOUBLE_EQ(t.value(keys::drawerWithdrawals).amount(), 100);
}

// No register open: the day's sales since the last close, offered to the next shift.
TEST_F(ShiftTotals, WithoutAnOpenShiftGivesTheTwelveFiguresSinceTheDaysBound) {
    // Made before the 14:00 close, so it belongs to a finished shift and is left out.
    addSale(at(12), 100);
    addRegister(at(8), "CLOSED", 0, at(14));
    addRegister(at(7, 0, 0, 9), "CLOSED", 0, at(20, 0, 0, 9));
    addSale(at(15), 80);
    // With no shift open, a card sale reaches the total but not its own key, which stays 0.
    addSale(at(16), 50, "Tarjeta Débito");
    addSale(at(16, 10), 20, "Mercado Pago");
    auto withVoucher = sale(at(16, 20), 60);
    withVoucher.appliedVouchersAmount = 25;
    put(withVoucher);
    auto pending = sale(at(16, 30), 40);
    pending.isCashOnDelivery = true;
    put(pending);
    auto deleted = sale(at(16, 40), 500);
    deleted.isDeleted = true;
    put(deleted);
    // Egresses and payments are not read in this shape.
    addExpense(at(16), "Retiro Personal", 10);
    addPayment(at(16), 10);

    // The voucher sale gives 60 - 25 = 35 in cash but all 60 to the total, so cash is 115 and the
    // total 210. The voucher, withdrawal and egress keys are not in this shape at all.
    const double cash = 80 + 35;
    const double total = 80 + 50 + 20 + 60;
    expectTotals(service->getActiveSessionSales(),
                 {{keys::cash, cash},
                  {keys::debitCard, 0},
                  {keys::creditCard, 0},
                  {keys::transfer, 0},
                  {keys::cheques, 0},
                  {keys::currentAccount, 0},
                  {keys::clientPayments, 0},
                  {keys::drawerExpenses, 0},
                  {keys::supplierPayments, 0},
                  {keys::totalSales, total},
                  {keys::expectedCash, cash},
                  {keys::earlierSales, total}});
}

TEST_F(ShiftTotals, WithoutACloseTodayTheWindowStartsAtMidnight) {
    addRegister(at(8, 0, 0, 9), "CLOSED", 0, at(22, 0, 0, 9));
    // Later than yesterday's close at 22:00 but still left out: a close from another day does not
    // move the start back before midnight. The sale at exactly 00:00:00 is in, giving 40 + 2 = 42.
    addSale(at(23, 59, 59, 9), 1000);
    addSale(at(0, 0, 0), 40);
    addSale(at(9), 2);
    const auto t = service->getActiveSessionSales();
    EXPECT_DOUBLE_EQ(t.value(keys::cash).amount(), 42);
    EXPECT_DOUBLE_EQ(t.value(keys::earlierSales).amount(), 42);
}

TEST_F(ShiftTotals, CloseStoresExpectedCountedAndDifference) {
    auto r = addRegister(at(9), "OPEN", 500);
    r.notes = QStringLiteral("Turno mañana");
    // Puts the record back under the same id, which replaces it; the count of 1 at the end relies
    // on that.
    db->write([&] { data::cashRegisters(*db).put(r); });
    addSale(at(10), 500);
    addSale(at(10, 30), 300, "Tarjeta Débito");
    service->checkCurrentStatus();
    // The state holds two layers: whether data was loaded, and whether it contains an open shift.
    // After the close the outer one is still set and the inner one is empty.
    ASSERT_TRUE(service->state().data.value().has_value());

    // The service's clock supplies closedAt, so it is moved before the close.
    clock.set(at(20));
    service->closeShift("Bruno", "", 950);

    const auto closed = reg(r.id);
    EXPECT_EQ(closed.status, "CLOSED");
    EXPECT_EQ(closed.closedAt, at(20));
    EXPECT_EQ(closed.closedBy, QString("Bruno"));
    // 500 at opening plus 500 in cash sales; the 300 by card is not drawer money. The difference
    // is counted minus expected, 950 - 1000 = -50, so a shortage is negative.
    EXPECT_EQ(closed.finalExpectedAmount, 1000.0);
    EXPECT_EQ(closed.finalRealAmount, 950.0);
    EXPECT_EQ(closed.difference, -50.0);
    EXPECT_EQ(closed.notes, QString(""));  // the opening notes are replaced
    EXPECT_TRUE(service->state().hasData());
    EXPECT_FALSE(service->state().data->has_value());

    // Closing again with nothing open changes nothing.
    service->closeShift("Otro", "x", 1);
    EXPECT_EQ(reg(r.id).closedBy, QString("Bruno"));
    EXPECT_EQ(data::cashRegisters(*db).count(), 1u);
}

TEST_F(ShiftTotals, AShiftThatBalancesToTheCentClosesWithNoDifference) {
    const auto r = addRegister(at(9));
    addSale(at(10), 0.1);
    addSale(at(11), 0.2);  // 0.1 + 0.2 is 0.30000000000000004 in binary
    const auto t = service->getActiveSessionSales();
    // EXPECT_EQ is deliberate: EXPECT_DOUBLE_EQ allows 4 units in the last place and would accept
    // 0.30000000000000004. Adding the amounts as plain doubles fails here.
    EXPECT_EQ(t.value(keys::cash).amount(), 0.3);
    EXPECT_EQ(t.value(keys::expectedCash).amount(), 0.3);
    service->closeShift("Ana", "", 0.3);
    EXPECT_EQ(reg(r.id).finalExpectedAmount, 0.3);
    EXPECT_EQ(reg(r.id).difference, 0.0);
}

// Case, accents and outer spaces do not matter, and extra words are allowed after Transferencia
// but not after Efectivo. A method with no key gives nullopt, which is how Mercado Pago reaches
// only the total in a shift.
TEST(PaymentMethods, KeyOfEachMethod) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"Efectivo", keys::cash},
        {"  EFECTIVO ", keys::cash},
        {"", keys::cash},
        {"Tarjeta Débito", keys::debitCard},
        {"tarjeta debito", keys::debitCard},
        {"Tarjeta Crédito", keys::creditCard},
        {"Tarjeta Credito ", keys::creditCard},
        {"Transferencia bancaria", keys::transfer},
        {"Cheque", keys::cheques},
        {"Cheques", keys::cheques},
        {"Cuenta Corriente", keys::currentAccount},
        {"Fiado", keys::currentAccount},
        {"Tarjeta", std::nullopt},
        {"Mercado Pago", std::nullopt},
        {"Tienda web", std::nullopt},
        {"Efectivo y tarjeta", std::nullopt},
    };
    for (const auto& [method, key] : cases)
        EXPECT_EQ(cash::paymentMethodKey(method), key) << method.toStdString();
}

// A Retiro counts wherever the word stands in the name, but Depósito only when a bank is
// mentioned; alone it is an expense. EXTRACCIÓN needs case folding that also covers accented
// letters.
TEST(DrawerEgresses, CategoryDecidesWithdrawalOrExpense) {
    for (const char* c : {"Retiro de Recaudación / Dueño", "Depósito a Banco / Caja Fuerte",
                          "Retiro Personal", "Otro Retiro de Efectivo", "EXTRACCIÓN", "depósito bancario"})
        EXPECT_TRUE(cash::isWithdrawalCategory(QString::fromUtf8(c))) << c;
    for (const char* c : {"Cambio / Sencillo", "Alquiler", "Fletes / Logística", "Depósito", ""})
        EXPECT_FALSE(cash::isWithdrawalCategory(QString::fromUtf8(c))) << c;
}
