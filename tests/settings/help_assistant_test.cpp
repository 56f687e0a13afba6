// The help assistant's keyword matching, the Gemini client against a fake
// service on 127.0.0.1, and the assistant's use of it.

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "platform/ai/gemini_client.h"
#include "settings/help_assistant.h"
#include "support/await.h"
#include "support/fake_gemini_server.h"

using namespace bk;
using bk::test::await;
using bk::test::FakeGeminiServer;

namespace {

// The heading line of an answer, or an empty string when there is no answer.
QString firstLine(const std::optional<QString>& text) { return text ? text->section('\n', 0, 0) : QString(); }

// Topics are numbered from 1 in the tables below, so topic 5 is at index 4.
QString topicAnswer(int number) { return firstLine(settings::knowledgeTopics().at(number - 1).answer); }

TEST(HelpText, CleaningAndNormalising) {
    // An empty cleaned text means that cleaning is not checked for that row. An empty normalised
    // text is a real expectation: "¿Cómo?" leaves no words at all.
    struct Case {
        QString in, cleaned, normalised;
    };
    const Case cases[] = {
        {"¿Cómo cerrar la caja?", "", "cerrar caja"},
        {"🪙 ¿Cómo abrir y cerrar la caja diaria?", "", "abrir cerrar caja diaria"},
        {"¿Cómo?", "", ""},
        {"añadir", "adir", "anadir"},
        {"tamaño de ticket", "tama ticket", "tamano ticket"},
        {"punto de venta", "punto venta", "punto venta"},
        {"Error   10005!!", "rror 10005", "error 10005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        if (!c.cleaned.isEmpty()) {
            EXPECT_EQ(settings::cleanHelpText(c.in), c.cleaned);
        }
        EXPECT_EQ(settings::normalizeHelpText(c.in), c.normalised);
    }
}

TEST(HelpText, TopicsAnswerByScore) {
    EXPECT_EQ(settings::knowledgeTopics().size(), 21u);
    const auto& topics = settings::knowledgeTopics();
    // The indexes here start at 0: topics[4] is topic 5 in the table below.
    EXPECT_EQ(settings::scoreKnowledgeTopic(topics[4], "cerrar caja"), 2);
    // A score can go below zero. This keeps the neighbouring topic out, and the same question is
    // answered by topic 5 below.
    EXPECT_EQ(settings::scoreKnowledgeTopic(topics[5], "abrir cerrar caja diaria"), -1);
    // One point is not enough for an answer: "producto" finds no topic below, while the longer
    // question scores 3 and finds topic 14.
    EXPECT_EQ(settings::scoreKnowledgeTopic(topics[13], "producto"), 1);
    EXPECT_EQ(settings::scoreKnowledgeTopic(topics[13], "quiero crear producto nuevo"), 3);
    // Substring tests reach inside words.
    EXPECT_EQ(settings::scoreKnowledgeTopic(topics[8], "va a caer"), 1);

    struct Case {
        QString question;
        int topic;  // 0: no topic answers
    };
    const Case cases[] = {
        {"¿Cómo cerrar la caja?", 5},
        {"🪙 ¿Cómo abrir y cerrar la caja diaria?", 5},
        {"Error 10005", 1},
        {"rechazo de afip", 1},  // topics 1 and 2 tie: the first answers
        {"quiero crear un producto nuevo", 14},
        {"producto", 0},
        {"¿Cómo?", 0},
        {"", 0},
        {"¿Cómo registrar un cheque?", 12},
        {"vender en Mercado Libre", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        const auto answer = settings::findKnowledgeAnswer(c.question);
        if (c.topic == 0) {
            EXPECT_FALSE(answer.has_value());
        } else {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(firstLine(answer), topicAnswer(c.topic));
        }
    }
    // These two topics share one text, so a tie between them gives the user the same answer either
    // way.
    EXPECT_EQ(topics[0].answer, topics[1].answer);
    for (const auto& topic : topics) EXPECT_TRUE(topic.answer.startsWith("### ")) << topic.answer.toStdString();
}

TEST(HelpText, FallbackQuotesTheQuestion) {
    const QString text = settings::fallbackAnswer("producto");
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines.first(), "### 🤖 Asistente Virtual Korvat");
    EXPECT_EQ(lines.at(2), "No encontré un tema exacto para **\"producto\"**. Probá con una de estas opciones:");
    EXPECT_EQ(lines.size(), 13);
    EXPECT_EQ(settings::helpQuickQuestions().size(), 14);
    EXPECT_EQ(settings::assistantInstruction().split('\n').size(), 16);
    // The instruction ends with an open quotation mark. The question is appended to it, and the
    // text that follows closes the quotation.
    EXPECT_TRUE(settings::assistantInstruction().endsWith("Pregunta del usuario: \""));
}

TEST(GeminiClient, KeyTravelsInTheHeaderAndAnswersAreRead) {
    FakeGeminiServer server;
    server.setText("  Paso 1: abrí la caja.  ");
    ai::GeminiAnswer answer = await(ai::generateContent("clave-secreta", "¿Cómo abro?", 0.2));
    EXPECT_EQ(answer.status, 200);
    // The client returns the text with its outer spaces; askHelpAssistant is the one that trims
    // it.
    EXPECT_EQ(answer.text, "  Paso 1: abrí la caja.  ");
    EXPECT_EQ(server.lastPath(), "/v1beta/models/gemini-1.5-flash:generateContent");
    EXPECT_EQ(server.lastKeyHeader(), "clave-secreta");
    // The key must stay out of the request target. "clave" is part of both keys used in this test,
    // so the same search serves for each.
    EXPECT_EQ(server.lastTarget().find("clave"), std::string::npos);
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(server.lastBody())).object();
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"].toString(), "¿Cómo abro?");
    EXPECT_DOUBLE_EQ(body["generationConfig"]["temperature"].toDouble(), 0.2);

