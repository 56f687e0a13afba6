// Sale documents made from sales the program itself stored: a seeded shop
// sells through its SalesService (a promotion, an internal receipt, fiscal
// invoices authorised by the fake tax agency on 127.0.0.1, a cancellation
// and a return with its voucher), and every document is checked to add up
// before it is saved. Roll pages are saved at 203 dpi as well, the
// resolution of thermal printers.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrlQuery>

#include "gallery.h"

#include "data/client.h"
#include "data/product.h"
#include "invoicing/arca_service.h"
#include "platform/core/ids.h"
#include "platform/system/secret_box.h"
#include "sales/service/exchange_service.h"
#include "sales/promotions.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "support/fake_arca_server.h"

namespace gallery {

namespace {

// Draws a logo for the shop, a green disc with white letters on a transparent ground, so the
// documents need no image file from elsewhere. It is written to the output folder, and the
// returned path goes into the business profile.
QString sampleLogo(const QDir& out) {
    QImage logo(240, 240, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1B, 0x5E, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(8, 8, 224, 224));
    p.setPen(Qt::white);
    QFont f(appFontFamily());
    // A size in pixels keeps the letters in proportion to the 240-pixel image whatever the
    // screen's resolution.
    f.setPixelSize(110);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 240, 240), Qt::AlignCenter, QStringLiteral("DP"));
    // The painter must let go of the image before it is saved.
    p.end();
    const QString path = out.filePath(QStringLiteral("sample_logo.png"));
    logo.save(path);
    return path;
}

// Messages go to stderr, apart from the picture paths on stdout, and each one counts as a failure.
void complain(Gallery& g, const QString& text) {
    QTextStream(stderr) << text << '\n';
    ++g.failures;
}

// Whole cents, rounded to the nearest, so sums can be compared exactly: 3120.5 becomes 312050, and
// 0.1 + 0.2 becomes 30 despite its binary remainder.
int64_t cents(double amount) { return std::llround(amount * 100); }

// The amount the fiscal QR link carries, or none without a readable link.
std::optional<double> qrAmount(const std::optional<QString>& link) {
    if (!link || link->isEmpty()) return std::nullopt;
    // The link's "p" parameter is JSON in base64. Percent signs are decoded first, since an
    // encoded "=" or "+" would spoil the base64.
    const QString payload = QUrlQuery(QUrl(*link)).queryItemValue(QStringLiteral("p"), QUrl::FullyDecoded);
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromBase64(payload.toLatin1())).object();
    // Text that is not JSON parses to an empty object and ends here too. Returning nothing keeps
    // an unreadable link apart from a real amount of 0.
    if (!json.contains(QStringLiteral("importe"))) return std::nullopt;
    return json.value(QStringLiteral("importe")).toDouble();
}

// What a reader adds up on the printed page: the lines less the discount
// make the total, net + VAT + exempt make the total, and the QR code
// carries the total.
void checkAddsUp(Gallery& g, const data::BusinessProfile& profile, const data::Sale& sale, const QString& name) {
    const documents::SaleDocumentData d = documents::makeSaleDocumentData(false, profile, sale);
    int64_t lines = 0;
    for (const data::SaleItem& item : sale.items)
        if (!item.isBonus) lines += cents(std::abs(item.subtotal.value_or(0)));
    // When the profile hides discounts the reader sees none to subtract, and the lines alone must
    // make the total.
    const int64_t discount = profile.receiptShowDiscounts ? cents(sale.totalDiscount.value_or(0)) : 0;
    if (lines - discount != cents(d.total))
        complain(g, QStringLiteral("%1: lines %2 less discount %3 are not the total %4")
                        .arg(name, documents::documentMoney(lines / 100.0), documents::documentMoney(discount / 100.0),
                             documents::documentMoney(d.total)));
    // Each part is rounded to cents by itself before adding, as a reader would add the printed
    // figures; a difference of one cent is already reported.
    if (cents(d.net) + cents(d.vat) + cents(d.exempt) != cents(d.total))
        complain(g, QStringLiteral("%1: net %2 + VAT %3 + exempt %4 is not the total %5")
                        .arg(name, documents::documentMoney(d.net), documents::documentMoney(d.vat),
                             documents::documentMoney(d.exempt), documents::documentMoney(d.total)));
    if (sale.isFiscal && sale.cae) {
        const std::optional<double> qr = qrAmount(sale.qrDataUrl);
        // An authorised sale without a readable QR amount is reported as well, not only one with a
        // different amount.
        if (!qr || cents(*qr) != cents(d.total))
            complain(g, QStringLiteral("%1: the QR code carries %2, the total is %3")
                            .arg(name, qr ? documents::documentMoney(*qr) : QStringLiteral("nothing"),
                                 documents::documentMoney(d.total)));
    }
}

