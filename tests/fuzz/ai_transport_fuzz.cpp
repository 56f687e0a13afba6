// The AI service's answer: any body of a 200 answer is refused as unreadable
// or read into its first candidate's text; another status is passed on
// without being read as an answer.

#include "fuzz/fuzz_target.h"
#include "platform/ai/gemini_client.h"

// Each target in its own namespace: the suite builds them in one batch.
namespace bk::fuzz::ai_transport_target {

BK_FUZZ_TARGET(ai_transport) {
    const QByteArray body = bk::fuzz::bytes(data, size);
    try {
        const bk::ai::GeminiAnswer answer = bk::ai::readGeminiAnswer(200, body);
        BK_FUZZ_CHECK(answer.status == 200, "status");
        if (answer.text) BK_FUZZ_CHECK(answer.hasCandidates, "a text without candidates");
    } catch (const bk::ai::GeminiResponseError&) {
    }
    try {
        const bk::ai::GeminiAnswer refused = bk::ai::readGeminiAnswer(503, body);
        BK_FUZZ_CHECK(!refused.text && !refused.hasCandidates, "a 503 read as an answer");
    } catch (const bk::ai::GeminiResponseError&) {
        // its body is not even text
    }
}

}  // namespace bk::fuzz::ai_transport_target
