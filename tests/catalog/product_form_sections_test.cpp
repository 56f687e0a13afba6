// The product editor page over a real store: its images, variants, the AI
// description, the sales channels and sharing, who may not save, the way
// back with typing unsaved, and a shop without VAT.

#include "catalog/product_form_screen_fixture.h"

using namespace bk;
using namespace bk::catalog;
using namespace bk::catalog::ui;
using namespace bk::test::product_form;

namespace {

// Writes n small PNG files named foto0.png, foto1.png and so on, and returns their paths in that
// order. They are real pictures, so code that decodes them works too.
QStringList pickedImages(const QString& folder, int n) {
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("foto%1.png").arg(i));
        QImage image(8, 8, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        image.fill(Qt::blue);
        image.save(path);
        paths << path;
    }
    return paths;
}

// Answers each file picker with the same list. A pick of one file takes the first entry,
// foto0.png, while the gallery takes as many as it allows.
struct PickerScope : test::FileAnswers {
    explicit PickerScope(QStringList files) { answerAll(std::move(files)); }
};

}  // namespace

// Picked pictures are copied under names built from the barcode, and the product keeps the paths
// of the copies.
TEST_F(ProductFormScreenTest, ImagesSectionStoresCopiesUnderTheBarcode) {
    // Sends the copies to the test's own folder. The setting is global, so it is cleared again at
    // the end.
    system::overrideDocumentsFolder(file("Documents"));
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* images = screen->imagesSection();
    ASSERT_NE(images, nullptr);
    EXPECT_TRUE(images->isVisible());
    EXPECT_EQ(app::ui::GuideTargetRegistry::instance().targets(kProductGuideId)[2].widget(), images->mainBox());
    const QStringList files = pickedImages(file("picked"), 5);
    PickerScope pickers(files);
    // Typed before picking, because the copies take their names from the barcode field at that
    // moment.
    type("productBarcode", "779123");
    test::await(images->pickMainImage());
    ASSERT_TRUE(screen->form().mainImage);
    // The name begins with the barcode and ends with the picked file's own name.
    EXPECT_TRUE(QFileInfo(*screen->form().mainImage).fileName().startsWith("779123_"));
    EXPECT_TRUE(QFileInfo(*screen->form().mainImage).fileName().endsWith("_foto0.png"));
    EXPECT_TRUE(button(screen.get(), "productRemoveMainImage")->isVisible());

    test::await(images->pickGalleryImages());
    ASSERT_EQ(screen->form().galleryImages.size(), 5);
    const QStringList gallery = screen->form().galleryImages;
    // Removes the second of five; the others must keep their order, both in the form and in the
    // stored product.
    images->removeGalleryImage(1);
    QStringList expected = gallery;
    expected.removeAt(1);
    EXPECT_EQ(screen->form().galleryImages, expected);
    // Gallery copies have a prefix of their own, which tells them from the main picture.
    EXPECT_TRUE(QFileInfo(gallery[0]).fileName().startsWith("gal_779123_"));

    type("productName", "Mate");
    type("productPrice", "1500");
    save();
    // Waits for the stored product itself, since that is what the next check reads.
    ASSERT_TRUE(QTest::qWaitFor([&] { return products().size() == 1; }, 3000));
    EXPECT_EQ(products()[0].galleryImages.value_or(QStringList()), expected);
    system::overrideDocumentsFolder({});
}

