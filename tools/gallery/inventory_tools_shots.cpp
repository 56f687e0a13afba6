/*
 * Takes screenshots of the CSV column mapping dialog and the bulk edit screen in a seeded app.
 * Products are stored before the login, so the screens open on data that is already there. The
 * mapping dialogs are each given a ready analysis of a few literal rows, so no file is read. The
 * bulk edit shots share one open screen: between them the window is resized and the shop's VAT
 * condition is rewritten, so the order of those steps decides what each image shows.
 */
#include "gallery.h"

#include <QDialog>
#include <QPushButton>

#include "app/business_profile_repository.h"
#include "data/product.h"
#include "inventory/product_csv.h"
#include "inventory/product_repository.h"
#include "inventory/ui/bulk_edit_screen.h"
#include "inventory/ui/csv_tools.h"
#include "inventory/ui/inventory_screen.h"
#include "platform/core/ids.h"

namespace gallery {

// The CSV mapping dialog with recognised headers, a missing price column and
// no headers; bulk edit wide, narrow and at 1366x768 with long names, for a
// Monotributo shop and, at 1366x768, for one that charges VAT.
void inventoryToolsShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    app.install({"inventory"});
    store::Database& db = data::database();
    const QString names[] = {
        QStringLiteral("Yerba Mate Playadito 1kg"), QStringLiteral("Leche Entera La Serenísima 1L"),
        QStringLiteral("Vino Tinto Malbec Reserva de la Bodega Familiar del Valle de Uco Edición Limitada 750 ml"),
        QStringLiteral("Queso Cremoso"), QStringLiteral("Galletitas Surtidas")};
    int i = 0;
    for (const auto& name : names) {
        data::Product p;
        p.name = name;
        // The counter goes up here, so the lines below see 1 to 5 and must stay after this one.
        // The fourth product, the cheese, gets price 4000.5, stock 2.5 and the unit Kg, which puts
        // a fractional quantity beside whole ones such as 10 and 50.
        p.barcode = QStringLiteral("779000%1").arg(++i);
        p.companyId = QStringLiteral("VERAVER_I");
        p.price = 1000.0 * i + 0.5;
        p.stock = i == 4 ? 2.5 : 10 * i;
        p.unitOfMeasure = i == 4 ? QStringLiteral("Kg") : QStringLiteral("Unidad");
        p.category = i % 2 ? QStringLiteral("Almacén") : QStringLiteral("Bebidas con Alcohol y Espumantes Importados");
        p.brand = QStringLiteral("Marca %1").arg(i);
        p.vatRate = i == 3 ? 19 : 21;
        p.syncId = newId();
        db.write([&] { data::products(db).put(p); });
    }
    // Sold by variants: its stock is theirs, so bulk edit shows it read-only.
    storeVariantProduct(db, QStringLiteral("Remera Algodón Peinado Manga Corta Estampada"), QStringLiteral("REM-100"),
                        15900, {{QStringLiteral("Talle S"), QStringLiteral("REM-100-S"), 4},
                                {QStringLiteral("Talle M"), QStringLiteral("REM-100-M"), 7}});
    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(3);
    g.wait(300);
    g.save(app.window.get(), QStringLiteral("inventory_tools_toolbar"));

    // In the first sample the last row has one cell under four headers, so rows shorter than the
    // header line are covered as well. The last entry is a default analysis, built from no rows.
    const std::pair<const char*, inventory::CsvColumnAnalysis> states[] = {
        {"inventory_csv_mapping",
         inventory::analyzeCsvColumns({{"Producto", "PVP", "Existencias", "EAN"}, {"a", "1", "2", "3"}, {"b"}})},
        {"inventory_csv_missing_price", inventory::analyzeCsvColumns({{"Nombre", "Stock", "Código"}, {"a", "1", "x"}})},
        {"inventory_csv_no_headers", inventory::analyzeCsvColumns({{"Pan", "100"}, {"Leche", "200"}})},
        {"inventory_csv_empty", inventory::CsvColumnAnalysis{}},
    };
    for (const auto& [name, analysis] : states) {
        QDialog* d = inventory::ui::buildCsvMappingDialog(shell, analysis);
        d->show();
        g.wait(80);
        g.save(d, QString::fromLatin1(name));
        // Rejecting closes the dialog as a cancel, so no mapping is accepted and the product list
        // stays the same for the shots that follow.
        d->reject();
        g.wait(30);
    }

    auto& profiles = app.scope->get<app::BusinessProfileProviders>();
    // Changes only the VAT condition and keeps the rest of the profile. Saving alone is not
    // enough: the cached profile is invalidated so that it reloads, and the wait ends once the
    // provider holds the new value.
    auto condition = [&](const QString& vat) {
        data::BusinessProfile profile = profiles.repository().businessProfileOrDefault();
        profile.vatCondition = vat;
        profiles.repository().saveBusinessProfile(profile);
        profiles.profile.invalidate();
        SeededApp::waitFor([&] {
            const auto& v = profiles.profile.value();
            return v.hasData() && v.data->vatCondition == vat;
        });
    };
    condition(QStringLiteral("Monotributo"));
    auto products = std::make_shared<const std::vector<data::Product>>(
        app.scope->get<inventory::ProductProviders>().repository().getAllProducts());
    auto* bulk = inventory::ui::openBulkEditScreen(*app.scope, shell, products);
    if (!bulk) {
        ++g.failures;
        return;
    }
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_bulk_edit_wide"));
    // The same screen is resized rather than opened again, so these images also show how its
    // layout adapts.
    app.window->resize(1366, 768);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_bulk_edit_1366"));
    condition(QStringLiteral("Responsable Inscripto"));
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_bulk_edit_1366_vat"));
    condition(QStringLiteral("Monotributo"));
    app.window->resize(600, 800);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("inventory_bulk_edit_narrow"));
    bulk->close();
    app.window->resize(kWindowSize);
}

}  // namespace gallery
