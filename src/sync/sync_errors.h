#pragma once

// The short Spanish reason a failed sync shows and logs.

#include <QString>
#include <exception>

namespace bk::sync {

// "tiempo de espera agotado", "sin red", "error TLS", "error de conexión"
// for the HTTP client's failures; the first line of the text otherwise.
QString describeSyncError(const std::exception& error);
QString describeSyncError(std::exception_ptr error);
QString describeSyncError(const QString& text);

}  // namespace bk::sync
