#pragma once

// The Google Gemini client shared by the features that ask the model: JSON
// over the HTTP client. The API key travels only in the x-goog-api-key
// header, never in the address, so no error text or log can carry it.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/core/errors.h"
#include "platform/net/http_client.h"

namespace bk::ai {

inline const QString kDefaultGeminiHost = QStringLiteral("https://generativelanguage.googleapis.com");
inline const QString kDefaultGeminiModel = QStringLiteral("gemini-1.5-flash");
// Installation settings that move the service (a proxy, a newer model).
inline const QString kGeminiHostSetting = QStringLiteral("gemini_host");
inline const QString kGeminiModelSetting = QStringLiteral("gemini_model");

struct GeminiEndpoint {
    QUrl host;
    QString model;
};

// The installation settings, or the provider's published host and model. A
// host that is neither https nor this computer is refused when a request is
// made (NetworkError with the reason): the key never travels in the clear.
GeminiEndpoint geminiEndpoint();
// Tests point the client at a fake server; none puts the settings back.
void setGeminiEndpointOverride(std::optional<GeminiEndpoint> endpoint);

// The answer came back but could not be read (malformed UTF-8, not JSON).
class GeminiResponseError : public AppError {
public:
    using AppError::AppError;
};

struct GeminiAnswer {
    int status = 0;
    // candidates[0].content.parts[0].text of a 200 answer, when present.
    std::optional<QString> text;
    // A 200 answer held a non-empty "candidates" list.
    bool hasCandidates = false;
};

// The answer of one call read from its status and body; GeminiResponseError
// for a 200 body that is not JSON or not UTF-8.
GeminiAnswer readGeminiAnswer(int status, const QByteArray& body);

// POST .../models/<model>:generateContent with one text part. A reply with
// any status is returned; NetworkError and GeminiResponseError are raised.
QCoro::Task<GeminiAnswer> generateContent(QString apiKey, QString prompt, double temperature,
                                          net::RequestOptions options = {});

// Per-request choices: another model than the installation's, and the
// response type asked for ("application/json").
struct GenerationSettings {
    std::optional<QString> model;
    std::optional<QString> responseMimeType;
};
QCoro::Task<GeminiAnswer> generateContent(QString apiKey, QString prompt, double temperature,
                                          GenerationSettings settings, net::RequestOptions options = {});

// A file sent with the prompt as inline data (Base64 on the wire).
struct InlineFile {
    QString mimeType;
    QByteArray bytes;
};

// One request written out whole: the model, the prompt, an optional file
// after it, and the "generationConfig" object as given (none sends none).
struct ContentRequest {
    QString model;
    QString prompt;
    std::optional<InlineFile> file;
    std::optional<QJsonObject> generationConfig;
};

// The JSON body of such a request, as sent.
QByteArray contentRequestBody(const ContentRequest& request);
// POST .../models/<request.model>:generateContent; same answers and errors
// as the calls above.
QCoro::Task<GeminiAnswer> generateContent(QString apiKey, ContentRequest request, net::RequestOptions options = {});

// GET .../models: the status of the answer; NetworkError is raised.
QCoro::Task<int> listModels(QString apiKey, net::RequestOptions options = {});

}  // namespace bk::ai