// Takes variants from two attributes through generated rows, the question before replacing them,
// their photos and the stock total of a save.
TEST_F(ProductFormScreenTest, VariantsSectionGeneratesAsksAndSavesTheRowStock) {
    system::overrideDocumentsFolder(file("Documents"));
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* variants = screen->variantsSection();
    ASSERT_NE(variants, nullptr);
    EXPECT_TRUE(screen->findChild<QLabel*>("productVariantsHint")->isVisible());
    screen->findChild<QAbstractButton*>("productVariantsSwitch")->click();
    EXPECT_FALSE(screen->findChild<QLabel*>("productVariantsHint")->isVisible());
    type("productBarcode", "ABC");
    button(screen.get(), "variantAddAxis")->click();
    button(screen.get(), "variantAddAxis")->click();
    QTest::qWait(1);  // the redrawn lines replace the old ones
    // Looked up only after both attributes were added, since each addition redraws the fields and
    // earlier pointers would be stale.
    auto axisNames = screen->findChildren<QLineEdit*>("variantAxisName");
    auto axisValues = screen->findChildren<QLineEdit*>("variantAxisValues");
    ASSERT_EQ(axisNames.size(), 2);
    QTest::keyClicks(axisNames[0], "Color");
    // One list has a space after the comma and the other has none; both are split the same way.
    // Two colours by two sizes give the four rows.
    QTest::keyClicks(axisValues[0], "Rojo, Azul");
    QTest::keyClicks(axisNames[1], "Talle");
    QTest::keyClicks(axisValues[1], "S,M");
    test::await(variants->generateCombinations());
    ASSERT_EQ(screen->form().variantRows.size(), 4u);
    // The code starts with the barcode, then the values in upper case joined by a slash. The first
    // row pairs the first value of each attribute.
    EXPECT_TRUE(screen->form().variantRows[0].skuField.startsWith("ABC-ROJO/S-"));

    // Over existing rows it asks first; "Cancelar" keeps them.
    auto ask = [&](const char* answer) {
        // The task is started but not awaited yet: it stops at the dialog, so awaiting it before
        // the click would never return.
        auto task = variants->generateCombinations();
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("variantGenerateConfirm")) && d->isVisible(); }, 3000));
        bool asked = false;
        for (auto* l : d->findChildren<QLabel*>())
            asked = asked || l->text() == "Esto reemplazará la lista actual de variantes. ¿Deseas continuar?";
        EXPECT_TRUE(asked);
        button(d, answer)->click();
        test::await(std::move(task));
    };
    QTest::qWait(1);
    // Generating rows redraws them, so the stock fields are looked up afresh.
    auto rows = screen->findChildren<QLineEdit*>("variantStock");
    ASSERT_EQ(rows.size(), 4);
    // A mark to recognise the old rows by: it is still there after cancelling and back to \"0\"
    // once the rows are generated again.
    rows[0]->setText("9");
    ASSERT_NO_FATAL_FAILURE(ask("variantGenerateCancel"));
    EXPECT_EQ(screen->form().variantRows[0].stockField, "9");
    ASSERT_NO_FATAL_FAILURE(ask("variantGenerateGo"));
    EXPECT_EQ(screen->form().variantRows[0].stockField, "0");

    // Five further photos on a variant without any: three are added.
    PickerScope pickers(pickedImages(file("picked"), 5));
    {
        // Left pending while the dialog is open, and awaited after its save button is clicked.
        auto task = variants->openVariantPhotosDialog(0);
        VariantPhotosDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = screen->findChild<VariantPhotosDialog*>()) && d->isVisible(); }, 3000));
        // The picker offers five files, but a variant keeps three further photos, so two are left
        // out.
        test::await(d->pickVariantGalleryImages());
        test::await(d->pickVariantImage());
        EXPECT_EQ(d->extraPhotos().size(), 3);
        // The slash in the variant's code becomes an underscore, since in a file name it would
        // separate folders.
        EXPECT_TRUE(QFileInfo(d->extraPhotos()[0]).fileName().startsWith("var_gal_ABC-ROJO_S-"));
        EXPECT_EQ(QFileInfo(*d->mainPhoto()).absolutePath(), QDir(file("Documents")).filePath("product_images"));
        button(d, "variantPhotosSave")->click();
        test::await(std::move(task));
    }
    // The row receives the photos only through the dialog's save.
    EXPECT_EQ(screen->form().variantRows[0].additionalImagePaths.size(), 3);
    QTest::qWait(1);
    // The button is looked up again after the redraw, and its property tells that the row now has
    // photos.
    EXPECT_TRUE(screen->findChildren<QToolButton*>("variantPhotos")[0]->property("hasPhotos").toBool());

    // Two rows of stock 3 and 4.5 save 7.5.
    variants->removeRow(3);
    variants->removeRow(2);
    QTest::qWait(1);
    rows = screen->findChildren<QLineEdit*>("variantStock");
    ASSERT_EQ(rows.size(), 2);
    rows[0]->setText("3");
    // A comma is read as the decimal sign, so this is 4.5.
    rows[1]->setText("4,5");
    // The footer rounds the total for display, 7.5 to 8, while the product is stored with the
    // exact sum.
    EXPECT_EQ(variants->footerText(), "2 variantes • Stock total: 8 unidades");
    type("productName", "Remera");
    type("productPrice", "1500");
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return products().size() == 1; }, 3000));
    EXPECT_DOUBLE_EQ(products()[0].stock, 7.5);
    ASSERT_TRUE(products()[0].variants);
    EXPECT_EQ(products()[0].variants->size(), 2u);
    // Each pair joins the attribute and its value with a colon, in the order the attributes were
    // added.
    EXPECT_EQ((*products()[0].variants)[0].attributePairs, QStringList({"Color:Rojo", "Talle:S"}));
    system::overrideDocumentsFolder({});
}

