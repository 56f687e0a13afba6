// The publish dialog over the fake relay and a real catalogue: which products
// the picker offers, the category browser, what a publication sends (pictures
// by address, uploaded or left out; whole stock; description), refusals; and
// the screen's readings of loosely typed relay records.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "catalog/product_images.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/product_repository.h"
#include "marketplace/meli_view_rules.h"
#include "marketplace/ui/meli_publish_dialog.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "pos/pos_records.h"
#include "support/await.h"
#include "support/fake_store_server.h"
#include "support/store_test.h"

using namespace bk;
using namespace bk::marketplace;
using namespace bk::marketplace::ui;
using bk::test::FakeStoreServer;

namespace {

// Drives the real publish dialog over a fake relay and a test database, and checks the plain
// functions that read loosely typed relay records. Tests go through open(), which shows a new
// dialog and waits for its root categories, or through publish(), which also chooses a category,
// publishes and returns the body the relay received. They then read the dialog's state, its
// widgets found by object name, and the relay's recorded requests. At most one dialog exists at a
// time, and it has to go before the store and the folder override are taken down.
class MeliPublishTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        system::overrideDocumentsFolder(dir());
        // The second root category has no name, and its id is a number instead of text.
        relay.setCategories("", {QJsonObject{{"id", "MLA1"}, {"name", "Ropa"}}, QJsonObject{{"id", 7}}});
        // MLA11 gets no children of its own, which makes it the leaf in the browser test.
        relay.setCategories("MLA1", {QJsonObject{{"id", "MLA11"}, {"name", "Remeras"}}});
    }
    void TearDown() override {
        // The dialog was built on scope and the test store, so it is deleted while both still
        // exist. Deleting a null pointer is harmless when a test opened none.
        delete dialog;
        // Gives events still queued after the deletion a chance to run before the folder and the
        // store change.
        QTest::qWait(1);
        system::overrideDocumentsFolder({});
        StoreTest::TearDown();
    }
    std::shared_ptr<MarketplaceClient> client() {
        return std::make_shared<MarketplaceClient>(relay.relayBase(), QStringLiteral("LIC"), QStringLiteral("PC-1"));
    }
    // Without a product the dialog starts at the picker; `published` holds the sync ids the picker
    // must leave out.
    MercadoLibrePublishDialog* open(std::optional<data::Product> product, QSet<QString> published = {}) {
        delete dialog;
        dialog = new MercadoLibrePublishDialog(scope, client(), std::move(product), std::move(published));
        dialog->show();
        // The root categories arrive after the dialog is shown; until then categoryLevel cannot be
        // relied on.
        settle([&] { return !dialog->categoriesLoading; });
        return dialog;
    }
    template <class F>
    void settle(F done) {
        EXPECT_TRUE(QTest::qWaitFor(done, 5000));
        // Objects released with deleteLater remain children until this event is delivered, and
        // findChild could still return them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList pickerNames() {
        // Needed here too: setting the search text rebuilds the list without going through
        // settle(), and rows on their way out would be listed with the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList names;
        for (auto* row : dialog->findChildren<QPushButton*>("meliPickerRow")) names << row->accessibleName();
        return names;
    }
    // Publishes `product` under the first root category; the request sent.
    std::optional<QJsonObject> publish(const data::Product& product) {
        // Recorded requests are dropped first, so the checks on publishing and on uploads see this
        // publication alone.
        relay.clearRequests();
        open(product);
        dialog->chooseCategory({QStringLiteral("MLA1"), QStringLiteral("Ropa")});
        test::await(dialog->publishProductOnMeli());
        const auto sent = relay.requestsTo("/api/meli/publish");
        // Empty means the dialog stopped before sending. A request the relay refused is still
        // recorded, so it is returned like any other.
        if (sent.empty()) return std::nullopt;
        return FakeStoreServer::parse(sent.back().body);
    }
    // A file in the pictures folder, or elsewhere when `outside`.
    QString picture(qint64 bytes, const QString& name, bool outside = false) {
        // Opening for writing does not create missing folders, so the pictures folder has to exist
        // already. The file is flushed and closed when f goes out of scope.
        QFile f(outside ? file(name) : QDir(catalog::productImagesFolder()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        return f.fileName();
    }

    FakeStoreServer relay;
    state::AppScope scope;
    MercadoLibrePublishDialog* dialog = nullptr;
};

TEST_F(MeliPublishTest, ThePickerOffersSyncedUnlistedProductsByNameAtMostForty) {
    // Padding to two digits makes the order by name match the numeric order, from "Producto 00" to
    // "Producto 44".
    for (int i = 0; i < 45; ++i) test::storeProduct(db(), QStringLiteral("Producto %1").arg(i, 2, 10, QLatin1Char('0')), 10, 1);
    const data::Product listed = test::storeProduct(db(), "AAA publicado", 10, 1);
    data::Product unsynced = test::storeProduct(db(), "AAA sin código", 10, 1);
    // Stored again without its sync id, since storeProduct gives products one. Both "AAA" products
    // would sort first, so any leak shows at the top of the list.
    unsynced.syncId.reset();
    db().write([&] { data::products(db()).put(unsynced); });
    test::storeProduct(db(), "REMERA LISA", 8900, 3);

    open(std::nullopt, {*listed.syncId});
    settle([&] { return !pickerNames().isEmpty(); });
    const QStringList names = pickerNames();
    // 46 products qualify, so the limit cuts the list. ASSERT stops the test before first() is
    // called on an empty list.
    ASSERT_EQ(names.size(), 40);
    EXPECT_EQ(names.first(), "Producto 00");
    EXPECT_FALSE(names.contains("AAA publicado"));
    EXPECT_FALSE(names.contains("AAA sin código"));

    // The search ignores case and outer spaces. "REMERA LISA" sorts after the forty rows shown
    // before, so the search must cover the whole catalogue and not just the visible rows.
    dialog->searchField()->setText(" remera ");
    EXPECT_EQ(pickerNames(), QStringList{"REMERA LISA"});
    dialog->searchField()->setText("nada");
    EXPECT_TRUE(pickerNames().isEmpty());
    EXPECT_TRUE(dialog->findChild<QLabel*>("meliPickerEmpty"));

    dialog->searchField()->setText("remera");
    QTest::mouseClick(dialog->findChildren<QPushButton*>("meliPickerRow").first(), Qt::LeftButton);
    ASSERT_TRUE(dialog->selectedProduct);
    EXPECT_EQ(dialog->selectedProduct->name, "REMERA LISA");
    EXPECT_EQ(dialog->findChild<QLabel*>("meliPublishFacts")->text(), "$8900.00 · stock 3 · sin foto");
}

TEST_F(MeliPublishTest, TheCategoryBrowserWalksTheTreeAndChoosingIsSeparate) {
    const data::Product p = test::storeProduct(db(), "Remera", 10, 1);
    open(p);
    ASSERT_EQ(dialog->categoryLevel.size(), 2);
    // The product is already set, so the missing category is what keeps the button disabled.
    EXPECT_FALSE(dialog->findChild<QPushButton*>("meliPublishSubmit")->isEnabled());
    EXPECT_TRUE(dialog->findChild<QLabel*>("meliPublishHint"));

    test::await(dialog->openMeliCategory(dialog->categoryLevel.at(0).toObject()));
    EXPECT_EQ(dialog->categoryPath.size(), 1u);
    // Going down a level only extends the path; a category is chosen by a separate step.
    EXPECT_FALSE(dialog->chosenCategory);
    test::await(dialog->openMeliCategory(dialog->categoryLevel.at(0).toObject()));  // a leaf
    EXPECT_TRUE(dialog->categoryLevel.isEmpty());
    EXPECT_EQ(dialog->findChild<QLabel*>("meliCategoryLeaf")->text(), "Sin subcategorías: elegí esta categoría.");
    test::await(dialog->backMeliCategory());
    EXPECT_EQ(dialog->categoryLevel.at(0).toObject().value("name").toString(), "Remeras");
    test::await(dialog->backMeliCategory());  // from the first level: the root again
    EXPECT_TRUE(dialog->categoryPath.empty());
    EXPECT_EQ(dialog->categoryLevel.size(), 2);

    // With the relay refusing, the path must stay as it was: a failed descent may not leave the
    // browser pointing at a level it never loaded.
    relay.refuseRelayPath("/api/meli/categories");
    test::await(dialog->openMeliCategory(dialog->categoryLevel.at(0).toObject()));
    EXPECT_EQ(dialog->categoryError, "No se pudieron cargar las subcategorías");
    EXPECT_TRUE(dialog->categoryPath.empty());
    relay.clearRelayRefusals();
    // A click returns before the reload is over, hence the wait; the calls above are awaited
    // directly.
    QTest::mouseClick(dialog->findChild<QPushButton*>("meliCategoryRetry"), Qt::LeftButton);
    settle([&] { return !dialog->categoriesLoading; });
    EXPECT_FALSE(dialog->categoryError);

    dialog->chooseCategory({QStringLiteral("7"), QStringLiteral("7")});  // a row without name shows its id
    EXPECT_TRUE(dialog->findChild<QPushButton*>("meliPublishSubmit")->isEnabled());
    EXPECT_EQ(dialog->findChild<QLabel*>("meliChosenCategory")->text(), "Elegida: 7");
}

TEST_F(MeliPublishTest, WhatAPublicationSends) {
    data::Product base = test::storeProduct(db(), "Remera", 1500.5, 0);
    // Changed only in memory: the stored product keeps a stock of 0. The 3 sent below shows that
    // the dialog works from the product it is given, and that 3.7 is cut down, not rounded to 4.
    base.stock = 3.7;
    base.shortDescription = QStringLiteral("Algodón");
    struct Case {
        QString image;
        std::optional<QString> upload;  // the upload's file name, none when nothing goes up
        QJsonValue pictures;            // undefined: left out
    };
    // Exactly 5 MiB (5 x 1024 x 1024 bytes), the largest size that is uploaded; the next file is
    // one byte over and is left out.
    const QString exact = picture(5'242'880, "FOTO.JPG");
    const QString over = picture(5'242'881, "GRANDE.JPG");
    const QString elsewhere = picture(100, "PRIVADA.JPG", true);
    const std::vector<Case> cases{
        {"https://cdn.test/a.jpg", std::nullopt, QJsonArray{"https://cdn.test/a.jpg"}},
        {"HTTPS://cdn.test/a.jpg", std::nullopt, QJsonValue::Undefined},  // a path that does not exist
        {exact, QStringLiteral("meli.jpg"), QJsonArray{"https://cdn.relay.test/meli.jpg"}},
        {over, std::nullopt, QJsonValue::Undefined},
        {elsewhere, std::nullopt, QJsonValue::Undefined},  // not one of the program's copies
        {"", std::nullopt, QJsonValue::Undefined},
    };
    // A picture that cannot be used does not block the publication: each case is sent and
    // accepted, with or without it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        data::Product p = base;
        p.mainImage = c.image;
        const auto sent = publish(p);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->value("available_quantity").toInteger(), 3);
        EXPECT_EQ(sent->value("price").toDouble(), 1500.5);
        EXPECT_EQ(sent->value("description").toString(), "Algodón");
        EXPECT_EQ(sent->value("category_id").toString(), "MLA1");
        // value() gives Undefined for a key that is absent, so this tells a field left out from
        // one sent as null or as an empty array.
        EXPECT_EQ(sent->value("pictures"), c.pictures);
        const auto uploads = relay.requestsTo("/api/store/upload-image");
        ASSERT_EQ(uploads.size(), c.upload ? 1u : 0u);
        if (c.upload) {
            const QJsonObject body = FakeStoreServer::parse(uploads[0].body);
            // FOTO.JPG goes up as meli.jpg: the user's own file name is not sent, and the
            // extension is put in lower case.
            EXPECT_EQ(body.value("filename").toString(), *c.upload);
            EXPECT_EQ(body.value("product_sync_id").toString(), *p.syncId);
            // Only the file of exactly 5 MiB is uploaded, so decoding must give back that full
            // size.
            EXPECT_EQ(QByteArray::fromBase64(body.value("image_base64").toString().toLatin1()).size(), 5'242'880);
        }
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        ASSERT_TRUE(dialog->publishReply());
        EXPECT_EQ(dialog->publishReply()->value("item").toObject().value("ml_item_id").toString(), "MLA900");
    }
}

