/*
 * Photographs the product editor as a shop owner and as a cashier would meet it. Three products
 * are stored before logging in, and the last, with long texts and nearly every field filled, is
 * the one the edit pages show. The new-product page is filled field by field, and the category
 * typed there without its accent is what later brings up the similar-name dialog. Pages are found
 * by type in the window, so each must be closed before the next is opened. VAT condition and
 * session user are changed for single shots and put back afterwards.
 */
#include "gallery.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "app/session.h"
#include "inventory/taxonomy_repository.h"
#include "catalog/ui/product_form_screen.h"
#include "catalog/ui/suggestion_text_field.h"
#include "platform/core/ids.h"

namespace gallery {

namespace {

using catalog::ui::ProductFormScreen;

// Fills a field by object name and does nothing when there is none. setText() raises textChanged
// but not textEdited, so handlers of real typing do not run.
void type(QWidget* in, const char* name, const QString& text) {
    if (auto* edit = in->findChild<QLineEdit*>(QString::fromLatin1(name))) edit->setText(text);
}

// A page rendered tall enough to show its whole body.
void saveWhole(Gallery& g, ProductFormScreen* page, const QString& name) {
    // The page grows to the height its scrolled body asks for plus 90 pixels for what lies around
    // it, and never shrinks: with a body of 1400 a page 768 high becomes 1490. The old size is put
    // back after the shot. Without the scroll area the body counts as 0.
    const QSize old = page->size();
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("productFormScroll"));
    const int body = scroll && scroll->widget() ? scroll->widget()->sizeHint().height() : 0;
    page->resize(old.width(), std::max(old.height(), body + 90));
    g.save(page, name);
    page->resize(old);
}

// Stores three products and returns the wine for the edit pages. The other two supply the
// categories, brands and tags that the form suggests, "Lácteos" among them.
data::Product seed(store::Database& db) {
    auto product = [&](const QString& name, const QString& barcode, const QString& category, const QString& brand,
                       QStringList tags) {
        data::Product p;
        p.name = name;
        p.barcode = barcode;
        p.companyId = QStringLiteral("VERAVER_I");
        p.price = 1000;
        p.stock = 10;
        p.category = category;
        p.brand = brand;
        p.tags = tags;
        p.syncId = newId();
        db.write([&] { data::products(db).put(p); });
        return p;
    };
    product(QStringLiteral("Leche Entera La Serenísima 1L"), QStringLiteral("7790742000017"), QStringLiteral("Lácteos"),
            QStringLiteral("La Serenísima"), {QStringLiteral("Oferta")});
    product(QStringLiteral("Yerba Mate Playadito 1kg"), QStringLiteral("7790387000016"), QStringLiteral("Almacén"),
            QStringLiteral("Playadito"), {QStringLiteral("Destacado")});
    // Name, category and brand are long on purpose, to show how the form's fields cope with them.
    data::Product wine = product(
        QStringLiteral("Vino Tinto Malbec Reserva de la Bodega Familiar del Valle de Uco Edición Limitada 750 ml"),
        QStringLiteral("7790001234567"), QStringLiteral("Bebidas con Alcohol y Espumantes Importados"),
        QStringLiteral("Bodega Familiar del Valle de Uco"), {QStringLiteral("Oferta"), QStringLiteral("Vegano")});
    wine.price = 18500;
    wine.costPrice = 11200.5;
    wine.stock = 36;
    wine.minStock = 6;
    wine.vatRate = 12;
    wine.unitOfMeasure = QStringLiteral("Caja");
    wine.supplierName = QStringLiteral("Distribuidora Mayorista de Bebidas del Centro S.R.L.");
    wine.weight = 1.35;
    wine.dimensions = QStringLiteral("8x8x32 cm");
    wine.attributes = QStringList{QStringLiteral("Color"), QStringLiteral("Cosecha")};
    wine.shortDescription = QStringLiteral("<p>Malbec <strong>reserva</strong> con 12 meses en roble.</p>");
    wine.description = QStringLiteral(
        "<p>Notas de ciruela y vainilla.</p><ul><li>Ideal con carnes rojas</li><li>Servir a 16 °C</li></ul>");
    data::PriceTier wholesale, distributor;
    wholesale.name = QStringLiteral("Mayorista");
    wholesale.price = 16000;
    distributor.name = QStringLiteral("Distribuidor Zona Norte con nombre largo");
    distributor.price = 15250.5;
    wine.customPrices = std::vector<data::PriceTier>{wholesale, distributor};
    // Puts the same product a second time with its details filled in; it keeps the syncId given by
    // the first put.
    db.write([&] { data::products(db).put(wine); });
    return wine;
}

}  // namespace

