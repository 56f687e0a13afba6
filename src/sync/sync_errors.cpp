/*
 * Turns a failure, held as an exception, an exception pointer or plain text, into one short line;
 * the overloads hand over to each other until the text one cuts at the first line break.
 */
#include "sync/sync_errors.h"

#include "platform/core/errors.h"
#include "platform/net/http_client.h"

namespace bk::sync {

QString describeSyncError(const QString& text) { return text.section(QLatin1Char('\n'), 0, 0); }

QString describeSyncError(const std::exception& error) {
    if (const auto* network = dynamic_cast<const net::NetworkError*>(&error)) {
        // Checked before the cause, so a timeout is reported as such whatever its cause.
        if (network->kind() == net::NetworkError::Kind::timeout) return QStringLiteral("tiempo de espera agotado");
        switch (network->cause()) {
            case net::NetworkError::Cause::socket: return QStringLiteral("sin red");
            case net::NetworkError::Cause::tls: return QStringLiteral("error TLS");
            default: return QStringLiteral("error de conexión");
        }
    }
    return describeSyncError(errorText(error));
}

QString describeSyncError(std::exception_ptr error) {
    try {
        // A null pointer skips the rethrow and, like an exception not derived from std::exception,
        // ends at the last return.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeSyncError(e);
    } catch (...) {
    }
    return describeSyncError(errorText(error));
}

}  // namespace bk::sync
