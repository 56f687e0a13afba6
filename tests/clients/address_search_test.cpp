// Address suggestions against a fake Nominatim on 127.0.0.1: what a text
// sends (or does not), how answers become suggestions, the request pace and
// the latest text winning over a slow older answer.

#include "clients/address_search.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/prefs/preferences.h"
#include "support/await.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::clients;

namespace {

// Drives the address lookup from typed text to suggestions, against a local server whose answer
// depends on how the query begins: slow, failing, oddly shaped or two matches.
// AddressSearchService makes one lookup per call, while AddressSuggester sits on top and decides
// which texts go out and which answers still count. Server threads record each request under a
// mutex, and the tests read copies of those records to see what was really sent. Suggester tests
// must keep the Qt event loop turning while they wait for answers.
class FakeNominatim {
public:
    FakeNominatim() {
        server_.Get("/search", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string q = req.get_param_value("q");
            {
                // Recorded before any delay, so a test sees a slow request as soon as it arrives.
                // The lock ends with this block; holding it through the sleep would block the
                // accessors and other requests for 800 ms.
                std::lock_guard lock(mutex_);
                queries_.push_back(q);
                targets_.push_back(req.target);
                agents_.push_back(req.get_header_value("User-Agent"));
            }
            if (q.rfind("lento", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(800));
            if (q.rfind("caido", 0) == 0) {
                res.status = 503;
                return;
            }
            // Valid JSON with status 200, but an object where a list is expected.
            if (q.rfind("raro", 0) == 0) {
                res.set_content(R"({"error":"no"})", "application/json");
                return;
            }
            // The query goes into the JSON unescaped, so test texts must not contain quotes or
            // backslashes.
            res.set_content(R"([{"display_name":")" + q + R"(, Buenos Aires"},{"display_name":")" + q +
                                R"(, Córdoba"}])",
                            "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeNominatim() {
        // The thread has to be joined before the members go, since the handler uses the mutex and
        // the vectors.
        server_.stop();
        thread_.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/search").arg(port_)); }
    // Returns a copy taken under the lock, so the caller can go through it while new requests are
    // being recorded.
    std::vector<std::string> queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::vector<std::string> agents() const {
        std::lock_guard lock(mutex_);
        return agents_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> queries_, targets_, agents_;
};

class AddressSearchTest : public test::TempDirTest {
protected:
    // The server is a member and already listening here, so its port is known. Preferences go to a
    // file in the temporary folder, which keeps a test's endpoint setting apart from other
    // settings.
    void SetUp() override {
        TempDirTest::SetUp();
        prefs::Preferences::setInstancePath(file("prefs.ini"));
        service = std::make_shared<AddressSearchService>(server.url());
    }
    FakeNominatim server;
    std::shared_ptr<AddressSearchService> service;
};

}  // namespace

TEST_F(AddressSearchTest, AnswersBecomeSuggestionsAndFailuresGiveNone) {
    struct Case {
        QString text;
        QStringList expected;
    } cases[] = {
        {"Av Corrientes 1234", {"Av Corrientes 1234, Buenos Aires", "Av Corrientes 1234, Córdoba"}},
        {"caido", {}},
        {"raro", {}},
        {"   ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::await(service->searchAddress(c.text)), c.expected) << c.text.toStdString();
    // The blank text sent nothing; the others one each, with the agent and the fixed keys.
    ASSERT_EQ(server.targets().size(), 3u);
    // The target is the raw request line, so this also fixes the encoding of blanks and the order
    // of the parameters.
    EXPECT_EQ(server.targets()[0], "/search?q=Av%20Corrientes%201234&format=json&addressdetails=1&limit=5");
    for (const auto& agent : server.agents()) EXPECT_EQ(agent, "Brenca_App/1.0");
    // Nobody listening: no suggestions, no error.
    AddressSearchService closed(QUrl("http://127.0.0.1:9/search"));
    EXPECT_TRUE(test::await(closed.searchAddress("Av Mitre")).isEmpty());
}

TEST_F(AddressSearchTest, ShortOrBlankTextsSendNothing) {
    AddressSuggester suggester(service, nullptr, std::chrono::milliseconds(50));
    suggester.setText("Av");
    suggester.setText("   ");
    EXPECT_EQ(suggester.requestsSent(), 0);
    // Three characters are enough even when the last is a blank, so the length is taken before
    // trimming; three blanks alone still send nothing.
    suggester.setText("Av ");
    EXPECT_EQ(suggester.requestsSent(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return suggester.suggestions().size() == 2; }, 5000));
    // The trailing blank reached the server too, as the echoed text shows.
    EXPECT_EQ(suggester.suggestions().front(), "Av , Buenos Aires");
    // Falling below three characters clears the list at once, without waiting for an event.
    suggester.setText("Av");
    EXPECT_TRUE(suggester.suggestions().isEmpty());
}

TEST_F(AddressSearchTest, TypingFastSendsOneRequestPerIntervalForTheLatestText) {
    AddressSuggester suggester(service, nullptr, std::chrono::milliseconds(400));
    // The first text goes out immediately and the other four arrive within the 400 ms interval.
    // Each replaces the one waiting, so five texts give two requests, "Bel" and "Belgrano".
    for (const char* t : {"Bel", "Belg", "Belgr", "Belgra", "Belgrano"}) suggester.setText(QString::fromUtf8(t));
    EXPECT_EQ(suggester.requestsSent(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.queries().size() == 2; }, 5000));
    EXPECT_EQ(server.queries(), (std::vector<std::string>{"Bel", "Belgrano"}));
    // An answer for "Bel" cannot satisfy this wait, because the text had already moved on when it
    // came back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return suggester.suggestions().size() == 2; }, 5000));
    EXPECT_EQ(suggester.suggestions().front(), "Belgrano, Buenos Aires");
}

TEST_F(AddressSearchTest, ASlowAnswerForAnOlderTextIsDropped) {
    AddressSuggester suggester(service, nullptr, std::chrono::milliseconds(50));
    suggester.setText("lento 1");
    // Waits longer than the 50 ms interval, so the next text is not held back by the pace while
    // the first answer is still about 700 ms away.
    QTest::qWait(100);
    suggester.setText("Rivadavia");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.queries().size() == 2; }, 5000));
    QTest::qWait(1200);  // the slow answer has come back by now
    EXPECT_EQ(suggester.suggestions(), (QStringList{"Rivadavia, Buenos Aires", "Rivadavia, Córdoba"}));
}

TEST_F(AddressSearchTest, TheEndpointIsASettingAndMapsLinksEncodeBlanksAsPercent20) {
    // Needs preferences with no endpoint stored, so it comes before the settings below.
    EXPECT_EQ(AddressSearchService::configuredEndpoint(), QUrl(kDefaultAddressSearchUrl));
    prefs::Preferences::instance().setString(QString::fromLatin1(kAddressSearchUrlKey), server.url().toString());
    EXPECT_EQ(AddressSearchService::configuredEndpoint(), server.url());
    // A stored address that is not a web URL is ignored and the default is used.
    prefs::Preferences::instance().setString(QString::fromLatin1(kAddressSearchUrlKey), "file:///etc/passwd");
    EXPECT_EQ(AddressSearchService::configuredEndpoint(), QUrl(kDefaultAddressSearchUrl));
    // The comma becomes %2C as well, so the whole address stays one query value.
    EXPECT_EQ(googleMapsSearchLink("Av. Mitre 100, Quilmes").toEncoded(),
              "https://www.google.com/maps/search/?api=1&query=Av.%20Mitre%20100%2C%20Quilmes");
}
