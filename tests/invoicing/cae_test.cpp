/*
 * Sends voucher requests through the real service to a fake agency server and compares three
 * things: the result handed back, the XML the server received and the vouchers it authorised. Most
 * tests go through request(), which builds a new service for each call, so numbering and
 * unresolved vouchers have to outlive the service object, in process state or in the state folder.
 * Server faults, rejections and last numbers are armed before the request that has to meet them.
 * The tests at the end call the code tables and the QR text builder directly, without a server.
 */
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <functional>
#include <optional>

#include "invoicing/arca_fixture.h"

using namespace bk;
using namespace bk::invoicing;
using bk::test::await;
using bk::test::FakeArcaServer;

namespace {

// Returned as an optional so that an expectation can compare it with plain text: an empty optional
// equals no string, so an absent element fails the comparison instead of passing as empty text.
std::optional<std::string> tag(const std::string& xml, const std::string& name) {
    return FakeArcaServer::tag(xml, name);
}

// A rate's base and VAT as an amount typed or stored.
sales::RateParts vatAmounts(double base, double vat) { return {Money::fromAmount(base), Money::fromAmount(vat)}; }

// Helpers shared by the tests that talk to the fake agency. The server, the clock, the profile and
// the service options come from the base fixture.
class Cae : public test::ArcaTest {
protected:
    // Makes one complete request and reports its voucher as stored. The defaults, document "0"
    // with type 99, stand for a buyer who gave no document. Tests that need another profile, other
    // options or overlapping requests call the service themselves.
    CaeResult request(int voucherType, double total, CaeRequestOptions o = {}, QString document = "0",
                      int documentType = 99) {
        ArcaService arca(options());
        CaeResult r = await(arca.requestCae(document, documentType, voucherType, profile, total, std::move(o)));
        // As the sale that asked for it does once it is stored.
        arca.voucherStored(r);
        return r;
    }
    // The counterpart of request(): read it right after the call under test, because a later
    // request for a voucher replaces what it returns.
    std::string lastDetail() { return server->lastRequest("FECAESolicitar"); }
    // The element names inside the voucher detail, in order.
    std::vector<std::string> detailElements() {
        const std::string xml = lastDetail();
        // Both markers have to be in the request. Without the opening one, find() returns npos and
        // the substring below would start at a meaningless place.
        const auto begin = xml.find("<ar:FECAEDetRequest>"), end = xml.find("</ar:FECAEDetRequest>");
        std::vector<std::string> names;
        // Matches opening tags without attributes. A closing tag has a slash after the angle
        // bracket and does not match, so each element is listed once, parents before their
        // children.
        const std::regex open("<ar:([A-Za-z]+)>");
        // 20 is the length of the opening marker "<ar:FECAEDetRequest>", so the wrapper itself
        // stays out of the list.
        const std::string detail = xml.substr(begin + 20, end - begin - 20);
        // The iterator refers to both the text and the pattern, so each is a named local that
        // outlives the loop; a temporary would leave it dangling.
        for (auto it = std::sregex_iterator(detail.begin(), detail.end(), open); it != std::sregex_iterator(); ++it)
            names.push_back((*it)[1].str());
        return names;
    }
    // Undoes the QR address step by step: query, parameter p, base64, JSON. Unreadable JSON gives
    // an empty object, whose values read as 0, so a broken address shows up as a wrong number in
    // the expectation.
    static QJsonObject qrObject(const QString& url) {
        const QString p = QUrlQuery(QUrl(url).query()).queryItemValue("p", QUrl::FullyDecoded);
        return QJsonDocument::fromJson(QByteArray::fromBase64(p.toLatin1())).object();
    }
};

// The agency's last number beyond the eight digits of a voucher number (or
// the last of them) is refused with what the agency sent: no request goes
// out with a number that wrapped or that no voucher can carry.
TEST_F(Cae, ALastNumberBeyondTheVoucherRangeIsRefusedAndNothingIsAsked) {
    // Four edges of the range: the largest signed 64-bit value, where adding one would overflow;
    // 100000000, the first number with nine digits; a negative number; and 99999999, which is
    // valid itself but has no successor and so gets a message of its own.
    const struct {
        long long last;
        QString message;
    } cases[] = {
        {9223372036854775807LL,
         "ARCA informó como último comprobante autorizado el número 9223372036854775807, fuera del rango de los "
         "comprobantes (1 a 99.999.999). No se pidió ningún comprobante: revisá el punto de venta en Ajustes → Fiscal."},
        {100000000LL,
         "ARCA informó como último comprobante autorizado el número 100000000, fuera del rango de los comprobantes (1 "
         "a 99.999.999). No se pidió ningún comprobante: revisá el punto de venta en Ajustes → Fiscal."},
        {-3LL,
         "ARCA informó como último comprobante autorizado el número -3, fuera del rango de los comprobantes (1 a "
         "99.999.999). No se pidió ningún comprobante: revisá el punto de venta en Ajustes → Fiscal."},
        {99999999LL,
         "ARCA informó que el último comprobante autorizado de este tipo es el 99999999, el último número posible: no "
         "se pidió ningún comprobante. Usá otro punto de venta en Ajustes → Fiscal."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        // The arguments are point of sale 3, voucher type 6 and the last number, the same series
        // that request(6, ...) asks for below.
        server->setLastAuthorized(3, 6, c.last);
        QString message;
        // The refusal may arrive as a failed result or as an exception. Both end up in message, so
        // the test fixes the wording and not the way it travels.
        try {
            const CaeResult r = request(6, 121);
            EXPECT_FALSE(r.success);
            message = r.errorMessage;
        } catch (const std::exception& e) {
            message = errorText(e);
        }
        EXPECT_EQ(message, "No se pudo emitir la factura: " + c.message);
        // The count adds up over the whole test, so zero here also covers the cases before this
        // one.
        EXPECT_EQ(server->count("FECAESolicitar"), 0);
    }
    // The highest last number that still leaves room: 99999998 + 1 = 99999999 is issued, which
    // shows that the limit itself belongs to the range.
    server->setLastAuthorized(3, 6, 99999998LL);
    const CaeResult last = request(6, 121);
    ASSERT_TRUE(last.success) << last.errorMessage.toStdString();
    EXPECT_EQ(last.voucherNumber, 99999999);
}

TEST_F(Cae, InvoiceBWithoutBreakdownIsAllAt21PercentWithItsCaeDueDateAndQr) {
    // With 41 as the last number of type 6 at point of sale 3, the voucher asked for has to be 42.
    server->setLastAuthorized(3, 6, 41);
    const CaeResult r = request(6, 121);
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    // Stops the test here if nothing was authorised, since front() on an empty list is undefined.
    ASSERT_EQ(server->vouchers().size(), 1u);
    const auto v = server->vouchers().front();
    EXPECT_EQ(r.voucherNumber, 42);
    EXPECT_EQ(r.cae, QString::fromStdString(v.cae));
    const QDate due = QDate::fromString(QString::fromStdString(v.caeDueDate), "yyyyMMdd");
    EXPECT_EQ(r.caeDueDate, Instant::fromLocal(due.year(), due.month(), due.day()));

    const std::string xml = lastDetail();
    EXPECT_EQ(tag(xml, "ar:Cuit"), "20111111112");
    EXPECT_EQ(tag(xml, "ar:CantReg"), "1");
    EXPECT_EQ(tag(xml, "ar:PtoVta"), "3");
    EXPECT_EQ(tag(xml, "ar:CbteDesde"), "42");
    EXPECT_EQ(tag(xml, "ar:CbteHasta"), "42");
    // The expected date comes from the fixture's clock, converted to local time, because the
    // voucher carries the local day and not the UTC one.
    EXPECT_EQ(tag(xml, "ar:CbteFch"), clock.now().toLocal().date().toString("yyyyMMdd").toStdString());
    EXPECT_EQ(tag(xml, "ar:ImpTotal"), "121.00");
    // The total includes VAT: 121.00 / 1.21 = 100.00 net, and the remaining 21.00 is the tax.
    EXPECT_EQ(tag(xml, "ar:ImpNeto"), "100.00");
    EXPECT_EQ(tag(xml, "ar:ImpIVA"), "21.00");
    EXPECT_EQ(tag(xml, "ar:ImpOpEx"), "0.00");
    // Identifier 5 is the 21 percent rate, and a single entry means that no other rate was sent.
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:Id"), std::vector<std::string>{"5"});
    EXPECT_EQ(tag(xml, "ar:CondicionIVAReceptorId"), "5");  // no condition given: final consumer
    // Compares names and order together, so an element that is added, dropped or moved fails here
    // even when its value is right. Iva comes after the receiver's condition, followed by its own
    // children.
    EXPECT_EQ(detailElements(),
              (std::vector<std::string>{"Concepto", "DocTipo",  "DocNro",     "CbteDesde", "CbteHasta",
                                        "CbteFch",  "ImpTotal", "ImpTotConc", "ImpNeto",   "ImpOpEx",
                                        "ImpTrib",  "ImpIVA",   "MonId",      "MonCotiz",  "CondicionIVAReceptorId",
                                        "Iva",      "AlicIva",  "Id",         "BaseImp",   "Importe"}));

    EXPECT_TRUE(r.qrUrl.startsWith("https://www.afip.gob.ar/fe/qr/?p="));
    // The 3 skips "?p=" itself, leaving the bare base64 text.
    const QByteArray json = QByteArray::fromBase64(r.qrUrl.mid(r.qrUrl.indexOf("?p=") + 3).toLatin1());
    // Compared as bytes and not as parsed JSON, because parsing would hide the order of the keys
    // and the difference between 121 and 121.0. The CAE goes in as a bare number, without quotes.
    EXPECT_EQ(json, QStringLiteral("{\"ver\":1,\"fecha\":\"%1\",\"cuit\":20111111112,\"ptoVta\":3,\"tipoCmp\":6,"
                                   "\"nroCmp\":42,\"importe\":121.0,\"moneda\":\"PES\",\"ctz\":1,\"tipoDocRec\":99,"
                                   "\"nroDocRec\":0,\"tipoCodAut\":\"E\",\"codAut\":%2}")
                        .arg(clock.now().toLocal().date().toString("yyyy-MM-dd"), r.cae)
                        .toUtf8());
}

TEST_F(Cae, TheDueDateIsReadAsThatLocalDateAtMidnight) {
    // A canned answer fixes the due date at 20250131, so the expectation can name one constant
    // day, whatever the clock says.
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::reply, 200,
                       FakeArcaServer::wsfeReply("FECAESolicitar",
                                                 "<FeCabResp><Resultado>A</Resultado></FeCabResp><FeDetResp>"
                                                 "<FECAEDetResponse><Resultado>A</Resultado><CAE>74123456789012</CAE>"
                                                 "<CAEFchVto>20250131</CAEFchVto></FECAEDetResponse></FeDetResp>"));
    const CaeResult r = request(11, 10);
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    EXPECT_EQ(r.cae, "74123456789012");
    EXPECT_EQ(r.caeDueDate, Instant::fromLocal(2025, 1, 31));
}

TEST_F(Cae, InvoiceAWithABreakdownSendsOneAlicIvaPerTaxedRateInOrder) {
    // A table passed in the options replaces the assumption that everything is taxed at 21
    // percent. The three rates add up to the total requested below: 121 + 55.25 + 30 = 206.25.
    sales::RateTable vat;
    vat[21] = vatAmounts(100, 21);
    vat[10.5] = vatAmounts(50, 5.25);
    vat[0] = vatAmounts(30, 0);
    const CaeResult r =
        request(1, 206.25, {.rates = vat, .receiverVatCondition = "Responsable Inscripto"}, "20123456789", 80);
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    const std::string xml = lastDetail();
    EXPECT_EQ(tag(xml, "ar:DocTipo"), "80");
    EXPECT_EQ(tag(xml, "ar:DocNro"), "20123456789");
    EXPECT_EQ(tag(xml, "ar:ImpNeto"), "150.00");
    EXPECT_EQ(tag(xml, "ar:ImpIVA"), "26.25");
    // The base at rate 0 is sent as the exempt amount. It is not part of the net (100 + 50 = 150)
    // and gets no entry among the rates, which is why two identifiers follow and not three.
    EXPECT_EQ(tag(xml, "ar:ImpOpEx"), "30.00");
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:Id"), (std::vector<std::string>{"5", "4"}));
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:BaseImp"), (std::vector<std::string>{"100.00", "50.00"}));
    EXPECT_EQ(FakeArcaServer::tags(xml, "ar:Importe"), (std::vector<std::string>{"21.00", "5.25"}));
    EXPECT_EQ(tag(xml, "ar:CondicionIVAReceptorId"), "1");
    // No last number was set for this series, so it starts at 1.
    EXPECT_EQ(r.voucherNumber, 1);
}

TEST_F(Cae, AnAllExemptVoucherHasNoIvaElement) {
    // Type 6 is invoice B and 8 its credit note; both have to leave the element out.
    for (const int type : {6, 8}) {
        sales::RateTable vat;
        vat[0] = vatAmounts(500, 0);
        const CaeResult r = request(type, 500, {.rates = vat});
        ASSERT_TRUE(r.success) << r.errorMessage.toStdString();  // the agency refuses an empty Iva
        const std::string xml = lastDetail();
        EXPECT_EQ(tag(xml, "ar:ImpOpEx"), "500.00");
        EXPECT_EQ(tag(xml, "ar:ImpNeto"), "0.00");
        // Without a prefix the search also catches AlicIva, in opening and closing tags. ImpIVA
        // does not match, since the comparison is case-sensitive. The next line looks for the
        // self-closed form of an empty element.
        EXPECT_EQ(xml.find("Iva>"), std::string::npos);
        EXPECT_EQ(xml.find("Iva/>"), std::string::npos);
    }
    EXPECT_FALSE(voucherAmounts(1, Money::fromCents(1000), nullptr).alicIva.empty());  // without a breakdown: all at 21 %
}

TEST_F(Cae, InvoiceCAndItsCreditNoteCarryNoVatAndTheReferenceOnlyWhenComplete) {
    // Type 11 carries the whole total as net, with VAT and exempt amounts at zero, and still
    // states the receiver's condition.
    CaeResult r = request(11, 1500, {.receiverVatCondition = "Monotributo"});
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    std::string xml = lastDetail();
    EXPECT_EQ(tag(xml, "ar:ImpNeto"), "1500.00");
    EXPECT_EQ(tag(xml, "ar:ImpIVA"), "0.00");
    EXPECT_EQ(tag(xml, "ar:ImpOpEx"), "0.00");
    EXPECT_EQ(xml.find("ar:Iva"), std::string::npos);
    EXPECT_EQ(tag(xml, "ar:CondicionIVAReceptorId"), "6");
    EXPECT_EQ(qrObject(r.qrUrl).value("importe").toDouble(), 1500.0);
    // The parsed value above cannot tell 1500 from 1500.0, so the raw text is searched for the
    // decimal form.
    EXPECT_TRUE(
        QByteArray::fromBase64(r.qrUrl.mid(r.qrUrl.indexOf("?p=") + 3).toLatin1()).contains("\"importe\":1500.0,"));

    // Type 13 is the credit note for type 11. With type, point of sale and number all given, the
    // reference to invoice 1 is sent as the last block of the detail.
    r = request(13, 1500, {.associatedType = 11, .associatedPointOfSale = 3, .associatedNumber = 1});
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    EXPECT_EQ(detailElements(),
              (std::vector<std::string>{"Concepto",  "DocTipo",  "DocNro",     "CbteDesde", "CbteHasta",
                                        "CbteFch",   "ImpTotal", "ImpTotConc", "ImpNeto",   "ImpOpEx",
                                        "ImpTrib",   "ImpIVA",   "MonId",      "MonCotiz",  "CondicionIVAReceptorId",
                                        "CbtesAsoc", "CbteAsoc", "Tipo",       "PtoVta",    "Nro"}));
    xml = lastDetail();
    EXPECT_EQ(tag(xml, "ar:Tipo"), "11");
    EXPECT_EQ(tag(xml, "ar:Nro"), "1");

    // The point of sale is left out here. The whole reference is then omitted instead of being
    // sent in part, and the request still goes through.
    r = request(13, 10, {.associatedType = 11, .associatedNumber = 1});
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    EXPECT_EQ(lastDetail().find("CbtesAsoc"), std::string::npos);
}

TEST_F(Cae, AmountsAreBuiltInWholeCentsThatAddUpExactly) {
    // One voucher with its breakdown as entered and the texts expected in the request; ids lists
    // the rate identifiers in the order they are sent.
    struct Case {
        int type;
        double total;
        std::vector<std::pair<double, std::pair<double, double>>> rates;  // rate, base and VAT as typed
        const char *net, *vat, *exempt;
        std::vector<std::string> ids;
    };
    // Worked sums: the first case has net 100 + 100 + 100 + 50 + 10 = 360.00 and VAT 46.05. In the
    // second the lines round to 33.33 + 7.00 and 33.33 + 3.50, 77.16 in all, so the cent short of
    // 77.17 goes to the base at 21 percent: 33.34 + 33.33 = 66.67. In the third 1000.00 is brought
    // down to 900.00, split as 743.80 + 156.20.
    const Case cases[] = {
        // The rates with their agency identifiers, highest rate first.
        {6,
         406.05,
         {{27, {100, 27}}, {5, {100, 5}}, {2.5, {100, 2.5}}, {21, {50, 10.5}}, {10.5, {10, 1.05}}},
         "360.00",
         "46.05",
         "0.00",
         {"6", "5", "4", "8", "9"}},
        // Lines rounded separately lose a cent against the total: it goes onto the largest line.
        {6, 77.17, {{21, {33.333, 7.0}}, {10.5, {33.333, 3.5}}}, "66.67", "10.50", "0.00", {"5", "4"}},
        // A discount on the whole sale: the breakdown is scaled down to the total.
        {6, 900, {{21, {826.45, 173.55}}}, "743.80", "156.20", "0.00", {"5"}},
        // Only exempt amounts: no VAT block.
        {6, 30, {{0, {30, 0}}}, "0.00", "0.00", "30.00", {}},
    };
    for (const auto& c : cases) {
        sales::RateTable vat;
        // The first case lists its rates out of order on purpose: the identifiers must come out
        // from the highest rate to the lowest, not in the order typed.
        for (const auto& [rate, amounts] : c.rates) vat[rate] = vatAmounts(amounts.first, amounts.second);
        const CaeResult r = request(c.type, c.total, {.rates = vat});
        EXPECT_TRUE(r.success) << c.total << " " << r.errorMessage.toStdString();  // the agency checks the sums
        const std::string xml = lastDetail();
        EXPECT_EQ(tag(xml, "ar:ImpNeto"), c.net) << c.total;
        EXPECT_EQ(tag(xml, "ar:ImpIVA"), c.vat) << c.total;
        EXPECT_EQ(tag(xml, "ar:ImpOpEx"), c.exempt) << c.total;
        EXPECT_EQ(FakeArcaServer::tags(xml, "ar:Id"), c.ids) << c.total;
    }
    // 100.005 does not fit in whole cents. Whichever cent it rounds to, the parts have to add up
    // to that same total.
    const auto a = voucherAmounts(6, Money::fromAmount(100.005), nullptr);
    EXPECT_EQ(a.total, a.net + a.vat + a.exempt);
}

TEST_F(Cae, RejectionsAreExplainedAndNothingIsAuthorised) {
    // Applies to the next voucher request. The expected message is built with an empty agency
    // text, so it also shows that for code 10016 the wording does not depend on what the agency
    // wrote.
    server->rejectNext(10016, "El numero o fecha del comprobante no se corresponde con el proximo a autorizar.");
    CaeResult r = request(6, 100);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorMessage, arcaErrorMessage({10016, ""}));