TEST_F(MeliPublishTest, RefusalsStayInTheDialogAndSendNothingWithoutASyncId) {
    data::Product unsynced = test::storeProduct(db(), "Sin código", 10, 1);
    unsynced.syncId.reset();
    // Holds because publish() returns an empty optional: no request reached the relay's publish
    // path.
    EXPECT_FALSE(publish(unsynced));
    EXPECT_EQ(dialog->publishError,
              "El producto todavía no sincronizó con el servidor (sin código interno). Guardá el producto y volvé a "
              "intentar.");
    EXPECT_TRUE(relay.requestsTo("/api/store/upload-image").empty());

    relay.refuseRelayPath("/api/meli/publish");
    const data::Product p = test::storeProduct(db(), "Mate", 10, 1);
    // True although the relay refuses, since the attempt itself was recorded; the refusal shows in
    // the dialog's state below.
    EXPECT_TRUE(publish(p));
    EXPECT_EQ(dialog->publishError, "No se pudo publicar en MELI");
    // The flag has to drop after a failure, or the dialog would remain in its publishing state.
    EXPECT_FALSE(dialog->publishing);
    EXPECT_FALSE(dialog->publishReply());
    EXPECT_TRUE(dialog->isVisible());
    // isVisible is true only when the parents are visible too, so this depends on open() having
    // shown the dialog.
    EXPECT_TRUE(dialog->findChild<QLabel*>("meliPublishErrorText")->isVisible());
}

