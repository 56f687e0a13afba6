// The product editor's dialogs reached from its own buttons, as the user
// reaches them: the tag picker, the WhatsApp share, the replacement of the
// variant rows and a variant's photos; each one's answer shows on the page
// and, saved, in the store.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "app/session.h"
#include "catalog/ui/product_form_screen.h"
#include "catalog/ui/product_sections.h"
#include "data/database_service.h"
#include "data/records.h"
#include "inventory/taxonomy_repository.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"
#include "platform/system/url_launcher.h"
#include "support/await.h"
#include "support/fake_gemini_server.h"
#include "support/file_answers.h"
#include "support/snacks.h"
#include "support/store_test.h"

using namespace bk;
using namespace bk::catalog::ui;

namespace {

// Drives a real product form with mouse and key events and checks what each dialog leaves in the
// form state, then in the store, in an opened link or in a notice. SetUp puts an ADMIN user in the
// store and the session before a screen exists; each test then opens one screen, presses buttons
// by object name and waits for the dialogs to come and go. Nothing is expected to be ready right
// after a click, so results are polled with a time limit. The screen and the test share one scope
// and one store, which is why a save can be checked by reading the store directly.
class CatalogRoads : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Links land in `opened` instead of a browser. The lambda holds `this`, so TearDown has to
        // take it out before the fixture dies.
        system::setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        data::User user;
        user.name = "Ana";
        user.email = "ana@kiosco.com";
        user.pinCode = "x";
        user.role = "ADMIN";
        user.companyId = "VERAVER_I";
        db().write([&] { data::users(db()).put(user); });
        scope.get<app::Session>().setSessionUser(user);
        // The permission set is computed for the session user, so it is awaited only after
        // setSessionUser; a screen opened later finds it already resolved.
        test::await(scope.get<app::PermissionProviders>().permissionSet.future());
    }
    void TearDown() override {
        // The screen goes first, while the scope and the store it works on still exist.
        screen.reset();
        system::setUrlOpener({});
        system::overrideDocumentsFolder({});
        // One turn of the event loop lets deferred deletions and queued events run before the base
        // class tears the store down.
        QTest::qWait(1);
        StoreTest::TearDown();
    }

    data::Product storedMate() {
        data::Product p;
        p.name = "Mate";
        p.barcode = "123";
        p.price = 1500;
        p.companyId = "VERAVER_I";
        p.syncId = newId();
        // The put has to leave the new id in `p`: the tag test finds the product again through the
        // returned `id`.
        db().write([&] { data::products(db()).put(p); });
        return p;
    }
    // With nullopt the form starts a new product, otherwise it edits the given one. An ASSERT here
    // only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
    void open(std::optional<data::Product> product) {
        screen = std::make_unique<ProductFormScreen>(scope, std::move(product));
        screen->resize(900, 700);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    // Clicks the visible button `name` of `in` with the mouse.
    static void press(QWidget* in, const char* name) {
        auto* b = in->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isVisible()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Looks the dialog up again on each poll, since it may not exist yet, and gives null when it
    // is missing or still hidden after 3 seconds.
    QDialog* shown(const char* name) {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>(name)) && d->isVisible(); }, 3000);
        return d && d->isVisible() ? d : nullptr;
    }
    // A dialog counts as gone whether it was deleted or just hidden. One that never opened counts
    // as well, so call `shown` first.
    bool gone(const char* name) {
        return QTest::qWaitFor([&] {
            QDialog* d = screen->findChild<QDialog*>(name);
            return !d || !d->isVisible();
        }, 3000);
    }

    state::AppScope scope;
    // Declared after `scope`, so it is also destroyed before it if TearDown did not get to reset
    // it.
    std::unique_ptr<ProductFormScreen> screen;
    std::vector<QUrl> opened;
};

}  // namespace