    // For this code the agency's own text is passed on, followed by a hint about where to check
    // the settings.
    server->rejectNext(10015, "El documento del receptor no es valido");
    r = request(6, 100);
    EXPECT_EQ(r.errorMessage,
              "Rechazo ARCA: 10015El documento del receptor no es valido\nVerificá la configuración desde "
              "Ajustes → Fiscal → \"Verificar facturación\".");

    // A copy, because the fixture's profile has to keep its certificate for the last request of
    // this test.
    auto p = profile;
    p.certificatePath.reset();
    // Calls the service directly, since request() uses the fixture's profile. The temporary
    // service lives until the end of the full expression, so until await() has returned.
    r = await(ArcaService(options()).requestCae("0", 99, 6, p, 100));
    EXPECT_EQ(r.errorMessage,
              "No se pudo emitir la factura: Los archivos de Certificado (.crt) o Clave (.key) no están configurados.");
    EXPECT_TRUE(server->vouchers().empty());

    // The next request still gets number 1: rejected numbers are not used up.
    EXPECT_EQ(request(6, 100).voucherNumber, 1);
}

// How a request ended without a CAE goes with it as a kind, whatever its
// message says: the counter decides by it.
TEST_F(Cae, AFailureToReachTheAgencyIsToldByItsKind) {
    // A port nobody listens on: taken, then let go.
    QTcpServer probe;
    // No port is given, so the system picks a free one.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Has to be read before close(): a server that is not listening reports port 0.
    const quint16 closedPort = probe.serverPort();
    probe.close();
    // A server that answers a secure handshake in plain text.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    // One signal may stand for several waiting connections, so the loop runs until none is left.
    // The server is also the context object, which ends the connection to the lambda when the
    // server is destroyed.
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (QTcpSocket* socket = plain.nextPendingConnection()) {
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        }
    });
    const QUrl tls(QStringLiteral("https://127.0.0.1:%1").arg(plain.serverPort()));
    // One way to fail and the kind it must be reported as. A case sets either an address that
    // replaces the agency's or a fault to arm on the fake one.
    struct Case {
        const char* what;
        std::optional<QUrl> endpoint;  // none: the fake agency
        std::function<void()> fault;
        AgencyFailure failure;
    };
    using F = FakeArcaServer::Fault;
    // The first three cases fail before any usable answer: nobody listens on the port, names under
    // .invalid are reserved and do not resolve, and the plain-text server cannot complete a TLS
    // handshake. The others reach the fake agency and fail there.
    const Case cases[] = {
        {"a refused connection", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), {},
         AgencyFailure::unreachable},
        {"an unknown host", QUrl(QStringLiteral("http://agencia-fiscal.invalid")), {}, AgencyFailure::unreachable},
        {"a failed handshake", tls, {}, AgencyFailure::tls},
        {"no answer in time", std::nullopt, [&] { server->queueFault("FECAESolicitar", F::hang); },
         AgencyFailure::timeout},
        {"the invoicing service unavailable", std::nullopt,
         [&] { server->queueFault("FECAESolicitar", F::reply, 503, "Service Unavailable", "text/html"); },
         AgencyFailure::unavailable},
        {"the login service unavailable", std::nullopt,
         [&] {
             // Queued twice so that a second login attempt within the same request would meet the
             // same answer instead of succeeding.
             for (int i = 0; i < 2; ++i)
                 server->queueFault("LoginCms", F::reply, 503, "Service Unavailable", "text/html");
         },
         AgencyFailure::unavailable},
        {"a refusal", std::nullopt, [&] { server->rejectNext(10015, "El documento del receptor no es valido"); },
         AgencyFailure::refused},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArcaOptions o = options();
        // A login of its own each time.
        o.stateFolder = file(QStringLiteral("arca-%1").arg(n++));
        // A login ticket left over from an earlier case would let the request skip the login, and
        // the login fault would not be met. The service's memory and the server's record of the
        // ticket are therefore both cleared.
        ArcaService::forgetProcessState();
        server->forgetGrantedTicket();
        if (c.endpoint) {
            // Testing and production addresses are both replaced, so the case does not depend on
            // which environment the profile selects.
            o.endpoints.wsaaTesting = o.endpoints.wsaaProduction = *c.endpoint;
            o.endpoints.wsfeTesting = o.endpoints.wsfeProduction = *c.endpoint;
        }
        // Cases that fail by address have no fault, and calling an empty std::function throws.
        if (c.fault) c.fault();
        const CaeResult r = await(ArcaService(o).requestCae("0", 99, 6, profile, 100));
        EXPECT_FALSE(r.success);
        // The kind is compared and the message merely printed on failure, so rewording a message
        // does not break this test.
        EXPECT_EQ(r.failure, c.failure) << r.errorMessage.toStdString();
    }
}

