/*
 * Runs ArcaService against local servers and checks both directions: the XML it sends, and the
 * values, messages or exceptions it makes of the replies. A test queues a fault for an operation
 * just before the call that is to receive it. Failures come in two styles: queries of the last
 * number put an ARCA error in their result, while broken transport, a missing key and errors of
 * the point-of-sale list are raised and read through failureOf. The special-characters test brings
 * its own server because it must also supply the login reply. The last tests call the message
 * functions directly.
 */
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <map>

#include "invoicing/arca_fixture.h"
#include "support/local_http_server.h"

using namespace bk;
using namespace bk::invoicing;
using bk::test::await;
using bk::test::failureOf;
using bk::test::FakeArcaServer;

namespace {

class Wsfe : public test::ArcaTest {
protected:
    // The service is a temporary that is gone once this function returns, before the task is
    // awaited. The query must therefore keep whatever it needs in its own coroutine frame and not
    // reach back into the service object.
    QCoro::Task<LastVoucherResult> lastOf(int type) {
        return ArcaService(options()).queryLastAuthorizedVoucher(type, 3, profile);
    }
    void replyNext(const std::string& op, int status, const std::string& body) {
        server->queueFault(op, FakeArcaServer::Fault::reply, status, body);
    }
};

TEST_F(Wsfe, LastAuthorizedNumberWithTicketCuitAndAction) {
    // Point of sale 3, voucher type 6, last number 41; lastOf always asks for point of sale 3.
    server->setLastAuthorized(3, 6, 41);
    const auto r = await(lastOf(6));
    EXPECT_EQ(r.number, 41);
    EXPECT_FALSE(r.errorMessage.has_value());
    // Taken before the next query, which would replace the last request. The tag values are raw
    // message text, so entities are still in place, unlike in the parsed requests further down.
    const std::string request = server->lastRequest("FECompUltimoAutorizado");
    EXPECT_EQ(FakeArcaServer::tag(request, "ar:Cuit"), "20111111112");
    EXPECT_EQ(FakeArcaServer::tag(request, "ar:PtoVta"), "3");
    EXPECT_EQ(FakeArcaServer::tag(request, "ar:CbteTipo"), "6");
    EXPECT_EQ(FakeArcaServer::tag(request, "ar:Sign"), "SIGN&amp;+/=1");  // escaped in the message

    // Zero is a real answer here: a failed query leaves number without a value instead.
    EXPECT_EQ(await(lastOf(11)).number, 0);  // nothing authorised yet
    EXPECT_EQ(await(ArcaService(options()).getLastVoucherNumber(6, 3, profile)), 41);
}

TEST_F(Wsfe, RepliesBecomeErrorsByStatusBodyAndFirstErr) {
    const std::string op = "FECompUltimoAutorizado";
    struct Case {
        int status;
        std::string body;
        std::optional<int> code;  // none: no error
        QString message;
    };
    const std::string number = "<CbteNro>7</CbteNro>";
    // The HTTP status is weighed first for 503: its body holds a readable error 10005, yet the
    // code is 503. A body that cannot be read as XML gives the HTTP status as code, even 200. An
    // Err whose code is 0 or not a number is no error, so the number 7 beside it is used. An empty
    // Msg is replaced by a text built from the code, and of two errors the first counts, so 600
    // wins over 601.
    const Case cases[] = {
        {503, FakeArcaServer::wsfeError(op, 10005, "x"), 503,
         "ARCA no responde momentáneamente. Reintentá en unos minutos."},
        {200, "<html>Mantenimiento", 200, "ARCA devolvió una respuesta inesperada. Reintentá en unos minutos."},
        {400, "", 400, "ARCA devolvió una respuesta inesperada. Reintentá en unos minutos."},
        {200,
         FakeArcaServer::wsfeReply(op, number + "<Errors><Err><Code>0</Code><Msg>OK</Msg></Err></Errors>"),
         {},
         {}},
        {200,
         FakeArcaServer::wsfeReply(op, number + "<Errors><Err><Code>abc</Code><Msg>?</Msg></Err></Errors>"),
         {},
         {}},
        {200, FakeArcaServer::wsfeReply(op, "<Errors><Err><Code>1234</Code><Msg></Msg></Err></Errors>"), 1234,
         "Error de ARCA (1234)."},
        {200,
         FakeArcaServer::wsfeReply(op,
                                   "<Errors><Err><Code>600</Code><Msg>Primero</Msg></Err><Err><Code>601</Code>"
                                   "<Msg>Segundo</Msg></Err></Errors>"),
         600, "Primero"},
        // An XML fault with a 4xx status is read by its content.
        {404, FakeArcaServer::wsfeReply(op, number), {}, {}},
    };
    for (const auto& c : cases) {
        replyNext(op, c.status, c.body);
        // Just the operation's own fields are written here; the token, sign and CUIT that the
        // requests also carry are not the caller's job.
        const auto fields = [](WsfeWriter& ar) {
            ar.number("PtoVta", 3);
            ar.number("CbteTipo", 6);
        };
        // This lower-level call is used because it hands over the bare code and message.
        // queryLastAuthorizedVoucher rewords them, so "Primero" could not be compared as it
        // stands.
        const auto r = await(ArcaService(options()).callWsfe("FECompUltimoAutorizado", fields, profile));
        // Must stop the test on a mismatch, since the branches below dereference either the error
        // or the document.
        ASSERT_EQ(r.error.has_value(), c.code.has_value()) << c.body;
        if (c.code) {
            EXPECT_EQ(r.error->code, *c.code) << c.body;
            EXPECT_EQ(r.error->message, c.message) << c.body;
        } else {
            EXPECT_EQ(r.document->firstText("CbteNro"), "7");
        }
    }
}

TEST_F(Wsfe, ANumberQueryErrorIsExplainedAndCountsAsZero) {
    const std::string op = "FECompUltimoAutorizado";
    // The server's own text is dropped for code 10005 in favour of a fixed explanation, and number
    // stays empty so that the failure cannot pass for voucher 0.
    replyNext(op, 200, FakeArcaServer::wsfeError(op, 10005, "El punto de venta no esta habilitado"));
    const auto r = await(lastOf(6));
    EXPECT_FALSE(r.number.has_value());
    EXPECT_TRUE(r.errorMessage->startsWith("El punto de venta no está dado de alta para facturar por Web Services"));

    // A well-formed reply without an error but also without CbteNro is a failure of its own, not
    // number 0.
    replyNext(op, 200, FakeArcaServer::wsfeReply(op, "<PtoVta>3</PtoVta>"));
    EXPECT_EQ(await(lastOf(6)).errorMessage, "ARCA no devolvió el último comprobante autorizado.");

    // getLastVoucherNumber flattens a failure to 0, the same value as for a type with no vouchers.
    // A caller that must tell the two apart needs queryLastAuthorizedVoucher.
    replyNext(op, 500, "x");
    EXPECT_EQ(await(ArcaService(options()).getLastVoucherNumber(6, 3, profile)), 0);
}

// With no reply from ARCA to interpret, these cases leave the result type aside and throw.
TEST_F(Wsfe, TransportAndTicketFailuresAreRaised) {
    server->queueFault("FECompUltimoAutorizado", FakeArcaServer::Fault::drop);
    EXPECT_TRUE(failureOf(lastOf(6)).startsWith("No se pudo comunicar con 127.0.0.1"));

    auto o = options();
    // Short, so that the hanging server costs the test a fraction of a second.
    o.requestTimeout = std::chrono::milliseconds(300);
    server->queueFault("FECompUltimoAutorizado", FakeArcaServer::Fault::hang);
    EXPECT_EQ(failureOf(ArcaService(o).queryLastAuthorizedVoucher(6, 3, profile)),
              "El servidor 127.0.0.1 no respondió a tiempo.");

    // Works on a copy so that the fixture's profile keeps its key.
    auto p = profile;
    p.privateKeyPath.reset();
    EXPECT_EQ(failureOf(ArcaService(options()).getPointsOfSale(p)),
              "Los archivos de Certificado (.crt) o Clave (.key) no están configurados.");
}

TEST_F(Wsfe, PointsOfSaleAreReadInOrderWithoutEmptyNumbers) {
    // Six entries go in and four come out, in the order sent: 3, 12, 5 and 6. "0003" is read as 3,
    // while the entry without Nro and the one with Nro 0 are left out. " s " counts as blocked, so
    // spaces and case do not matter, and a missing Bloqueado means not blocked. FchBaja gives no
    // date when it is "NULL", missing or blank.
    server->setPointsOfSale(
        "<PtoVenta><Nro>0003</Nro><EmisionTipo>CAE - Ws</EmisionTipo><Bloqueado>N</Bloqueado><FchBaja>NULL</FchBaja>"
        "</PtoVenta>"
        "<PtoVenta><Nro>12</Nro><Bloqueado> s </Bloqueado><FchBaja>20240131</FchBaja></PtoVenta>"
        "<PtoVenta><EmisionTipo>CAE</EmisionTipo></PtoVenta>"
        "<PtoVenta><Nro>0</Nro></PtoVenta>"
        "<PtoVenta><Nro>5</Nro></PtoVenta>"
        "<PtoVenta><Nro>6</Nro><FchBaja> </FchBaja></PtoVenta>");
    const auto points = await(ArcaService(options()).getPointsOfSale(profile));
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].number, 3);
    EXPECT_FALSE(points[0].blocked);
    EXPECT_FALSE(points[0].dropDate.has_value());  // "NULL": never dropped
    EXPECT_EQ(points[1].number, 12);
    EXPECT_TRUE(points[1].blocked);
    EXPECT_EQ(points[1].dropDate, "20240131");
    EXPECT_EQ(points[2].number, 5);
    EXPECT_FALSE(points[2].blocked);
    EXPECT_FALSE(points[2].dropDate.has_value());
    EXPECT_FALSE(points[3].dropDate.has_value());

    // Unlike the last-number query, this call returns a plain list with no room for an error, so
    // an ARCA error is thrown. Code 11002 has its own explanation and shows without the "Código
    // ARCA" prefix.
    server->queueFault("FEParamGetPtosVenta", FakeArcaServer::Fault::reply, 200,
                       FakeArcaServer::wsfeError("FEParamGetPtosVenta", 11002, "No habilitado"));
    EXPECT_TRUE(failureOf(ArcaService(options()).getPointsOfSale(profile))
                    .startsWith("El punto de venta no está habilitado para usar este servicio"));
    // The body is not XML, so the HTTP status serves as code; it has no explanation of its own and
    // gets the prefix.
    server->queueFault("FEParamGetPtosVenta", FakeArcaServer::Fault::reply, 502, "Bad gateway");
    EXPECT_EQ(failureOf(ArcaService(options()).getPointsOfSale(profile)),
              "Código ARCA 502: ARCA no responde momentáneamente. Reintentá en unos minutos.");
}

