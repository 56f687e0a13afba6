/*
 * Turns exceptions into the text a screen shows; the exception_ptr form rethrows to learn the type
 * and hands on to the other.
 */
#include "platform/core/errors.h"

namespace bk {

QString stripExceptionPrefix(QString text) {
    static const QString prefix = QStringLiteral("Exception: ");
    // Also after a screen's own "Error: ", which some put before the error.
    static const QString lead = QStringLiteral("Error: ");
    const qsizetype at = text.startsWith(lead) ? lead.size() : 0;
    // "Error: Exception: x" becomes "Error: x"; only one prefix is cut.
    if (QStringView(text).mid(at).startsWith(prefix)) text.remove(at, prefix.size());
    return text;
}

QString errorText(const std::exception& e) {
    if (auto* app = dynamic_cast<const AppError*>(&e)) return stripExceptionPrefix(app->message());
    return stripExceptionPrefix(QString::fromUtf8(e.what()));
}

QString errorText(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return errorText(ex);
    } catch (...) {
    }
    // Reached for a null pointer and for a thrown value that is no std::exception.
    return QStringLiteral("Error desconocido");
}

}  // namespace bk
