// Invoicing a stored internal receipt against the fake tax agency: voucher
// and document codes, the VAT breakdown rebuilt from the stored lines, the
// refusals that send nothing, a rejection, a second call while the first
// waits, and an authorised invoice whose write is lost.

#include <gtest/gtest.h>

#include "data/database_service.h"
#include "data/records.h"
#include "invoicing/arca_fixture.h"
#include "platform/prefs/preferences.h"
#include "platform/state/scheduler.h"
#include "sales/service/sales_service.h"
#include "pos/pos_records.h"
#include "support/await.h"
#include "support/store_faults.h"
#include "support/sales_service_for.h"

using namespace bk;
using namespace bk::sales;
using bk::test::FakeArcaServer;

namespace {

const QSet<QString> kAll = {"pos.sale", "billing.blank", "billing.arca", "pos.refund", "pos.void"};

data::SaleItem line(const QString& name, double subtotal, std::optional<double> rate,
                    std::optional<double> net = std::nullopt, std::optional<double> vat = std::nullopt,
                    std::optional<double> discount = std::nullopt) {
    data::SaleItem item;
    item.productName = name;
    item.quantity = 1;
    item.unitPrice = subtotal;
    item.subtotal = subtotal;
    item.vatRate = rate;
    item.netAmount = net;
    item.vatAmount = vat;
    item.discountAmount = discount;
    return item;
}

class FiscalInvoiceTest : public test::ArcaTest {
protected:
    void SetUp() override {
        ArcaTest::SetUp();
        db = &data::database();
        saleClock.set(Instant::fromLocal(2024, 5, 10, 18, 0));
        setArcaBilling(true);
    }

    void setArcaBilling(bool on) {
        db->write([&] {
            data::BusinessProfile p = profile;
            p.id = stored ? stored : store::autoIncrementId;
            p.enableArcaBilling = on;
            data::businessProfiles(*db).put(p);
            stored = p.id;
        });
    }
    std::shared_ptr<SalesService> service(QSet<QString> codes = kAll) {
        return test::salesService(
            *db, {.codes = std::move(codes), .arca = options(), .environment = {.clock = &saleClock, .notes = &notes}});
    }
    // An internal receipt of 1210 at 21 %, as the counter stores one.
    data::Sale receipt(std::vector<data::SaleItem> items = {line("Mate", 1210, 21.0, 1000, 210)},
                       std::optional<double> total = std::nullopt) {
        data::Sale sale;
        sale.date = saleClock.now();
        sale.invoiceLetter = "X";
        sale.paymentMethod = "Efectivo";
        sale.clientName = "Ana";
        double sum = 0;
        for (const auto& i : items) sum += i.subtotal.value_or(0) - i.discountAmount.value_or(0);
        sale.total = total.value_or(sum);
        sale.items = std::move(items);
        db->write([&] { data::sales(*db).put(sale); });
        return sale;
    }
    QCoro::Task<data::Sale> invoice(const data::Sale& sale, const QString& letter, const QString& document = "",
                                    QSet<QString> codes = kAll, const QString& condition = "Consumidor Final") {
        return service(std::move(codes))->issueFiscalInvoice(document, "Cliente", condition, letter, sale.id);
    }
    QStringList journal() {
        return prefs::Preferences::instance().getStringList(kCaeRecoveryJournalKey).value_or(QStringList());
    }

    store::Database* db = nullptr;
    int64_t stored = 0;
    FakeClock saleClock;
    state::FakeScheduler scheduler;
    state::ChangeNotes notes{scheduler};
};

}  // namespace