TEST_F(Wsfe, BodiesAreReadInTheCharsetTheirContentTypeNames) {
    const std::string op = "FECompUltimoAutorizado";
    // "Año" in Latin-1 and in UTF-8.
    const std::string latin1 = FakeArcaServer::wsfeError(op, 1234, "A\xF1o");
    // The two bytes C3 B1 are one ñ in UTF-8 but would show as "Ã±" if read as Latin-1, so a wrong
    // choice of charset changes the message.
    const std::string utf8 = FakeArcaServer::wsfeError(op, 1234, "A\xC3\xB1o");
    // A Content-Type without a charset is read as Latin-1, and a quoted charset name works like a
    // bare one. Code 1234 has no fixed explanation, so the decoded server text reaches the
    // message.
    for (const auto& [contentType, body] :
         {std::pair{"text/xml", latin1}, std::pair{"text/xml; charset=ISO-8859-1", latin1},
          std::pair{"text/xml; charset=\"UTF-8\"", utf8}}) {
        server->queueFault(op, FakeArcaServer::Fault::reply, 200, body, contentType);
        EXPECT_EQ(await(lastOf(6)).errorMessage, QStringLiteral("Código ARCA 1234: Año")) << contentType;
    }
}

// One request as an XML parser reads it: the text of each leaf element by
// its name as written, and each prefix with the namespace it stands for.
struct ParsedRequest {
    bool wellFormed = false;
    std::map<QString, QString> texts;
    std::map<QString, QString> namespaces;
};

