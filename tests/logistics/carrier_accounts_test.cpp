// The carrier-account client against a fake cloud service on 127.0.0.1: what
// each call sends, how every kind of reply is read, and that failures of the
// list are reported instead of passing for an empty list.

#include <gtest/gtest.h>

#include <QJsonArray>

#include "fake_carrier_server.h"
#include "logistics/shipping_api_service.h"
#include "platform/core/errors.h"
#include "support/await.h"

using namespace bk;
using namespace bk::logistics;
using namespace std::chrono_literals;

namespace {

// Full path as the server sees it, also the key for looking up recorded requests. The configured
// base address already ends in "/api", and the changing calls add "/add", "/update", "/toggle" or
// "/delete".
const std::string kList = "/api/shipping/providers";

// GoogleTest builds a new fixture for each test, so every test starts with a fresh server, zero
// request counts and permission to manage.
class CarrierAccounts : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read its current state when called, so a service made
    // here must not outlive the test.
    ShippingApiService client(std::chrono::milliseconds timeout = 15s) {
        ShippingApiConfig c;
        // The key contains "&" and a space, which would be mangled if it were pasted into a query
        // string unescaped.
        c.account = [this] { return std::make_pair(server.apiBase(), QStringLiteral("LIC&42 x")); };
        c.machineId = [] { return QStringLiteral("PC-1"); };
        c.mayManage = [this] { return manage; };
        c.timeout = timeout;
        return ShippingApiService(c);
    }
    std::vector<ShippingCarrierAccount> list() { return test::await(client().listCarriers()); }
    // The marker returned when nothing is thrown contains none of the expected reasons, so a list
    // that wrongly succeeds fails the check and shows up plainly in the output.
    QString listError() {
        try {
            list();
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return QStringLiteral("<sin error>");
    }

    test::FakeCarrierServer server;
    bool manage = true;
};

TEST_F(CarrierAccounts, ListSendsTheKeyInAHeaderAndReadsEveryElement) {
    // Numbers are read leniently but flags narrowly: id 7.9 becomes 7, while is_active is true for
    // 1.0 and false for 0, 2 or a missing value. Missing texts become empty strings and do not
    // drop the element.
    server.reply(200, R"({"success":true,"providers":[
        {"id":7.9,"provider_name":"andreani","display_name":"Andreani Express","default_service_type":"EST","is_active":1.0},
        {"id":8,"provider_name":"manual","is_active":0},
        {"id":9,"is_active":2},
        {"id":10}]})");
    const auto accounts = list();
    ASSERT_EQ(accounts.size(), 4u);
    EXPECT_EQ(accounts[0].id, 7);
    EXPECT_EQ(accounts[0].displayName, "Andreani Express");
    EXPECT_EQ(accounts[0].defaultServiceType, "EST");
    EXPECT_TRUE(accounts[0].isActive);
    EXPECT_EQ(accounts[1].providerName, "manual");
    EXPECT_TRUE(accounts[1].displayName.isEmpty());
    EXPECT_FALSE(accounts[1].isActive);
    EXPECT_FALSE(accounts[2].isActive);
    EXPECT_FALSE(accounts[3].isActive);

    const auto seen = server.seen(kList);
    EXPECT_EQ(seen.accountKey, "LIC&42 x");
    // The account key travels in a header and stays out of the URL; the machine id is the part
    // sent in the query.
    EXPECT_FALSE(seen.query.count("license_key"));
    EXPECT_EQ(seen.query.at("machine_id"), "PC-1");
    EXPECT_EQ(seen.contentType, "application/json");
    EXPECT_EQ(seen.accept, "application/json");
}

