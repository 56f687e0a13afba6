/*
 * Turns a product's basic data into a short and a long sales text by asking Gemini models for a
 * JSON object. The coroutine waits for the business profile to get the key, builds one prompt and
 * tries the models in list order, moving on only when a failure mentions 503 and another model is
 * left. Failures within an attempt are kept as text and judged in one place after the try block.
 */
#include "catalog/ai_description.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtDebug>
#include <qcoro/qcorotimer.h>

#include "catalog/product_form.h"
#include "platform/ai/gemini_client.h"
#include "platform/core/errors.h"
#include "platform/system/log_categories.h"
#include "app/business_profile_repository.h"
#include "platform/core/numbers.h"

namespace bk::catalog {

// The two key names asked for here are the ones the answer is read by, so they must change
// together. The 150 character limit is only requested; the returned length is not checked.
QString productDescriptionPrompt(const QString& category, const QString& name, const QString& tags, double price) {
    return QStringLiteral(
               "Eres un experto en e-commerce y SEO. Vas a recibir los datos básicos de un producto. Respondé en "
               "formato JSON con exactamente dos claves: \"short_description\": una descripción corta y persuasiva "
               "de como máximo 150 caracteres para listados; y \"description\": una descripción larga y detallada, "
               "estructurada con HTML básico (p, ul, li, strong) para WooCommerce, con las características del "
               "producto, sus beneficios y razones para comprarlo, orientada a vender.\n\nDatos del Producto:\n"
               "- Nombre: ") +
           name + QStringLiteral("\n- Categoría: ") + category + QStringLiteral("\n- Precio: ") +
           shortestDecimal(price) + QStringLiteral("\n- Palabras clave / Tags: ") + tags +
           QStringLiteral("\n\nDevuelve únicamente el código JSON válido, sin bloques de código Markdown (```json).\n");
}

AiDescriptionService::AiDescriptionService(state::AppScope& scope) : scope_(scope) {}

namespace {

// An absent or null key gives an empty text, so one missing description does not lose the other.
// Another type, such as a number, throws, and the caller adds its prefix to the message.
QString textOf(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isString()) throw AppError(QStringLiteral("el valor de \"%1\" no es un texto.").arg(key));
    return value.toString();
}

}  // namespace

// The texts come in by value because the coroutine suspends, and references to the caller's
// strings might not outlive the wait.
QCoro::Task<std::optional<ProductDescription>> AiDescriptionService::requestProductDescription(QString category,
                                                                                              QString name, QString tags,
                                                                                              double price) {
    auto& profiles = scope_.get<app::BusinessProfileProviders>();
    const data::BusinessProfile profile = co_await profiles.profile.future();
    const QString key = profile.geminiApiKey.value_or(QString()).trimmed();
    // Trimming makes a key of only spaces count as missing. These errors are thrown outside the
    // try block, so they carry no prefix.
    if (key.isEmpty()) {
        // A key sealed on another computer reads as empty: say so rather than "not set".
        if (profiles.repository().unreadableSecrets().contains(QStringLiteral("geminiApiKey")))
            throw AppError(app::kSecretFromOtherComputerText);
        throw AppError(kNoGeminiKeyText);
    }
    const QString prompt = productDescriptionPrompt(category, name, tags, price);
    for (int attempt = 0; attempt < int(kDescriptionModels.size()); ++attempt) {
        QString failure;
        try {
            const ai::GeminiAnswer answer = co_await ai::generateContent(
                key, prompt, 0.3,
                ai::GenerationSettings{kDescriptionModels[attempt], QStringLiteral("application/json")});
            // The status number has to stay in this message: the retry check below finds a 503 by
            // its digits.
            if (answer.status != 200)
                throw AppError(QStringLiteral("el servicio respondió con el estado %1.").arg(answer.status));
            const QString text = answer.text.value_or(QString());
            // An empty answer ends the request at once; no other model is asked.
            if (text.isEmpty()) co_return std::nullopt;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(text.trimmed().toUtf8(), &error);
            if (error.error != QJsonParseError::NoError)
                throw AppError(QStringLiteral("la respuesta no es JSON válido (") + error.errorString() +
                               QStringLiteral(")."));
            if (!document.isObject()) throw AppError(QStringLiteral("la respuesta no es un objeto JSON."));
            const QJsonObject object = document.object();
            co_return ProductDescription{textOf(object, QStringLiteral("short_description")),
                                         textOf(object, QStringLiteral("description"))};
        } catch (const AppError& e) {
            // Only the text is kept, because co_await is not allowed inside a catch handler and
            // the pause must come after it.
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromStdString(e.what());
        }
        // The 2 goes with a list of three models: attempts 0 and 1 may move on, while a 503 on
        // attempt 2 is raised. Change it along with the list.
        if (failure.contains(QStringLiteral("503")) && attempt < 2) {
            qCInfo(lcCatalog) << "AI description: service unavailable on attempt" << attempt + 1 << ", trying the next model";
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(retryPauseMs);
            // Suspends only this coroutine; the event loop keeps running during the pause.
            co_await timer;
            continue;
        }
        throw AppError(kAiContentErrorPrefix + failure);
    }
    // With three models the last attempt returns or throws, so only an empty model list would get
    // here.
    co_return std::nullopt;
}

}  // namespace bk::catalog
