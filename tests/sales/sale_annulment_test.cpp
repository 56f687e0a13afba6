// Annulling a stored sale with a new credit-note sale: the internal "NC-X"
// and the fiscal credit note authorised against the fake tax agency, with
// the stock and account going back, the invoice left intact, and the
// refusals, rejections and lost writes that must change nothing.

#include "sales/service/sales_service.h"

#include <gtest/gtest.h>

#include "data/database_service.h"
#include "data/records.h"
#include "data/stock_movement.h"
#include "invoicing/arca_fixture.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "sales/service/exchange_service.h"
#include "pos/pos_records.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/sales_service_for.h"

using namespace bk;
using namespace bk::sales;
using bk::test::FakeArcaServer;
using Kind = SalesService::AnnulmentKind;

namespace {

// The permission codes each helper uses unless a test passes its own set. A refusal test takes
// codes away from this set, so a new permission check in the service may need its code added here.
const QSet<QString> kAll = {"pos.sale", "billing.blank", "billing.arca", "pos.refund", "pos.void", "billing.creditNote"};

// Each sale is made at soldAt and annulled at annulledAt, through services that share this
// fixture's database, clock and change notes. The agency server, the connection options and the
// business profile come from the base fixture.
class AnnulmentTest : public test::ArcaTest {
protected:
    // The base set-up has to run first, because the database and the profile copied here are taken
    // from what it prepared.
    void SetUp() override {
        ArcaTest::SetUp();
        db = &data::database();
        soldAt = Instant::fromLocal(2024, 5, 10, 18, 0);
        saleClock.set(soldAt);
        business = profile;
        business.enableArcaBilling = true;
    }