TEST_F(CarrierAccounts, ListWithoutProvidersIsEmptyButEveryFailureIsReported) {
    // A successful reply may leave out the list or give null, and both mean no accounts. A value
    // of another type is an error, as the cases below show.
    server.reply(200, R"({"success":true})");
    EXPECT_TRUE(list().empty());
    server.reply(200, R"({"success":true,"providers":null})");
    EXPECT_TRUE(list().empty());

    // The flag must be a JSON boolean, so the string "true" counts as a refusal. One bad element
    // fails the whole list: the valid id 1 is not returned when its neighbour has no id. A
    // readable refusal with status 401 shows the service's own message, while an unreadable body
    // or one that is not an object gets a reason from the client.
    struct Case {
        int status;
        std::string body;
        const char* expected;  // part of the reason shown
    } cases[] = {
        {200, R"({"success":"true","providers":[]})", "rechazó"},
        {401, R"({"success":false,"message":"Licencia inválida"})", "Licencia inválida"},
        {200, R"({"success":true,"providers":[{"id":1},{"provider_name":"x"}]})", "\"id\" no es un número"},
        {200, R"({"success":true,"providers":[{"id":1,"is_active":"1"}]})", "\"is_active\""},
        {200, R"({"success":true,"providers":{}})", "\"providers\""},
        {500, "<html>Internal</html>", "ilegible"},
        {200, "[1,2]", "objeto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.reply(c.status, c.body);
        EXPECT_TRUE(listError().contains(QString::fromUtf8(c.expected))) << listError().toStdString();
    }
}

TEST_F(CarrierAccounts, UnreachableOrLateServiceIsAFailureNotAnEmptyList) {
    // Four times the client's limit of 200 ms, and it stays in force for both calls below.
    server.delay(800ms);
    EXPECT_THROW(test::await(client(200ms).listCarriers()), AppError);
    // The same timeout that makes the list throw comes back from a changing call as a result with
    // success false and a message.
    const CarrierResult late = test::await(client(200ms).deleteCarrier(3));
    EXPECT_FALSE(late.success);
    EXPECT_FALSE(late.message.isEmpty());

    ShippingApiConfig c;
    c.account = [] { return std::make_pair(QStringLiteral("http://nube.example.test/api"), QStringLiteral("K")); };
    c.machineId = [] { return QStringLiteral("PC"); };
    EXPECT_THROW(test::await(ShippingApiService(c).listCarriers()), AppError);  // plain http off this computer
}

TEST_F(CarrierAccounts, ChangingCallsSendTheirKeysInOrder) {
    auto api = client();
    server.reply(200, R"({"success":true,"message":"OK"})");
    const CarrierResult added = test::await(api.addCarrier({}, QStringLiteral("Manual / Propio"),
                                                           QStringLiteral("manual"), QString()));
    EXPECT_TRUE(added.success);
    EXPECT_EQ(added.message, "OK");
    EXPECT_FALSE(added.providerId);
    // Bodies are compared as exact text, so the order of keys counts. QJsonObject sorts its keys
    // and would put "display_name" first, so the body cannot come from serialising one directly.
    // An empty service type and empty credentials are still sent.
    EXPECT_EQ(server.seen(kList + "/add").body,
              R"({"license_key":"LIC&42 x","machine_id":"PC-1","provider_name":"manual",)"
              R"("display_name":"Manual / Propio","service_type":"","credentials":{}})");

    // Credentials keep the order given, here not alphabetical, and an empty value is sent as "".
    test::await(api.addCarrier({{QStringLiteral("usuario"), QStringLiteral("u")},
                                {QStringLiteral("password"), QStringLiteral("p")},
                                {QStringLiteral("contrato"), QStringLiteral("c")},
                                {QStringLiteral("postal_origen"), QString()}},
                               QStringLiteral("A"), QStringLiteral("andreani"), QStringLiteral("EST")));
    EXPECT_TRUE(server.seen(kList + "/add").body.endsWith(
        R"("credentials":{"usuario":"u","password":"p","contrato":"c","postal_origen":""}})"));

    // Without credentials the key is left out altogether, and the flag goes out as the number 0,
    // not false.
    test::await(api.updateCarrier(5, QStringLiteral("X"), QStringLiteral("S"), false, std::nullopt));
    EXPECT_EQ(server.seen(kList + "/update").body,
              R"({"license_key":"LIC&42 x","machine_id":"PC-1","id":5,"display_name":"X",)"
              R"("default_service_type":"S","is_active":0})");
    // An empty set is treated like none, unlike in addCarrier, which sends "{}". Stored
    // credentials are thus not overwritten with an empty object by accident.
    test::await(api.updateCarrier(5, QStringLiteral("X"), QStringLiteral("S"), true, CarrierCredentials{}));
    EXPECT_FALSE(server.body(kList + "/update").contains(QStringLiteral("credentials")));
    test::await(api.updateCarrier(5, QStringLiteral("X"), QStringLiteral("S"), true,
                                  CarrierCredentials{{QStringLiteral("api_key"), QStringLiteral("k")}}));
    EXPECT_EQ(server.body(kList + "/update").value(QStringLiteral("credentials")).toObject().value(QStringLiteral("api_key")),
              QStringLiteral("k"));

    // The wanted state is sent, not a request to flip it, so repeating the call asks for the same
    // outcome.
    test::await(api.toggleCarrier(5, true));
    EXPECT_EQ(server.seen(kList + "/toggle").body, R"({"license_key":"LIC&42 x","machine_id":"PC-1","id":5,"is_active":1})");
    test::await(api.deleteCarrier(5));
    EXPECT_EQ(server.seen(kList + "/delete").body, R"({"license_key":"LIC&42 x","machine_id":"PC-1","id":5})");
}

TEST_F(CarrierAccounts, ChangingRepliesAreReadStrictly) {
    auto api = client();
    // The fraction is cut off, not rounded: 12.7 gives 12.
    server.reply(200, R"({"success":true,"message":"Alta","provider_id":12.7})");
    EXPECT_EQ(test::await(api.addCarrier({}, "a", "manual", "")).providerId, 12);

    // Here is_active has to be a JSON boolean, whereas the list carries it as a number.
    server.reply(200, R"({"success":true,"is_active":false})");
    const auto paused = test::await(api.toggleCarrier(1, false));
    EXPECT_TRUE(paused.success);
    EXPECT_EQ(paused.isActive, false);
    EXPECT_TRUE(paused.message.isEmpty());

    // The service reports success, but the number 1 is the wrong type for this field. The whole
    // call then counts as failed, the message names the field and isActive stays empty.
    server.reply(200, R"({"success":true,"is_active":1})");
    const auto wrongType = test::await(api.toggleCarrier(1, true));
    EXPECT_FALSE(wrongType.success);
    EXPECT_TRUE(wrongType.message.contains(QStringLiteral("is_active")));
    EXPECT_FALSE(wrongType.isActive);

    // A readable JSON body is used even with status 500, so the service's message reaches the
    // user; the HTML body below gets the client's own text.
    server.reply(500, R"({"success":false,"message":"x"})");
    const auto refused = test::await(api.deleteCarrier(1));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, "x");

    server.reply(500, "<html>oops</html>", "text/html");
    const auto html = test::await(api.updateCarrier(1, "a", "", true, std::nullopt));
    EXPECT_FALSE(html.success);
    EXPECT_TRUE(html.message.contains(QStringLiteral("ilegible")));

    // A missing flag and the number 1 both count as failure: success needs a real true.
    server.reply(200, R"({"message":"sin bandera"})");
    EXPECT_FALSE(test::await(api.deleteCarrier(1)).success);
    server.reply(200, R"({"success":1})");
    EXPECT_FALSE(test::await(api.deleteCarrier(1)).success);
}

TEST_F(CarrierAccounts, WithoutManagePermissionNothingIsSent) {
    // The refusal has to come from the client itself, since the fake server would answer success
    // by default.
    manage = false;
    auto api = client();
    const auto refused = test::await(api.deleteCarrier(1));
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.message.isEmpty());
    EXPECT_FALSE(test::await(api.addCarrier({}, "a", "manual", "")).success);
    // Looking up a path that was never requested gives an empty record, so a count of 0 means no
    // request arrived.
    EXPECT_EQ(server.seen(kList + "/delete").count, 0);
    EXPECT_EQ(server.seen(kList + "/add").count, 0);
    server.reply(200, R"({"success":true,"providers":[]})");
    EXPECT_TRUE(list().empty());  // viewing stays open
}

}  // namespace