// Text is collected from a start tag to the next end tag and cleared at both. A parent therefore
// does not inherit its children's text; it is recorded with whatever follows its last child,
// usually nothing.
ParsedRequest parseRequest(const QByteArray& body) {
    ParsedRequest out;
    QXmlStreamReader reader(body);
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                // The reader resolves the prefix, so this records the namespace in force at the
                // element and not merely a declaration. Elements without a prefix go under the
                // empty key.
                out.namespaces[reader.prefix().toString()] = reader.namespaceUri().toString();
                text.clear();
                break;
            case QXmlStreamReader::Characters:
                // Appended because the reader may deliver one element's text in several pieces.
                text += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                // emplace keeps the first value when a name occurs again. Empty elements are
                // recorded too, with empty text.
                out.texts.emplace(reader.qualifiedName().toString(), text);
                text.clear();
                break;
            default:
                break;
        }
    }
    // atEnd is also true after a parse error, so the loop ends on a broken document as well and
    // this flag tells the two endings apart.
    out.wellFormed = !reader.hasError();
    return out;
}

// Lets QXmlStreamWriter do the escaping, so the test data does not depend on entities typed by
// hand. The bytes are UTF-8.
QByteArray written(const std::function<void(QXmlStreamWriter&)>& write) {
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument();
    write(w);
    w.writeEndDocument();
    return bytes;
}