// Removing a colour that still holds stock asks, naming its units; on
// "Eliminar" the save takes them off the product with a movement that says
// why. A row made in the editor goes without asking.
TEST_F(ProductFormScreenTest, RemovingAVariantWithStockAsksAndTheMovementSaysWhy) {
    // One variant with stored stock and one made in the editor are removed, and then the save's
    // bookkeeping is checked.
    logIn("ADMIN");
    data::Product p = storeProduct("Remera", "REM-1");
    p.hasVariants = true;
    p.variants = std::vector<data::ProductVariant>(2);
    (*p.variants)[0].name = "Rojo";
    (*p.variants)[0].sku = "REM-R";
    (*p.variants)[0].stock = 3;
    (*p.variants)[1].name = "Azul";
    (*p.variants)[1].sku = "REM-A";
    (*p.variants)[1].stock = 35;
    // Kept equal to the variants' sum, 3 + 35, so that the only change left for the save is the
    // removed one.
    p.stock = 38;
    db().write([&] { data::products(db()).put(p); });
    ASSERT_NO_FATAL_FAILURE(open(p, QSize(1366, 768)));
    // Looked up on each call, because removing or adding a row redraws the buttons.
    const auto removeButtons = [&] { return screen->findChildren<QToolButton*>("variantRemove"); };
    const auto askedText = [&](QDialog* d) {
        QStringList texts;
        for (auto* l : d->findChildren<QLabel*>()) texts << l->text();
        return texts.join('\n');
    };
    // Waits for the question, checks that it names the variant, its units and the reason the
    // movement will carry, and then gives the chosen answer.
    const auto answer = [&](const char* choice) {
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("variantRemoveConfirm")) && d->isVisible(); }, 3000));
        EXPECT_TRUE(askedText(d).contains("«Rojo» todavía tiene 3 unidades en stock.")) << askedText(d).toStdString();
        EXPECT_TRUE(askedText(d).contains("«Variante eliminada: Rojo»"));
        // The shop's own name for the variant is never read as markup.
        for (auto* l : d->findChildren<QLabel*>())
            if (l->text().contains("Rojo")) {
                EXPECT_EQ(l->textFormat(), Qt::PlainText);
            }
        QTest::mouseClick(button(d, choice), Qt::LeftButton);
        // The dialog has to be gone before the next click, or the following wait could find the
        // old one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d->isVisible(); }, 3000));
    };
    ASSERT_EQ(removeButtons().size(), 2);
    QTest::mouseClick(removeButtons()[0], Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(answer("variantRemoveCancel"));
    // Cancelling keeps both rows, so the same button can be tried again.
    EXPECT_EQ(screen->form().variantRows.size(), 2u);
    QTest::mouseClick(removeButtons()[0], Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(answer("variantRemoveConfirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return removeButtons().size() == 1; }, 3000));
    EXPECT_EQ(screen->form().variantRows[0].name, "Azul");
    button(screen.get(), "variantAddAnother")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return removeButtons().size() == 2; }, 3000));
    // The new row has units too, but they were never stored, so there is nothing to account for
    // and no question.
    screen->findChildren<QLineEdit*>("variantStock")[1]->setText("4");
    QTest::mouseClick(removeButtons()[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return removeButtons().size() == 1; }, 3000));
    // An answered dialog may still exist as a hidden object, so what is checked is that none is
    // visible.
    for (auto* d : screen->findChildren<QDialog*>("variantRemoveConfirm")) EXPECT_FALSE(d->isVisible());

    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
    const auto stored = data::products(db()).get(p.id);
    ASSERT_TRUE(stored && stored->variants && stored->variants->size() == 1);
    // 38 less the 3 units of the removed variant.
    EXPECT_EQ(stored->stock, 35);
    int removed = 0;
    // Other movements may exist; only the one with the removal's reason is examined, and it must
    // occur exactly once. It takes off 3, names the variant's code and records the 35 left over.
    for (const data::StockMovement& m : data::stockMovementsOfProduct(db(), p.id).findAll())
        if (m.description == inventory::reasons::variantRemoved("Rojo")) {
            ++removed;
            EXPECT_EQ(m.quantityChange, -3);
            EXPECT_EQ(m.variantSku, "REM-R");
            EXPECT_EQ(m.resultingStock, 35);
        }
    EXPECT_EQ(removed, 1);
}

