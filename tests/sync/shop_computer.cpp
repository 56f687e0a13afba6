// One computer of a shop, for the tests that run a process per computer. It
// starts as the program starts (its database through openDatabaseForThisRun,
// its terminal through settleThisTerminal) over the folders its environment
// names (HOME, XDG_CONFIG_HOME), then answers one command a line on its
// standard input with one line of JSON.
//
//   shop_computer <machine-id> <hardware ids, comma-separated, or -> <cloud url or -> <takes: 0|1>
//
// Commands:
//   state, take, ring [amount], sync [all], backup <file>, restore <file> takes|own, receipts, book, quit;
//   the drawer: open <float>, collect <amount>, drawer (its figures as the screens read them),
//   close <counted> [cut] (cut: the power goes right after the close is stored), reset (the
//   factory reset);
//   the catalogue: bag <colour>:<stock>... or bag <n> (n colours of a chart), uncolour <colour>,
//   sell <colour> <quantity>, stock, unrecord (its movements gone, as before the ledger); a chart of two axes: chart <colours> <sizes> <stock each>,
//   regenerate <stock each> (its combinations generated again in the editor, saved),
//   price <position> <amount> (of the variant there).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/credentials.h"
#include "app/startup.h"
#include "cash/cash_register_service.h"
#include "catalog/product_form.h"
#include "catalog/product_variants.h"
#include "clients/clients_repository.h"
#include "data/client.h"
#include "data/cloud_account.h"
#include "data/database_service.h"
#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "data/stock_movement.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/instant.h"
#include "platform/prefs/preferences.h"
#include "platform/state/change_notes.h"
#include "platform/store/database.h"
#include "reports/iva_sales_book.h"
#include "sales/service/sales_service.h"
#include "settings/factory_reset.h"
#include "support/await.h"
#include "support/fake_computer.h"
#include "support/sales_service_for.h"
#include "sync/machine_id.h"
#include "sync/sync_service.h"
#include "sync/terminal.h"

using namespace bk;