TEST_F(Cae, ConcurrentRequestsForOneSeriesGetConsecutiveNumbers) {
    // One service for all three requests, unlike request(), which waits for each result before the
    // next can start.
    ArcaService arca(options());
    // All three are requested before any is awaited. The first two share a series and must not
    // both take number 1; the third is of another type.
    auto first = arca.requestCae("0", 99, 6, profile, 10);
    auto second = arca.requestCae("0", 99, 6, profile, 20);
    auto other = arca.requestCae("0", 99, 11, profile, 30);
    const CaeResult a = await(std::move(first)), b = await(std::move(second)), c = await(std::move(other));
    ASSERT_TRUE(a.success && b.success && c.success) << a.errorMessage.toStdString() << b.errorMessage.toStdString();
    EXPECT_EQ(a.voucherNumber, 1);
    EXPECT_EQ(b.voucherNumber, 2);
    // Each voucher type counts on its own, so the type 11 request gets 1 as well.
    EXPECT_EQ(c.voucherNumber, 1);
    EXPECT_EQ(server->count("LoginCms"), 1);  // one login for all of them
}

// --- When the answer to FECAESolicitar is lost -------------------------------------

TEST_F(Cae, ALateOrDroppedAnswerAdoptsTheCaeOfTheAuthorisedVoucherWithoutAskingAgain) {
    // With both faults the agency authorises the voucher first; the answer then comes too late or
    // not at all. A second request would issue a second voucher for the same sale.
    for (auto fault : {FakeArcaServer::Fault::slowAfterProcessing, FakeArcaServer::Fault::dropAfterProcessing}) {
        server->queueFault("FECAESolicitar", fault);
        // The server's counts add up across both rounds, so each round measures against its own
        // starting value.
        const int asked = server->count("FECAESolicitar");
        const CaeResult r = request(6, 121, {}, "30111222", 96);
        ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
        const auto v = server->vouchers().back();
        EXPECT_EQ(r.cae, QString::fromStdString(v.cae));
        EXPECT_EQ(r.voucherNumber, v.number);
        // One more request and no other: the CAE came from looking the voucher up, once per round,
        // as the count of FECompConsultar after the loop confirms.
        EXPECT_EQ(server->count("FECAESolicitar"), asked + 1);
        // The QR code has to be complete for an adopted voucher too, not just for one answered
        // normally.
        EXPECT_EQ(qrObject(r.qrUrl).value("nroCmp").toInt(), v.number);
    }
    EXPECT_EQ(server->vouchers().size(), 2u);
    EXPECT_EQ(server->count("FECompConsultar"), 2);
}