namespace {

// Stores the key through a repository of its own. The scope's profile provider does not learn of
// it, so the caller invalidates that provider afterwards.
void setGeminiKey(const QString& key) {
    app::BusinessProfileRepository repo(data::database(), system::SecretBox::instance());
    data::BusinessProfile p = repo.businessProfileOrDefault();
    p.geminiApiKey = key;
    repo.saveBusinessProfile(p);
}

}  // namespace

// Needs no store, as the prompt is built from its arguments alone. A whole price keeps one
// decimal, 1500 becoming \"1500.0\", and without tags the line stays, with nothing after its
// colon.
TEST(ProductDescriptionPrompt, DataLinesInOrder) {
    const struct {
        QString category, tags;
        double price;
        QString tail;
    } cases[] = {
        {"General", "", 1500, "- Nombre: Mate\n- Categoría: General\n- Precio: 1500.0\n- Palabras clave / Tags: \n\n"},
        {"Bazar", "Oferta, Vegano", 12.5,
         "- Nombre: Mate\n- Categoría: Bazar\n- Precio: 12.5\n- Palabras clave / Tags: Oferta, Vegano\n\n"},
    };
    for (const auto& c : cases) {
        const QString prompt = productDescriptionPrompt(c.category, "Mate", c.tags, c.price);
        EXPECT_TRUE(prompt.startsWith("Eres un experto en e-commerce y SEO."));
        // The data block is matched as one piece, so the order of its entries counts as well as
        // their text.
        EXPECT_TRUE(prompt.contains("Datos del Producto:\n" + c.tail)) << prompt.toStdString();
        EXPECT_TRUE(prompt.endsWith("sin bloques de código Markdown (```json).\n"));
    }
}

// Goes from the refusals that send nothing, through a success after one retry, to replies that
// cannot be used.
TEST_F(ProductFormScreenTest, AiDescriptionAsksTheServiceWithTheKeyInTheHeaderOnly) {
    logIn("ADMIN");
    test::FakeGeminiServer server;
    ASSERT_NO_FATAL_FAILURE(open());
    // Shortens the pause between attempts, so the retry does not slow the test.
    screen->aiRetryPauseMs = 10;
    // Takes the text before closing, as the dialog is deleted afterwards, and then waits until it
    // is gone so that the next call cannot find the same one. Gives an empty text when no dialog
    // appears.
    auto errorDialogText = [&]() -> QString {
        QDialog* d = nullptr;
        if (!QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("aiErrorDialog")) && d->isVisible(); }, 3000))
            return {};
        const QString text = d->findChild<QLabel*>("aiErrorText")->text();
        d->findChild<QPushButton*>("aiErrorClose")->click();
        (void)QTest::qWaitFor([&] { return screen->findChild<QDialog*>("aiErrorDialog") == nullptr; }, 3000);
        return text;
    };

    // A missing name is told in a snack, a missing key in the error dialog; neither case reaches
    // the server.
    test::await(screen->generateAiDescription());
    EXPECT_EQ(snackText(), "Debe ingresar el Nombre del producto primero.");
    type("productName", "Mate");
    type("productPrice", "1500");
    test::await(screen->generateAiDescription());
    EXPECT_EQ(errorDialogText(), "Exception: La clave de API de Gemini no está configurada. Ve a Configuración -> IA.");
    EXPECT_EQ(server.requests(), 0);

    setGeminiKey("AIza-secreta");
    // Without this the page would go on with the profile loaded before the key was stored.
    scope.get<app::BusinessProfileProviders>().profile.invalidate();
    // The raw string keeps the backslashes, because this text is placed inside a JSON string of
    // the reply.
    server.setText(R"({\"short_description\":\"Mate de calabaza\",\"description\":\"<p>Un <strong>mate</strong></p>\"})");
    server.failNext(1, 503);
    test::await(screen->generateAiDescription());
    // The first request gets a 503 and the second one the answer, so the retry happened exactly
    // once.
    EXPECT_EQ(server.requests(), 2);
    EXPECT_NE(server.lastPath().find("gemini-3.5-flash:generateContent"), std::string::npos);
    EXPECT_EQ(server.lastKeyHeader(), "AIza-secreta");
    // The key travels in a header, and no part of it may appear in the request's address.
    EXPECT_EQ(server.lastTarget().find("AIza"), std::string::npos);
    EXPECT_NE(server.lastBody().find("application/json"), std::string::npos);
    EXPECT_EQ(screen->form().shortDescription, "Mate de calabaza");
    EXPECT_EQ(screen->form().description, "<p>Un <strong>mate</strong></p>");
    EXPECT_EQ(snackText(), "✅ Descripción generada con éxito.");

    // Answers that end in the error dialog, and one that changes nothing.
    const struct {
        test::FakeGeminiServer::Mode mode;
        int status;
        std::string text;
        QString expectedStart;
    } cases[] = {
        {test::FakeGeminiServer::Mode::ok, 200, "```json\\n{}\\n```", "Exception: Error al generar contenido con IA: "},
        {test::FakeGeminiServer::Mode::status, 404, "", "Exception: Error al generar contenido con IA: "},
        {test::FakeGeminiServer::Mode::notJson, 200, "", "Exception: Error al generar contenido con IA: "},
        {test::FakeGeminiServer::Mode::ok, 200, "", ""},
    };
    for (const auto& c : cases) {
        server.reply(c.mode, c.status);
        server.setText(c.text);
        test::await(screen->generateAiDescription());
        if (c.expectedStart.isEmpty()) {
            EXPECT_EQ(screen->findChild<QDialog*>("aiErrorDialog"), nullptr);
        } else {
            EXPECT_TRUE(errorDialogText().startsWith(c.expectedStart)) << c.status;
        }
        // The description from the earlier success outlives every failed attempt.
        EXPECT_EQ(screen->form().shortDescription, "Mate de calabaza");
    }
}