namespace {

// The identity is read afresh at each call, so a number taken during the run shows in the next
// `state`. `told` and `asked` are what the run has gathered so far; `asked` is an empty string
// when the start had no stored terminal to ask about.
QJsonObject terminalState(const QStringList& told, const std::optional<sync::StoredTerminal>& asked) {
    const sync::TerminalIdentity t = sync::thisTerminal();
    return {{"ok", true},
            {"id", t.id},
            {"installation", t.installation()},
            {"number", t.counterNumber},
            {"provisional", t.provisional()},
            {"ask", sync::counterNumberToAsk(t)},
            {"asked", asked ? asked->id : QString()},
            {"told", QJsonArray::fromStringList(told)}};
}

// Compact JSON keeps the reply on one line, and std::endl flushes it. Without the flush the text
// could wait in the buffer of a pipe while the test waits for it, and would be lost when `close
// ... cut` ends the process without flushing.
void reply(const QJsonObject& o) {
    std::cout << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

// The fallback stands for a missing word only. `ring` alone rings 100, while `ring abc` throws,
// and the command loop turns that into an error reply.
double amountIn(const QStringList& words, qsizetype at, double fallback) {
    if (words.size() <= at) return fallback;
    bool ok = false;
    const double value = words[at].toDouble(&ok);
    if (!ok) throw AppError(QStringLiteral("not an amount: ") + words[at]);
    return value;
}

// The barcode of the one product the catalogue commands work on, and the start of its variants'
// skus.
const QString kBag = QStringLiteral("MOCH");
// `collect` finds its client by this document, so repeated payments go to the same account.
const QString kClientDocument = QStringLiteral("27111222");
// `reset` uses it twice: hashed in the administrator's record, and in clear as the answer to the
// reset.
const QString kAdminPassword = QStringLiteral("clave-de-prueba");

// Empty until a product has been made here or pulled; the callers decide whether that is an error.
std::optional<data::Product> bag(store::Database& db) {
    return data::productWithBarcode(data::products(db).query(), kBag).findFirst();
}

// The cash register's figures as its screen reads them: through the
// providers, summed on a worker over a copy of the drawer's service.
QJsonObject drawerFigures(cash::CashProviders& cash) {
    // Other commands write through cash services of their own, so the value the provider holds is
    // dropped and worked out again from the database.
    cash.currentCashRegister.invalidate();
    QElapsedTimer waited;
    waited.start();
    // Both providers are waited for, the register and the summary. The events have to be processed
    // here, because the worker's result is delivered through this thread's loop.
    while (cash.currentCashRegister.value().isLoading() || cash.cashShiftSummary.value().isLoading()) {
        if (waited.elapsed() > 60000) throw AppError(QStringLiteral("the drawer's figures never came"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const auto& open = cash.currentCashRegister.value();
    const auto& figures = cash.cashShiftSummary.value();
    // No longer loading and still without data means the calculation failed, which is told apart
    // from the timeout above.
    if (!figures.hasData()) throw AppError(QStringLiteral("the drawer's figures failed"));
    const cash::ShiftTotals totals = *figures.data;
    // What the close takes as expected: the service's own figures.
    cash::CashRegisterService service(data::database());
    // Worked out a second time, directly on the database. The reply carries both, as `expected`
    // and `closeExpects`, so a test can see whether the screen and the close agree.
    const cash::ShiftTotals closing = service.getActiveSessionSales();
    return {{"ok", true},
            {"open", open.hasData() && open.data->has_value()},
            {"expected", totals.value(cash::keys::expectedCash).amount()},
            {"closeExpects", closing.value(cash::keys::expectedCash).amount()},
            {"cash", totals.value(cash::keys::cash).amount()},
            {"payments", totals.value(cash::keys::clientPayments).amount()},
            {"sales", totals.value(cash::keys::totalSales).amount()}};
}

// The product editor's save of the bag with these colours, or its refusal.
QJsonObject saveBag(store::Database& db, state::ChangeNotes& notes, const QStringList& words) {
    // No product is given, so this is the form of a new one.
    catalog::ProductFormState form = catalog::loadProductForm(std::nullopt);
    form.name = QStringLiteral("Mochila escolar");
    form.barcode = kBag;
    form.price = QStringLiteral("100");
    form.hasVariants = true;
    bool chart = false;
    // A single word that reads as a whole number asks for a chart: `bag 12` makes Tono 1 to Tono
    // 12. `bag Rojo:2` has two words as well, but `Rojo:2` is no number, so it is read as a colour
    // with its stock.
    const int count = words.size() == 2 ? words[1].toInt(&chart) : 0;
    if (chart) {
        // A colour chart: one attribute with that many values.
        QStringList values;
        for (int i = 1; i <= count; ++i) values << QStringLiteral("Tono %1").arg(i);
        form.variantAttributeRows = {{QStringLiteral("Color"), values}};
        catalog::generateVariantCombinations(form, form.barcode, SystemClock::instance().now().micros / 1000);
    } else {
        for (const QString& colour : words.mid(1)) {
            // `Rojo:2` gives the name Rojo, stock 2 and sku MOCH-ROJO; `Azul` with no colon gets
            // stock 0.
            const QStringList parts = colour.split(QLatin1Char(':'));
            // The new row is added at the end, which is why back() is the one to fill in.
            catalog::addManualVariant(form, form.barcode);
            catalog::VariantRow& row = form.variantRows.back();
            row.nameField = parts.value(0);
            row.stockField = parts.value(1, QStringLiteral("0"));
            row.skuField = kBag + QLatin1Char('-') + parts.value(0).toUpper();
        }
    }
    // A refusal by the form is an answer and not a failure: `ok` stays true, the text goes in
    // `refused`, and nothing is saved. An empty `refused` means it was saved.
    if (const auto refusal = catalog::checkProductForm(form, true)) return {{"ok", true}, {"refused", *refusal}};
    data::Product record = catalog::buildProductRecord(form, SystemClock::instance().now());
    inventory::ProductRepository(db, SystemClock::instance(), notes).saveProduct(record);
    return {{"ok", true}, {"refused", QString()}};
}

// A chart of `colours` x `sizes` combinations, each row with `stock`, over
// the editor's form: a new product's or the stored one's, generated again.
QJsonObject saveChart(store::Database& db, state::ChangeNotes& notes, std::optional<data::Product> stored,
                      int colours, int sizes, const QString& stock) {
    // With a stored product the form brings its own attributes, and `colours` and `sizes` are not
    // read.
    catalog::ProductFormState form = catalog::loadProductForm(stored);
    if (!stored) {
        form.name = QStringLiteral("Mochila escolar");
        form.barcode = kBag;
        form.price = QStringLiteral("100");
        form.hasVariants = true;
        QStringList tones, heights;
        for (int i = 1; i <= colours; ++i) tones << QStringLiteral("Tono%1").arg(i);
        for (int i = 1; i <= sizes; ++i) heights << QStringLiteral("T%1").arg(i);
        // Two attributes multiply: 25 colours and 20 sizes make 500 combinations, Tono1 to Tono25
        // by T1 to T20.
        form.variantAttributeRows = {{QStringLiteral("Color"), tones}, {QStringLiteral("Talle"), heights}};
    }
    catalog::generateVariantCombinations(form, form.barcode, SystemClock::instance().now().micros / 1000);
    // The stock is set after generating, since these rows are the ones the generation leaves. It
    // goes to each row, so 500 combinations with a stock of 1 hold 500 units.
    for (catalog::VariantRow& row : form.variantRows) row.stockField = stock;
    if (const auto refusal = catalog::checkProductForm(form, true)) return {{"ok", true}, {"refused", *refusal}};
    inventory::ProductRepository repository(db, SystemClock::instance(), notes);
    // A stored product is saved as an edit made from the form, a new one as a whole record.
    if (stored) repository.saveProductEdit(catalog::productEditOf(form, SystemClock::instance().now()));
    else {
        data::Product record = catalog::buildProductRecord(form, SystemClock::instance().now());
        repository.saveProduct(record);
    }
    return {{"ok", true}, {"refused", QString()}};
}

}  // namespace

// The order of the start matters: the fake computer and the cloud answer, then the database, then
// the terminal that is settled over it, then the services. The first line written is the
// terminal's state, or the refusal to open; after that each command gets one line. It ends with 2
// for wrong arguments, 1 for a refused start and 0 otherwise.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Set before anything is opened, because Qt builds an application's standard folders from this
    // name.
    QCoreApplication::setApplicationName(QStringLiteral("Brenca Korvat"));
    const QStringList args = QCoreApplication::arguments();
    // The program's own name counts as the first argument, so the four real ones make five.
    if (args.size() != 5) {
        std::fputs("shop_computer <machine-id> <hardware|-> <cloud url|-> <takes 0|1>\n", stderr);
        return 2;
    }
    test::FakeComputer computer;
    computer.uuid = args[1];
    // With `-` the fake computer keeps the hardware ids it was built with.
    if (args[2] != QLatin1String("-")) computer.hardware = args[2].split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString cloudUrl = args[3] == QLatin1String("-") ? QString() : args[3];
    const bool takes = args[4] == QLatin1String("1");
    const bool cloud = !cloudUrl.isEmpty();
    // In place before the database and the terminal are settled, so that whatever asks during the
    // start gets this run's answer.
    sync::setCloudAccountInUseForTesting([cloud] { return cloud; });

    // The refusal goes out as JSON too, so the test reads a line whether or not the start
    // succeeds.
    if (const std::optional<app::StartRefusal> refusal = app::openDatabaseForThisRun()) {
        reply({{"ok", false}, {"error", refusal->text}});
        return 1;
    }
    // Both are filled during the start and read by later commands. The callbacks hold references
    // to them, so they live here in main.
    std::optional<sync::StoredTerminal> asked;
    QStringList told;
    // The callback stands in for the person at the screen: it notes which stored terminal the
    // question was about and answers with the fourth argument.
    const std::optional<QString> notice = sync::settleThisTerminal(
        data::database(),
        [&](const sync::StoredTerminal& t) {
            asked = t;
            return takes;
        },
        &computer);
    // A notice from the start goes in first; those that come later are added behind it, so `told`
    // keeps the order in which they were said.
    if (notice) told << *notice;
    // What the run says over the window, kept to be told.
    sync::setTerminalNoticeShown([&told](const QString& said) { told << said; }, notice.has_value());

    // Stays null without a cloud url: `sync` then answers with an error, and `restore` has no
    // cursor to forget.
    std::unique_ptr<sync::SyncService> service;
    if (cloud) {
        sync::SyncServiceDeps deps;
        deps.database = []() -> store::Database& { return data::database(); };
        deps.account = [cloudUrl] { return data::CloudAccount{QStringLiteral("LIC-SHOP"), cloudUrl}; };
        // The engine is built but start() is not called here, so the tests decide when a cycle
        // runs, through syncNow.
        service = std::make_unique<sync::SyncService>(deps);
    }
    std::shared_ptr<sales::SalesService> sales = test::salesService(data::database());
    state::ChangeNotes notes;
    // The cash register as the program holds it: its closes kept beside the database.
    auto scope = std::make_unique<state::AppScope>();
    // The providers live in the scope, as one set for the whole run, and `drawer` reads its
    // figures through them.
    scope->put(std::make_shared<cash::CashProviders>(*scope, SystemClock::instance(), &data::database(),
                                                     std::nullopt, true));
    // Each drawer command gets a service of its own, so what one command leaves for the next has
    // to come from what was stored.
    const auto drawer = [] {
        auto d = std::make_unique<cash::CashRegisterService>(data::database());
        d->setKeepsCloses(true);
        return d;
    };
    // The start's check of the drawer, once the event loop turns.
    {
        // The first reply waits for this check, so that no command works on the drawer while it is
        // still loading. Running out of time is no error here, unlike in drawerFigures.
        QElapsedTimer waited;
        waited.start();
        while (scope->get<cash::CashProviders>().currentCashRegister.value().isLoading() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    reply(terminalState(told, asked));

    // A sale of `total` in cash, with the cart's lines.
    const auto ring = [&](double total, std::vector<sales::CartLine> lines) {
        // The payment method and the total go into both the request and the sale, because
        // commitSale takes the two and they have to agree. The lines may be empty: a plain `ring`
        // sells no product and so moves no stock.
        sales::SaleRequest request;
        request.paymentMethod = QStringLiteral("Efectivo");
        request.total = total;
        request.lines = std::move(lines);
        data::Sale sale;
        sale.syncId = newId();
        sale.date = SystemClock::instance().now();
        sale.paymentMethod = request.paymentMethod;
        sale.total = total;
        sale.invoiceLetter = QStringLiteral("X");
        sales->commitSale(sale, request);
        // Read after the commit: no receipt number is set on the sale here, so the text depends on
        // what commitSale put into it.
        return data::receiptNumberText(sale);
    };

    using Command = std::function<QJsonObject(const QStringList&)>;
    // The commands hold references to main's variables and not copies, so they see each change
    // made during the run; they must not be called after the resets at the end.
    std::map<QString, Command> commands;
    commands["state"] = [&](const QStringList&) { return terminalState(told, asked); };
    commands["take"] = [&](const QStringList&) {
        // What the question before the first sale proposes, taken.
        const sync::TerminalIdentity t = sync::thisTerminal();
        // Offered and taken in one step: the free number is worked out from what this database
        // knows, so two counters that have not synced can be offered the same one.
        const int offered = sync::freeCounterNumber(data::database(), t.id);
        sync::chooseCounterNumber(data::database(), prefs::Preferences::instance(), t.id, offered, t.cloud);
        return QJsonObject{{"ok", true}, {"number", offered}};
    };
    commands["ring"] = [&](const QStringList& words) {
        return QJsonObject{{"ok", true}, {"receipt", ring(amountIn(words, 1, 100), {})}};
    };
    commands["sync"] = [&](const QStringList& words) {
        if (!service) throw AppError(QStringLiteral("no cloud account"));
        // One cycle runs in any case, even when nothing waits to be sent.
        test::await(service->syncNow());
        // "sync all": the cycles that follow, until the catalogue and its
        // movements are all sent (a push sends a batch at a time).
        store::Database& db = data::database();
        // Looks at products and stock movements alone; `sync all` does not wait for unsent rows of
        // other kinds, such as sales.
        const auto sending = [&db] {
            return data::productNotSynced(data::products(db).query()).count() > 0 ||
                   data::stockMovementNotSynced(data::stockMovements(db).query()).count() > 0;
        };
        // Goes on while something waits and the last cycle left no error. The limit turns rows
        // that never get marked as sent into an error reply instead of an endless loop.
        for (int cycle = 0; words.value(1) == QLatin1String("all") && sending() && !service->status().lastError;
             ++cycle) {
            if (cycle == 100) throw AppError(QStringLiteral("still sending after 100 cycles"));
            test::await(service->syncNow());
        }
        // A failed cycle does not throw: its error is read from the status and makes `ok` false.
        const std::optional<QString> failed = service->status().lastError;
        return QJsonObject{{"ok", !failed}, {"error", failed.value_or(QString())}};
    };
    commands["backup"] = [&](const QStringList& words) {
        data::database().backupTo(words.value(1));
        return QJsonObject{{"ok", true}};
    };
    commands["restore"] = [&](const QStringList& words) {
        // The checked copy beside the database, and the answer kept as the
        // restore keeps it; the test puts the copy in place once this run
        // has ended.
        const QString file = data::database().path();
        const QString copy =
            QFileInfo(file).dir().filePath(QStringLiteral("default.restore-1") + store::Database::fileExtension());
        // QFile::copy does not overwrite, so the copy of an earlier `restore` has to go first.
        QFile::remove(copy);
        if (!QFile::copy(words.value(1), copy)) throw AppError(QStringLiteral("copy not made"));
        const sync::TerminalIdentity t = sync::thisTerminal();
        // Empty when the backup is this terminal's own. Then there is no identity to settle, and
        // the reply carries only the two paths.
        const std::optional<sync::BackupTerminal> other = sync::backupOfAnotherTerminal(copy, t.id, &data::database());
        QJsonObject out{{"ok", true}, {"copy", copy}, {"file", file}};
        if (other) {
            out.insert("other", other->terminal.id);
            out.insert("free", other->freeCounterNumber);
            // A choice that can't be stored does not stop the restore: the copy is already made,
            // and the reason is reported as `unkept` next to its path.
            try {
                // `takes` goes on as the terminal in the backup. Any other word keeps this
                // terminal's identity and gives it the number that is free beside the backup's.
                if (words.value(2) == QLatin1String("takes"))
                    sync::adoptBackupTerminal(prefs::Preferences::instance(), computer, other->terminal,
                                              sync::cloudAccountInUse());
                else
                    sync::setCounterNumber(prefs::Preferences::instance(), other->freeCounterNumber,
                                           sync::cloudAccountInUse());
            } catch (const std::exception& e) {
                out.insert("unkept", errorText(e));
            }
        }
        // The data pulled so far is being replaced: the next pull starts over.
        try {
            // Failing to forget the cursor is reported as `cursorKept` and does not undo the rest.
            if (service) service->forgetPulledState();
        } catch (const std::exception& e) {
            out.insert("cursorKept", errorText(e));
        }
        return out;
    };
    commands["receipts"] = [&](const QStringList&) {
        QJsonArray all;
        // Sales without a counter sequence are left out, as the list is for comparing the numbers
        // the counters gave.
        for (const data::Sale& s : data::sales(data::database()).query().findAll())
            if (s.counterSequence) all.append(data::receiptNumberText(s));
        return QJsonObject{{"ok", true}, {"receipts", all}};
    };
    commands["book"] = [&](const QStringList&) {
        // Today's IVA sales book: each sale's point of sale and number.
        const reports::ReportPeriod today = reports::ReportPeriod::quick(reports::AnalyticsPeriod::today);
        const std::vector<data::Sale> read = reports::ivaSalesBookSales(data::database(), today, std::nullopt);
        const std::vector<QStringList> rows = reports::ivaSalesBookRows(today, read);
        QJsonArray numbers;
        // The first five rows and the last two are not sales. With eight rows only the one at
        // index 5 is read. Adding 2 to the index, and not taking it from the size, keeps the
        // unsigned sum from wrapping when there are fewer than two rows.
        for (size_t i = 5; i + 2 < rows.size(); ++i) numbers.append(rows[i][2] + QLatin1Char(' ') + rows[i][3]);
        return QJsonObject{{"ok", true}, {"rows", numbers}};
    };
    commands["open"] = [&](const QStringList& words) {
        drawer()->openShift(QStringLiteral("Caja"), amountIn(words, 1, 0));
        return QJsonObject{{"ok", true}};
    };
    commands["collect"] = [&](const QStringList& words) {
        store::Database& db = data::database();
        // The client is made on the first payment and found again on later ones.
        std::optional<data::Client> client =
            data::clientWithDocumentNumber(data::clients(db).query(), kClientDocument).findFirst();
        if (!client) {
            data::Client c;
            c.name = QStringLiteral("Cliente ") + kClientDocument;
            c.documentNumber = kClientDocument;
            c.accountType = QStringLiteral("Consumidor Final");
            c.defaultInvoiceType = QStringLiteral("Ticket Interno");
            // A large debt from the start, so that the payments have something to be set against.
            c.balance = 100000;
            c.syncId = newId();
            db.write([&] { data::clients(db).put(c); });
            // Copied after the put, which has given the record the id the payment needs.
            client = c;
        }
        clients::ClientsRepository(db, SystemClock::instance(), notes)
            .registerAccountPayment(client->id, amountIn(words, 1, 0));
        return QJsonObject{{"ok", true}};
    };
    commands["drawer"] = [&](const QStringList&) { return drawerFigures(scope->get<cash::CashProviders>()); };
    commands["close"] = [&](const QStringList& words) {
        // `close 500 cut` stores the close and ends the process there; `close 500` goes on as
        // usual.
        const bool cut = words.value(2) == QLatin1String("cut");
        auto closing = drawer();
        // Cut: stored, and the power goes before it is kept.
        closing->setKeepsCloses(!cut);
        closing->closeShift(QStringLiteral("Caja"), QString(), amountIn(words, 1, 0));
        // Read back from the database and not from the service, so the figures are those that were
        // stored. The latest close comes first in the order.
        const std::optional<data::CashRegister> closed =
            data::sortCashRegistersByClosedAtDesc(data::cashRegisterStatusIs(
                                                      data::cashRegisters(data::database()).query(),
                                                      QString::fromLatin1(data::cashRegisterClosed)))
                .findFirst();
        // A figure that was not stored is told as -1.
        const QJsonObject out{{"ok", true},
                              {"expected", closed ? closed->finalExpectedAmount.value_or(-1) : -1},
                              {"difference", closed ? closed->difference.value_or(-1) : -1}};
        if (cut) {
            // The command replies by itself in this case, because the process ends before the loop
            // could do it. std::_Exit runs no destructors and no exit handlers, so nothing gets
            // tidied up, as in a power cut.
            reply(out);
            std::_Exit(0);
        }
        return out;
    };
    commands["reset"] = [&](const QStringList&) {
        // The administrator who resets, with the password the reset asks for.
        store::Database& db = data::database();
        data::User admin;
        admin.name = QStringLiteral("Administrador");
        // Part of a new id keeps the email different from those of users already stored.
        admin.email = QStringLiteral("admin@") + newId().left(8) + QStringLiteral(".test");
        admin.companyId = data::kCompanyId;
        admin.role = QStringLiteral("ADMIN");
        admin.password = app::hashPassword(kAdminPassword);
        admin.pinCode = app::hashPassword(QStringLiteral("1234"));
        // Stored before the reset is asked for, because the put gives the administrator the id
        // that is passed to it.
        db.write([&] { data::users(db).put(admin); });
        if (!test::await(settings::factoryReset(db, admin.id, kAdminPassword)))
            throw AppError(QStringLiteral("not reset"));
        return QJsonObject{{"ok", true}};
    };
    commands["bag"] = [&](const QStringList& words) { return saveBag(data::database(), notes, words); };
    commands["uncolour"] = [&](const QStringList& words) {
        // The editor's removal of the colour's row, saved.
        catalog::ProductFormState form = catalog::loadProductForm(bag(data::database()));
        // Goes by the exact name of the row. A colour that isn't there removes nothing, and the
        // form is saved all the same.
        std::erase_if(form.variantRows, [&](const catalog::VariantRow& r) { return r.nameField == words.value(1); });
        inventory::ProductRepository(data::database(), SystemClock::instance(), notes)
            .saveProductEdit(catalog::productEditOf(form, SystemClock::instance().now()));
        return QJsonObject{{"ok", true}};
    };
    commands["chart"] = [&](const QStringList& words) {
        // A missing or unreadable count is read as 0, and a missing stock as "0".
        return saveChart(data::database(), notes, std::nullopt, words.value(1).toInt(), words.value(2).toInt(),
                         words.value(3, QStringLiteral("0")));
    };
    commands["unrecord"] = [&](const QStringList&) {
        // The bag as a version from before the ledger kept it: its stock
        // with no movement behind it.
        store::Database& db = data::database();
        const std::optional<data::Product> product = bag(db);
        if (!product) throw AppError(QStringLiteral("no bag"));
        // The ids are gathered first and removed together in one write. The product's row is not
        // touched, so its stock stays as it was while its ledger drops to 0.
        std::vector<int64_t> ids;
        for (const data::StockMovement& m : data::stockMovementsOfProduct(db, product->id).findAll()) ids.push_back(m.id);
        db.write([&] { data::stockMovements(db).removeAll(ids); });
        return QJsonObject{{"ok", true}};
    };
    commands["regenerate"] = [&](const QStringList& words) {
        const std::optional<data::Product> product = bag(data::database());
        if (!product) throw AppError(QStringLiteral("no bag"));
        // The two zeros are not used, as a stored product brings its own attributes.
        return saveChart(data::database(), notes, product, 0, 0, words.value(1, QStringLiteral("0")));
    };
    commands["price"] = [&](const QStringList& words) {
        // The editor's change of the price of the variant at that position, saved.
        catalog::ProductFormState form = catalog::loadProductForm(bag(data::database()));
        // Positions start at 0 in the order of the form's rows, so `price 137 250` changes the
        // 138th. The sign is checked before the conversion to size_t, which would turn a negative
        // position into a huge one.
        const qsizetype at = words.value(1).toLongLong();
        if (at < 0 || at >= qsizetype(form.variantRows.size())) throw AppError(QStringLiteral("no such variant"));
        catalog::VariantRow& row = form.variantRows[size_t(at)];
        row.priceField = words.value(2);
        inventory::ProductRepository(data::database(), SystemClock::instance(), notes)
            .saveProductEdit(catalog::productEditOf(form, SystemClock::instance().now()));
        // The name goes back so that the test can look the variant up among the prices that
        // `stock` gives.
        return QJsonObject{{"ok", true}, {"variant", row.nameField}};
    };
    commands["sell"] = [&](const QStringList& words) {
        const std::optional<data::Product> product = bag(data::database());
        if (!product || !product->variants) throw AppError(QStringLiteral("no bag"));
        sales::CartLine line;
        // The line carries copies of the product and the variant as they stand now, so each `sell`
        // reads the bag again.
        line.product = *product;
        for (const data::ProductVariant& v : *product->variants)
            if (v.name == words.value(1)) line.variant = v;
        if (!line.variant) throw AppError(QStringLiteral("no such colour"));
        line.quantity = amountIn(words, 2, 1);
        // The product's price is used, even for a variant with one of its own. The total is worked
        // out from the same figure, so 3 units at 100 ring 300.
        line.unitPrice = product->price;
        return QJsonObject{{"ok", true}, {"receipt", ring(line.unitPrice * line.quantity, {line})}};
    };
    commands["stock"] = [&](const QStringList&) {
        store::Database& db = data::database();
        const std::optional<data::Product> product = bag(db);
        // Not having the product is an answer here and not an error: a counter that has yet to
        // pull it can still be asked.
        if (!product) return QJsonObject{{"ok", true}, {"found", false}};
        QJsonObject colours, prices, identities;
        for (const data::ProductVariant& v : product->variants.value_or(std::vector<data::ProductVariant>())) {
            colours.insert(v.name, v.stock);
            // Only variants with a price of their own appear; one left out sells at the product's
            // price.
            if (v.price) prices.insert(v.name, *v.price);
            // Keyed by identity, with the name as the value, the other way round from the colours.
            // Two counters compare equal only if each name belongs to the same identity on both,
            // so a variant made again under an old name shows as different.
            identities.insert(data::variantIdentity(v), v.name);
        }
        // Counts the values of each axis and adds them: a chart of 25 by 20 gives 45 here and 500
        // in `variants`.
        int values = 0;
        for (const auto& axis : product->variantAttributes.value_or(std::vector<data::ProductAttributeDefinition>()))
            values += int(axis.values.value_or(QStringList()).size());
        // Summed from the movements and not taken from the row, so a test can hold it against
        // `stock`.
        double ledger = 0;
        for (const data::StockMovement& m : data::stockMovementsOfProduct(db, product->id).findAll())
            ledger += m.quantityChange;
        return QJsonObject{{"ok", true},
                           {"found", true},
                           {"stock", product->stock},
                           {"colours", colours},
                           {"prices", prices},
                           {"identities", identities},
                           {"variants", qint64(product->variants ? product->variants->size() : 0)},
                           {"values", values},
                           {"ledger", ledger}};
    };

    // The end of the input ends the run as `quit` does, only without a reply, so the process does
    // not outlive a test that closes the pipe.
    for (std::string line; std::getline(std::cin, line);) {
        // Words are split at spaces and there is no quoting, so the paths given to `backup` and
        // `restore` can't contain any.
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        if (words[0] == QLatin1String("quit")) {
            reply({{"ok", true}});
            break;
        }
        const auto command = commands.find(words[0]);
        if (command == commands.end()) {
            // An unknown command gets its line as well, which keeps replies and commands in step.
            reply({{"ok", false}, {"error", QStringLiteral("unknown command: ") + words[0]}});
            continue;
        }
        // What a command throws becomes its reply, and the run goes on with the next line.
        try {
            reply(command->second(words));
        } catch (const std::exception& e) {
            reply({{"ok", false}, {"error", errorText(e)}});
        }
    }
    // Released by hand once no more commands can run, while the application object, the notes and
    // the notices they may still refer to exist.
    scope.reset();
    sales.reset();
    service.reset();
    return 0;
}
