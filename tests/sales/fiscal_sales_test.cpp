// The sales service on the fiscal road, with the fake agency on 127.0.0.1.

#include "sales/sales_service_fixture.h"

using namespace bk;
using namespace bk::sales;
using namespace bk::test::sales_service;

// ------------------------------------------------------------------ fiscal path

TEST_F(FiscalSalesTest, AFiscalInvoiceIsAuthorisedWithTheSaleAmountsBeforeItIsStored) {
    server->setLastAuthorized(3, 6, 41);
    const auto a = addProduct("Mate", 121, 10, 21);
    const auto b = addProduct("Libro", 99.99, 10, 10.5);
    const auto c = addProduct("Leche", 50, 10, 0);
    const data::Sale sale = sell(request({line(a, 3), line(b, 1), line(c, 1)}, "Factura B", "Efectivo", 37.77));

    ASSERT_EQ(server->vouchers().size(), 1u);
    const auto v = server->vouchers().front();
    EXPECT_EQ(v.total, "475.22");
    EXPECT_EQ(v.net, "361.75");
    EXPECT_EQ(v.vat, "67.16");
    EXPECT_EQ(v.exempt, "46.31");
    const std::string xml = server->lastRequest("FECAESolicitar");
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:BaseImp"), (std::vector<std::string>{"277.92", "83.83"}));
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:Importe"), (std::vector<std::string>{"58.36", "8.80"}));

    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_TRUE(back.isFiscal);
    EXPECT_EQ(back.invoiceLetter, "B");
    EXPECT_EQ(back.invoiceType, 6);
    EXPECT_EQ(back.pointOfSale, 3);
    EXPECT_EQ(back.invoiceNumber, 42);
    EXPECT_EQ(back.cae, QString::fromStdString(v.cae));
    ASSERT_TRUE(back.caeVoidDate.has_value());
    const QDate due = QDate::fromString(QString::fromStdString(v.caeDueDate), "yyyyMMdd");
    EXPECT_EQ(*back.caeVoidDate, Instant::fromLocal(due.year(), due.month(), due.day()));
    EXPECT_TRUE(back.qrDataUrl && back.qrDataUrl->startsWith("https://www.afip.gob.ar/fe/qr/?p="));
    EXPECT_EQ(back.total, 475.22);
    EXPECT_EQ(stored(a).stock, 7);
}