namespace {

// Recording fakes of the two channel modules.
struct FakeChannels {
    // The lambdas keep a pointer to this object, so it must stay in place while the page can call
    // them.
    explicit FakeChannels(state::AppScope& scope) {
        auto& ops = scope.get<SalesChannelOps>();
        ops.woo = WooChannelOps{[this](data::Product p) -> QCoro::Task<void> {
            wooPushes.push_back(p);
            co_return;
        }};
        ops.marketplace = MarketplaceChannelOps{
            [this]() -> QCoro::Task<QVariantMap> {
                // The first entry belongs to another product and is always active, so a card that
                // took the first one instead of matching the sync id would show the wrong state.
                // The status is read at each call, so a test can change it between loads.
                co_return QVariantMap{{"success", true},
                                      {"items", QVariantList{QVariantMap{{"product_sync_id", "otro"}, {"ml_status", "ACTIVE"}},
                                                             QVariantMap{{"product_sync_id", syncId}, {"ml_status", status}}}}};
            },
            [this](QString id, double price, int stock) -> QCoro::Task<QVariantMap> {
                // Keeps the figures as they arrive, after any conversion made on the way.
                updates.push_back({id, price, stock});
                co_return QVariantMap{{"success", true}};
            },
            [](QWidget*, data::Product, QStringList) -> QCoro::Task<std::optional<QVariantMap>> { co_return std::nullopt; }};
    }
    struct Update {
        QString syncId;
        double price;
        int stock;
    };
    QString syncId, status = "CLOSED";
    std::vector<data::Product> wooPushes;
    std::vector<Update> updates;
};

}  // namespace

// Covers a product not saved yet, one stored but unpublished, one published, and a change of user
// while the page is open.
TEST_F(ProductFormScreenTest, ChannelCardSendsTheStoredProductAndHidesMarketplaceWithoutPermission) {
    FakeChannels channels(scope);
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    auto* card = screen->channelsCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(screen->findChild<QLabel*>("channelsSaveNote")->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>("channelsSaveNote")->text(),
              "Guardá el producto para habilitar la publicación en canales.");
    // Tried through the button and by a direct call, since the refusal has to hold without the
    // button as well.
    button(card, "wooPublish")->click();
    test::await(card->syncProductToWoo());
    EXPECT_TRUE(channels.wooPushes.empty());

    data::Product p = storeProduct("Mate", "123");
    // Stock is sent as a whole number, cut and not rounded: 5.7 goes out as 5.
    p.stock = 5.7;
    p.price = 1500;
    db().write([&] { data::products(db()).put(p); });
    // Set before the page opens, because the card loads its listing by itself then.
    channels.syncId = *p.syncId;
    screen.reset();
    ASSERT_NO_FATAL_FAILURE(open(p));
    card = screen->channelsCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->listing().has_value(); }, 3000));
    EXPECT_FALSE(screen->findChild<QLabel*>("channelsSaveNote")->isVisible());
    // The fake reports a closed listing, which counts as not published: publishing is offered and
    // updating is hidden.
    EXPECT_EQ(screen->findChild<QLabel*>("meliChannelChip")->text(), "No publicado");
    EXPECT_EQ(button(card, "meliPublish")->text(), "Publicar");
    EXPECT_FALSE(button(card, "meliUpdate")->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>("wooChannelChip")->text(), "No vinculado");

    channels.status = "ACTIVE";
    // The card does not follow the remote status by itself here, so it is asked to load again.
    test::await(card->loadMarketplaceListing());
    EXPECT_EQ(screen->findChild<QLabel*>("meliChannelChip")->text(), "Publicado");
    type("productPrice", "9999");  // unsaved: "Actualizar" sends the stored figures
    test::await(card->updateMarketplaceListing());
    ASSERT_EQ(channels.updates.size(), 1u);
    EXPECT_EQ(channels.updates[0].syncId, *p.syncId);
    EXPECT_EQ(channels.updates[0].price, 1500);
    EXPECT_EQ(channels.updates[0].stock, 5);
    EXPECT_EQ(snackText(), "Precio y stock enviados a Mercado Libre.");
    // The shop push uses the stored price too, not the 9999 still standing in the field.
    test::await(card->syncProductToWoo());
    ASSERT_EQ(channels.wooPushes.size(), 1u);
    EXPECT_EQ(channels.wooPushes[0].price, 1500);

    // The page is not reopened: the marketplace row goes as soon as the new permissions are
    // loaded, while the other channel stays.
    logIn("VENDEDOR");
    EXPECT_FALSE(screen->findChild<QWidget*>("meliChannelRow")->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget*>("wooChannelRow")->isVisible());
}