TEST_F(Cae, AnUnansweredRequestThatWasNotAuthorisedIsReportedAndRetriedWithTheSameNumber) {
    // Here the agency does not process the request before going silent, so the lookup finds no
    // voucher and trying again cannot duplicate one.
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::hang);
    CaeResult r = request(6, 121);
    EXPECT_EQ(r.errorMessage,
              "No se pudo emitir la factura: ARCA no respondió a tiempo y el comprobante no figura como autorizado. "
              "Volvé a intentar.");
    EXPECT_TRUE(server->vouchers().empty());

    r = request(6, 121);
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    // The unanswered attempt did not use up its number: the retry gets 1 and leaves a single
    // voucher.
    EXPECT_EQ(r.voucherNumber, 1);
    EXPECT_EQ(server->vouchers().size(), 1u);
}

TEST_F(Cae, AnAuthorisedVoucherWhoseAnswerAndCheckWereLostIsKeptForItsSaleAndNamedToAnother) {
    // Authorised, the answer drops, and so does the check that follows.
    server->setLastAuthorized(3, 6, 41);
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::closeAfterProcessing);
    // Queued answers are used in order. The first query for the last number happens before the
    // request and must work, so a normal answer, 41, takes that place; the drop queued next then
    // hits the check made after the lost answer.
    server->queueFault("FECompUltimoAutorizado", FakeArcaServer::Fault::reply, 200,
                       FakeArcaServer::wsfeReply("FECompUltimoAutorizado", "<CbteNro>41</CbteNro>"));
    server->queueFault("FECompUltimoAutorizado", FakeArcaServer::Fault::drop);
    // Type, total and document are what the last part of this test repeats to claim the voucher.
    CaeResult r = request(6, 500, {}, "20333444", 96);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(
        r.errorMessage.startsWith("No se pudo emitir la factura: No se pudo confirmar con ARCA si el último "
                                  "comprobante pedido quedó autorizado"))
        << r.errorMessage.toStdString();
    ASSERT_EQ(server->vouchers().size(), 1u);
    const auto authorised = server->vouchers().front();

    ArcaService::forgetProcessState();  // a restart: only the files are left

    // Another sale first: ARCA now shows the voucher authorised, and it is not this sale's.
    r = request(6, 80);
    // The message names the voucher as printed: point of sale 3 padded to four digits and number
    // 42 to eight.
    EXPECT_EQ(r.errorMessage, QStringLiteral("ARCA autorizó el comprobante Factura B 0003-00000042 (CAE %1) pero no "
                                             "coincide con esta venta. Quedó registrado para revisarlo en Verificar "
                                             "facturación.")
                                  .arg(QString::fromStdString(authorised.cae)));
    // Read through a new service, so the list cannot live in the object that made the request.
    const auto kept = ArcaService(options()).vouchersWithoutSale();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].number, 42);
    EXPECT_EQ(kept[0].voucherType, 6);
    EXPECT_EQ(kept[0].pointOfSale, 3);
    EXPECT_EQ(kept[0].cae, QString::fromStdString(authorised.cae));
    // The record keeps the buyer and the total of the first sale, not those of the sale of 80 that
    // brought it to light.
    EXPECT_EQ(kept[0].documentNumber, "20333444");
    EXPECT_EQ(kept[0].total, 500);
    EXPECT_EQ(kept[0].date, clock.now().toLocal().date());
    // Tried again, that sale gets the next number; the authorised one is kept.
    r = request(6, 80);
    // Being told once is enough: the retry is not held up by the kept voucher and goes on to the
    // next number.
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    EXPECT_EQ(r.voucherNumber, 43);

    // The first sale again, after another restart: its voucher is adopted, never asked for twice.
    ArcaService::forgetProcessState();
    r = request(6, 500, {}, "20333444", 96);
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    // The voucher is recognised although it is no longer the last of its series, since 43 was
    // issued in between.
    EXPECT_EQ(r.voucherNumber, 42);
    EXPECT_EQ(r.cae, QString::fromStdString(authorised.cae));
    EXPECT_EQ(server->vouchers().size(), 2u);
    // Two requests in the whole test, one for 42 and one for 43; adopting a voucher sends none.
    EXPECT_EQ(server->count("FECAESolicitar"), 2);
    // The voucher leaves the list once its own sale has it; request() has reported it as stored by
    // then.
    EXPECT_TRUE(ArcaService(options()).vouchersWithoutSale().empty());
}

