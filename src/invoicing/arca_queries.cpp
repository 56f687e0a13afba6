// The WSFEv1 queries: any operation with its Auth block, the last authorised
// voucher of a series and the points of sale.

#include "invoicing/arca_service.h"
#include "invoicing/arca_service_parts.h"

namespace bk::invoicing {

// The arguments are taken by value so that the coroutine owns them while it is suspended; a
// reference could outlive the caller's object. Service errors come back in out.error, but whatever
// the ticket request or the post throws passes through to the caller. When out.error is empty,
// out.document is set.
QCoro::Task<WsfeResponse> ArcaService::Impl::callWsfe(QString operation, WsfeFields fields,
                                                      data::BusinessProfile profile) {
    // Holds a reference to this Impl until the coroutine ends, so options_ is still valid after
    // each co_await even if the owner has let go of it.
    const auto keep = shared_from_this();
    const WsaaTicket ticket = co_await getLoginTicket(profile);
    const QByteArray message = wsfeRequest(operation, ticket, detail::cuitOf(profile), fields);
    const net::Headers headers{{"Content-Type", "text/xml; charset=utf-8"},
                               {"SOAPAction", wsfeAction(operation).toUtf8()}};

    const net::HttpReply reply = co_await post(options_.endpoints.wsfeUrl(profile.isProduction), headers, message,
                                               options_.requestTimeout);
    WsfeResponse out;
    // Decided before any parsing, so the body of a 5xx answer is not read. Other statuses go on,
    // and their body decides the outcome.
    if (reply.status >= 500) {
        out.error = ArcaError{reply.status,
                              QStringLiteral("ARCA no responde momentáneamente. Reintentá en unos minutos."), true};
        co_return out;
    }
    out.document = XmlDocument::parse(detail::decodeBody(reply));
    if (!out.document) {
        out.error = ArcaError{reply.status,
                              QStringLiteral("ARCA devolvió una respuesta inesperada. Reintentá en unos minutos.")};
        co_return out;
    }
    // Only the first Err element is reported. Its index then limits the Code and Msg lookups to
    // that element.
    const int err = out.document->first(QStringLiteral("Err"));
    if (err < 0) co_return out;
    const auto code = detail::integerOf(out.document->firstText(QStringLiteral("Code"), err));
    // An Err whose code is unreadable or 0 does not count as a failure, and the document is
    // returned as a normal answer.
    if (!code || *code == 0) co_return out;
    QString msg = out.document->firstText(QStringLiteral("Msg"), err).value_or(QString());
    // Ensures a reported error has a text: code 602 with a blank Msg becomes "Error de ARCA
    // (602)."
    if (msg.trimmed().isEmpty()) msg = QStringLiteral("Error de ARCA (%1).").arg(*code);
    out.error = ArcaError{static_cast<int>(*code), msg};
    co_return out;
}

// Gives exactly one of two outcomes: a number from 0 to kMaxVoucherNumber, or an error message.
// numberOutOfRange is set only when a number was read but lies outside those limits, which
// getLastVoucherNumber treats differently from an unreadable one.
LastVoucherResult detail::lastVoucherOf(const XmlDocument& answer) {
    LastVoucherResult out;
    const auto sent = answer.firstText(QStringLiteral("CbteNro"));
    const auto number = integerOf(sent);
    if (!number) {
        out.errorMessage = QStringLiteral("ARCA no devolvió el último comprobante autorizado.");
    } else if (*number < 0 || *number > kMaxVoucherNumber) {
        out.errorMessage = lastNumberOutOfRangeText(*sent);
        out.numberOutOfRange = true;
    } else {
        out.number = *number;
    }
    return out;
}

QCoro::Task<LastVoucherResult> ArcaService::Impl::queryLastAuthorizedVoucher(int voucherType, int pointOfSale,
                                                                             data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    // The lambda captures the parameters by reference. They live in this coroutine's frame, which
    // stays alive while the call is awaited, so they remain valid whenever the request is written.
    const auto response = co_await callWsfe(
        QStringLiteral("FECompUltimoAutorizado"),
        [&](WsfeWriter& ar) {
            ar.number(QStringLiteral("PtoVta"), pointOfSale);
            ar.number(QStringLiteral("CbteTipo"), voucherType);
        },
        std::move(profile));
    LastVoucherResult out;
    if (response.error) {
        out.errorMessage = arcaErrorMessage(*response.error);
        co_return out;
    }
    // Dereferencing is sound here because callWsfe sets an error whenever it has no parsed
    // document.
    co_return detail::lastVoucherOf(*response.document);
}

QCoro::Task<int64_t> ArcaService::Impl::getLastVoucherNumber(int voucherType, int pointOfSale,
                                                             data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    const auto result = co_await queryLastAuthorizedVoucher(voucherType, pointOfSale, std::move(profile));
    // Asking for number 1 after it would be refused at best.
    if (result.numberOutOfRange) throw AppError(*result.errorMessage);
    // A failed lookup also ends up as 0 here; callers that must tell it apart from a series at 0
    // need queryLastAuthorizedVoucher and its errorMessage.
    co_return result.number.value_or(0);
}

// Unlike queryLastAuthorizedVoucher, reports failures by throwing. An answer without any PtoVenta
// element gives an empty list.
QCoro::Task<std::vector<ArcaPointOfSale>> ArcaService::Impl::getPointsOfSale(data::BusinessProfile profile) {
    const auto keep = shared_from_this();
    const auto response = co_await callWsfe(QStringLiteral("FEParamGetPtosVenta"), {}, std::move(profile));
    if (response.error) detail::raise(*response.error);
    if (!response.document) throw AppError(QStringLiteral("ARCA no devolvió los puntos de venta."));
    const XmlDocument& doc = *response.document;
    std::vector<ArcaPointOfSale> out;
    // Each p is the index of one PtoVenta element, and passing it to firstText keeps the lookups
    // inside that element, so fields of different points don't mix.
    for (int p : doc.all(QStringLiteral("PtoVenta"))) {
        ArcaPointOfSale point;
        point.number = static_cast<int>(detail::integerOf(doc.firstText(QStringLiteral("Nro"), p)).value_or(0));
        // Only an "S", in either case and with spaces around it allowed, means blocked; a missing
        // field counts as not blocked.
        point.blocked =
            doc.firstText(QStringLiteral("Bloqueado"), p).value_or(QString()).trimmed().toUpper() == QLatin1String("S");
        // ARCA writes "NULL" for a point of sale that was never dropped.
        const auto dropDate = doc.firstText(QStringLiteral("FchBaja"), p);
        if (dropDate && !dropDate->trimmed().isEmpty() &&
            dropDate->trimmed().compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0)
            point.dropDate = dropDate;
        // Leaves out entries whose number was missing or unreadable, which became 0 above. Blocked
        // and dropped points are still returned, so the caller has to check those fields.
        if (point.number > 0) out.push_back(point);
    }
    co_return out;
}

}  // namespace bk::invoicing