// Sharing builds a text from the ticked choices and hands it to the launcher as a link.
TEST_F(ProductFormScreenTest, ShareSendsTheChosenLinesThroughTheLauncher) {
    logIn("ADMIN");
    {
        app::BusinessProfileRepository repo(data::database(), system::SecretBox::instance());
        data::BusinessProfile profile = repo.businessProfileOrDefault();
        // Stored without a scheme; the shared link gets one, together with the product's id in the
        // shop.
        profile.wooStoreUrl = "mitienda.com.ar";
        repo.saveBusinessProfile(profile);
    }
    data::Product p = storeProduct("Mate", "123");
    p.price = 1500;
    // The markup must go, and the non-breaking space at the end with it, so that no stray blank is
    // shared.
    p.shortDescription = "<p>Mate de <strong>calabaza</strong>&nbsp;</p>";
    p.wooCommerceId = "77";
    db().write([&] { data::products(db()).put(p); });
    std::vector<QUrl> opened;
    // Records links instead of opening them and reports success. It refers to a local vector, so
    // it is taken out again before the test ends.
    system::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(open(p));
    // Unticks the given number of choices from the top and sends. The task is awaited only after
    // the click, since it waits for the dialog.
    auto share = [&](int untick) {
        auto task = screen->openShareDialog();
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = screen->findChild<QDialog*>("shareDialog")) && d->isVisible(); }, 3000));
        const auto boxes = d->findChildren<QCheckBox*>("shareChoice");
        ASSERT_EQ(boxes.size(), 5);
        for (int i = 0; i < untick; ++i) boxes[i]->setChecked(false);
        button(d, "shareSend")->click();
        test::await(std::move(task));
    };
    ASSERT_NO_FATAL_FAILURE(share(0));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), "wa.me");
    // Decoded before comparing, so the line breaks and accents of the message are checked and not
    // their encoding.
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("text", QUrl::FullyDecoded),
              "*Mate*\nSKU: 123\nPrecio: $1500.0\n\nMate de calabaza\n\nVer en la web: https://mitienda.com.ar/?p=77\n");
    // With all five choices off the launcher is still called, with an empty text.
    ASSERT_NO_FATAL_FAILURE(share(5));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(QUrlQuery(opened[1]).queryItemValue("text", QUrl::FullyDecoded), "");
    system::setUrlOpener({});
}

