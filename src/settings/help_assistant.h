#pragma once

// The help desk's assistant: a built-in knowledge base matched by keywords,
// which works offline, then the Gemini model when a key is stored, then a
// fixed answer with suggestions.

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace bk::settings {

struct HelpChatMessage {
    QString text;
    bool fromUser = false;
    QStringList suggestions;
};

struct KnowledgeTopic {
    std::vector<QStringList> requiredGroups;
    QStringList optionalKeywords;
    int minScore = 1;
    QString answer;
};

const std::vector<KnowledgeTopic>& knowledgeTopics();
const QStringList& helpStopWords();
const QStringList& helpQuickQuestions();
const QStringList& fallbackSuggestions();
const QStringList& greetingSuggestions();
QString greetingText();
QString assistantInstruction();

QString cleanHelpText(const QString& text);
QString normalizeHelpText(const QString& text);
int scoreKnowledgeTopic(const KnowledgeTopic& topic, const QString& cleanedQuestion);
std::optional<QString> findKnowledgeAnswer(const QString& question);
QString fallbackAnswer(const QString& question);

// Asks the model; a non-200 answer or one without text gives the fallback
// answer. Raises on network and decoding errors.
QCoro::Task<QString> askHelpAssistant(QString question, QString apiKey);

}  // namespace bk::settings