TEST_F(Cae, ANotTheNextNumberAnswerToARequestARCAAuthorisedAdoptsIt) {
    // ARCA authorised the request and answered as it answers a copy of it.
    server->queueFault("FECAESolicitar", FakeArcaServer::Fault::replyAfterProcessing, 200,
                       FakeArcaServer::wsfeReply(
                           "FECAESolicitar",
                           "<FeCabResp><Resultado>R</Resultado></FeCabResp><FeDetResp><FECAEDetResponse>"
                           "<Resultado>R</Resultado><Observaciones><Obs><Code>10016</Code><Msg>El numero o fecha del "
                           "comprobante no se corresponde con el proximo a autorizar.</Msg></Obs></Observaciones>"
                           "</FECAEDetResponse></FeDetResp>"));
    // Code 10016 also comes back for requests that were not authorised, as in the rejection test
    // above, so the code alone does not settle it. The single lookup counted below does, by
    // finding the voucher under the requested number.
    const CaeResult r = request(6, 121, {}, "30111222", 96);
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    ASSERT_EQ(server->vouchers().size(), 1u);
    EXPECT_EQ(r.voucherNumber, 1);
    EXPECT_EQ(r.cae, QString::fromStdString(server->vouchers().front().cae));
    EXPECT_EQ(server->count("FECAESolicitar"), 1);
    EXPECT_EQ(server->count("FECompConsultar"), 1);
}

