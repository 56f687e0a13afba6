/*
 * Seeds one shop with four suppliers, the orders and payment of one of them and three products low
 * on stock, then photographs the suppliers module. All pictures share one SeededApp, so each step
 * has to put the window, selection or dialog back before the next one starts. The helpers at the
 * top write the records; the main function then logs in, waits for the seeded counts to show and
 * goes through the directory, the editor and the dialogs. The statement at the end skips the
 * screen: it is built from the database and turned into an image by an outside tool.
 */
#include "gallery.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTreeView>

#include "data/payment_records.h"
#include "data/product.h"
#include "platform/core/ids.h"
#include "suppliers/supplier_reports.h"
#include "suppliers/suppliers_repository.h"
#include "suppliers/ui/supplier_dialogs.h"
#include "suppliers/ui/supplier_editor.h"
#include "suppliers/ui/suppliers_screen.h"

namespace gallery {

namespace {

// Stores the supplier and returns it with its id, which the orders and the payment need. Phone and
// address can be missing (nullopt) or present but empty (QString()), and the seeds use both forms
// so that both are drawn.
data::Supplier putSupplier(store::Database& db, const QString& name, const QString& doc, double balance,
                           std::optional<QString> phone, std::optional<QString> address) {
    data::Supplier s;
    s.name = name;
    s.documentNumber = doc;
    s.balance = balance;
    s.phone = phone;
    s.address = address;
    s.syncId = newId();
    db.write([&] { data::suppliers(db).put(s); });
    return s;
}

void putOrder(store::Database& db, const data::Supplier& s, const QString& number, const QString& method,
              double total, Instant date, std::optional<Instant> due,
              std::vector<std::pair<QString, int>> items) {
    data::PurchaseOrder o;
    o.date = date;
    o.dueDate = due;
    // An empty number means an order without an invoice, stored as no value and not as an empty
    // text.
    o.invoiceNumber = number.isEmpty() ? std::nullopt : std::optional<QString>(number);
    o.paymentMethod = method;
    o.supplierId = s.id;
    o.supplierName = s.name;
    o.total = total;
    if (method == QStringLiteral("Cuenta Corriente")) o.receiptAttachmentPath = QStringLiteral("C:/Compras/factura_0001.pdf");
    for (auto& [name, qty] : items) {
        data::PurchaseItem i;
        i.productName = name;
        i.quantity = qty;
        // The total is shared equally among the lines whatever their quantities: 32000 over two
        // items gives 16000 each. With no items the loop does not run, so there is no division by
        // zero.
        i.subtotal = total / double(items.size());
        o.items.push_back(i);
    }
    db.write([&] { data::purchaseOrders(db).put(o); });
}

// The product is tied to its supplier by name, not by id, so pass the name exactly as the supplier
// was stored. The new id used as barcode keeps barcodes distinct.
void putLowProduct(store::Database& db, const QString& name, const QString& supplier, double stock, double min,
                   const QString& unit = QStringLiteral("Unidad")) {
    data::Product p;
    p.name = name;
    p.barcode = newId();
    p.companyId = QStringLiteral("VERAVER_I");
    p.price = 1000;
    p.stock = stock;
    p.minStock = min;
    p.unitOfMeasure = unit;
    p.supplierName = supplier;
    p.syncId = newId();
    db.write([&] { data::products(db).put(p); });
}

// Writes the PDF to the output folder and has pdftoppm, which must be installed, turn page 1 into
// a PNG at 100 dpi. The tool adds the page number and extension to the name it is given, which is
// why the name is passed bare. The PDF stays beside the image.
void savePdfFirstPage(Gallery& g, const QByteArray& bytes, const QString& name) {
    const QString pdfPath = g.out.filePath(name + QStringLiteral(".pdf"));
    QFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        ++g.failures;
        return;
    }
    // Closing writes out what is still buffered; the tool opens the file by its path and would
    // otherwise read an incomplete one.
    file.close();
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), pdfPath, g.out.filePath(name)});
    // The wait also returns false if the tool could not be started, so a missing program, a run
    // over 60 seconds and an error exit each count as one failure.
    if (!p.waitForFinished(60'000) || p.exitCode() != 0) ++g.failures;
    else QTextStream(stdout) << g.out.filePath(name) << "-1.png\n";
}

template <class T>
T* openDialog(const char* name) {
    // findChild looks at descendants and not at the widget itself. A dialog with a parent is found
    // through that parent, even though it is a window of its own.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = w->findChild<T*>(QString::fromLatin1(name))) return d;
    return nullptr;
}

}  // namespace