    server.reply(FakeGeminiServer::Mode::status, 403);
    // An error status is not an exception: it comes back in the answer, with no text. The server
    // keeps giving 403 until the next reply(), so listModels meets it too.
    answer = await(ai::generateContent("k", "q", 0.2));
    EXPECT_EQ(answer.status, 403);
    EXPECT_FALSE(answer.text.has_value());

    EXPECT_EQ(await(ai::listModels("k")), 403);
    server.reply(FakeGeminiServer::Mode::ok);
    EXPECT_EQ(await(ai::listModels("otra-clave")), 200);
    EXPECT_EQ(server.lastPath(), "/v1beta/models");
    EXPECT_EQ(server.lastKeyHeader(), "otra-clave");
    EXPECT_EQ(server.lastTarget().find("clave"), std::string::npos);
}

// Two kinds of failure stay apart for callers: a reply that came but cannot be read raises
// GeminiResponseError, while a lost or overdue one raises NetworkError.
TEST(GeminiClient, UnreadableAnswersAndLostConnectionsRaise) {
    FakeGeminiServer server;
    server.reply(FakeGeminiServer::Mode::notJson);
    EXPECT_THROW(await(ai::generateContent("k", "q", 0.2)), ai::GeminiResponseError);
    server.reply(FakeGeminiServer::Mode::badUtf8);
    EXPECT_THROW(await(ai::generateContent("k", "q", 0.2)), ai::GeminiResponseError);
    server.reply(FakeGeminiServer::Mode::drop);
    EXPECT_THROW(await(ai::generateContent("k", "q", 0.2)), net::NetworkError);
    server.reply(FakeGeminiServer::Mode::late);
    net::RequestOptions quick;
    // Both limits are cut to 150 ms so that the late reply misses them and the test does not sit
    // through longer ones.
    quick.timeout = std::chrono::milliseconds(150);
    quick.deadline = std::chrono::milliseconds(150);
    EXPECT_THROW(await(ai::generateContent("k", "q", 0.2, quick)), net::NetworkError);
    EXPECT_THROW(await(ai::listModels("k", quick)), net::NetworkError);
}

TEST(HelpAssistant, AsksTheModelAndFallsBack) {
    FakeGeminiServer server;
    server.setText("  Respuesta de Gemini  ");
    EXPECT_EQ(await(settings::askHelpAssistant("¿Cómo?", "k")), "Respuesta de Gemini");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(server.lastBody())).object();
    const QString prompt = body["contents"][0]["parts"][0]["text"].toString();
    // The question lands between the quotation mark that ends the instruction and the one that
    // opens the closing text.
    EXPECT_TRUE(prompt.startsWith(settings::assistantInstruction() + "¿Cómo?\"\n\nResponde en formato Markdown"));
    EXPECT_TRUE(prompt.endsWith("listados arriba.\n"));

    // Spaces alone trim to nothing, which counts as no answer, so the fallback is used as it is
    // for a 403.
    server.setText("   ");
    EXPECT_EQ(await(settings::askHelpAssistant("¿Cómo?", "k")), settings::fallbackAnswer("¿Cómo?"));
    server.reply(FakeGeminiServer::Mode::status, 403);
    EXPECT_EQ(await(settings::askHelpAssistant("¿Cómo?", "k")), settings::fallbackAnswer("¿Cómo?"));
    // An unreadable reply is not turned into the fallback at this level. The exception reaches the
    // caller, which has to deal with it.
    server.reply(FakeGeminiServer::Mode::badUtf8);
    EXPECT_THROW(await(settings::askHelpAssistant("¿Cómo?", "k")), ai::GeminiResponseError);
}

}  // namespace