TEST_F(FiscalInvoiceTest, LettersAndDocumentsGoAsTheirCodesAndTheSaleKeepsTheTypedDocument) {
    struct Case {
        QString shop, letter, document, condition;
        std::string type, documentType, documentNumber;
    } cases[] = {
        {"Responsable Inscripto", "B", "", "Consumidor Final", "6", "99", "0"},
        {"Responsable Inscripto", "A", "20-33445566-2", "Responsable Inscripto", "1", "80", "20334455662"},
        {"Responsable Inscripto", "B", "28.765.432", "Exento", "6", "96", "28765432"},
        {"Monotributo", "C", "12.345.678", "Consumidor Final", "11", "96", "12345678"},
        {"Monotributo", "X", "", "Consumidor Final", "11", "99", "0"},
    };
    for (const Case& c : cases) {
        profile.vatCondition = c.shop;
        setArcaBilling(true);
        const data::Sale sale = receipt();
        const data::Sale done = test::await(invoice(sale, c.letter, c.document, kAll, c.condition));
        const FakeArcaServer::Voucher sent = server->vouchers().back();
        EXPECT_EQ(std::to_string(sent.voucherType), c.type) << c.letter.toStdString();
        EXPECT_EQ(sent.documentType, c.documentType) << c.document.toStdString();
        EXPECT_EQ(sent.documentNumber, c.documentNumber) << c.document.toStdString();

        const data::Sale read = *data::sales(*db).get(sale.id);
        EXPECT_TRUE(read.isFiscal);
        EXPECT_EQ(read.invoiceLetter, c.letter);
        EXPECT_EQ(read.invoiceType, std::stoll(c.type));
        EXPECT_EQ(read.pointOfSale, 3);
        EXPECT_EQ(read.invoiceNumber, sent.number);
        EXPECT_EQ(read.cae, QString::fromStdString(sent.cae));
        EXPECT_TRUE(read.caeVoidDate.has_value());
        EXPECT_EQ(read.clientDocument, c.document);
        EXPECT_EQ(read.clientName, "Cliente");
        EXPECT_EQ(read.clientVatCondition, c.condition);
        // Class C: the whole amount as net, no VAT, on the sale and its lines.
        const bool classC = c.type == "11";
        EXPECT_EQ(read.vatAmount, classC ? 0 : 210) << c.letter.toStdString();
        EXPECT_EQ(read.items[0].vatAmount, classC ? 0 : 210) << c.letter.toStdString();
        EXPECT_EQ(read.netAmount, classC ? 1210 : 1000) << c.letter.toStdString();
        EXPECT_FALSE(read.isSynced);
        // Date, total and payment stay as stored.
        EXPECT_EQ(read.date, sale.date);
        EXPECT_EQ(read.total, sale.total);
        EXPECT_EQ(read.paymentMethod, "Efectivo");
        EXPECT_EQ(done.cae, read.cae);
    }
}

TEST_F(FiscalInvoiceTest, BreakdownComesFromTheStoredLinesAndAddsUpToTheTotal) {
    // 21 % split, 10.5 % without its split, no rate (21 %) without its split,
    // and an exempt line with a discount.
    const data::Sale sale = receipt({line("Mate", 1210, 21.0, 1000, 210), line("Pan", 221, 10.5),
                                     line("Yerba", 121, std::nullopt), line("Libro", 500, 0.0, 0, 0, 100)});
    test::await(invoice(sale, "B"));
    const FakeArcaServer::Voucher sent = server->vouchers().back();
    EXPECT_EQ(FakeArcaServer::tags(sent.request, "ar:Id"), (std::vector<std::string>{"5", "4"}));
    EXPECT_EQ(FakeArcaServer::tags(sent.request, "ar:BaseImp"), (std::vector<std::string>{"1100.00", "200.00"}));
    EXPECT_EQ(FakeArcaServer::tags(sent.request, "ar:Importe"), (std::vector<std::string>{"231.00", "21.00"}));
    EXPECT_EQ(sent.exempt, "400.00");
    EXPECT_EQ(sent.total, "1952.00");
    const data::Sale read = *data::sales(*db).get(sale.id);
    EXPECT_EQ(read.items.size(), 4u);
    // The invoice keeps what the agency was told.
    EXPECT_EQ(read.netAmount, 1300.00);
    EXPECT_EQ(read.vatAmount, 252.00);
    EXPECT_EQ(read.exemptAmount, 400.00);
}

TEST_F(FiscalInvoiceTest, RefusalsSendNothingAndChangeNothing) {
    const data::Sale ticket = receipt();
    const data::Sale fiscal = test::await(invoice(receipt(), "B"));
    data::Sale cancellation = receipt({line("Mate", -1210, 21.0)});
    data::Sale returned = receipt();
    db->write([&] {
        cancellation.invoiceLetter = kCancellationLetter;
        data::sales(*db).put(cancellation);
        returned.isReturned = true;
        data::sales(*db).put(returned);
    });
    data::Sale gone;
    gone.id = 999;
    const int sentBefore = server->count("FECAESolicitar");

    struct Case {
        const char* what;
        data::Sale sale;
        QString letter, document;
        QSet<QString> codes;
        QString error;
        QString condition = "Consumidor Final";
    } cases[] = {
        {"no billing.arca", ticket, "B", "", {"pos.sale"}, kArcaBillingDeniedText},
        {"not found", gone, "B", "", kAll, "Comprobante #999 no encontrado."},
        {"already fiscal", fiscal, "B", "", kAll, "Este comprobante ya fue emitido fiscalmente con CAE: " + *fiscal.cae},
        {"cancellation", cancellation, "B", "", kAll, kAlreadyCancellationText},
        {"returned", returned, "B", "", kAll, kAlreadyCancelledText},
        {"A with 10 digits", ticket, "A", "2033445566", kAll, kInvoiceACuitText, "Responsable Inscripto"},
        {"A with a DNI", ticket, "A", "12345678", kAll, kInvoiceACuitText, "Monotributo"},
        {"A to a final consumer", ticket, "A", "20334455662", kAll,
         "La Factura A es para clientes Responsables Inscriptos o Monotributistas: a un cliente Consumidor Final le "
         "corresponde Factura B."},
        {"B to a registered buyer", ticket, "B", "20334455662", kAll,
         "A un cliente Responsable Inscripto con CUIT le corresponde Factura A, no Factura B.", "Responsable Inscripto"},
        {"C of a registered shop", ticket, "C", "", kAll,
         "Un Responsable Inscripto no emite Factura C: corresponde Factura A o B según el cliente."},
    };
    for (const Case& c : cases) {
        const QString error = test::failureOf(invoice(c.sale, c.letter, c.document, c.codes, c.condition));
        EXPECT_EQ(error, c.error) << c.what;
    }
    setArcaBilling(false);
    EXPECT_EQ(test::failureOf(invoice(ticket, "B")), kArcaDisabledText);

    EXPECT_EQ(server->count("FECAESolicitar"), sentBefore);
    EXPECT_FALSE(data::sales(*db).get(ticket.id)->isFiscal);
    EXPECT_FALSE(data::sales(*db).get(returned.id)->isFiscal);
}