TEST_F(Wsfe, ValuesWithXmlSpecialCharactersArriveIntact) {
    // Token and sign together hold all five characters that XML escapes, letters outside ASCII and
    // "]]>", which may not appear raw in element text.
    const QString token = QStringLiteral("Peña & Cía <SA> \"uno\" 'dos'");
    const QString sign = QStringLiteral("s&<>\"'=+/ñ]]>");
    const QString buyer = QStringLiteral("Peña & Cía <SA>");
    // Computed from the current time so that the ticket is still valid whenever the test runs, and
    // one login can serve both calls that follow.
    const QString expiration = QDateTime::currentDateTimeUtc().addSecs(12 * 3600).toString(Qt::ISODateWithMs);
    // The login ticket, itself a document carried as the text of loginCmsReturn.
    const QString ticket = QString::fromUtf8(written([&](QXmlStreamWriter& w) {
        w.writeStartElement("loginTicketResponse");
        w.writeStartElement("header");
        w.writeTextElement("expirationTime", expiration);
        w.writeEndElement();
        w.writeStartElement("credentials");
        w.writeTextElement("token", token);
        w.writeTextElement("sign", sign);
        w.writeEndElement();
        w.writeEndElement();
    }));
    // The ticket is escaped a second time here: an "&" in the token is "&amp;" in the ticket and
    // "&amp;amp;" in this reply. The service has to undo both layers.
    const QByteArray login = written([&](QXmlStreamWriter& w) {
        w.writeStartElement("Envelope");
        w.writeStartElement("loginCmsReturn");
        w.writeCharacters(ticket);
        w.writeEndElement();
        w.writeEndElement();
    });

    std::vector<std::pair<QByteArray, QByteArray>> requests;  // head and body, as received
    // The handler needs the server it belongs to, which does not exist yet when the lambda is
    // made. It is captured by reference and set right after construction, before the first
    // request.
    test::LocalServer* self = nullptr;
    test::LocalServer agency([&](QTcpSocket* socket, const QByteArray& head) {
        qsizetype before = 0;
        // bodies holds all request bodies joined together, so the new one starts after the sizes
        // already stored: with earlier bodies of 700 and 900 bytes, the third starts at 1600. This
        // works because the requests come one after another.
        for (const auto& r : requests) before += r.second.size();
        requests.emplace_back(head, self->bodies.mid(before));
        QByteArray reply = login;
        // The operation is recognised by its name in the head; a request naming neither operation
        // gets the login reply.
        if (head.contains("FECompUltimoAutorizado"))
            reply = QByteArray::fromStdString(FakeArcaServer::wsfeReply("FECompUltimoAutorizado", "<CbteNro>0</CbteNro>"));
        else if (head.contains("FECAESolicitar"))
            reply = QByteArray::fromStdString(FakeArcaServer::wsfeReply(
                "FECAESolicitar", "<FeDetResp><FECAEDetResponse><Resultado>R</Resultado><Observaciones><Obs><Code>10015"
                                  "</Code><Msg>Documento invalido</Msg></Obs></Observaciones></FECAEDetResponse>"
                                  "</FeDetResp>"));
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
    });
    self = &agency;
    auto o = options();
    // Login and invoicing share one address, so a single list shows the order of all requests.
    o.endpoints.wsaaTesting = o.endpoints.wsfeTesting = agency.url(QString());

    // The buyer's name goes in where the document number belongs, to carry special characters into
    // DocNro. The reply rejects the voucher, which does not matter to the checks on what was sent.
    const CaeResult result = await(ArcaService(o).requestCae(buyer, 96, 6, profile, 121.0));
    EXPECT_FALSE(result.success);
    ASSERT_EQ(requests.size(), 3u);  // the login, the last number, the authorisation

    const ParsedRequest wsaa = parseRequest(requests[0].second);
    ASSERT_TRUE(wsaa.wellFormed) << requests[0].second.toStdString();
    EXPECT_EQ(wsaa.namespaces.at("soapenv"), "http://schemas.xmlsoap.org/soap/envelope/");
    EXPECT_EQ(wsaa.namespaces.at("wsaa"), "http://wsaa.view.sua.dvadac.desein.afip.gov");
    EXPECT_FALSE(wsaa.texts.at("wsaa:in0").isEmpty());
    // The map has one entry per name at most, so this proves that the header is present, even if
    // empty, not that it occurs once.
    EXPECT_EQ(wsaa.texts.count("soapenv:Header"), 1u);

    // Starts at 1 because request 0 is the login, which has other prefixes and carries no token.
    for (size_t i = 1; i < requests.size(); ++i) {
        const ParsedRequest r = parseRequest(requests[i].second);
        ASSERT_TRUE(r.wellFormed) << requests[i].second.toStdString();
        EXPECT_EQ(r.namespaces.at("soap"), "http://schemas.xmlsoap.org/soap/envelope/");
        EXPECT_EQ(r.namespaces.at("ar"), "http://ar.gov.afip.dif.FEV1/");
        // Compared after parsing, so both missing and doubled escaping would show: "&amp;amp;" in
        // the message would arrive as "&amp;".
        EXPECT_EQ(r.texts.at("ar:Token"), token);
        EXPECT_EQ(r.texts.at("ar:Sign"), sign);
        EXPECT_EQ(r.texts.at("ar:Cuit"), "20111111112");
    }
    const ParsedRequest cae = parseRequest(requests[2].second);
    EXPECT_TRUE(requests[2].first.contains("SOAPAction: http://ar.gov.afip.dif.FEV1/FECAESolicitar"));
    EXPECT_EQ(cae.texts.at("ar:DocNro"), buyer);
    // The last number was answered as 0, so the new voucher is 1. The total of 121.00 splits into
    // 100.00 net and 21.00 IVA.
    EXPECT_EQ(cae.texts.at("ar:CbteDesde"), "1");
    EXPECT_EQ(cae.texts.at("ar:ImpTotal"), "121.00");
    EXPECT_EQ(cae.texts.at("ar:ImpIVA"), "21.00");
}