    // Builds a new service on every call, so one test can sell with all the codes and then annul
    // with fewer. The clock and the notes are passed as pointers to members, so a service must not
    // be used after the fixture is gone.
    std::shared_ptr<SalesService> service(QSet<QString> codes = kAll) {
        data::User user;
        user.id = 7;
        user.name = "Ana";
        return test::salesService(*db, {.codes = std::move(codes),
                                        .user = user,
                                        .arca = options(),
                                        .environment = {.clock = &saleClock, .notes = &notes}});
    }
    // Sells through the real checkout, so stock, debt and fiscal data are what a sale leaves
    // behind. Each line takes the product's own price and the total is computed from the lines:
    // one unit at 700 and two at 250 give 1200.
    data::Sale sell(std::vector<std::pair<data::Product, double>> lines, const QString& receipt,
                    const QString& method = "Efectivo", std::optional<data::Client> client = std::nullopt) {
        SaleRequest r;
        for (auto& [p, q] : lines) {
            CartLine l;
            l.product = p;
            l.quantity = q;
            l.unitPrice = p.price;
            r.lines.push_back(l);
        }
        r.receiptType = receipt;
        r.paymentMethod = method;
        r.client = client;
        r.total = cartTotal(r.lines, 0);
        r.businessProfile = business;
        return test::await(service()->createSale(std::move(r)));
    }
    // Moves the shared clock to annulledAt and leaves it there, so a sale made later in the same
    // test carries that date too. Only the id of the sale is passed on, so edits to the caller's
    // copy count only once they are stored.
    data::Sale annul(const data::Sale& sale, Kind kind, QSet<QString> codes = kAll) {
        saleClock.set(annulledAt);
        return test::await(service(std::move(codes))->annulSale(sale.id, kind, business));
    }
    // Returns the error text, or a marker no real message equals, so an annulment that goes
    // through by mistake fails the comparison instead of passing unnoticed.
    QString failure(const data::Sale& sale, Kind kind, QSet<QString> codes = kAll) {
        try {
            annul(sale, kind, std::move(codes));
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return "<no error>";
    }
    // Reads the stored product again, since the copy a test holds keeps the stock it had when it
    // was created. The product must still exist: the result of the lookup is dereferenced
    // unchecked.
    double stock(const data::Product& p) { return data::products(*db).get(p.id)->stock; }
    // Matches the description exactly, which leaves out the movements written under another text,
    // such as those of a sale.
    std::vector<data::StockMovement> movements(const QString& reason) {
        std::vector<data::StockMovement> out;
        for (auto& m : data::stockMovements(*db).query().findAll())
            if (m.description == reason) out.push_back(m);
        return out;
    }
    // A key that was never written counts as an empty journal, so the size can be checked in
    // either case.
    QStringList journal() {
        return prefs::Preferences::instance().getStringList(kCaeRecoveryJournalKey).value_or(QStringList());
    }

    store::Database* db = nullptr;
    Instant soldAt;
    // Almost two days after the sale, so a credit note that copied the date of the sale would be
    // noticed.
    Instant annulledAt = Instant::fromLocal(2024, 5, 12, 9, 30);
    FakeClock saleClock;
    state::FakeScheduler scheduler;
    // Must stay below the scheduler: members are built in the order they are declared, and this
    // one is built from it.
    state::ChangeNotes notes{scheduler};
    data::BusinessProfile business;
};

}  // namespace

TEST_F(AnnulmentTest, InternalOnAccountSaleBecomesANewNcxThatSettlesTheDebtAndReturnsTheStock) {
    const auto mate = test::storeProduct(*db, "Mate", 700, 10);
    const auto yerba = test::storeProduct(*db, "Yerba", 250, 10);
    const data::Client juan = test::storeClient(*db, "Juan Pérez", 0);
    const data::Sale sale =
        sell({{mate, 1}, {yerba, 2}}, kInternalReceiptType, kCurrentAccountMethod, juan);
    ASSERT_EQ(sale.total, 1200);
    // Leaves less debt than the sale is worth. Taking 1200 off 1000 would give -200, so the
    // balance checked below shows that the account stops at 0.
    db->write([&] {
        auto c = *data::clients(*db).get(juan.id);
        c.balance = 1000;  // part of the debt was paid meanwhile
        data::clients(*db).put(c);
    });

    const data::Sale note = annul(sale, Kind::internal);

    EXPECT_NE(note.id, sale.id);
    EXPECT_EQ(note.total, -1200);
    EXPECT_EQ(note.invoiceLetter, "NC-X");
    EXPECT_EQ(note.date, annulledAt);
    EXPECT_EQ(note.clientId, juan.id);
    EXPECT_EQ(note.paymentMethod, kCurrentAccountMethod);
    // Checked with ASSERT because the next line indexes the second item, which would be out of
    // range in a shorter list.
    ASSERT_EQ(note.items.size(), 2u);
    EXPECT_EQ(note.items[1].quantity, -2);
    EXPECT_EQ(data::clients(*db).get(juan.id)->balance, 0);
    // Read again from the store, because the copy returned by the sale predates the annulment and
    // could not show a change.
    const data::Sale original = *data::sales(*db).get(sale.id);
    EXPECT_EQ(original.total, 1200);
    EXPECT_EQ(original.invoiceLetter, "X");
    EXPECT_TRUE(original.isReturned);
    EXPECT_EQ(stock(mate), 10);
    EXPECT_EQ(stock(yerba), 10);
    EXPECT_EQ(movements("Devolución por nota de crédito").size(), 2u);
    // Two different refusals: the sale is turned away because it is already returned in full, and
    // its credit note because it is itself a cancellation.
    EXPECT_EQ(failure(sale, Kind::internal), "Esta venta ya fue anulada o devuelta por completo.");
    EXPECT_EQ(failure(note, Kind::internal), kAlreadyCancellationText);
}

TEST_F(AnnulmentTest, FiscalCreditNoteIsANewVoucherAgainstTheIntactInvoice) {
    const auto mate = test::storeProduct(*db, "Mate", 1210, 10);
    const auto pan = test::storeProduct(*db, "Pan", 100, 10, 0);
    // A VAT-exempt firm with a CUIT gets a Factura B.
    data::Client firm = test::storeClient(*db, "Ferretería Sur", 0, "30-71234567-1");
    // Set only on this copy, which is never stored again. It reaches the sale through the request,
    // so the receipt depends on the client handed to the checkout.
    firm.accountType = "Exento";
    const data::Sale invoice = sell({{mate, 2}, {pan, 1}}, "Factura B", "Efectivo", firm);
    ASSERT_TRUE(invoice.cae);

    const data::Sale note = annul(invoice, Kind::fiscal);

    // One request for the invoice and one for the credit note. With fewer, the last voucher read
    // below would be the invoice itself.
    ASSERT_EQ(server->count("FECAESolicitar"), 2);
    const FakeArcaServer::Voucher sent = server->vouchers().back();
    EXPECT_EQ(sent.voucherType, 8);
    EXPECT_EQ(sent.documentType, "80");
    EXPECT_EQ(sent.documentNumber, "30712345671");
    EXPECT_EQ(FakeArcaServer::tags(sent.request, "ar:Tipo"), std::vector<std::string>{"6"});
    EXPECT_EQ(FakeArcaServer::tag(sent.request, "ar:Nro"), std::to_string(*invoice.invoiceNumber));
    // The two mates cost 2420 with VAT included, which is 2000 net plus 420 of VAT at 21%. The
    // rate-0 line adds no second base, and its 100 shows only in the total: 2000 + 420 + 100 =
    // 2520.
    EXPECT_EQ(FakeArcaServer::tags(sent.request, "ar:BaseImp"), std::vector<std::string>{"2000.00"});
    EXPECT_EQ(FakeArcaServer::tags(sent.request, "ar:Importe"), std::vector<std::string>{"420.00"});
    EXPECT_EQ(sent.total, "2520.00");
    // Its amounts mirror the invoice's, the rate-0 line as the invoice sent it.
    const FakeArcaServer::Voucher first = server->vouchers().front();
    // Each tag is compared as a list, so a missing or repeated one fails as well as a wrong
    // amount. Whichever field carried the 100 of the rate-0 line in the invoice must carry it in
    // the credit note.
    for (const char* tag : {"ar:ImpNeto", "ar:ImpIVA", "ar:ImpOpEx", "ar:ImpTotConc", "ar:ImpTotal", "ar:Id",
                            "ar:BaseImp", "ar:Importe"})
        EXPECT_EQ(FakeArcaServer::tags(sent.request, tag), FakeArcaServer::tags(first.request, tag)) << tag;

    EXPECT_NE(note.id, invoice.id);
    EXPECT_EQ(note.invoiceLetter, "NC-B");
    EXPECT_EQ(note.invoiceType, 8);
    EXPECT_TRUE(note.isFiscal);
    EXPECT_EQ(note.total, -2520);
    EXPECT_EQ(note.cae, QString::fromStdString(sent.cae));
    EXPECT_NE(note.cae, invoice.cae);
    EXPECT_EQ(note.invoiceNumber, sent.number);
    // The note returned to the caller and the stored record must agree on the CAE, so it has to be
    // set before the record is saved.
    EXPECT_EQ(*data::sales(*db).get(note.id)->cae, *note.cae);

    const data::Sale kept = *data::sales(*db).get(invoice.id);
    EXPECT_EQ(kept.cae, invoice.cae);
    EXPECT_EQ(kept.invoiceNumber, invoice.invoiceNumber);
    EXPECT_EQ(kept.invoiceLetter, "B");
    EXPECT_EQ(kept.total, invoice.total);
    EXPECT_TRUE(kept.isReturned);
    EXPECT_EQ(stock(mate), 10);
}

// Every road that annuls a sale names both records it wrote in its change
// note, the new credit note (written first) with the annulled sale, so the screens and the
// sync that follow the feed by id see the credit note arrive.
TEST_F(AnnulmentTest, TheChangeNoteNamesTheCreditNoteWithTheAnnulledSale) {
    std::vector<state::DataChange> feed;
    QObject::connect(&notes, &state::ChangeNotes::dataChanged, [&feed](const state::DataChange& c) { feed.push_back(c); });
    const auto mate = test::storeProduct(*db, "Mate", 1210, 10);
    const data::Client juan = test::storeClient(*db, "Juan Pérez", 0);
    // Looks up the newest change at each call. A reference kept from an earlier call could dangle
    // once the vector grows, and an empty feed has no last element, hence the ASSERT before its
    // first use.
    auto lastNote = [&feed]() -> const state::DataChange& { return feed.back(); };

    const data::Sale onAccount = sell({{mate, 1}}, kInternalReceiptType, kCurrentAccountMethod, juan);
    const data::Sale internal = annul(onAccount, Kind::internal);
    ASSERT_FALSE(feed.empty());
    EXPECT_EQ(lastNote().reason, "devolución de venta");
    // The lists are compared in order, so the credit note's id has to come before that of the
    // annulled sale.
    EXPECT_EQ(lastNote().idsOf(state::Collection::sales), (QList<qint64>{internal.id, onAccount.id}));
    EXPECT_EQ(lastNote().idsOf(state::Collection::clients), QList<qint64>{juan.id});
    EXPECT_EQ(lastNote().idsOf(state::Collection::products), QList<qint64>{mate.id});

    const data::Sale invoice = sell({{mate, 1}}, "Factura B");
    const data::Sale fiscal = annul(invoice, Kind::fiscal);
    EXPECT_EQ(lastNote().idsOf(state::Collection::sales), (QList<qint64>{fiscal.id, invoice.id}));

    // The plain cancellation goes through another service method and gives another reason, but
    // must report its two records in the same way.
    const data::Sale cash = sell({{mate, 1}}, kInternalReceiptType);
    const data::Sale cancellation = test::await(service()->cancelSale(cash.id));
    EXPECT_EQ(lastNote().reason, "anulación");
    EXPECT_EQ(lastNote().idsOf(state::Collection::sales), (QList<qint64>{cancellation.id, cash.id}));
    for (const data::Sale& note : {internal, fiscal, cancellation}) EXPECT_TRUE(data::sales(*db).get(note.id)) << note.id;
}

TEST_F(AnnulmentTest, RefusalsAndARejectionChangeNothing) {
    const auto mate = test::storeProduct(*db, "Mate", 1210, 10);
    const data::Sale invoice = sell({{mate, 1}}, "Factura B");
    const data::Sale ticket = sell({{mate, 1}}, kInternalReceiptType);
    // Queued before the loop, although only the last case should reach the agency. If an earlier
    // refusal sent a request, it would use up this rejection and the last case would find none.
    server->rejectNext(10197, "El comprobante asociado no existe");

    // The first two rows each lack the one code that matters: pos.refund does not stand in for
    // pos.void, and pos.void alone does not allow a fiscal credit note. The other two hold every
    // code, so they fail for the document and for the agency's answer.
    struct Case {
        const char* what;
        data::Sale sale;
        Kind kind;
        QSet<QString> codes;
        QString error;
    } cases[] = {
        {"no pos.void", ticket, Kind::internal, {"pos.sale", "pos.refund"}, kVoidDeniedText},
        {"no billing.creditNote", invoice, Kind::fiscal, {"pos.void"}, kCreditNoteDeniedText},
        {"internal ticket as fiscal", ticket, Kind::fiscal, kAll, kNotFiscalInvoiceText},
        {"rejected by the agency", invoice, Kind::fiscal, kAll, "El comprobante asociado no existe"},
    };
    for (const Case& c : cases) {
        const QString error = failure(c.sale, c.kind, c.codes);
        // Looks for the expected text inside the message, so words added around the agency's own
        // reason do not matter.
        EXPECT_TRUE(error.contains(c.error)) << c.what << ": " << error.toStdString();
    }
    EXPECT_EQ(data::sales(*db).count(), 2u);
    EXPECT_FALSE(data::sales(*db).get(invoice.id)->isReturned);
    // Both sales are still out: 10 - 1 - 1.
    EXPECT_EQ(stock(mate), 8);
    EXPECT_TRUE(movements("Devolución por nota de crédito").empty());
}

// Once the punctuation is removed, 11 digits go as type 80 and 8 digits as type 96. Another
// length, or no document at all, goes as type 99 with number 0.
TEST_F(AnnulmentTest, DocumentsGoDigitsOnlyByTheirLength) {
    const auto mate = test::storeProduct(*db, "Mate", 121, 50);
    struct Case {
        QString document;
        std::string type, number;
    } cases[] = {{"20-11111111-2", "80", "20111111112"},
                 {"12.345.678", "96", "12345678"},
                 {"123", "99", "0"},
                 {"", "99", "0"}};
    int n = 0;
    for (const Case& c : cases) {
        // The numbered text only keeps the clients of the loop apart. The document under test is
        // written to the sale afterwards.
        data::Client client = test::storeClient(*db, "Cliente", 0, "doc" + QString::number(n++));
        data::Sale invoice = sell({{mate, 1}}, "Factura B", "Efectivo", client);
        // Replaces the document in the stored sale and not in the client, so the credit note has
        // to take it from the sale being annulled.
        db->write([&] {
            invoice.clientDocument = c.document;
            data::sales(*db).put(invoice);
        });
        annul(invoice, Kind::fiscal);
        const auto sent = server->vouchers().back();
        EXPECT_EQ(sent.documentType, c.type) << c.document.toStdString();
        EXPECT_EQ(sent.documentNumber, c.number) << c.document.toStdString();
    }
}

TEST_F(AnnulmentTest, AWriteLostAfterTheAuthorisationIsRetriedThenKeptForTheNextTry) {
    const auto mate = test::storeProduct(*db, "Mate", 1210, 10);
    const data::Sale invoice = sell({{mate, 1}}, "Factura B");
    // Every write of a credit note fails: the retry cannot help.
    test::runStoreSql(db->path(), R"(CREATE TRIGGER fail_note AFTER INSERT ON "Sale"
                                     WHEN NEW.id > 1 BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    // The invoice is sale 1, which the trigger spares, so the agency authorises the credit note
    // first and only then does its record fail to be stored.
    const QString error = failure(invoice, Kind::fiscal);
    EXPECT_TRUE(error.contains("La nota de crédito fue autorizada")) << error.toStdString();
    // The agency holds this credit note although the shop could not save it. Its CAE is therefore
    // expected both in the message and in the journal.
    const auto sent = server->vouchers().back();
    EXPECT_TRUE(error.contains(QString::fromStdString(sent.cae))) << error.toStdString();
    // The annulled invoice is named by its fiscal number.
    EXPECT_TRUE(error.contains(QStringLiteral(", de la venta Nº %1-%2")
                                   .arg(*invoice.pointOfSale, 4, 10, QChar('0'))
                                   .arg(*invoice.invoiceNumber, 8, 10, QChar('0'))))
        << error.toStdString();
    ASSERT_EQ(journal().size(), 1);
    EXPECT_TRUE(journal().front().contains(QString::fromStdString(sent.cae)));
    // The failed write leaves no half-done annulment: one sale, not marked as returned, and the
    // unit still out, 10 - 1 = 9.
    EXPECT_EQ(data::sales(*db).count(), 1u);
    EXPECT_FALSE(data::sales(*db).get(invoice.id)->isReturned);
    EXPECT_EQ(stock(mate), 9);

    // After a restart the annulment tried again takes that credit note: no second one.
    invoicing::ArcaService::forgetProcessState();
    // Comes before the new attempt, since with the trigger in place the recovered credit note
    // could not be stored either.
    test::runStoreSql(db->path(), R"(DROP TRIGGER fail_note;)");
    const data::Sale note = annul(invoice, Kind::fiscal);
    // Still the invoice and the first credit note. A third voucher would mean that the sale had
    // been credited twice at the agency.
    EXPECT_EQ(server->vouchers().size(), 2u);
    EXPECT_EQ(note.cae, QString::fromStdString(sent.cae));
    EXPECT_EQ(note.invoiceNumber, sent.number);
    EXPECT_TRUE(data::sales(*db).get(invoice.id)->isReturned);
    EXPECT_EQ(stock(mate), 10);
    // Once the note is stored, its voucher must stop being pending, or it could be taken up again
    // later.
    EXPECT_TRUE(invoicing::unsavedVouchers(invoicing::ArcaService(options())).empty());
}

TEST_F(AnnulmentTest, CreditNoteTypeFollowsTheInvoiceAndALostReplyIsRecoveredByTheLookup) {
    const auto mate = test::storeProduct(*db, "Mate", 1210, 50);
    // Invoice type 6 is credited with type 8, and 11 with 13. An invoice stored without a type
    // also gets 13, but names no associated voucher.
    struct Case {
        std::optional<int64_t> invoiceType;
        int noteType;
        bool associated;
    } cases[] = {{6, 8, true}, {11, 13, true}, {std::nullopt, 13, false}};
    for (const Case& c : cases) {
        data::Sale invoice = sell({{mate, 1}}, "Factura B");
        // The sale is always made as a Factura B and its stored type is then replaced, so the
        // credit note's type must follow the record and not the way it was sold.
        db->write([&] {
            invoice.invoiceType = c.invoiceType;
            data::sales(*db).put(invoice);
        });
        const data::Sale note = annul(invoice, Kind::fiscal);
        const auto sent = server->vouchers().back();
        EXPECT_EQ(sent.voucherType, c.noteType);
        EXPECT_EQ(note.invoiceType, c.noteType);
        EXPECT_EQ(FakeArcaServer::tags(sent.request, "ar:Tipo").size(), c.associated ? 1u : 0u);
    }

    // The answer is lost after the agency authorised the credit note: the
    // lookup adopts that voucher instead of asking for a second one.
    const data::Sale invoice = sell({{mate, 1}}, "Factura B");
    // Queued after the sale, because the invoice uses the same request and would otherwise take
    // the fault meant for the credit note.
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::dropAfterProcessing);
    // Counted once the invoice is in, so the only voucher that may be added is the credit note.
    const size_t before = server->vouchers().size();
    const data::Sale note = annul(invoice, Kind::fiscal);
    ASSERT_EQ(server->vouchers().size(), before + 1);
    EXPECT_EQ(note.cae, QString::fromStdString(server->vouchers().back().cae));
    EXPECT_EQ(note.invoiceNumber, server->vouchers().back().number);
}

TEST_F(AnnulmentTest, VariantLinesGoBackToTheirVariantAndOnlyOnAccountSalesTouchTheBalance) {
    const auto shirt = test::storeShirt(*db, "Remera", 5000);
    const data::Client juan = test::storeClient(*db, "Juan", 3000);
    // Built by hand because the sell helper makes lines without a variant.
    SaleRequest r;
    CartLine small;
    small.product = shirt;
    small.variant = (*shirt.variants)[0];
    small.quantity = 2;
    small.unitPrice = 5000;
    r.lines = {small};
    r.receiptType = kInternalReceiptType;
    r.paymentMethod = kDebitCardMethod;
    r.client = juan;
    r.total = 10000;
    r.businessProfile = business;
    // The request is passed as a copy both times, so the same two shirts are sold twice and the
    // first variant falls from 5 to 1.
    const data::Sale byCard = test::await(service()->createSale(r));
    const data::Sale byCard2 = test::await(service()->createSale(r));

    annul(byCard, Kind::internal);
    const data::Product back = *data::products(*db).get(shirt.id);
    EXPECT_EQ((*back.variants)[0].stock, 3);  // 5 - 2 - 2 + 2
    // The product's own stock follows its variants: 9 - 2 - 2 + 2 = 7.
    EXPECT_EQ(back.stock, 7);
    // The client is named on the sale but paid by card, so the earlier debt of 3000 must stay as
    // it was.
    EXPECT_EQ(data::clients(*db).get(juan.id)->balance, 3000);
    ASSERT_EQ(movements("Devolución por nota de crédito").size(), 1u);
    EXPECT_EQ(movements("Devolución por nota de crédito")[0].variantSku, "REM-S");

    // The variant is gone: nothing goes back and no movement is written.
    db->write([&] {
        data::Product p = *data::products(*db).get(shirt.id);
        p.variants->erase(p.variants->begin());
        data::products(*db).put(p);
    });
    // The line still names a variant the product no longer has. The sale is annulled all the same,
    // and the two units are not added to the product's total or to another variant.
    annul(byCard2, Kind::internal);
    EXPECT_EQ(data::products(*db).get(shirt.id)->stock, 7);
    EXPECT_EQ(movements("Devolución por nota de crédito").size(), 1u);
    EXPECT_TRUE(data::sales(*db).get(byCard2.id)->isReturned);
}

// A return on an account sale took the goods off the debt first: annulling
// the rest credits the account only with what the sale still owes, and the
// value beyond it goes back as a voucher.
TEST_F(AnnulmentTest, AnAnnulmentAfterAReturnCreditsTheAccountOnlyWithWhatIsStillOwed) {
    const auto mate = test::storeProduct(*db, "Mate", 1000, 10);
    const data::Client juan = test::storeClient(*db, "Juan Pérez", 0);
    // Three mates on account are 3000 of debt before the figures are rewritten below.
    data::Sale sale = sell({{mate, 3}}, kInternalReceiptType, kCurrentAccountMethod, juan);
    db->write([&] {
        // 2500 of the 3000 were paid by a voucher; the client owes 5500 in all.
        auto s = *data::sales(*db).get(sale.id);
        // The voucher leaves 500 of this sale unpaid, so the 5500 set below is that 500 plus 5000
        // owed for other things.
        s.appliedVouchersAmount = 2500;
        data::sales(*db).put(s);
        auto c = *data::clients(*db).get(juan.id);
        c.balance = 5500;
        data::clients(*db).put(c);
    });
    ExchangeEnvironment env;
    env.clock = &saleClock;
    env.notes = &notes;
    const ReturnResult returned =
        ExchangeService([](const QString&) { return true; }, *db, env).processReturn(sale.id, {1});
    // The returned mate is worth 1000, but only the 500 still owed on this sale may come off the
    // account: 5500 - 500 = 5000.
    ASSERT_EQ(returned.accountCredit, Money::fromCents(50000));
    ASSERT_DOUBLE_EQ(data::clients(*db).get(juan.id)->balance, 5000);

    const data::Sale note = annul(sale, Kind::internal);

    // One of the three mates is already back, so the note covers the other two. The sale owes
    // nothing more, so the account stays at 5000 and the whole 2000 is given as a voucher.
    EXPECT_EQ(note.total, -2000);
    EXPECT_DOUBLE_EQ(data::clients(*db).get(juan.id)->balance, 5000);
    ASSERT_TRUE(note.appliedVouchersAmount);
    EXPECT_DOUBLE_EQ(*note.appliedVouchersAmount, 2000);
    // 10 - 3 sold + 1 returned + 2 annulled.
    EXPECT_EQ(stock(mate), 10);
}
