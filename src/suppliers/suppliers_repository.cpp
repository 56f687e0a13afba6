/*
 * Writes supplier purchases, payments and supplier records to the store, and serves the lists
 * built from them. A purchase is checked first, its attachment is copied next to the database, and
 * then one transaction applies the lines to products, stores the order and raises the supplier's
 * debt. Files lie outside that transaction, so the copy is removed by hand on failure and the
 * temporary original goes after success. The providers share one repository for the app, read long
 * order lists on a worker through a short-lived repository over the same database, and must be
 * told through purchaseRecorded or paymentRecorded what to reload.
 */
#include "suppliers/suppliers_repository.h"

#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "data/finance_repository.h"
#include "data/balance.h"
#include "data/database_service.h"
#include "inventory/product_repository.h"
#include "inventory/stock_movement_recorder.h"
#include "inventory/stock_reasons.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/numbers.h"
#include "platform/core/private_files.h"
#include "platform/state/worker.h"

namespace bk::suppliers {

namespace {

// An absent string and an empty one both count as no text, so a sync id stored as "" is replaced
// like a missing one.
bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// A purchase's attachment lives beside the database, not where it was picked
// or photographed: the reader's photos sit in the temporary folder, which the
// system empties.
QString attachmentsFolder(const store::Database& db) {
    // With the database at /data/shop.db the folder is /data/comprobantes.
    return QFileInfo(db.path()).absoluteDir().filePath(QStringLiteral("comprobantes"));
}

// Both paths are resolved through links and ".." before they are compared. canonicalFilePath gives
// an empty string for something that does not exist, so a missing folder or file counts as not
// inside. The added slash keeps a sibling such as "comprobantes2" from matching "comprobantes".
bool insideFolder(const QString& folder, const QString& path) {
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonicalFolder.isEmpty() && canonical.startsWith(canonicalFolder + QLatin1Char('/'));
}

// Returns the path the order will store. A file already in the folder comes back unchanged, and
// registerPurchase relies on that: a result equal to the picked path means no copy was made, so
// there is nothing to clean up.
QString keepAttachment(const store::Database& db, const QString& source, Instant now) {
    const QString folder = attachmentsFolder(db);
    if (insideFolder(folder, source)) return source;
    // The time goes down to seconds, so eight characters of a new id keep apart two files of the
    // same name kept in the same second. The source's own file name comes last, to stay
    // recognisable in the folder.
    const QString name = QDateTime::fromMSecsSinceEpoch(now.micros / 1000).toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                         QLatin1Char('-') + newId().left(8) + QLatin1Char('-') +
                         safeNamePiece(QFileInfo(source).fileName());
    // A source that is gone or is a folder gives an empty path, just as a failed copy does, so
    // both end in the same error below.
    const QString kept = QFileInfo(source).isFile() ? copyPrivately(source, folder, name) : QString();
    if (kept.isEmpty())
        throw AppError(QStringLiteral("No se pudo guardar el comprobante adjunto \"%1\": el archivo ya no está o no "
                                      "se puede leer. Volvé a adjuntarlo.")
                           .arg(QFileInfo(source).fileName()));
    return kept;
}

// The reader's photo, once kept, leaves the temporary folder (with its own
// folder there when that is left empty).
void dropTemporarySource(const QString& source) {
    const QString temp = QDir::tempPath();
    // A document picked from anywhere else belongs to the user and stays where it is.
    if (!insideFolder(temp, source)) return;
    const QDir parent = QFileInfo(source).absoluteDir();
    QFile::remove(source);
    // rmdir removes a folder only when it is empty, so other photos beside this one keep theirs.
    // The comparison stops a photo lying directly in the temporary folder from taking that folder
    // with it.
    if (QFileInfo(parent.path()).canonicalFilePath() != QFileInfo(temp).canonicalFilePath()) QDir().rmdir(parent.path());
}

// The product a line names: by a usable id, else by its trimmed name
// ignoring case (deleted products never take a purchase by name).
std::optional<data::Product> findLineProduct(store::Database& db, const data::PurchaseItem& line) {
    // An id below 1 counts as none, and an id with no stored product falls through to the name
    // search. The deletion filter belongs to the name search alone.
    if (line.productId && *line.productId >= 1) {
        if (auto byId = data::products(db).get(*line.productId)) return byId;
    }
    const QString name = line.productName.value_or(QString()).trimmed();
    if (name.isEmpty()) return std::nullopt;
    return data::products(db)
        .query()
        .filter(store::QueryCondition::equalTo(QStringLiteral("name"), name, false))
        .filter(store::QueryCondition::equalTo(QStringLiteral("isDeleted"), false))
        .findFirst();
}

}  // namespace

SuppliersRepository::SuppliersRepository(store::Database& db, const Clock& clock, state::ChangeNotes& notes)
    : db_(db), clock_(clock), notes_(notes) {
    notes_.follow(db_);
}

// Works on copies of the lines and new products and writes them back to the request after the
// transaction has succeeded, so a failed purchase leaves the request as the caller filled it. The
// checks and the attachment copy come before the transaction and can raise before anything is
// stored.
data::PurchaseOrder SuppliersRepository::registerPurchase(PurchaseRequest& request) {
    // Units bought are never negative; no amount is endless or beyond what a
    // field takes. (A negative cost read from an invoice keeps its own rule:
    // the product gets no cost.)
    for (const data::PurchaseItem& line : request.lines) {
        // A missing quantity or cost is read as 0 and passes the checks; the same reading is used
        // again when the line is applied.
        const double quantity = double(line.quantity.value_or(0));
        const double cost = line.costPrice.value_or(0);
        const QString quantityField = QStringLiteral("Cantidad a ingresar");
        const QString costField = QStringLiteral("Costo Unitario de Compra");
        if (quantity < 0) throw AppError(negativeValueMessage(quantityField));
        if (quantity > kMaxTypedQuantity) throw AppError(tooLargeQuantityMessage(quantityField));
        if (!amountInRange(cost)) throw AppError(tooLargeAmountMessage(costField));
        // What the order keeps and the balance adds up: never beyond an amount.
        if (line.subtotal && !amountInRange(*line.subtotal))
            throw AppError(tooLargeAmountMessage(QStringLiteral("Subtotal de ") + line.productName.value_or(QString())));
    }
    if (!amountInRange(request.total)) throw AppError(tooLargeAmountMessage(QStringLiteral("Total de la compra")));
    std::vector<data::PurchaseItem> lines = request.lines;
    std::vector<data::Product> newProducts = request.newProducts;
    data::PurchaseOrder order;
    // An empty path means no attachment, the same as an absent one.
    const std::optional<QString> picked =
        request.attachmentPath && !request.attachmentPath->isEmpty() ? request.attachmentPath : std::nullopt;
    // Copied before the transaction opens, so an unreadable file stops the purchase with nothing
    // stored to undo.
    const std::optional<QString> attachment =
        picked ? std::optional<QString>(keepAttachment(db_, *picked, clock_.now())) : std::nullopt;
    try {
        db_.write({kSyncPurchase}, [&] {
            // One reading of the clock stamps the products, the order and the supplier, so all
            // rows of a purchase carry the same moment.
            const Instant now = clock_.now();
            const QString& supplierName = request.supplier.name;
            const QString reason = inventory::reasons::supplierPurchase(supplierName, request.invoiceNumber);

            // Products read from an invoice come first, so their lines find them by id.
            for (data::Product& p : newProducts) {
                p.id = store::autoIncrementId;
                // The units come in through the purchase line further down. Starting from the
                // stock the caller passed would count them twice: a line of 12 must leave 12, not
                // 24.
                p.stock = 0;
                p.barcode = inventory::freeBarcode(db_, p.barcode);
                p.companyId = data::kCompanyId;
                if (!hasText(p.syncId)) p.syncId = newId();
                p.isSynced = false;
                p.lastUpdated = now;
                // put fills in the new id, which the matching line needs just below.
                data::products(db_).put(p);
                for (data::PurchaseItem& line : lines) {
                    // The names must be equal to the letter here, unlike the looser search in
                    // findLineProduct. A line that already took an id is passed over, so two new
                    // products of the same name each get a line of their own.
                    if (line.productName == p.name && (!line.productId || *line.productId == 0)) {
                        line.productId = p.id;
                        break;
                    }
                }
            }

            const qint64 millis = now.micros / 1000;
            for (size_t i = 0; i < lines.size(); ++i) {
                data::PurchaseItem& line = lines[i];
                // Read from the store for each line, not once up front, so a later line sees what
                // earlier lines stored. Two lines with the same unknown name therefore create one
                // product, which the second line finds by name.
                std::optional<data::Product> product = findLineProduct(db_, line);
                const QString name = line.productName.value_or(QString()).trimmed();
                const double cost = line.costPrice.value_or(0);
                if (!product && !name.isEmpty()) {
                    data::Product created;
                    created.name = name;
                    created.barcode = inventory::freeBarcode(
                        db_, QStringLiteral("AUTO-") + QString::number(millis) + QLatin1Char('-') + QString::number(i));
                    created.costPrice = cost > 0 ? cost : 0;
                    const double base = cost > 0 ? cost : 0;
                    std::optional<double> override;
                    // The line's id led to no product, but a price entered under that id still
                    // applies. It has to be read now, because the id is replaced by the created
                    // product's a few lines below.
                    if (line.productId && request.priceOverrides) {
                        auto it = request.priceOverrides->find(*line.productId);
                        if (it != request.priceOverrides->end()) override = it->second;
                    }
                    // An entered price wins, even 0. Otherwise the price is the cost plus 30%: a
                    // cost of 100 gives 130, and a missing or negative cost gives 0.
                    created.price = override ? *override : (base > 0 ? base * 1.3 : 0);
                    created.stock = 0;
                    created.companyId = data::kCompanyId;
                    created.supplierName = supplierName;
                    created.syncId = newId();
                    created.lastUpdated = now;
                    // Stored before its stock is applied, so the product has an id for the line
                    // and the stock movement.
                    data::products(db_).put(created);
                    product = created;
                }
                if (!product) continue;  // a blank line without a product changes nothing
                // Whether found by id, by name or just created, the line now names its product by
                // id, and the order keeps that id.
                line.productId = product->id;

                const double quantity = double(line.quantity.value_or(0));
                std::optional<QString> variantSku;
                if (product->sellsByVariants()) {
                    // Its stock is the sum of its variants: units not put on
                    // one would be owed to the supplier and never stocked.
                    auto& variants = *product->variants;
                    // A line without a variant gets the end iterator, the same as a variant that
                    // no longer exists. Both raise, which undoes the whole purchase, and the
                    // message tells the two cases apart.
                    auto it = line.variantSku ? std::find_if(variants.begin(), variants.end(),
                                                             [&](const data::ProductVariant& v) {
                                                                 return v.sku == *line.variantSku;
                                                             })
                                              : variants.end();
                    if (it == variants.end())
                        throw AppError(line.variantSku
                                           ? QStringLiteral("La variante \"%1\" de \"%2\" ya no existe. Elegí "
                                                            "otra variante en esa línea.")
                                                 .arg(line.variantName.value_or(*line.variantSku), product->name)
                                           : QStringLiteral("Elegí la variante de \"%1\" en su línea: el stock de "
                                                            "ese producto se lleva por variante.")
                                                 .arg(product->name));
                    it->stock += quantity;
                    double sum = 0;
                    for (const auto& v : variants) sum += v.stock;
                    // The total is summed again from the variants instead of adding the quantity
                    // to it, so it cannot drift from them: variants of 2 and 3 with 4 bought of
                    // the first give 6 + 3 = 9.
                    product->stock = sum;
                    variantSku = it->sku;
                    // The order records the variant's stored name, in case it was renamed since
                    // the line was filled in.
                    line.variantName = it->name;
                } else {
                    product->stock += quantity;
                    // A product without variants must not leave a stale variant on the stored
                    // order line.
                    line.variantSku.reset();
                    line.variantName.reset();
                }
                // The last cost paid replaces the old one, with no averaging. A cost of 0 or less
                // leaves the stored cost as it was.
                if (cost > 0) product->costPrice = cost;
                if (request.priceOverrides) {
                    // Looked up by the id of the product actually found, which may differ from the
                    // id the line arrived with. Without an entry the sale price stays, even when
                    // the cost has changed.
                    auto it = request.priceOverrides->find(product->id);
                    if (it != request.priceOverrides->end()) product->price = it->second;
                }
                product->supplierName = supplierName;
                // Cost, price and supplier are catalogue fields: stamped as a
                // catalogue change, so other terminals take them (the stock
                // write alone would not make the row newer).
                product->lastUpdated = now;
                // Must stay the last step of the line: it is the one call that receives the
                // updated product, so a field set after it would be lost.
                inventory::recordStockMovement(db_, quantity, reason, *product, {.originSaleSyncId = std::nullopt, .variantSku = variantSku}, clock_);
            }

            order.date = now;
            order.supplierId = request.supplier.id;
            order.supplierName = supplierName;
            order.invoiceNumber = request.invoiceNumber;
            order.paymentMethod = request.paymentMethod;
            order.dueDate = request.dueDate;
            order.receiptAttachmentPath = attachment;
            order.total = request.total;
            // The adjusted lines are stored, not the request's. Blank lines that were skipped
            // above are still part of the order.
            order.items = lines;
            data::purchaseOrders(db_).put(order);

            if (request.paymentMethod == kCuentaCorriente) {
                // The supplier is read again because the request's copy may hold an old balance.
                // If the supplier is no longer stored, the order is kept and no balance changes.
                // Other payment methods leave no debt, so they skip this.
                if (auto s = data::suppliers(db_).get(request.supplier.id)) {
                    s->balance = data::changedBalance(s->balance, Money::fromAmount(request.total));
                    s->isSynced = false;
                    s->lastUpdated = now;
                    data::suppliers(db_).put(*s);
                }
            }
        });
    } catch (...) {
        // Undoing the transaction does not remove the copied file. The comparison protects a file
        // that was already in the folder and may belong to an earlier order.
        if (attachment && attachment != picked) QFile::remove(*attachment);
        throw;
    }
    // Done after the transaction, so a purchase that failed can be tried again with the same
    // photo.
    if (attachment && attachment != picked) dropTemporarySource(*picked);
    request.attachmentPath = attachment;
    request.lines = std::move(lines);
    request.newProducts = std::move(newProducts);
    return order;
}

void SuppliersRepository::saveSupplier(data::Supplier& supplier) {
    // The caller's supplier is replaced after the write has succeeded; until then the id, sync id
    // and marks change on this copy.
    data::Supplier toStore = supplier;
    db_.write({kSyncSupplier}, [&] {
        // A page may hold a supplier for minutes: the balance and the deletion
        // mark belong to purchases, payments and deletions made meanwhile.
        if (supplier.id != store::autoIncrementId) {
            if (auto stored = data::suppliers(db_).get(supplier.id)) {
                toStore.balance = stored->balance;
                toStore.isDeleted = stored->isDeleted;
                // The stored sync id has to be tried before a new one is made below, or an update
                // from a caller without it would give the supplier a second identity.
                if (!hasText(toStore.syncId)) toStore.syncId = stored->syncId;
            }
        }
        if (!hasText(toStore.syncId)) toStore.syncId = newId();
        toStore.isSynced = false;
        toStore.lastUpdated = clock_.now();
        data::suppliers(db_).put(toStore);
    });
    supplier = toStore;
}

// The row stays in the store with its deletion mark, so past orders and payments still have their
// supplier. An unknown id changes nothing.
void SuppliersRepository::deleteSupplier(int64_t supplierId) {
    db_.write({kSyncSupplierDeleted}, [&] {
        std::optional<data::Supplier> s = data::suppliers(db_).get(supplierId);
        if (!s) return;
        s->isDeleted = true;
        s->isSynced = false;
        s->lastUpdated = clock_.now();
        data::suppliers(db_).put(*s);
    });
}

// All the suppliers are marked in one transaction with one sync request. Unknown ids and suppliers
// already deleted are left out, so the latter keep the date of their first deletion.
void SuppliersRepository::deleteSuppliers(const std::vector<int64_t>& supplierIds) {
    if (supplierIds.empty()) return;
    db_.write({kSyncSuppliersDeleted}, [&] {
        const Instant now = clock_.now();
        std::vector<data::Supplier> live;
        for (auto& s : data::suppliers(db_).getAll(supplierIds))
            if (s && !s->isDeleted) live.push_back(std::move(*s));
        if (live.empty()) return;
        for (auto& s : live) {
            s.isDeleted = true;
            s.isSynced = false;
            s.lastUpdated = now;
        }
        data::suppliers(db_).putAll(live);
    });
}

void SuppliersRepository::registerSupplierPayment(int64_t supplierId, double amount,
                                                  const std::optional<QString>& note,
                                                  std::optional<double> shownBalance) {
    // Checked before any write, and skipped when no permission test was set.
    if (allowed_) app::requirePermission(allowed_, QStringLiteral("suppliers.manage"));
    // The follow-ups module pays suppliers too: one write for both.
    data::FinanceRepository(db_, clock_, notes_).paySupplierBalance(supplierId, note, amount, shownBalance);
}

std::vector<data::Product> SuppliersRepository::lowStockProductsOfSupplier(const QString& supplierName) {
    auto all = data::products(db_)
                   .query()
                   .filter(store::QueryCondition::equalTo(QStringLiteral("supplierName"), supplierName))
                   .findAll();
    // The exact name is matched by the store and the stock compared here. With a minimum of 5, a
    // stock of 5 stays and 6 is dropped; a product with no minimum is dropped whatever its stock.
    std::erase_if(all, [](const data::Product& p) { return !p.minStock || !(p.stock <= *p.minStock); });
    return all;
}

std::vector<data::Supplier> SuppliersRepository::activeSuppliers() {
    return data::supplierNotDeleted(data::suppliers(db_).query()).findAll();
}

std::vector<data::PurchaseOrder> SuppliersRepository::purchaseOrdersOf(int64_t supplierId) {
    return data::sortByDateDesc(data::purchaseOrders(db_).query().filter(
                                    store::QueryCondition::equalTo(QStringLiteral("supplierId"), supplierId)))
        .findAll();
}

std::vector<data::SupplierPayment> SuppliersRepository::paymentsOf(int64_t supplierId) {
    return data::sortByDateDesc(data::supplierPayments(db_).query().filter(
                                    store::QueryCondition::equalTo(QStringLiteral("supplierId"), supplierId)))
        .findAll();
}

// The limit moves with the clock: on the 1st it reaches to the same time on the 8th. There is no
// lower limit in this call.
std::vector<data::PurchaseOrder> SuppliersRepository::dueInvoices() {
    return data::FinanceRepository(db_, clock_, notes_).duePurchaseOrdersBefore(
        clock_.now().plusDays(kDueWindowDays));
}

// ------------------------------------------------------------------ providers

SuppliersProviders::SuppliersProviders(state::AppScope& scope)
    : suppliers([this]() -> QCoro::Task<std::vector<data::Supplier>> { co_return repository().activeSuppliers(); }),
      dueInvoices([this]() -> QCoro::Task<std::vector<data::PurchaseOrder>> {
          // A long history: read on a worker.
          store::Database* db = &repository().database();
          // The worker gets the database pointer and builds its own repository, so the shared one
          // is not used from two threads. That copy has no permission test, which is fine for
          // reading but means it must not be used to pay a supplier.
          co_return co_await state::onWorker([db] { return SuppliersRepository(*db).dueInvoices(); });
      }),
      scope_(scope) {
    // The follow-ups module pays suppliers too: their balances follow it.
    suppliers.watch(&scope_.get<data::FinanceProviders>().suppliersWithBalance);
    // Reload whenever their collection changes, besides the explicit calls made after a purchase
    // or payment.
    suppliers.follow(state::Collection::suppliers);
    dueInvoices.follow(state::Collection::purchaseOrders);
}

// Built on first use, so creating the providers does not open the database. The permission test is
// set here once, before any caller can get the repository.
SuppliersRepository& SuppliersProviders::repository() {
    if (!repository_) {
        repository_ = std::make_unique<SuppliersRepository>(data::database());
        repository_->setPermissionTest(app::currentUserPermissions(scope_));
    }
    return *repository_;
}

state::FutureProvider<std::vector<data::PurchaseOrder>>& SuppliersProviders::supplierPurchaseOrders(
    int64_t supplierId) {
    // One provider per supplier, made on first request and kept as long as this object. The map
    // holds pointers, and the returned reference stays valid as more suppliers are added.
    auto& slot = orders_[supplierId];
    if (!slot) {
        slot = std::make_unique<state::FutureProvider<std::vector<data::PurchaseOrder>>>(
            [this, supplierId]() -> QCoro::Task<std::vector<data::PurchaseOrder>> {
                store::Database* db = &repository().database();
                co_return co_await state::onWorker(
                    [db, supplierId] { return SuppliersRepository(*db).purchaseOrdersOf(supplierId); });
            });
        slot->follow(state::Collection::purchaseOrders);
    }
    return *slot;
}

state::FutureProvider<std::vector<data::SupplierPayment>>& SuppliersProviders::supplierPayments(int64_t supplierId) {
    auto& slot = payments_[supplierId];
    if (!slot) {
        slot = std::make_unique<state::FutureProvider<std::vector<data::SupplierPayment>>>(
            [this, supplierId]() -> QCoro::Task<std::vector<data::SupplierPayment>> {
                // Read directly, without the worker that the order list uses.
                co_return repository().paymentsOf(supplierId);
            });
        slot->follow(state::Collection::supplierPayments);
    }
    return *slot;
}

// To be called after registerPurchase has returned, so that the reloads read the stored purchase.
// The supplier's payments are not reloaded, since a purchase adds none.
void SuppliersProviders::purchaseRecorded(int64_t supplierId) {
    scope_.get<inventory::ProductProviders>().products.invalidate();
    suppliers.invalidate();
    // Asking for the list creates its provider when no page has opened it yet.
    supplierPurchaseOrders(supplierId).invalidate();
    dueInvoices.invalidate();
    auto& finance = scope_.get<data::FinanceProviders>();
    finance.duePurchaseOrders.invalidate();
    finance.suppliersWithBalance.invalidate();
}

// The counterpart for registerSupplierPayment. Products and the supplier's orders are left alone
// because a payment changes neither.
void SuppliersProviders::paymentRecorded(int64_t supplierId) {
    suppliers.invalidate();
    supplierPayments(supplierId).invalidate();
    auto& finance = scope_.get<data::FinanceProviders>();
    finance.duePurchaseOrders.invalidate();
    finance.suppliersWithBalance.invalidate();
}

}  // namespace bk::suppliers
