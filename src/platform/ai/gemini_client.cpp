/*
 * Builds Gemini requests, sends them over HTTP and turns the replies into plain results. The two
 * prompt-based generateContent overloads only pack their arguments and pass them on to the one
 * taking a ContentRequest, which resolves the endpoint, builds the body, awaits the reply and
 * hands status and bytes to readGeminiAnswer. Host and model come from a process-wide override if
 * one is set, otherwise from the installation settings, and are looked up anew for each request.
 */
#include "platform/ai/gemini_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "platform/prefs/preferences.h"

namespace bk::ai {

namespace {

std::optional<GeminiEndpoint>& endpointOverride() {
    static std::optional<GeminiEndpoint> value;
    return value;
}

// The key goes only to a host reached by https, or to this computer.
QUrl endpointUrl(const GeminiEndpoint& endpoint, const QString& path) {
    // Must stay ahead of any use of the key: callers build the address first, so a refused host
    // raises before the key header exists.
    net::requireSecureEndpoint(endpoint.host, QStringLiteral("de Gemini (gemini_host)"));
    QUrl url = endpoint.host;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // Trailing slashes are cut because the appended path brings its own: a host path of "/gem/"
    // plus "/v1beta/models" gives "/gem/v1beta/models", not a double slash.
    url.setPath(base + path);
    return url;
}

net::Headers keyHeaders(const QString& apiKey) {
    return {{"x-goog-api-key", apiKey.toUtf8()}};
}

QString decodeUtf8(const QByteArray& body) {
    // Stateless makes a sequence cut off at the end of the body count as an error instead of being
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object and the conversion to QString does the work, so the type must
    // be spelled out and hasError() asked afterwards.
    QString text = decoder.decode(body);
    if (decoder.hasError()) throw GeminiResponseError(QStringLiteral("La respuesta de Gemini no es UTF-8 válido."));
    return text;
}

}  // namespace

GeminiEndpoint geminiEndpoint() {
    // An override replaces host and model together; the settings are not consulted at all.
    if (endpointOverride()) return *endpointOverride();
    GeminiEndpoint endpoint{QUrl(kDefaultGeminiHost), kDefaultGeminiModel};
    const QString host = prefs::installationSetting(kGeminiHostSetting).value_or(QString()).trimmed();
    // A blank or unparsable host setting leaves the default in place without an error.
    if (!host.isEmpty() && QUrl(host).isValid()) endpoint.host = QUrl(host);
    const QString model = prefs::installationSetting(kGeminiModelSetting).value_or(QString()).trimmed();
    if (!model.isEmpty()) endpoint.model = model;
    return endpoint;
}

void setGeminiEndpointOverride(std::optional<GeminiEndpoint> endpoint) { endpointOverride() = std::move(endpoint); }

QCoro::Task<GeminiAnswer> generateContent(QString apiKey, QString prompt, double temperature,
                                          net::RequestOptions options) {
    return generateContent(std::move(apiKey), std::move(prompt), temperature, GenerationSettings{}, options);
}

QCoro::Task<GeminiAnswer> generateContent(QString apiKey, QString prompt, double temperature,
                                          GenerationSettings settings, net::RequestOptions options) {
    QJsonObject config{{QStringLiteral("temperature"), temperature}};
    if (settings.responseMimeType) config.insert(QStringLiteral("responseMimeType"), *settings.responseMimeType);
    // A model given in the settings wins over the endpoint's.
    ContentRequest request{settings.model.value_or(geminiEndpoint().model), std::move(prompt), std::nullopt, config};
    return generateContent(std::move(apiKey), std::move(request), options);
}

QByteArray contentRequestBody(const ContentRequest& request) {
    QJsonArray parts{QJsonObject{{QStringLiteral("text"), request.prompt}}};
    // The file part follows the prompt, so the text stays at index 0.
    if (request.file)
        parts.append(QJsonObject{{QStringLiteral("inline_data"),
                                  QJsonObject{{QStringLiteral("mime_type"), request.file->mimeType},
                                              {QStringLiteral("data"), QString::fromLatin1(request.file->bytes.toBase64())}}}});
    QJsonObject body{{QStringLiteral("contents"), QJsonArray{QJsonObject{{QStringLiteral("parts"), parts}}}}};
    // An empty config object is still sent as {}; only nullopt leaves the key out.
    if (request.generationConfig) body.insert(QStringLiteral("generationConfig"), *request.generationConfig);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Arguments are taken by value so that the coroutine owns them across the suspension; references
// could dangle once the caller returns.
QCoro::Task<GeminiAnswer> generateContent(QString apiKey, ContentRequest request, net::RequestOptions options) {
    const GeminiEndpoint endpoint = geminiEndpoint();
    const QUrl url = endpointUrl(endpoint, QStringLiteral("/v1beta/models/%1:generateContent").arg(request.model));
    net::Headers headers = keyHeaders(apiKey);
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    net::HttpClient client;
    auto sending = client.post(url, headers, contentRequestBody(request), options);
    const net::HttpReply reply = co_await sending;
    co_return readGeminiAnswer(reply.status, reply.body);
}

GeminiAnswer readGeminiAnswer(int status, const QByteArray& body) {
    // Decoding comes before the status test, so malformed bytes raise for any status.
    const QString text = decodeUtf8(body);
    GeminiAnswer answer;
    answer.status = status;
    // Other statuses return with no text and hasCandidates false, so callers must look at the
    // status first.
    if (status != 200) return answer;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw GeminiResponseError(QStringLiteral("La respuesta de Gemini no es JSON válido."));
    // Stop at the first missing level.
    const QJsonValue candidates = document.object().value(QStringLiteral("candidates"));
    if (!candidates.isArray() || candidates.toArray().isEmpty()) return answer;
    // Set before the parts are examined, so a candidate without text stays distinguishable from no
    // candidates: {"candidates":[{}]} gives true with no text.
    answer.hasCandidates = true;
    const QJsonValue parts =
        candidates.toArray().at(0).toObject().value(QStringLiteral("content")).toObject().value(QStringLiteral("parts"));
    if (!parts.isArray() || parts.toArray().isEmpty()) return answer;
    const QJsonValue value = parts.toArray().at(0).toObject().value(QStringLiteral("text"));
    if (value.isString()) answer.text = value.toString();
    return answer;
}

QCoro::Task<int> listModels(QString apiKey, net::RequestOptions options) {
    const QUrl url = endpointUrl(geminiEndpoint(), QStringLiteral("/v1beta/models"));
    net::HttpClient client;
    auto request = client.get(url, keyHeaders(apiKey), options);
    const net::HttpReply reply = co_await request;
    // The body is neither decoded nor parsed, so its content cannot cause a GeminiResponseError
    // here.
    co_return reply.status;
}

}  // namespace bk::ai