// ------------------------------------------------------------------ readings

TEST(MeliViewRules, LooselyTypedKeys) {
    // A whole number reads without decimals, so an id sent as 12.0 matches one sent as "12".
    EXPECT_EQ(jsonText(QJsonValue(12.0)), "12");
    EXPECT_EQ(jsonText(QJsonValue("x")), "x");
    EXPECT_FALSE(jsonText(QJsonValue()));
    EXPECT_EQ(jsonDecimal(QJsonValue("150")), 150.0);
    EXPECT_EQ(jsonDecimal(QJsonValue("1.5")), 1.5);
    // Only a point is taken as the decimal mark; a comma gives no value instead of a wrong one. A
    // boolean is not read as 1 either.
    EXPECT_FALSE(jsonDecimal(QJsonValue("1,5")));
    EXPECT_FALSE(jsonDecimal(QJsonValue(true)));
    EXPECT_TRUE(isProcessedFlag(QJsonValue(1)));
    EXPECT_TRUE(isProcessedFlag(QJsonValue(true)));
    // The flag is taken as a number or a boolean; the text "true" does not count.
    EXPECT_FALSE(isProcessedFlag(QJsonValue("true")));
    EXPECT_EQ(meliMoney(1234.5), "$1234.50");
}

TEST(MeliViewRules, ItemLinesDatesAndPictureNames) {
    struct Lines {
        QJsonValue json;
        QStringList lines;
    };
    // The field is text that itself holds JSON, and anything but an array gives no lines. A
    // quantity of 2.9 is cut to 2 and a missing one counts as 1; the name falls back from title to
    // item_id to "Ítem". One element that is not an object empties the whole list, even with a
    // good line before it.
    for (const Lines& c : {Lines{QJsonValue("no es json"), {}}, Lines{QJsonValue(R"({"a":1})"), {}},
                           Lines{QJsonValue(R"([{"title":"Remera","quantity":2.9},{"item_id":"MLA1"},{}])"),
                                 {"2× Remera", "1× MLA1", "1× Ítem"}},
                           Lines{QJsonValue(R"([{"title":"X"},3])"), {}}})
        EXPECT_EQ(orderItemLines(c.json), c.lines);

    // The time shown is the 18:22 written in the text; the offset after it does not shift it.
    EXPECT_EQ(questionDateText(QJsonValue("2026-03-04T18:22:10.000-03:00")), "04/03 18:22");
    EXPECT_EQ(questionDateText(QJsonValue("2026-03-04 09:05")), "04/03 09:05");
    // The shape is right but 30 February does not exist, so the date is checked and gives the same
    // dash as a missing one.
    EXPECT_EQ(questionDateText(QJsonValue("2026-02-30T10:00:00")), "—");
    EXPECT_EQ(questionDateText(QJsonValue()), "—");

    EXPECT_EQ(publishPictureFileName("/home/ana/Fotos/FOTO.JPEG"), "meli.jpeg");
    // The dot belongs to a folder, not to the file, so there is no extension and jpg is used. In
    // the next case backslashes separate folders as well, and only the part after the last dot
    // counts.
    EXPECT_EQ(publishPictureFileName("/home/ana/mis.fotos/foto"), "meli.jpg");
    EXPECT_EQ(publishPictureFileName("C:\\Fotos\\a.b.PNG"), "meli.png");
}

}  // namespace