TEST(VoucherCodes, LettersCreditNotesAndDocuments) {
    EXPECT_EQ(invoiceTypeForLetter("A"), 1);
    EXPECT_EQ(invoiceTypeForLetter("B"), 6);
    EXPECT_EQ(invoiceTypeForLetter("C"), 11);
    EXPECT_EQ(invoiceTypeForLetter("M"), 51);
    // An unknown letter gives no type at all instead of a default one.
    EXPECT_FALSE(invoiceTypeForLetter("X").has_value());
    EXPECT_EQ(creditNoteTypeFor(1), 3);
    EXPECT_EQ(creditNoteTypeFor(6), 8);
    EXPECT_EQ(creditNoteTypeFor(51), 53);
    EXPECT_EQ(creditNoteTypeFor(11), 13);

    // A document as typed, with the type and number that go on the voucher.
    struct Case {
        QString document;
        int type;
        QString number;
    };
    // One rule for every voucher: digits only, the type by what the number is.
    for (const auto& c : {Case{"20-12345678-9", 80, "20123456789"}, Case{"20.12345678.9", 80, "20123456789"},
                          Case{" 123456 ", 99, "0"}, Case{"", 99, "0"}, Case{"28.765.432", 96, "28765432"},
                          Case{"DNI 1234567", 96, "1234567"}, Case{"1234567890", 99, "0"},
                          Case{"S/N", 99, "0"}}) {
        // Punctuation and letters are dropped before counting digits: "20-12345678-9" leaves
        // eleven and is type 80, "28.765.432" leaves eight and "DNI 1234567" seven, both type 96.
        // Six or ten digits, or none, fit neither, so the buyer is sent as type 99 with number 0.
        EXPECT_EQ(buyerDocument(c.document).type, c.type) << c.document.toStdString();
        EXPECT_EQ(buyerDocument(c.document).number, c.number) << c.document.toStdString();
    }

    EXPECT_EQ(receiverVatConditionId(QString("Consumidor Final"), 6), 5);
    EXPECT_EQ(receiverVatConditionId(QString("Responsable Inscripto"), 1), 1);
    EXPECT_EQ(receiverVatConditionId(QString("Monotributista"), 1), 6);
    EXPECT_EQ(receiverVatConditionId(QString("Exento"), 6), 4);
    // With no condition given the voucher type decides: 1 for an invoice A, and 5, final consumer,
    // for type 11.
    EXPECT_EQ(receiverVatConditionId(std::nullopt, 1), 1);
    EXPECT_EQ(receiverVatConditionId(std::nullopt, 11), 5);
}

TEST(FiscalQr, NumbersAsTheAgencyReadsThem) {
    // In binary 0.1 + 0.2 is not exactly 0.3, and the amount is written with enough digits to read
    // back the same value. "20-1" and "abc" are not numbers and become 0, which keeps the JSON
    // valid.
    FiscalQrData d{QDate(2025, 1, 31), "20-1", 1, 11, 7, 0.1 + 0.2, 99, "abc", "75123456789012"};
    EXPECT_EQ(fiscalQrJson(d),
              "{\"ver\":1,\"fecha\":\"2025-01-31\",\"cuit\":0,\"ptoVta\":1,\"tipoCmp\":11,\"nroCmp\":7,"
              "\"importe\":0.30000000000000004,\"moneda\":\"PES\",\"ctz\":1,\"tipoDocRec\":99,"
              "\"nroDocRec\":0,\"tipoCodAut\":\"E\",\"codAut\":75123456789012}");
}

}  // namespace