TEST_F(FiscalInvoiceTest, ARejectionLeavesTheSaleAsItWas) {
    const data::Sale sale = receipt();
    server->rejectNext(10015, "El documento del receptor es invalido");
    const QString error = test::failureOf(invoice(sale, "B", "20334455662"));
    EXPECT_TRUE(error.contains("El documento del receptor es invalido")) << error.toStdString();
    const data::Sale read = *data::sales(*db).get(sale.id);
    EXPECT_FALSE(read.isFiscal);
    EXPECT_FALSE(read.cae.has_value());
    EXPECT_EQ(read.clientName, "Ana");
    EXPECT_EQ(read.invoiceLetter, "X");
}

TEST_F(FiscalInvoiceTest, ASecondCallWhileTheFirstRunsIsRefusedBeforeTheAgency) {
    const data::Sale sale = receipt();
    auto first = invoice(sale, "B");
    const QString error = test::failureOf(invoice(sale, "B"));
    EXPECT_EQ(error, kInvoicingRunningText);
    const data::Sale done = test::await(std::move(first));
    EXPECT_EQ(done.invoiceLetter, "B");
    EXPECT_EQ(server->count("FECAESolicitar"), 1);
    // Once it is done the sale is fiscal, and says so.
    EXPECT_TRUE(test::failureOf(invoice(sale, "B")).endsWith(*done.cae));
}

TEST_F(FiscalInvoiceTest, AnAuthorisedInvoiceThatCannotBeWrittenIsKeptForTheNextTry) {
    {
        // Every write of the sale fails: the retry cannot help.
        const data::Sale sale = receipt();
        test::runStoreSql(db->path(), R"(CREATE TRIGGER fail_invoice BEFORE UPDATE ON "Sale"
                                         BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
        const QString error = test::failureOf(invoice(sale, "B"));
        const FakeArcaServer::Voucher sent = server->vouchers().back();
        // The receipt is named by the number it printed.
        for (const QString& part : {QString("tipo 6"), QString("punto de venta 3"),
                                    "número " + QString::number(sent.number), QString::fromStdString(sent.cae),
                                    ", de la venta " + data::receiptNumberText(sale)})
            EXPECT_TRUE(error.contains(part)) << error.toStdString();
        ASSERT_EQ(journal().size(), 1);
        EXPECT_TRUE(journal().front().contains(QString::fromStdString(sent.cae)));
        test::runStoreSql(db->path(), R"(DROP TRIGGER fail_invoice;)");
        EXPECT_FALSE(data::sales(*db).get(sale.id)->isFiscal);

        // After a restart, invoicing it again takes that voucher: no second one.
        invoicing::ArcaService::forgetProcessState();
        const size_t vouchers = server->vouchers().size();
        const data::Sale done = test::await(invoice(sale, "B"));
        EXPECT_EQ(server->vouchers().size(), vouchers);
        EXPECT_EQ(done.cae, QString::fromStdString(sent.cae));
        EXPECT_EQ(data::sales(*db).get(sale.id)->invoiceNumber, sent.number);
        EXPECT_TRUE(invoicing::unsavedVouchers(invoicing::ArcaService(options())).empty());
    }
    {
        // The sale changed while the agency answered. (Another total than
        // the one above, whose buyer and total the kept voucher would match.)
        data::Sale sale = receipt({line("Mate", 605, 21.0, 500, 105)});
        auto running = invoice(sale, "B");
        db->write([&] {
            sale.total = 500;
            data::sales(*db).put(sale);
        });
        const QString error = test::failureOf(std::move(running));
        EXPECT_TRUE(error.contains(QString::fromStdString(server->vouchers().back().cae))) << error.toStdString();
        EXPECT_EQ(journal().size(), 2);
        EXPECT_FALSE(data::sales(*db).get(sale.id)->isFiscal);
    }
}