TEST_F(CatalogRoads, ANewTagFromItsButtonIsSavedWithTheProduct) {
    const data::Product mate = storedMate();
    ASSERT_NO_FATAL_FAILURE(open(mate));
    press(screen.get(), "productAddTag");
    QDialog* dialog = shown("tagDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QLineEdit*>("tagDialogName"), "Oferta");
    press(dialog, "tagDialogAdd");
    ASSERT_TRUE(gone("tagDialog"));
    // The tag is in the form before any save; the store is checked separately below.
    EXPECT_EQ(screen->form().tags, QStringList{"Oferta"});

    press(screen.get(), "productSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::products(db()).get(mate.id)->tags == QStringList{"Oferta"}; }, 5000));
    // The new tag must also exist as a taxonomy item of its own, and exactly once, not just as
    // text on the product.
    const auto tags = scope.get<inventory::TaxonomyProviders>().repository().taxonomyItemsOfType("tag");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "Oferta");
}

TEST_F(CatalogRoads, TheShareButtonSendsWhatTheDialogLeavesTicked) {
    ASSERT_NO_FATAL_FAILURE(open(storedMate()));
    press(screen.get(), "productShare");
    QDialog* dialog = shown("shareDialog");
    ASSERT_NE(dialog, nullptr);
    const auto boxes = dialog->findChildren<QCheckBox*>("shareChoice");
    // Guards the index below: the choices share one object name and are told apart only by
    // position.
    ASSERT_EQ(boxes.size(), 5);
    boxes[3]->setChecked(false);  // no SKU
    press(dialog, "shareSend");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 3000));
    EXPECT_EQ(opened[0].host(), "wa.me");
    // Full decoding turns the escaped line break back into a real one, so the start can be
    // compared as "*Mate*" and a newline.
    const QString text = QUrlQuery(opened[0]).queryItemValue("text", QUrl::FullyDecoded);
    EXPECT_TRUE(text.startsWith("*Mate*\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("SKU")) << text.toStdString();
}

TEST_F(CatalogRoads, GeneratingOverRowsAsksAndOnlyGenerarReplacesThem) {
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    screen->findChild<QAbstractButton*>("productVariantsSwitch")->click();
    QTest::keyClicks(screen->findChild<QLineEdit*>("productBarcode"), "ABC");
    press(screen.get(), "variantAddAxis");
    QLineEdit* name = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (name = screen->findChild<QLineEdit*>("variantAxisName")) != nullptr; }));
    // One axis with two comma-separated values gives two rows, one per colour.
    QTest::keyClicks(name, "Color");
    QTest::keyClicks(screen->findChild<QLineEdit*>("variantAxisValues"), "Rojo, Azul");
    // No rows yet: the button generates without asking.
    press(screen.get(), "variantGenerate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->form().variantRows.size() == 2; }));
    EXPECT_EQ(screen->findChild<QDialog*>("variantGenerateConfirm"), nullptr);
    QLineEdit* stock = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (stock = screen->findChild<QLineEdit*>("variantStock")) != nullptr; }));
    // setText replaces the whole field, where key clicks would add to the text already in it. The
    // 9 marks the row as edited by hand.
    stock->setText("9");
    EXPECT_EQ(screen->form().variantRows[0].stockField, "9");

    // Cancel has to come first: the 9 must survive it, and the same 9 is then what
    // "variantGenerateGo" wipes out.
    for (const char* answer : {"variantGenerateCancel", "variantGenerateGo"}) {
        press(screen.get(), "variantGenerate");
        QDialog* ask = shown("variantGenerateConfirm");
        ASSERT_NE(ask, nullptr) << answer;
        press(ask, answer);
        ASSERT_TRUE(gone("variantGenerateConfirm")) << answer;
        if (QByteArray(answer) == "variantGenerateCancel") {
            EXPECT_EQ(screen->form().variantRows[0].stockField, "9");
        }
    }
    // Back to "0" shows the rows were made anew; still two of them shows they replaced the old
    // ones, as adding would give four.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->form().variantRows[0].stockField == "0"; }));
    ASSERT_EQ(screen->form().variantRows.size(), 2u);
    // The SKU is built from the typed barcode and the upper-cased value, "ABC" and "Rojo"; the
    // rest after the last dash is left open.
    EXPECT_TRUE(screen->form().variantRows[0].skuField.startsWith("ABC-ROJO-"));
}