// The suppliers directory wide, narrow, at 1366x768 and in selection; the
// editor; the pay, history, due-invoice and reorder dialogs; a statement page.
void supplierShots(Gallery& g) {
    g.setTheme(QStringLiteral("Claro"));
    SeededApp app(true, kWindowSize);
    app.install({"suppliers"});
    store::Database& db = data::database();
    const Instant now = SystemClock::instance().now();
    // The balance matches the movements seeded below: the two orders on account, 32000 + 26250.5,
    // less the payment of 10000, give 48250.5. The cash order of 8400 does not enter. Change these
    // numbers together, or the statement will not add up to the balance.
    const auto sur = putSupplier(db, QStringLiteral("Distribuidora Sur SA"), QStringLiteral("30-71234567-9"), 48250.5,
                                 QStringLiteral("011 4555-1200"), QStringLiteral("Av. Mitre 1450, Avellaneda"));
    putSupplier(db,
                QStringLiteral("Cooperativa Láctea del Centro de la Provincia de Buenos Aires Limitada Sucursal Norte"),
                QStringLiteral("30-50001234-1"), 0, std::nullopt, std::nullopt);
    putSupplier(db, QStringLiteral("Bebidas Patagónicas"), QStringLiteral("20-30111222-3"), 1500, QString(),
                QStringLiteral("Ruta 22 km 1200, Neuquén"));
    putSupplier(db, QStringLiteral("Panificadora El Trigal"), QStringLiteral("PROV-1718000000000-0"), 0, QString(),
                QString());
    putOrder(db, sur, QStringLiteral("0003-00012345"), QStringLiteral("Cuenta Corriente"), 32000, now.plusDays(-20),
             now.plusDays(-2), {{QStringLiteral("Yerba Mate Playadito 1kg"), 24}, {QStringLiteral("Azúcar Ledesma 1kg"), 30}});
    putOrder(db, sur, QString(), QStringLiteral("Contado"), 8400, now.plusDays(-12), std::nullopt,
             {{QStringLiteral("Fideos Matarazzo"), 40}});
    putOrder(db, sur, QStringLiteral("0003-00012388"), QStringLiteral("Cuenta Corriente"), 26250.5, now.plusDays(-3),
             now.plusDays(4), {{QStringLiteral("Aceite Natura 1.5L"), 12}});
    data::SupplierPayment pay;
    pay.supplierId = sur.id;
    pay.amount = 10000;
    pay.date = now.plusDays(-8);
    pay.note = QStringLiteral("Transferencia Banco Nación");
    db.write([&] { data::supplierPayments(db).put(pay); });
    putLowProduct(db, QStringLiteral("Yerba Mate Playadito 1kg"), sur.name, 3, 10);
    putLowProduct(db, QStringLiteral("Queso Cremoso La Serenísima"), sur.name, 1.5, 2, QStringLiteral("Kg"));
    putLowProduct(db, QStringLiteral("Galletitas Criollitas"), sur.name, 0, 0);

    MainShell* shell = app.logIn();
    if (!shell) {
        ++g.failures;
        return;
    }
    shell->selectModule(6);
    auto* screen = qobject_cast<suppliers::ui::SuppliersScreen*>(shell->moduleScreen());
    if (!screen) {
        ++g.failures;
        return;
    }
    // Four suppliers were stored, and two orders have a due date, one two days past and one four
    // days ahead. Changing the seeds means changing these counts.
    SeededApp::waitFor([&] { return screen->model()->totalCount() == 4 && screen->dueCount() == 2; });
    g.save(app.window.get(), QStringLiteral("suppliers_directory_wide"));
    app.window->resize(1366, 768);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("suppliers_directory_1366"));
    app.window->resize(820, 640);
    g.wait(100);
    g.save(app.window.get(), QStringLiteral("suppliers_directory_narrow"));
    app.window->resize(kWindowSize);
    g.wait(100);
    screen->startSelection();
    screen->toggleSupplierSelection(sur.id);
    // Counts on ids given out in sequence: two after the first supplier is the third one stored,
    // Bebidas Patagónicas.
    screen->toggleSupplierSelection(sur.id + 2);
    g.save(app.window.get(), QStringLiteral("suppliers_directory_selection"));
    screen->leaveSupplierSelection();

    auto* editor = suppliers::ui::openSupplierEditor(*app.scope, screen, data::suppliers(db).get(sur.id));
    editor->aiRulesEdit()->setPlainText(QStringLiteral("El código del artículo está en la columna ART."));
    g.save(app.window.get(), QStringLiteral("supplier_editor"));
    editor->close();
    g.wait(50);

    const data::Supplier stored = *data::suppliers(db).get(sur.id);
    if (QDialog* d = suppliers::ui::showPayDebtDialog(*app.scope, screen, stored)) {
        g.wait(50);
        g.save(d, QStringLiteral("supplier_pay_dialog"));
        d->reject();
    }
    if (QDialog* d = suppliers::ui::showSupplierHistory(*app.scope, screen, stored)) {
        auto* tree = d->findChild<QTreeView*>(QStringLiteral("historyOrders"));
        // The history loads after the dialog opens, so wait for this supplier's three orders
        // before unfolding the first one to show its lines.
        SeededApp::waitFor([&] { return tree && tree->model()->rowCount() == 3; });
        if (tree) tree->expand(tree->model()->index(0, 0));
        g.wait(50);
        g.save(d, QStringLiteral("supplier_history"));
        d->reject();
    }
    screen->showDueInvoices();
    // showDueInvoices hands back no dialog, so it is looked up by object name, and its absence
    // counts as a failure.
    if (auto* d = openDialog<QDialog>("dueInvoicesDialog")) {
        g.wait(50);
        g.save(d, QStringLiteral("supplier_due_invoices"));
        d->reject();
    } else {
        ++g.failures;
    }
    screen->handleSupplierMenuAction(QStringLiteral("pedido"), stored);
    // The reorder dialog does not have to be there when the menu action returns, hence the wait
    // before the lookup.
    SeededApp::waitFor([&] { return openDialog<QDialog>("reorderDialog") != nullptr; });
    if (auto* d = openDialog<QDialog>("reorderDialog")) {
        g.wait(50);
        g.save(d, QStringLiteral("supplier_reorder"));
        d->reject();
    } else {
        ++g.failures;
    }
    g.wait(50);

    suppliers::SuppliersRepository repo(db);
    // Orders and payments are merged into one list of statement rows, read from the same database
    // the screen used.
    const auto rows = suppliers::statementRows(repo.purchaseOrdersOf(sur.id), repo.paymentsOf(sur.id));
    savePdfFirstPage(g, pdf::toPdf(suppliers::buildSupplierStatement(stored, rows, QDate::currentDate())),
                     QStringLiteral("supplier_statement"));
}

}  // namespace gallery