namespace {

// Who may not save products (a cashier) sees the product but cannot change
// it: no field takes typing, no save button, and the save refuses anyway.
TEST_F(ProductFormScreenTest, ReadOnlyForWhoCannotSaveProducts) {
    logIn("CAJERO");
    data::Product p = storeProduct("Yerba", "7790070");
    p.price = 1500;
    p.stock = 12;
    p.shortDescription = "<p>Suave</p>";
    db().write([&] { data::products(db()).put(p); });
    ASSERT_NO_FATAL_FAILURE(open(p));
    EXPECT_TRUE(screen->isReadOnly());
    EXPECT_FALSE(button(screen.get(), "productSave")->isVisible());
    for (const char* name : {"productName", "productPrice", "productStock", "productBarcode", "productWeight"}) {
        // Disabled yet visible: the cashier may read these values.
        EXPECT_FALSE(field(name)->isEnabled()) << name;
        EXPECT_EQ(field(name)->isVisible(), true) << name;
    }
    EXPECT_EQ(field("productPrice")->text(), "1500.0");
    EXPECT_FALSE(screen->findChild<QComboBox*>("productUnit")->isEnabled());
    EXPECT_FALSE(button(screen.get(), "productAddTag")->isEnabled());
    EXPECT_FALSE(button(screen.get(), "priceListAdd")->isEnabled());
    EXPECT_FALSE(button(screen.get(), "productGenerateAi")->isEnabled());
    // The description reads as shown, without the switch to its code.
    auto* shortBox = screen->findChild<DescriptionBox*>("shortDescriptionBox");
    EXPECT_FALSE(button(shortBox, "shortDescriptionBoxMode")->isVisible());
    EXPECT_EQ(shortBox->previewText().trimmed(), "Suave");
    // Typing reaches nothing; the save, if reached, still refuses.
    QTest::keyClicks(field("productPrice"), "9");
    EXPECT_EQ(field("productPrice")->text(), "1500.0");
    // Called directly because its button is hidden, to show that the permission is checked in the
    // save itself.
    test::await(screen->saveProductForm());
    EXPECT_EQ(snackText(), kNoProductPermissionText);
    EXPECT_EQ(data::products(db()).get(p.id)->price, 1500);
    EXPECT_TRUE(wooPushes.empty());
    // Leaving asks nothing.
    back();
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(screen->findChild<QDialog*>("productDiscardDialog"), nullptr);

    // Permissions that arrive (or change) while the page is open are followed.
    ASSERT_NO_FATAL_FAILURE(open(p));
    // The role changes under the open page; this one may save products, so fields and button come
    // back without opening the page again.
    logIn("DEPOSITO");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isReadOnly(); }, 3000));
    EXPECT_TRUE(button(screen.get(), "productSave")->isVisible());
    EXPECT_TRUE(field("productPrice")->isEnabled());
    // Looked up again, as the earlier pointer belonged to the page that open replaced.
    EXPECT_TRUE(button(shortBox = screen->findChild<DescriptionBox*>("shortDescriptionBox"), "shortDescriptionBoxMode")->isVisible());
}

