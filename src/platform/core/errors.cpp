#include "platform/core/errors.h"

namespace bk {

QString stripExceptionPrefix(QString text) {
    static const QString prefix = QStringLiteral("Exception: ");
    if (text.startsWith(prefix)) text.remove(0, prefix.size());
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
    return QStringLiteral("Error desconocido");
}

}  // namespace bk