// Runs openssl from the search path and returns true only if it ended normally with exit code 0
// within 60 seconds. Standard input is closed at once, so a prompt cannot keep it waiting. If the
// program cannot be started, waitForFinished() returns false.
bool runOpenssl(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("openssl"), arguments);
    p.closeWriteChannel();
    return p.waitForFinished(60'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A shop over a store in a temporary folder, with the fake tax agency.
struct DocumentShop {
    // Declared first so that it is destroyed last: the store, the keys, the preferences and the
    // agency client's state all lie in this folder.
    QTemporaryDir dir;
    std::unique_ptr<bk::test::FakeArcaServer> agency;
    // The agency client keeps only a raw pointer to this box, so it has to outlive the sales
    // service.
    std::unique_ptr<bk::system::SecretBox> secrets;
    std::shared_ptr<sales::SalesService> sales;
    data::BusinessProfile profile;
    data::User seller;
    // Empty once the shop is ready. When it is set, the agency, the secrets and the sales service
    // are null, and the shop may only be destroyed.
    QString error;

    explicit DocumentShop(const QString& logoPath) {
        // These overrides act on the whole process: folders, preferences, agency state and
        // database now point into the temporary folder. The destructor takes each of them back.
        system::overrideConfigFolder(dir.path());
        system::overrideDocumentsFolder(dir.path());
        prefs::Preferences::setInstancePath(dir.filePath(QStringLiteral("prefs.ini")));
        invoicing::ArcaService::forgetProcessState();
        data::DatabaseService::instance().setForTesting(data::openDatabase(dir.path()));

        const QString certificate = dir.filePath(QStringLiteral("cert.crt"));
        const QString key = dir.filePath(QStringLiteral("key.key"));
        // A self-signed certificate and an unencrypted key, valid for two days and made anew for
        // each shop. The CUIT in the subject has the same digits as the profile's tax number
        // below.
        if (!runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate, "-days",
                         "2", "-subj", "/CN=galeria/serialNumber=CUIT 30712345679"})) {
            error = QStringLiteral("openssl could not make the test certificate");
            // Returning early still leaves a constructed object, so the destructor runs and undoes
            // the overrides above.
            return;
        }
        agency = std::make_unique<bk::test::FakeArcaServer>(certificate.toStdString());
        secrets = std::make_unique<bk::system::SecretBox>(dir.filePath(QStringLiteral("secrets.key")));

        profile.businessName = QStringLiteral("Almacén Don Pepe");
        profile.legalName = QStringLiteral("José Pérez S.R.L.");
        profile.taxId = QStringLiteral("30-71234567-9");
        profile.vatCondition = QStringLiteral("Responsable Inscripto");
        profile.grossIncomeNumber = QStringLiteral("901-123456-7");
        profile.address = QStringLiteral("Av. Corrientes 1234, CABA");
        profile.phone = QStringLiteral("11 4567-8901");
        profile.receiptFooter = QStringLiteral("¡Gracias por su compra! Cambios dentro de los 30 días con este ticket.");
        profile.logoPath = logoPath;
        // Billing has to be on for the fiscal sales to ask for an authorisation.
        profile.enableArcaBilling = true;
        profile.isProduction = false;
        profile.pointOfSale = 3;
        profile.certificatePath = certificate;
        profile.privateKeyPath = key;
        seller.id = 1;
        seller.name = QStringLiteral("Ana Pérez");
        store::Database& db = data::database();
        db.write([&] { data::businessProfiles(db).put(profile); });

        // A copy, so the callback below holds the user itself and does not depend on this object.
        const data::User user = seller;
        // The first callback grants every permission and the second names the seller as the
        // current user. This comes last because arcaService() reads the agency's address and the
        // secrets, which must exist by now.
        sales = std::make_shared<sales::SalesService>([](const QString&) { return true; },
                                                    [user] { return std::optional<data::User>(user); }, db,
                                                    arcaService());
    }

    ~DocumentShop() {
        // The service goes first, as it uses the agency, the secrets and the store. The database
        // is released before the folder it lies in, which is removed with the members after this
        // body.
        sales.reset();
        agency.reset();
        invoicing::ArcaService::forgetProcessState();
        data::DatabaseService::instance().setForTesting(nullptr);
        prefs::Preferences::setInstancePath({});
        system::overrideConfigFolder({});
        system::overrideDocumentsFolder({});
    }

    // Stores a product and returns it with the id that the promotion and the cart lines refer to.
    // A weighed one is sold by the kilogram and may appear in the cart with a quantity such as
    // 0.75. The barcode is a new id, so no two products share one.
    data::Product product(const QString& name, double price, double vatRate, bool weighed = false) {
        data::Product p;
        p.name = name;
        p.barcode = newId();
        p.companyId = QStringLiteral("VERAVER_I");
        p.price = price;
        p.stock = 50;
        p.vatRate = vatRate;
        p.isFractional = weighed;
        if (weighed) p.unitOfMeasure = QStringLiteral("Kg");
        p.syncId = newId();
        store::Database& db = data::database();
        db.write([&] { data::products(db).put(p); });
        return p;
    }

    // The condition passed in is the buyer's VAT condition, kept in the account type.
    data::Client client(const QString& name, const QString& document, const QString& condition) {
        data::Client c;
        c.name = name;
        c.documentNumber = document;
        c.accountType = condition;
        c.syncId = newId();
        store::Database& db = data::database();
        db.write([&] { data::clients(db).put(c); });
        return c;
    }

    // The cart through the promotions engine and the checkout's request, as
    // the payment dialog hands it over.
    data::Sale sell(std::vector<sales::CartLine> lines, const std::vector<data::Promotion>& promotions,
                    const QString& receiptType, const QString& method, std::optional<data::Client> buyer = {}) {
        const auto applied = sales::applyPromotions(lines, promotions, sales::retailPriceList, SystemClock::instance().now());
        sales::SaleRequest request;
        // One promotion may apply to several lines but is named once in the request; entries
        // without a promotion are passed over.
        for (const auto& a : applied)
            if (a.promotion && !request.promotionNames.contains(a.promotion->name))
                request.promotionNames << a.promotion->name;
        request.promotions = applied;
        // The discount is needed before the total, and both are worked out from the same cart.
        request.totalDiscount = sales::promoDiscountTotal(applied);
        request.total = sales::cartTotal(lines, request.totalDiscount);
        // Moved only now, because the promotions and the total above still read the lines.
        request.lines = std::move(lines);
        request.client = std::move(buyer);
        request.receiptType = receiptType;
        request.paymentMethod = method;
        request.businessProfile = profile;
        // Waits for the sale to be stored and, for an invoice, authorised. Whatever it throws is
        // left to the caller's try block.
        return bk::test::await(sales->createSale(std::move(request)));
    }

    // The fiscal credit note of an invoice as the annulment of a receipt
    // writes it: the invoice itself, negated, under the letter "NC-" and its
    // own authorisation. The annulment is not built yet, so the gallery asks
    // the tax agency for the credit note with the program's own client and
    // rewrites a copy; nothing is stored.
    data::Sale fiscalCreditNote(const data::Sale& invoice) {
        invoicing::CaeRequestOptions options;
        sales::RateTable rates;
        // Sums net and VAT for each rate over the invoice's lines; a line without a rate counts as
        // 21 %. Zero-rated lines are skipped, as their amount comes from the invoice's exempt
        // amount below and would otherwise enter twice. For the sample Factura B, oil and biscuits
        // share the 21 % entry and the book arrives only through the exempt amount.
        for (const data::SaleItem& item : invoice.items) {
            const double rate = item.vatRate.value_or(21);
            if (rate <= 0) continue;
            rates[rate].base += bk::Money::fromAmount(item.netAmount.value_or(0));
            rates[rate].vat += bk::Money::fromAmount(item.vatAmount.value_or(0));
        }
        if (invoice.exemptAmount.value_or(0) > 0) rates[0].base += bk::Money::fromAmount(*invoice.exemptAmount);
        options.rates = rates;
        // Type, point of sale and number tie the credit note to the invoice it takes back.
        options.associatedType = invoice.invoiceType;
        options.associatedPointOfSale = static_cast<int>(invoice.pointOfSale.value_or(0));
        options.associatedNumber = invoice.invoiceNumber;
        options.receiverVatCondition = invoice.clientVatCondition;
        const int type = invoicing::creditNoteTypeFor(invoice.invoiceType.value_or(6));
        const invoicing::BuyerDocument buyer = invoicing::buyerDocument(invoice.clientDocument.value_or(QString()));
        // The agency is asked for the positive total; the minus sign exists only in the sale
        // record below.
        const invoicing::CaeResult result = bk::test::await(
            arcaService().requestCae(buyer.number, buyer.type, type, profile, invoice.total, options));
        data::Sale credit = invoice;
        // Only the total changes sign. The copied lines and VAT amounts stay positive, which suits
        // checkAddsUp(), as it drops the signs of the lines.
        credit.total = -invoice.total;
        credit.invoiceLetter = QStringLiteral("NC-") + invoice.invoiceLetter.value_or(QStringLiteral("B"));
        credit.invoiceType = type;
        // Number, CAE, expiry and QR link come from one answer and belong together; a QR link left
        // over from the invoice would describe the wrong voucher.
        credit.invoiceNumber = result.voucherNumber;
        credit.cae = result.cae;
        credit.caeVoidDate = result.caeDueDate;
        credit.qrDataUrl = result.qrUrl;
        credit.date = SystemClock::instance().now();
        return credit;
    }

    // The program's client of the tax agency, pointed at the fake one.
    invoicing::ArcaService arcaService() const {
        invoicing::ArcaOptions options;
        const QUrl url(QString::fromStdString(agency->url()));
        // Testing and production addresses both lead to the local server, so the profile's
        // production flag cannot send a request elsewhere.
        options.endpoints.wsaaTesting = options.endpoints.wsaaProduction = url;
        options.endpoints.wsfeTesting = options.endpoints.wsfeProduction = url;
        // Kept in the shop's folder, so the clients made by separate calls share their state and
        // it disappears with the shop.
        options.stateFolder = dir.filePath(QStringLiteral("arca"));
        options.secrets = secrets.get();
        return invoicing::ArcaService(options);
    }
};

