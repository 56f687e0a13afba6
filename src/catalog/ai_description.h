#pragma once

// "Generar con IA": asks the content-generation service for a short and a
// long description of a product from its name, category, price and tags.

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace bk::state {
class AppScope;
}

namespace bk::catalog {

inline const QStringList kDescriptionModels = {QStringLiteral("gemini-3.6-flash"), QStringLiteral("gemini-3.5-flash"),
                                               QStringLiteral("gemini-flash-latest")};
inline const QString kNoGeminiKeyText =
    QStringLiteral("La clave de API de Gemini no está configurada. Ve a Configuración -> IA.");
inline const QString kAiContentErrorPrefix = QStringLiteral("Error al generar contenido con IA: ");

// The request text for one product.
QString productDescriptionPrompt(const QString& category, const QString& name, const QString& tags, double price);

struct ProductDescription {
    QString shortDescription;
    QString description;
};

class AiDescriptionService {
public:
    explicit AiDescriptionService(state::AppScope& scope);

    // None for an empty answer. Raises AppError: without a key (or with a key
    // sealed on another computer) before any request, otherwise with
    // "Error al generar contenido con IA: " and the cause. A 503 moves on to
    // the next model after a pause of `retryPause` ms.
    QCoro::Task<std::optional<ProductDescription>> requestProductDescription(QString category, QString name,
                                                                           QString tags, double price);
    int retryPauseMs = 1000;

private:
    state::AppScope& scope_;
};

}  // namespace bk::catalog