// The back arrow drops nothing typed without asking; with nothing typed it
// just closes.
TEST_F(ProductFormScreenTest, BackAsksBeforeDiscardingWhatWasTyped) {
    logIn("ADMIN");
    ASSERT_NO_FATAL_FAILURE(open());
    back();
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(screen->findChild<QDialog*>("productDiscardDialog"), nullptr);

    ASSERT_NO_FATAL_FAILURE(open());
    type("productName", "Yerba Playadito");
    back();
    QDialog* ask = discardDialog();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLabel*>("productDiscardText")->text(), kDiscardProductText);
    // Cancelling returns to the page with the typed text intact.
    QTest::mouseClick(button(ask, "productDiscardCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ask->isVisible(); }, 3000));
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(field("productName")->text(), "Yerba Playadito");
    // Going back a second time asks again; the earlier cancel is not remembered.
    back();
    ask = discardDialog();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(button(ask, "productDiscardConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 3000));
    EXPECT_TRUE(products().empty());

    // An existing product: as loaded (a blank price-list line added is
    // nothing) closes at once; any change asks.
    data::Product p = storeProduct("Mate", "7790080");
    // Fractional values, so that a difference between a stored number and its text in a field
    // would show up as a change nobody made.
    p.price = 1500.5;
    p.stock = 2.5;
    p.tags = QStringList{"Oferta"};
    db().write([&] { data::products(db()).put(p); });
    // The edit runs after the page has been opened, and asks tells whether leaving must then raise
    // the question.
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool asks;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a blank price list", [&] { screen->addPriceTierRow(); }, false},
        {"the price", [&] { type("productPrice", "1600"); }, true},
        {"a tag", [&] { screen->removeTag("Oferta"); }, true},
        {"the unit", [&] {
             auto* units = screen->findChild<QComboBox*>("productUnit");
             // Activated is emitted by hand, since setting the index alone does not count as a
             // user's choice.
             units->setCurrentIndex(1);
             emit units->activated(1);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open(p));
        c.edit();
        back();
        if (c.asks) {
            ask = discardDialog();
            ASSERT_NE(ask, nullptr);
            // Confirming closes the page and leaves the stored product as it was, so the next case
            // starts from the same values.
            QTest::mouseClick(button(ask, "productDiscardConfirm"), Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 3000));
        if (!c.asks) {
            EXPECT_EQ(screen->findChild<QDialog*>("productDiscardDialog"), nullptr);
        }
    }
    // None of the discarded edits reached the store.
    EXPECT_EQ(data::products(db()).get(p.id)->price, 1500.5);
}

// A shop that charges no VAT sees neither the rate nor the net / VAT split,
// and a save keeps the product's stored rate.
TEST_F(ProductFormScreenTest, AShopWithoutVatSeesNoVatAndKeepsTheStoredRate) {
    logIn("ADMIN");
    data::Product p = storeProduct("Aceite", "7790090");
    p.price = 1210;
    p.vatRate = 10.5;
    db().write([&] { data::products(db()).put(p); });
    // The third condition is the counterpart: the same page must show all of the VAT parts there,
    // so the absences above it cannot come from a wrong label text.
    const struct {
        const char* condition;
        bool showsVat;
    } cases[] = {{"Monotributo", false}, {"Exento", false}, {"Responsable Inscripto", true}};
    // Raised by 100 on each pass, so every save has a real change and the check on the stored
    // price cannot be met by the save before it.
    double price = 1300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        shopCondition(c.condition);
        // Read from the store on each pass, so a rate lost in one save would also show in the
        // next.
        ASSERT_NO_FATAL_FAILURE(open(*data::products(db()).get(p.id), QSize(1366, 768)));
        const QStringList texts = visibleTexts();
        EXPECT_EQ(texts.contains("Neto Gravado (sin IVA)"), c.showsVat);
        EXPECT_EQ(texts.contains("IVA 10.5%"), c.showsVat);
        EXPECT_EQ(texts.contains("Impuestos y Alícuota de IVA"), c.showsVat);
        EXPECT_EQ(screen->findChild<QComboBox*>("productVatRate")->isVisible(), c.showsVat);
        type("productPrice", QString::number(price));
        save();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
        const data::Product stored = *data::products(db()).get(p.id);
        EXPECT_EQ(stored.price, price);
        // Must hold even where the rate was hidden: a field nobody could see may not reset it.
        EXPECT_EQ(stored.vatRate, 10.5);
        price += 100;
    }
    // The profile changed while the page is open is followed.
    ASSERT_NO_FATAL_FAILURE(open(*data::products(db()).get(p.id)));
    // The last condition of the loop charges VAT, so the panel starts out visible and its
    // disappearance below means something.
    EXPECT_TRUE(screen->findChild<QWidget*>("vatPanel")->isVisible());
    shopCondition("Monotributo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<QWidget*>("vatPanel")->isVisible(); }, 3000));
}

// A colour chart longer than every counter takes from the sync: the save
// says why and stores nothing; one value fewer is saved whole.
TEST_F(ProductFormScreenTest, AColourChartTheOtherCountersCannotTakeIsRefusedOnSave) {
    // The first count over the limit and the last one allowed. The refused one runs first, so the
    // store is still empty when the second is expected to leave exactly one product.
    for (const int count : {201, 200}) {
        SCOPED_TRACE(count);
        logIn("ADMIN");
        ASSERT_NO_FATAL_FAILURE(open());
        type("productName", "Mochila");
        type("productPrice", "100");
        type("productBarcode", "MOCH");
        screen->findChild<QAbstractButton*>("productVariantsSwitch")->click();
        button(screen.get(), "variantAddAxis")->click();
        QTest::qWait(1);  // the redrawn lines replace the old ones
        QStringList values;
        for (int i = 1; i <= count; ++i) values << QStringLiteral("Tono %1").arg(i);
        QTest::keyClicks(screen->findChild<QLineEdit*>("variantAxisName"), "Color");
        // Set in one go instead of typed, as the list has some two hundred names.
        screen->findChild<QLineEdit*>("variantAxisValues")->setText(values.join(", "));
        test::await(screen->variantsSection()->generateCombinations());
        // The rows are all generated even at 201, so the limit is applied by the save and not by
        // the generator.
        ASSERT_EQ(screen->form().variantRows.size(), size_t(count));
        save();
        if (count == 201) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return snackText() == "El atributo «Color» tiene hasta 200 valores: tiene 201. Quitá algunos "
                                          "antes de guardar, para que el producto llegue a las demás cajas.";
                },
                3000))
                << snackText().toStdString();
            EXPECT_TRUE(screen->isVisible());
            EXPECT_TRUE(products().empty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 5000)) << snackText().toStdString();
            ASSERT_EQ(products().size(), 1u);
            EXPECT_EQ(products()[0].variants->size(), 200u);
        }
        // Closes the refused page, so the second pass starts without its rows.
        screen.reset();
    }
}

}  // namespace