// 3 x 4200 at 21 % with a 3x2 on it, beside 1 x 8900 at 10.5 %.
TEST_F(FiscalSalesTest, APromotionsDiscountComesOffTheLinesItCoversOnly) {
    const auto shirt = addProduct("Remera", 4200, 10, 21);
    const auto book = addProduct("Libro", 8900, 10, 10.5);
    data::Promotion threeForTwo;
    threeForTwo.name = "3x2 remeras";
    threeForTwo.type = promotion_types::nForM;
    threeForTwo.isActive = true;
    threeForTwo.applicableProductIds = std::vector<int64_t>{shirt.id};
    const std::vector<CartLine> lines{line(shirt, 3), line(book, 1)};
    const auto applied = applyPromotions(lines, {threeForTwo}, retailPriceList, now);
    ASSERT_EQ(applied.size(), 1u);

    auto r = request(lines, "Factura B", "Efectivo", promoDiscountTotal(applied));
    r.promotions = applied;
    const data::Sale sale = sell(r);
    EXPECT_EQ(cents(sale.total), 1'730'000);
    EXPECT_EQ(cents(sale.items[0].netAmount), 694'215);
    EXPECT_EQ(cents(sale.items[0].vatAmount), 145'785);
    EXPECT_EQ(cents(sale.items[0].discountAmount), 420'000);
    EXPECT_EQ(cents(sale.items[1].netAmount), 805'430);
    EXPECT_EQ(cents(sale.items[1].vatAmount), 84'570);
    EXPECT_EQ(cents(sale.items[1].discountAmount), 0);
    EXPECT_EQ(cents(sale.vatAmount), 230'355);
    const std::string xml = server->lastRequest("FECAESolicitar");
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:BaseImp"), (std::vector<std::string>{"6942.15", "8054.30"}));
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:Importe"), (std::vector<std::string>{"1457.85", "845.70"}));
    EXPECT_EQ(FakeArcaServer::tag(xml, "ar:ImpIVA"), "2303.55");

    // A discount no result places (none handed over) still spreads over every line.
    const data::Sale unplaced = sell(request(lines, "Factura B", "Efectivo", 4200));
    EXPECT_EQ(cents(unplaced.vatAmount), 244'008);
    EXPECT_EQ(cents(unplaced.total), 1'730'000);
}

TEST_F(FiscalSalesTest, APromotionCoveringTheWholeCartSpreadsOverEveryLineAsBefore) {
    const auto shirt = addProduct("Remera", 4200, 10, 21);
    const auto book = addProduct("Libro", 8900, 10, 10.5);
    data::Promotion combo;
    combo.name = "Combo lectura";
    combo.type = promotion_types::combo;
    combo.isActive = true;
    combo.comboProductIds = std::vector<int64_t>{shirt.id, book.id};
    const std::vector<CartLine> lines{line(shirt, 3), line(book, 1)};
    const auto applied = applyPromotions(lines, {combo}, retailPriceList, now);
    ASSERT_EQ(applied.size(), 1u);

    auto withResults = request(lines, "Factura B", "Efectivo", promoDiscountTotal(applied));
    withResults.promotions = applied;
    const data::Sale a = sell(withResults);
    const data::Sale b = sell(request(lines, "Factura B", "Efectivo", promoDiscountTotal(applied)));
    ASSERT_EQ(a.items.size(), b.items.size());
    for (size_t i = 0; i < a.items.size(); ++i) {
        EXPECT_EQ(cents(a.items[i].netAmount), cents(b.items[i].netAmount)) << i;
        EXPECT_EQ(cents(a.items[i].vatAmount), cents(b.items[i].vatAmount)) << i;
    }
    EXPECT_EQ(cents(a.vatAmount), cents(b.vatAmount));
    EXPECT_EQ(cents(a.netAmount) + cents(a.vatAmount) + cents(a.exemptAmount), cents(a.total));
}

// Whatever becomes of the connection, one FECAESolicitar reaches the agency
// per attempt, and a voucher it authorised is the one the sale keeps.
TEST_F(FiscalSalesTest, OneAuthorisationRequestPerAttemptAndAnAuthorisedVoucherIsNeverReplaced) {
    using Fault = FakeArcaServer::Fault;
    const auto item = addProduct("Mate", 121, 100);
    server->setLastAuthorized(3, 6, 41);
    struct Case {
        const char* what;
        Fault fault;
        bool authorised;   // the request was carried out before the connection went
        bool lookupLost;   // the check that follows is lost too
    };
    const Case cases[] = {
        {"closed before any byte, authorised", Fault::closeAfterProcessing, true, false},
        {"reset, authorised", Fault::resetAfterProcessing, true, false},
        {"closed before any byte, authorised, check lost", Fault::closeAfterProcessing, true, true},
        {"reset, authorised, check lost", Fault::resetAfterProcessing, true, true},
        {"closed before any byte, not authorised", Fault::closeBeforeReply, false, false},
        {"reset, not authorised", Fault::resetBeforeReply, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t last = 41 + static_cast<int64_t>(server->vouchers().size());
        const int asked = server->count("FECAESolicitar");
        const size_t sales = data::sales(*db).count();
        server->queueFault("FECAESolicitar", c.fault);
        if (c.lookupLost) {
            server->queueFault("FECompUltimoAutorizado", Fault::reply, 200,
                               FakeArcaServer::wsfeReply("FECompUltimoAutorizado",
                                                         "<CbteNro>" + std::to_string(last) + "</CbteNro>"));
            server->queueFault("FECompUltimoAutorizado", Fault::drop);
        }
        const auto r = request({line(item, 1)}, "Factura B");

        std::optional<data::Sale> sale;
        if (c.authorised && !c.lookupLost) {
            sale = sell(r);  // the check adopts it at once
        } else {
            const QString error = failure(r);
            EXPECT_EQ(server->count("FECAESolicitar"), asked + 1) << error.toStdString();
            EXPECT_EQ(data::sales(*db).count(), sales);
            EXPECT_TRUE(error.startsWith(c.authorised ? "No se pudo emitir la factura: No se pudo confirmar con ARCA"
                                                      : "No se pudo emitir la factura: Se cortó la conexión con ARCA"))
                << error.toStdString();
            sale = sell(r);  // tried again
        }
        ASSERT_EQ(server->vouchers().size(), static_cast<size_t>(last - 41 + 1));
        const auto voucher = server->vouchers().back();
        EXPECT_EQ(voucher.number, last + 1);
        EXPECT_EQ(sale->invoiceNumber, last + 1);
        EXPECT_EQ(sale->cae, QString::fromStdString(voucher.cae));
        // Authorised by the lost request: the retry asks for nothing; otherwise it asks once, for the next number.
        EXPECT_EQ(server->count("FECAESolicitar"), asked + (c.authorised ? 1 : 2));
        EXPECT_EQ(data::sales(*db).count(), sales + 1);
    }
}

TEST_F(FiscalSalesTest, AVoucherAuthorisedTheDayBeforeIsAdoptedWithTheDateARCAHolds) {
    const auto item = addProduct("Mate", 121, 10);
    const QDate asked = clock.now().toLocal().date();
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::closeAfterProcessing);
    server->queueFault("FECompUltimoAutorizado", FakeArcaServer::Fault::reply, 200,
                       FakeArcaServer::wsfeReply("FECompUltimoAutorizado", "<CbteNro>0</CbteNro>"));
    server->queueFault("FECompUltimoAutorizado", FakeArcaServer::Fault::drop);
    const auto r = request({line(item, 1)}, "Factura B");
    EXPECT_NE(failure(r), "<no error>");

    advance(std::chrono::hours(24));
    const data::Sale sale = sell(r);
    ASSERT_EQ(server->vouchers().size(), 1u);
    EXPECT_EQ(server->count("FECAESolicitar"), 1);
    EXPECT_EQ(sale.invoiceNumber, 1);
    EXPECT_EQ(sale.cae, QString::fromStdString(server->vouchers().front().cae));
    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_EQ(back.invoiceDate, Instant::fromLocal(asked.year(), asked.month(), asked.day()));
    const QString p = QUrlQuery(QUrl(*back.qrDataUrl).query()).queryItemValue("p", QUrl::FullyDecoded);
    EXPECT_TRUE(QByteArray::fromBase64(p.toLatin1()).contains(
        QStringLiteral("\"fecha\":\"%1\"").arg(asked.toString("yyyy-MM-dd")).toUtf8()));

    // A voucher authorised today carries today's date.
    const QDate today = clock.now().toLocal().date();
    EXPECT_EQ(sell(r).invoiceDate, Instant::fromLocal(today.year(), today.month(), today.day()));
}

namespace {
data::Client buyer(const QString& condition, const QString& document) {
    data::Client client;
    client.id = 1;
    client.name = "Cliente";
    client.accountType = condition;
    client.documentNumber = document;
    return client;
}
}  // namespace

TEST_F(FiscalSalesTest, ReceiptTypesAndDocumentsAsTheAgencyGetsThem) {
    const auto item = addProduct("Mate", 121, 100);
    struct Case {
        const char* what;
        QString receiptType;
        std::optional<QString> document;  // none: no client
        std::optional<int64_t> pointOfSale;
        QString letter;
        int type;
        std::string docType, docNumber;
        int storedPointOfSale;
    };
    const std::vector<Case> cases = {
        {"CUIT with dashes", "Factura A", QString("20-12345678-6"), 3, "A", 1, "80", "20123456786", 3},
        {"DNI typed with points", "Factura B", QString("28.765.432"), 3, "B", 6, "96", "28765432", 3},
        {"8-digit DNI", "Factura B", QString("30111222"), 3, "B", 6, "96", "30111222", 3},
        {"12 digits, neither CUIT nor DNI", "Factura B", QString(" 301112223334 "), 3, "B", 6, "99", "0", 3},
        {"5 digits", "Factura B", QString("12345"), 3, "B", 6, "99", "0", 3},
        {"no client, no point of sale", "Factura B", std::nullopt, std::nullopt, "B", 6, "99", "0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        business.pointOfSale = c.pointOfSale;
        auto r = request({line(item, 1)}, c.receiptType);
        if (c.document) r.client = buyer(c.letter == "A" ? "Responsable Inscripto" : "Consumidor Final", *c.document);
        const data::Sale sale = sell(r);
        const std::string xml = server->lastRequest("FECAESolicitar");
        EXPECT_EQ(FakeArcaServer::tag(xml, "ar:DocTipo"), c.docType);
        EXPECT_EQ(FakeArcaServer::tag(xml, "ar:DocNro"), c.docNumber);
        EXPECT_EQ(FakeArcaServer::tag(xml, "ar:CbteTipo"), std::to_string(c.type));
        EXPECT_EQ(FakeArcaServer::tag(xml, "ar:PtoVta"), std::to_string(c.storedPointOfSale));
        EXPECT_EQ(sale.invoiceLetter, c.letter);
        EXPECT_EQ(sale.invoiceType, c.type);
        EXPECT_EQ(sale.pointOfSale, c.storedPointOfSale);
        EXPECT_EQ(sale.invoiceNumber, server->vouchers().back().number);
    }
}

TEST_F(FiscalSalesTest, AClassTheAgencyWouldRefuseIsRefusedBeforeAnythingIsSent) {
    const auto item = addProduct("Mate", 121, 10);
    struct Case {
        const char* what;
        QString shop, receiptType;
        std::optional<QString> buyer, document;  // none: no client
        QString reason;
    };
    const QString ri = "Responsable Inscripto";
    const std::vector<Case> cases = {
        {"Monotributo shop, Factura A", "Monotributo", "Factura A", ri, QString("20-12345678-6"),
         "Tu negocio está registrado como Monotributo en IVA: solo puede emitir Factura C."},
        {"Exento shop, Factura B", "Exento", "Factura B", std::nullopt, std::nullopt,
         "Tu negocio está registrado como Exento en IVA: solo puede emitir Factura C."},
        {"Factura C of a registered shop", ri, "Factura C", std::nullopt, std::nullopt,
         "Un Responsable Inscripto no emite Factura C: corresponde Factura A o B según el cliente."},
        {"Factura A without a CUIT", ri, "Factura A", ri, QString("28.765.432"), kInvoiceACuitText},
        {"Factura A to a final consumer", ri, "Factura A", QString("Consumidor Final"), QString("20123456786"),
         "La Factura A es para clientes Responsables Inscriptos o Monotributistas: a un cliente Consumidor Final "
         "le corresponde Factura B."},
        {"Factura B to a registered buyer", ri, "Factura B", ri, QString("20-12345678-6"),
         "A un cliente Responsable Inscripto con CUIT le corresponde Factura A, no Factura B."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        business.vatCondition = c.shop;
        auto r = request({line(item, 1)}, c.receiptType);
        if (c.buyer) r.client = buyer(*c.buyer, c.document.value_or(QString()));
        EXPECT_EQ(failure(r), c.reason);
    }
    EXPECT_EQ(server->count("LoginCms"), 0);
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_EQ(stored(item).stock, 10);
}

// A variant a pull removed while its line sat in the cart refuses a Factura
// before the agency is asked: no voucher is authorised for a sale the store
// would then refuse.
TEST_F(FiscalSalesTest, ALineWhoseVariantIsGoneRefusesTheInvoiceBeforeTheAgencyIsAsked) {
    data::Product remera = addVariantProduct("Remera", 2500);
    (*remera.variants)[1].syncId = newId();
    db->write([&] { data::products(*db).put(remera); });
    CartLine chosen = line(remera, 1);
    chosen.variant = (*remera.variants)[1];

    data::Product pulled = remera;
    pulled.removedVariantIds = QStringList{*(*remera.variants)[1].syncId};
    pulled.variants->pop_back();
    db->write([&] { data::products(*db).put(pulled); });

    EXPECT_EQ(failure(request({chosen}, "Factura B")), variantGoneText("Remera", "Talle M"));
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_TRUE(server->vouchers().empty());
    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_EQ(stored(remera).effectiveStock(), 5);
}

TEST_F(FiscalSalesTest, ADocumentTheAgencyWouldReadWronglyIsRefusedNamingTheClientBeforeAnythingIsSent) {
    const auto item = addProduct("Mate", 121, 10);
    const QString ri = "Responsable Inscripto";
    struct Case {
        const char* what;
        QString receiptType, condition, document, reason;
    };
    const QString checkDigit = "El CUIT del cliente Juan Pérez no es válido: revisá el dígito verificador";
    const QString foreign = "El CUIT del cliente Juan Pérez no es válido: escribilo solo con los dígitos del 0 al 9";
    const std::vector<Case> cases = {
        {"wrong check digit, Factura A", "Factura A", ri, "20-12345678-0", checkDigit},
        {"wrong check digit, Factura B", "Factura B", "Consumidor Final", "20123456780", checkDigit},
        {"full-width digits", "Factura A", ri, QString::fromUtf8("２０１２３４５６７８６"), foreign},
        {"Arabic-Indic digits", "Factura A", ri, QString::fromUtf8("٢٠-١٢٣٤٥٦٧٨-٦"), foreign},
        {"a DNI in full-width digits", "Factura B", "Consumidor Final", QString::fromUtf8("３０１１１２２２"),
         "El documento del cliente Juan Pérez no es válido: escribilo solo con los dígitos del 0 al 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = request({line(item, 1)}, c.receiptType);
        r.client = buyer(c.condition, c.document);
        r.client->name = "Juan Pérez";
        std::optional<int64_t> clientId;
        QString text;
        try {
            sell(r);
        } catch (const invoicing::BuyerDocumentError& e) {
            text = e.message();
            clientId = e.clientId();
        }
        EXPECT_EQ(text, c.reason);
        EXPECT_EQ(clientId, 1);  // the screen offers to open that client
    }
    EXPECT_EQ(server->count("LoginCms"), 0);
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_EQ(data::sales(*db).count(), 0u);

    // Written with ASCII digits, as the client form turns them, it goes through.
    auto r = request({line(item, 1)}, "Factura A");
    r.client = buyer(ri, data::withAsciiDigits(QString::fromUtf8("٢٠-١٢٣٤٥٦٧٨-٦")));
    const data::Sale sale = sell(r);
    const std::string xml = server->lastRequest("FECAESolicitar");
    EXPECT_EQ(FakeArcaServer::tag(xml, "ar:DocTipo"), "80");
    EXPECT_EQ(FakeArcaServer::tag(xml, "ar:DocNro"), "20123456786");
    const QString p = QUrlQuery(QUrl(sale.qrDataUrl.value_or(QString())).query()).queryItemValue("p", QUrl::FullyDecoded);
    const QJsonObject qr = QJsonDocument::fromJson(QByteArray::fromBase64(p.toLatin1())).object();
    EXPECT_EQ(qr.value("nroDocRec").toInteger(), 20123456786LL);
}

TEST_F(FiscalSalesTest, InternalReceiptsNeverCallTheAgency) {
    const auto item = addProduct("Mate", 121, 10);
    sell(request({line(item, 1)}, kInternalReceiptType));
    business.enableArcaBilling = false;
    const data::Sale sale = sell(request({line(item, 1)}, "Factura B"), {"pos.sale", "billing.blank"});
    EXPECT_EQ(sale.invoiceLetter, "X");
    EXPECT_FALSE(sale.isFiscal);
    EXPECT_EQ(server->count("LoginCms"), 0);
    EXPECT_EQ(server->count("FECAESolicitar"), 0);
    EXPECT_EQ(data::sales(*db).count(), 2u);
}

TEST_F(FiscalSalesTest, ARefusalByTheAgencyStoresNothing) {
    const auto item = addProduct("Mate", 121, 10);
    server->rejectNext(10015, "El documento del receptor no es valido");
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    const QString error = failure(request({line(item, 1)}, "Factura B"));
    EXPECT_TRUE(error.contains("El documento del receptor no es valido")) << error.toStdString();
    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_EQ(stored(item).stock, 10);
    EXPECT_EQ(noted.count(), 0);
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(FiscalSalesTest, AFailedWriteAfterTheCaeIsRetriedOnce) {
    const auto item = addProduct("Mate", 121, 10);
    // Fails only while the sale holds id 1; ids of a rolled-back
    // transaction are never given again, so the retry's sale gets id 2.
    installTrigger(R"(CREATE TRIGGER fail_once AFTER INSERT ON "StockMovement"
                      WHEN (SELECT max(id) FROM "Sale") = 1
                      BEGIN SELECT RAISE(ABORT, 'base ocupada'); END;)");
    const data::Sale sale = sell(request({line(item, 1)}, "Factura B"));
    EXPECT_EQ(server->count("FECAESolicitar"), 1);
    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_EQ(back.cae, QString::fromStdString(server->vouchers().front().cae));
    EXPECT_EQ(data::sales(*db).count(), 1u);
    EXPECT_EQ(stored(item).stock, 9);
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(FiscalSalesTest, ACaeThatCannotBeStoredGoesToTheRecoveryJournal) {
    server->setLastAuthorized(3, 6, 41);
    const auto item = addProduct("Mate", 121, 10, 21, QString("9"));
    installTrigger(R"(CREATE TRIGGER fail_cheque AFTER INSERT ON "CheckRecord"
                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    QSignalSpy noted(&notes, &state::ChangeNotes::noted);
    auto r = request({line(item, 1)}, "Factura B", kChequeMethod);
    r.cheque.dueDate = now.plusDays(30);
    const QString error = failure(r);

    ASSERT_EQ(server->vouchers().size(), 1u);
    const QString cae = QString::fromStdString(server->vouchers().front().cae);
    EXPECT_TRUE(error.contains("Factura B")) << error.toStdString();
    EXPECT_TRUE(error.contains("punto de venta 3")) << error.toStdString();
    EXPECT_TRUE(error.contains("número 42")) << error.toStdString();
    EXPECT_TRUE(error.contains("CAE " + cae)) << error.toStdString();
    // The checkout offers an internal receipt instead when an error names the
    // agency; this voucher is already authorised, so it must not.
    EXPECT_FALSE(error.toLower().contains("arca")) << error.toStdString();

    const QStringList entries = journal();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].contains("CAE " + cae));
    EXPECT_TRUE(entries[0].contains("número 42"));
    EXPECT_TRUE(entries[0].contains("disco lleno"));
    // Kept on disk, not only in memory.
    prefs::Preferences::setInstancePath(file("prefs.ini"));
    EXPECT_EQ(journal(), entries);

    EXPECT_EQ(server->count("FECAESolicitar"), 1);  // never authorised twice
    EXPECT_EQ(data::sales(*db).count(), 0u);
    EXPECT_EQ(stored(item).stock, 10);
    EXPECT_EQ(noted.count(), 0);
    EXPECT_TRUE(woo.calls.empty());
}

// The program stops (or its store fails) between the agency's "A" and the
// sale's commit: the voucher stays on disk, and the sale rung again, in the
// same run or after a restart, takes it instead of a second voucher.
TEST_F(FiscalSalesTest, AnAuthorisedVoucherWhoseSaleWasNotStoredIsAdoptedByTheSaleRungAgain) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "in the same run");
        const int before = static_cast<int>(server->vouchers().size());
        const size_t salesBefore = data::sales(*db).count();
        const auto item = addProduct(restart ? "Yerba" : "Mate", 121, 10);
        installTrigger(R"(CREATE TRIGGER fail_sale BEFORE INSERT ON "Sale"
                          BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
        const SaleRequest r = request({line(item, 1)}, "Factura B");
        const QString error = failure(r);
        ASSERT_EQ(static_cast<int>(server->vouchers().size()), before + 1);
        const FakeArcaServer::Voucher authorised = server->vouchers().back();
        EXPECT_TRUE(error.contains("CAE " + QString::fromStdString(authorised.cae))) << error.toStdString();
        EXPECT_TRUE(error.contains("Quedaron registrados")) << error.toStdString();
        EXPECT_EQ(data::sales(*db).count(), salesBefore);

        // Listed until a sale takes it; a restart reads it from its file.
        if (restart) invoicing::ArcaService::forgetProcessState();
        installTrigger(R"(DROP TRIGGER fail_sale;)");
        const auto kept = invoicing::unsavedVouchers(invoicing::ArcaService(arcaOptions));
        ASSERT_FALSE(kept.empty());
        EXPECT_TRUE(kept.back().text.contains(QString::fromStdString(authorised.cae)));

        const data::Sale sale = sell(r);
        EXPECT_EQ(static_cast<int>(server->vouchers().size()), before + 1);  // never a second voucher
        EXPECT_EQ(sale.cae, QString::fromStdString(authorised.cae));
        EXPECT_EQ(sale.invoiceNumber, authorised.number);
        EXPECT_EQ(data::sales(*db).get(sale.id)->cae, sale.cae);
        EXPECT_EQ(stored(item).stock, 9);
        // Stored: neither its record nor its journal entry is listed any more.
        EXPECT_TRUE(invoicing::ArcaService(arcaOptions).vouchersWithoutSale().empty());
        EXPECT_TRUE(invoicing::unsavedVouchers(invoicing::ArcaService(arcaOptions)).empty());
    }
}

// A record that outlived its stored sale (its removal was lost) is never
// adopted by another sale of the same buyer and total, nor listed.
TEST_F(FiscalSalesTest, AVoucherWhoseSaleIsStoredIsNeverTakenAgain) {
    const auto item = addProduct("Mate", 121, 10);
    const data::Sale first = sell(request({line(item, 1)}, "Factura B"));
    // The record as it was before the sale was committed.
    invoicing::ArcaService::forgetProcessState();
    const QString pending = arcaOptions.stateFolder + "/pending_vouchers.json";
    QFile file(pending);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"([{"key":"20111111112|homologacion|3|6","pointOfSale":3,"voucherType":6,)"
                              R"("number":"%1","documentType":99,"documentNumber":"0","totalCents":"12100",)"
                              R"("total":121,"date":"%2","authorised":true,"cae":"%3","caeDueDate":"%4"}])")
                   .arg(*first.invoiceNumber)
                   .arg(first.invoiceDate->toLocal().date().toString("yyyyMMdd"), *first.cae,
                        first.caeVoidDate->toLocal().date().toString("yyyyMMdd"))
                   .toUtf8());
    file.close();

    const data::Sale second = sell(request({line(item, 1)}, "Factura B"));
    EXPECT_NE(second.cae, first.cae);
    EXPECT_EQ(server->vouchers().size(), 2u);
    EXPECT_TRUE(invoicing::ArcaService(arcaOptions).vouchersWithoutSale().empty());
}

// Neither the voucher's record nor the journal could be written: the
// cashier is told so, with what to write down.
TEST_F(FiscalSalesTest, AVoucherThatCouldNotBeKeptAnywhereIsNamedToTheCashier) {
    server->setLastAuthorized(3, 6, 41);
    const auto item = addProduct("Mate", 121, 10);
    installTrigger(R"(CREATE TRIGGER fail_sale BEFORE INSERT ON "Sale"
                      BEGIN SELECT RAISE(ABORT, 'disco lleno'); END;)");
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::holdAfterProcessing);
    arcaOptions.authorizationTimeout = std::chrono::minutes(2);
    const auto sales = service();
    auto running = sales->createSale(request({line(item, 1)}, "Factura B"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->held() == 1; }, 120'000));
    // While the agency's answer is on its way, both files become unwritable
    // (a folder where each file was: root ignores permissions).
    const QString pending = arcaOptions.stateFolder + "/pending_vouchers.json";
    ASSERT_TRUE(QFile::remove(pending));
    ASSERT_TRUE(QDir().mkpath(pending));
    const QString ini = prefs::Preferences::instance().path();
    QFile::remove(ini);
    ASSERT_TRUE(QDir().mkpath(ini));
    server->releaseHeld();

    const QString error = test::failureOf(std::move(running));
    ASSERT_EQ(server->vouchers().size(), 1u);
    const QString cae = QString::fromStdString(server->vouchers().front().cae);
    for (const QString& part : {QString("tampoco quedó registrada"), QString("Factura B"), QString("número 42"),
                                "CAE " + cae})
        EXPECT_TRUE(error.contains(part)) << error.toStdString();
    EXPECT_FALSE(error.contains("Quedaron registrados")) << error.toStdString();
}

// Under es_AR the C library writes "300,00": the stored figures, what reaches
// the agency and the printed ticket must keep the point and the cents.
TEST_F(FiscalSalesTest, AmountsHoldUnderTheArgentineLocale) {
    server->setLastAuthorized(3, 6, 41);
    const auto mate = addProduct("Mate", 121, 10, 21);
    const data::Sale sale = sell(request({line(mate, 3)}, "Factura B"));

    const data::Sale back = *data::sales(*db).get(sale.id);
    EXPECT_EQ(back.total, 363.0);
    EXPECT_EQ(back.netAmount, 300.0);
    EXPECT_EQ(back.vatAmount, 63.0);
    ASSERT_EQ(server->vouchers().size(), 1u);
    EXPECT_EQ(server->vouchers().front().net, "300.00");
    EXPECT_EQ(server->vouchers().front().vat, "63.00");
    EXPECT_EQ(server->vouchers().front().total, "363.00");

    const QByteArray pdf = pdf::toPdf(documents::SaleDocumentService::buildSaleDocumentPdf(false, true, business, back));
    const auto document = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(document && document->numPages() > 0);
    const QString text = document->page(0)->text(QRectF()).simplified();
    EXPECT_TRUE(text.contains("TOTAL: $363.00")) << text.toStdString();
}