TEST(ArcaMessages, CodesOfTheTableAndOthers) {
    // A code without a fixed text shows the server's message behind a prefix, or a stock phrase if
    // that is empty. A code with a fixed text ignores the message, which is why 10007 with "x"
    // equals 10000 with "y".
    EXPECT_EQ(arcaErrorMessage({10006, "Mensaje"}), "Código ARCA 10006: Mensaje");
    EXPECT_EQ(arcaErrorMessage({10006, ""}), "Código ARCA 10006: error sin detalle.");
    EXPECT_EQ(arcaErrorMessage({10007, "x"}), arcaErrorMessage({10000, "y"}));
    EXPECT_EQ(arcaErrorMessage({10004, "x"}),
              "El punto de venta informado está fuera del rango permitido (de 1 a 99998).");
    EXPECT_TRUE(arcaErrorMessage({1431, ""}).startsWith("El punto de venta no está dado de alta en el impuesto"));
    EXPECT_EQ(arcaErrorMessage({1442, ""}),
              "No se puede informar el punto de venta de contingencia en este comprobante.");
}

TEST(ArcaMessages, RejectionsAreExplainedByTheirFirstCode) {
    // Added when no explanation is found for a code; explained rejections come without it.
    const QString hint = "\nVerificá la configuración desde Ajustes → Fiscal → \"Verificar facturación\".";
    EXPECT_EQ(explainArcaRejection("10016El numero o fecha del comprobante no se corresponde", ""),
              arcaErrorMessage({10016, ""}));
    // 10017 has no explanation, so the raw text is shown, and a blank second text adds nothing to
    // it.
    EXPECT_EQ(explainArcaRejection("10017Otra cosa", "  "), "Rechazo ARCA: 10017Otra cosa" + hint);
    EXPECT_EQ(explainArcaRejection("", ""), "Rechazo ARCA: " + hint);
    // At most five digits of a longer run: 1000512 reads as 10005.
    EXPECT_EQ(explainArcaRejection("Obs 1000512", ""), arcaErrorMessage({10005, ""}));
    // The runs "12" and "4" are too short to be taken as codes, so the search moves on to the
    // second text and finds 11002.
    EXPECT_EQ(explainArcaRejection("Cod 12 y 4", "11002 no habilitado"), arcaErrorMessage({11002, ""}));
}

}  // namespace