TEST_F(CatalogRoads, AVariantsCameraOpensItsPhotosAndTheSavedProductKeepsThem) {
    // Photo copies go under the test's own folder instead of the user's documents; TearDown lifts
    // the override.
    system::overrideDocumentsFolder(file("Documents"));
    QDir().mkpath(file("picked"));
    const QString picked = QDir(file("picked")).filePath("remera.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picked));
    test::FileAnswers pickers;
    pickers.answerAll({picked});

    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    screen->findChild<QAbstractButton*>("productVariantsSwitch")->click();
    QTest::keyClicks(screen->findChild<QLineEdit*>("productBarcode"), "ABC");
    press(screen.get(), "variantAddManual");
    QToolButton* camera = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (camera = screen->findChild<QToolButton*>("variantPhotos")) && camera->isVisible(); }));
    QTest::mouseClick(camera, Qt::LeftButton);
    QDialog* photos = shown("variantPhotosDialog");
    ASSERT_NE(photos, nullptr);
    press(photos, "variantAddMainPhoto");
    ASSERT_TRUE(QTest::qWaitFor([&] { return photos->findChild<QWidget*>("variantMainPhoto") != nullptr; }));
    press(photos, "variantPhotosSave");
    ASSERT_TRUE(gone("variantPhotosDialog"));
    ASSERT_EQ(screen->form().variantRows.size(), 1u);
    // The dialog closing does not mean the row already has its path, so this waits before the
    // optional is dereferenced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->form().variantRows[0].imagePath.has_value(); }));
    const QString copy = *screen->form().variantRows[0].imagePath;
    // The row must point at a copy in product_images, not at the picked file, which the user may
    // move or delete.
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QDir(file("Documents")).filePath("product_images"));

    QTest::keyClicks(screen->findChild<QLineEdit*>("productName"), "Remera");
    QTest::keyClicks(screen->findChild<QLineEdit*>("productPrice"), "1500");
    press(screen.get(), "productSave");
    // The store holds no product before this save, so a count of one means the new one has arrived
    // and front() is it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return data::products(db()).count() == 1; }, 5000));
    const auto stored = data::products(db()).query().findAll().front();
    ASSERT_TRUE(stored.variants && stored.variants->size() == 1u);
    EXPECT_EQ((*stored.variants)[0].imagePath, copy);
}

// "Generar con IA" without a key says where to set it in its error dialog;
// with the key, the fake service's texts fill both descriptions.
TEST_F(CatalogRoads, GenerarConIaShowsWhyItCannotOrFillsTheDescriptions) {
    test::FakeGeminiServer gemini;
    ASSERT_NO_FATAL_FAILURE(open(std::nullopt));
    // Keeps any pause between retries at 10 ms, so a retry cannot eat up the waits below.
    screen->aiRetryPauseMs = 10;
    QTest::keyClicks(screen->findChild<QLineEdit*>("productName"), "Mate");
    QTest::keyClicks(screen->findChild<QLineEdit*>("productPrice"), "1500");
    press(screen.get(), "productGenerateAi");
    QDialog* error = shown("aiErrorDialog");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->findChild<QLabel*>("aiErrorText")->text(),
              "Exception: La clave de API de Gemini no está configurada. Ve a Configuración -> IA.");
    press(error, "aiErrorClose");
    ASSERT_TRUE(gone("aiErrorDialog"));
    // The missing key is noticed before anything is sent.
    EXPECT_EQ(gemini.requests(), 0);

    app::BusinessProfileRepository repo(data::database(), system::SecretBox::instance());
    data::BusinessProfile profile = repo.businessProfileOrDefault();
    profile.geminiApiKey = "AIza-secreta";
    repo.saveBusinessProfile(profile);
    // The profile was saved through a separate repository, so the scope's provider is told to read
    // it again; otherwise it could go on serving the one without a key.
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    // The raw literal keeps the backslashes, because this text is JSON carried inside a JSON
    // string and its own quotes must stay escaped there.
    gemini.setText(R"({\"short_description\":\"Mate de calabaza\",\"description\":\"<p>Un mate</p>\"})");
    press(screen.get(), "productGenerateAi");
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->form().shortDescription == "Mate de calabaza"; }, 5000));
    EXPECT_EQ(screen->form().description, "<p>Un mate</p>");
    // The key reaches the service as it was typed, after its trip through the store and the
    // SecretBox.
    EXPECT_EQ(gemini.lastKeyHeader(), "AIza-secreta");
    EXPECT_TRUE(QTest::qWaitFor([] { return test::lastSnack() == "✅ Descripción generada con éxito."; }));
}