// The product editor: new and edit pages in the wide and compact layouts,
// long names at 1366x768, the tag dialog and the similar-name dialog.
void catalogShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    store::Database& db = data::database();
    const data::Product wine = seed(db);
    if (!app.logIn()) {
        ++g.failures;
        return;
    }
    auto& taxonomy = app.scope->get<inventory::TaxonomyProviders>();
    // The form draws its suggestions and its similar-name question from these lists, so both must
    // be loaded before a page is opened.
    SeededApp::waitFor([&] { return taxonomy.tags.value().hasData() && taxonomy.categories.value().hasData(); });

    // New product over the main window, wide.
    catalog::ui::openProductFormPage(*app.scope, app.window.get(), std::nullopt);
    auto* page = app.window->findChild<ProductFormScreen*>();
    if (!page) {
        ++g.failures;
        return;
    }
    g.save(app.window.get(), QStringLiteral("product_new_wide"));
    type(page, "productName", QStringLiteral("Leche Descremada 1L"));
    type(page, "productPrice", QStringLiteral("1210"));
    type(page, "productCost", QStringLiteral("800"));
    type(page, "productStock", QStringLiteral("24"));
    // Typed without the accent on purpose: saving must find it close to the stored "Lácteos".
    type(page, "productCategory", QStringLiteral("Lacteos"));
    page->addPriceTierRow(QStringLiteral("Mayorista"), QStringLiteral("1100"));
    page->addTag(QStringLiteral("Oferta"));
    g.save(app.window.get(), QStringLiteral("product_new_wide_filled"));
    saveWhole(g, page, QStringLiteral("product_new_wide_whole"));

    // The suggestions under a field while typing.
    if (auto* category = page->findChild<catalog::ui::SuggestionTextField*>(QStringLiteral("productCategoryBox"))) {
        if (auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("productFormScroll")))
            scroll->ensureWidgetVisible(category, 0, 320);
        category->edit()->setFocus();
        category->edit()->clear();
        // Sends key events instead of setting the text, so the field reacts as it does to a user.
        // It needs the focus and an empty field first.
        QTest::keyClicks(category->edit(), QStringLiteral("a"));
        g.wait(100);
        // The list is a window of its own: painted over the page where it opened.
        QPixmap shot = app.window->grab();
        QWidget* list = category->popup();
        if (list->isVisible()) {
            QPainter painter(&shot);
            // Both origins are taken in screen coordinates and subtracted to place the list inside
            // the window's picture: a list at (500, 420) over a window at (100, 20) is painted at
            // (400, 400).
            painter.drawPixmap(list->mapToGlobal(QPoint()) - app.window->mapToGlobal(QPoint()), list->grab());
        }
        const QString path = g.out.filePath(QStringLiteral("product_suggestions.png"));
        // The picture is composed here and not grabbed from one widget, so this step writes the
        // file, prints its path and counts a failure itself.
        if (shot.save(path)) QTextStream(stdout) << path << '\n';
        else ++g.failures;
        category->popup()->hide();
        // Typing replaced the category, and the save below needs the unaccented name again.
        category->edit()->setText(QStringLiteral("Lacteos"));
    }

    // Saving with "Lacteos" typed asks about "Lácteos".
    if (auto* save = page->findChild<QPushButton*>(QStringLiteral("productSave"))) save->click();
    QDialog* similar = nullptr;
    // The predicate keeps its last look-up in the outer variable, so the dialog is at hand when
    // the wait ends and null if it never came.
    SeededApp::waitFor([&] { return (similar = page->findChild<QDialog*>(QStringLiteral("similarNameDialog"))) != nullptr; });
    if (similar) {
        g.wait(100);
        g.save(similar, QStringLiteral("product_similar_dialog"));
        // Rejecting the question leaves the page open for the tag dialog.
        similar->reject();
    } else {
        ++g.failures;
    }
    g.wait(100);

    // The tag dialog.
    page->openTagDialog();
    QDialog* tags = nullptr;
    SeededApp::waitFor([&] { return (tags = page->findChild<QDialog*>(QStringLiteral("tagDialog"))) != nullptr; });
    if (tags) {
        g.wait(100);
        g.save(tags, QStringLiteral("product_tag_dialog"));
        tags->reject();
    }
    page->close();
    // Gives the closed page time to go. findChild() takes the first page it meets, so one still
    // present could be photographed in place of the next.
    g.wait(50);

    // Editing the long-named product at 1366x768.
    app.window->resize(1366, 768);
    catalog::ui::openProductFormPage(*app.scope, app.window.get(), wine);
    SeededApp::waitFor([&] { return app.window->findChild<ProductFormScreen*>() != nullptr; });
    if (auto* edit = app.window->findChild<ProductFormScreen*>()) {
        g.save(app.window.get(), QStringLiteral("product_edit_1366"));
        saveWhole(g, edit, QStringLiteral("product_edit_1366_whole"));
        edit->close();
    }
    g.wait(50);

    // The same product for a shop that charges VAT (the seeded one is
    // Monotributo), and for a cashier, who may only look at it.
    auto shoot = [&](const QString& name) {
        catalog::ui::openProductFormPage(*app.scope, app.window.get(), wine);
        SeededApp::waitFor([&] { return app.window->findChild<ProductFormScreen*>() != nullptr; });
        if (auto* edit = app.window->findChild<ProductFormScreen*>()) {
            g.wait(50);
            g.save(app.window.get(), name);
            edit->close();
            g.wait(50);
        } else {
            ++g.failures;
        }
    };
    auto& profiles = app.scope->get<app::BusinessProfileProviders>();
    auto condition = [&](const QString& vat) {
        // Reads the stored profile first and changes one field, so the rest of the shop's data
        // stays as it was.
        data::BusinessProfile profile = profiles.repository().businessProfileOrDefault();
        profile.vatCondition = vat;
        profiles.repository().saveBusinessProfile(profile);
        profiles.profile.invalidate();
        // Saving and invalidating do not mean the new value has arrived. Without this wait the
        // next page could still open under the old condition.
        SeededApp::waitFor([&] {
            const auto& v = profiles.profile.value();
            return v.hasData() && v.data->vatCondition == vat;
        });
    };
    condition(QStringLiteral("Responsable Inscripto"));
    shoot(QStringLiteral("product_edit_1366_vat"));
    // Restores the seeded condition, so the cashier's picture differs from the first edit shot by
    // the user alone.
    condition(QStringLiteral("Monotributo"));
    {
        data::User cashier;
        cashier.name = QStringLiteral("Juan Cajero");
        cashier.email = QStringLiteral("juan@donpepe.com.ar");
        cashier.pinCode = QStringLiteral("x");
        cashier.role = QStringLiteral("CAJERO");
        cashier.companyId = QStringLiteral("VERAVER_I");
        db.write([&] { data::users(db).put(cashier); });
        auto& permissions = app.scope->get<app::PermissionProviders>().permissionSet;
        app.scope->get<app::Session>().setSessionUser(cashier);
        // A permission set that is still loading could also answer "not allowed", so hasData() is
        // required as well; only then is the refusal the cashier's own.
        SeededApp::waitFor([&] { return permissions.value().hasData() && !app::hasPermission(*app.scope, catalog::kManageProductsPermission); });
        shoot(QStringLiteral("product_edit_1366_cashier"));
        // The pages below share this scope and are to be shown as the administrator sees them, so
        // the user is restored and the permission awaited.
        app.scope->get<app::Session>().setSessionUser(app.admin);
        SeededApp::waitFor([&] { return app::hasPermission(*app.scope, catalog::kManageProductsPermission); });
    }
    app.window->resize(kWindowSize);

    // The compact layout, on a page of its own at a phone-like size.
    {
        // Made without a parent, so it is a window of its own that can be narrower than the main
        // one. It lives on the stack and is gone before the next block makes its page.
        ProductFormScreen compact(*app.scope, wine);
        compact.resize(480, 860);
        compact.show();
        g.wait(50);
        g.save(&compact, QStringLiteral("product_edit_compact"));
        saveWhole(g, &compact, QStringLiteral("product_edit_compact_whole"));
    }
    {
        ProductFormScreen compact(*app.scope, std::nullopt);
        compact.resize(599, 860);
        compact.show();
        g.wait(50);
        g.save(&compact, QStringLiteral("product_new_compact"));
    }
}

}  // namespace gallery