sales::CartLine cartLine(const data::Product& p, double quantity) {
    sales::CartLine line;
    line.product = p;
    line.quantity = quantity;
    line.unitPrice = p.price;
    return line;
}

}  // namespace

// Writes the document as a PDF, then as a PNG at 150 dpi and, for rolls, a second one at 203. A
// PDF that cannot be written counts as a failure but does not stop the pictures.
void saveDocument(Gallery& g, const pdf::Document& document, const QString& name, bool thermal) {
    QFile pdfFile(g.out.filePath(name + QStringLiteral(".pdf")));
    if (!pdfFile.open(QIODevice::WriteOnly) || pdfFile.write(pdf::toPdf(document, name)) < 0) ++g.failures;
    pdfFile.close();
    std::vector<std::pair<QString, qreal>> shots{{name, 150}};
    if (thermal) shots.push_back({name + QStringLiteral("_203dpi"), 203});
    for (const auto& [shot, dpi] : shots) {
        const QString path = g.out.filePath(shot + QStringLiteral(".png"));
        if (!pdf::toImage(document, dpi).save(path)) {
            complain(g, QStringLiteral("could not write ") + path);
            // Goes on with the next resolution, so stdout lists only pictures that were really
            // written.
            continue;
        }
        QTextStream(stdout) << path << '\n';
    }
}

void saleDocumentShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    using documents::SaleDocumentService;
    // Lives to the end of the function, because the sales, the return and the dialogs below all
    // work on its store and profile.
    DocumentShop shop(sampleLogo(g.out));
    if (!shop.error.isEmpty()) return complain(g, shop.error);
    const data::BusinessProfile& profile = shop.profile;

    // The products cover the rates 21, 10.5, 27 and 0, so the documents show several VAT rates and
    // an exempt amount. The cheese is the weighed one.
    const data::Product yerba = shop.product(QStringLiteral("Yerba Mate Playadito 1 kg"), 4250, 21);
    const data::Product queso = shop.product(QStringLiteral("Queso Cremoso Barraza"), 7890, 10.5, true);
    const data::Product aceite = shop.product(QStringLiteral("Aceite de Girasol Natura 1,5 L"), 3120.5, 21);
    const data::Product galletitas = shop.product(QStringLiteral("Galletitas Criollitas x3"), 1890, 21);
    const data::Product entrega = shop.product(QStringLiteral("Servicio de entrega a domicilio"), 1500, 27);
    const data::Product libro = shop.product(QStringLiteral("Libro \"Recetas de la abuela\""), 8900, 0);
    const data::Client ferreteria = shop.client(QStringLiteral("Ferretería El Tornillo S.A."),
                                                QStringLiteral("30-70987654-3"), QStringLiteral("Responsable Inscripto"));

    data::Promotion criollitas;
    criollitas.name = QStringLiteral("Criollitas 2x1");
    criollitas.type = sales::promotion_types::nForM;
    // Two for the price of one: 2 packets at 1890 cost 1890, and the 4 in the Factura B cost 3780
    // instead of 7560.
    criollitas.triggerQty = 2;
    criollitas.payQty = 1;
    criollitas.applicableProductIds = std::vector<int64_t>{galletitas.id};
    criollitas.companyId = QStringLiteral("VERAVER_I");
    criollitas.syncId = newId();
    store::Database& db = data::database();
    db.write([&] { data::promotions(db).put(criollitas); });
    const std::vector<data::Promotion> promotions{criollitas};

    struct Shot {
        QString name;
        data::Sale sale;
    };
    std::vector<Shot> shots;
    try {
        const data::Sale internal =
            shop.sell({cartLine(yerba, 2), cartLine(queso, 0.75), cartLine(galletitas, 2), cartLine(libro, 1)},
                      promotions, sales::kInternalReceiptType, QStringLiteral("Efectivo"));
        // Mixes the rates 21, 10.5 and 27 in one invoice and has no exempt line; the Factura B
        // below brings in the zero-rated book.
        const data::Sale facturaA =
            shop.sell({cartLine(yerba, 3), cartLine(queso, 1.35), cartLine(aceite, 2), cartLine(galletitas, 2),
                       cartLine(entrega, 1)},
                      promotions, QStringLiteral("Factura A"), QStringLiteral("Tarjeta Débito"), ferreteria);
        const data::Sale facturaB = shop.sell({cartLine(aceite, 1), cartLine(galletitas, 4), cartLine(libro, 1)},
                                              promotions, QStringLiteral("Factura B"), QStringLiteral("Efectivo"));
        // Made only to be cancelled, so that the internal receipt shown on its own is left alone.
        const data::Sale small =
            shop.sell({cartLine(yerba, 1), cartLine(aceite, 1)}, {}, sales::kInternalReceiptType, QStringLiteral("Efectivo"));
        const data::Sale cancellation = bk::test::await(shop.sales->cancelSale(small.id));
        // The order matters: the exchange tickets below take the first two entries by position.
        // The fiscal credit note is requested while this list is built, so its errors land in the
        // same catch.
        shots = {{QStringLiteral("internal_x"), internal},       {QStringLiteral("factura_a"), facturaA},
                 {QStringLiteral("factura_b"), facturaB},        {QStringLiteral("credit_note_x"), cancellation},
                 {QStringLiteral("credit_note_b"), shop.fiscalCreditNote(facturaB)}};
    } catch (const std::exception& e) {
        // Without the sales there is nothing to draw. Leaving here still runs the shop's
        // destructor.
        return complain(g, QStringLiteral("the sample sales could not be made: ") + errorText(e));
    }

    for (const Shot& s : shots) {
        checkAddsUp(g, profile, s.sale, s.name);
        // The first flag is set for exchange tickets, the second for the roll instead of the A4
        // page. Only rolls get the extra picture at printer resolution.
        saveDocument(g, SaleDocumentService::buildSaleDocumentPdf(false, true, profile, s.sale),
                     QStringLiteral("document_roll_") + s.name, true);
        saveDocument(g, SaleDocumentService::buildSaleDocumentPdf(false, false, profile, s.sale),
                     QStringLiteral("document_a4_") + s.name);
    }
    const data::Sale& internal = shots[0].sale;
    const data::Sale& facturaA = shots[1].sale;
    saveDocument(g, SaleDocumentService::buildSaleDocumentPdf(true, true, profile, internal),
                 QStringLiteral("document_roll_exchange_ticket"), true);
    saveDocument(g, SaleDocumentService::buildSaleDocumentPdf(true, false, profile, facturaA),
                 QStringLiteral("document_a4_exchange_ticket"));

    // A yerba of the invoice comes back: the voucher the exchange issues.
    try {
        sales::ExchangeService exchange([](const QString&) { return true; }, db);
        // One entry for each line of the invoice, holding the quantity that comes back. The yerba
        // was first in the cart, so index 0 returns 1 of its 3 units.
        std::vector<double> returned(facturaA.items.size(), 0);
        returned[0] = 1;
        const sales::ReturnResult result = exchange.processReturn(facturaA.id, returned);
        // The return may succeed without a voucher, and that is reported separately from a return
        // that throws.
        if (result.voucher)
            saveDocument(g, SaleDocumentService::buildVoucherTicketPdf(profile, *result.voucher),
                         QStringLiteral("document_voucher_ticket"), true);
        else
            complain(g, QStringLiteral("the sample return issued no voucher"));
    } catch (const std::exception& e) {
        complain(g, QStringLiteral("the sample return could not be made: ") + errorText(e));
    }

    g.root->resize(kWindowSize);  // the dialog fits the window it opens over
    // The dialog must be open when this call returns, as it is looked up at once. The two
    // callbacks are empty because no button is pressed.
    auto receipt = SaleDocumentService::showReceiptDialog(g.root, profile, facturaA, [] {}, [] {});
    if (auto* dialog = g.root->findChild<QDialog*>(QStringLiteral("bkReceiptDialog"))) {
        g.save(dialog, QStringLiteral("receipt_dialog"));
        dialog->close();
    }
    auto whatsApp = SaleDocumentService::shareReceiptOnWhatsApp(g.root, QStringLiteral("+54 9 11 2233-4455"), profile,
                                                                 facturaA);
    if (auto* dialog = g.root->findChild<QDialog*>(QStringLiteral("bkWhatsAppDialog"))) {
        g.save(dialog, QStringLiteral("whatsapp_dialog"));
        dialog->close();
    }
    // Lets the closed dialogs finish while the shop still exists; it is torn down as soon as the
    // function returns.
    g.settle();
}

}  // namespace gallery
