/*
 * Builds the supplier pop-ups for paying a debt, browsing orders and payments, listing credit
 * invoices that fall due and preparing a reorder text, and also exports a supplier's account
 * statement as a PDF. The item models turn orders and payments into display roles, and one shared
 * delegate paints them, choosing the row layout by which roles return something. The history
 * dialog follows its providers through their changed signal, while the due-invoice and reorder
 * dialogs work on the data given to them when they are made. Reorder and statement reads run on a
 * worker inside coroutines, which hold their widget through a guarded pointer and test it after
 * the wait. Dialogs are shown with open(), so the caller carries on at once and results arrive
 * through button signals.
 */
#include "suppliers/ui/supplier_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/number_fields.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/pdf/print_service.h"
#include "platform/state/providers.h"
#include "platform/state/worker.h"
#include "suppliers/supplier_reports.h"
#include "suppliers/suppliers_repository.h"

namespace bk::suppliers::ui {

namespace {

using app::ui::appliedTheme;

const QColor kRed(0xd3, 0x2f, 0x2f);
const QColor kOrange(0xef, 0x6c, 0x00);
const QColor kGreen(0x2e, 0x7d, 0x32);
const QColor kGrey(0x75, 0x75, 0x75);

QString dateTimeText(Instant t) { return t.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }
QString dateText(Instant t) { return t.toLocal().toString(QStringLiteral("dd/MM/yyyy")); }
QString money(double v) { return formatMoney(v); }

// An invalid colour, the default, leaves the colour out of the style sheet so the label keeps the
// inherited one. `name` is the Qt object name, not visible text.
QLabel* label(const QString& text, const QString& name, int px = 14, bool bold = false, QColor color = {}) {
    auto* l = app::ui::plainLabel(text);
    l->setObjectName(name);
    l->setWordWrap(true);
    QString css = QStringLiteral("font-size:%1px;").arg(px);
    if (bold) css += QStringLiteral("font-weight:bold;");
    if (color.isValid()) css += QStringLiteral("color:%1;").arg(color.name());
    l->setStyleSheet(css);
    return l;
}

// A list page with its loading, error and empty states, like the directory.
struct ListPages {
    QStackedWidget* stack = nullptr;
    QWidget* loading = nullptr;
    QLabel* message = nullptr;
    QAbstractItemView* view = nullptr;

    // The order of the tests decides what wins: loading hides an old error, an error hides the
    // empty text, and `empty` counts only once the value has neither. Error and empty text share
    // one label, so each branch sets the text before raising that page. The method is const
    // because it changes the widgets pointed to, not the pointers, which lets a non-mutable lambda
    // hold a copy of the struct.
    template <class T>
    void show(const state::AsyncValue<T>& value, bool empty, const QString& emptyText) const {
        if (value.isLoading()) {
            stack->setCurrentWidget(loading);
        } else if (value.hasError()) {
            message->setText(QStringLiteral("Error: ") + value.error);
            stack->setCurrentWidget(message);
        } else if (empty) {
            message->setText(emptyText);
            stack->setCurrentWidget(message);
        } else {
            stack->setCurrentWidget(view);
        }
    }
};

// Wraps a view in a stack with its loading and message pages. The result holds plain pointers:
// addWidget makes the pages children of the stack, and the stack itself has no parent until the
// caller puts it in a layout or tab. Object names derive from `name`, so "historyOrders" also
// gives "historyOrdersPages" and "historyOrdersMessage".
ListPages listPages(QAbstractItemView* view, const QString& name) {
    ListPages p;
    p.stack = new QStackedWidget;
    p.stack->setObjectName(name + QStringLiteral("Pages"));
    p.loading = app::ui::progressPage();
    p.message = app::ui::mutedMessage(name + QStringLiteral("Message"));
    p.view = view;
    view->setObjectName(name);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The delegate elides text to the row width, so a row has nothing to scroll to sideways.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setItemDelegate does not take ownership, so the view is passed as parent to have the
    // delegate deleted with it.
    view->setItemDelegate(new HistoryRowDelegate(view));
    p.stack->addWidget(p.loading);
    p.stack->addWidget(p.message);
    p.stack->addWidget(view);
    return p;
}

}  // namespace

// ------------------------------------------------------------------ order tree

// Internal id: 0 for an order row, order row + 1 for its detail lines.
void PurchaseOrderTreeModel::setOrders(std::vector<data::PurchaseOrder> orders) {
    // The indexes encode positions in orders_, so the whole swap must sit between begin and end of
    // a reset; a view that kept its old indexes would otherwise look up rows that may be gone.
    beginResetModel();
    orders_ = std::move(orders);
    endResetModel();
}

// The tree has two levels and one column. A detail line carries its order's row plus 1 as internal
// id, the plus 1 keeping the details of order 0 apart from the order rows' own 0. For example, the
// first detail of order 2 is row 0 with id 3.
QModelIndex PurchaseOrderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0) return {};
    if (!parent.isValid()) return row < int(orders_.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // Detail lines have no children, so asking for one below them gives an invalid index.
    if (parent.internalId() != 0) return {};
    return row < rowCount(parent) ? createIndex(row, 0, quintptr(parent.row() + 1)) : QModelIndex();
}

// Undoes the encoding made in index(): a child with id 3 belongs to the order in row 2. Order rows
// and the invalid index have no parent. The two methods must change together, or the view walks to
// the wrong order.
QModelIndex PurchaseOrderTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

// The receipt path, when there is one, takes an extra line besides the items: an order with 3
// items and an attachment has 4 children. data() relies on the same count when it maps a row back
// to an item.
int PurchaseOrderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(orders_.size());
    if (parent.internalId() != 0) return 0;
    const auto& o = orders_[size_t(parent.row())];
    return int(o.items.size()) + (o.receiptAttachmentPath ? 1 : 0);
}

int PurchaseOrderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant PurchaseOrderTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Order rows fill the title, subtitle, amount and icon roles but leave the detail role empty,
    // which makes the delegate use its two-line layout.
    if (index.internalId() == 0) {
        const auto& o = orders_[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case kTitleRole:
            return QStringLiteral("Remito: ") + o.invoiceNumber.value_or(QStringLiteral("S/N")) +
                   QStringLiteral(" - ") + dateTimeText(o.date);
        case kSubtitleRole: {
            QString s = QStringLiteral("Pago: ") + o.paymentMethod;
            if (o.dueDate) s += QStringLiteral(" • Vence: ") + dateText(*o.dueDate);
            return s;
        }
        case kAmountRole: return money(o.total);
        case kIconRole: return QStringLiteral("receipt");
        case kIconColorRole: return QColor(0x1e, 0x88, 0xe5);
        default: return {};
        }
    }
    // For a detail line the id, not the row, tells which order it belongs to; the row is the
    // position inside that order.
    const auto& o = orders_[size_t(index.internalId() - 1)];
    int row = index.row();
    // The attachment comes first among the details. Its grey subtitle colour also tells the
    // delegate to draw the path in the smaller font.
    if (o.receiptAttachmentPath) {
        if (row == 0) {
            if (role == Qt::DisplayRole || role == kDetailRole) return QStringLiteral("Ruta: ") + *o.receiptAttachmentPath;
            if (role == kIconRole) return QStringLiteral("attach_file");
            if (role == kIconColorRole) return kGrey;
            if (role == kSubtitleColorRole) return kGrey;
            return {};
        }
        // Skip the attachment line so that the row becomes an index into items: with an
        // attachment, row 1 is items[0]; without one, row 0 is.
        --row;
    }
    const auto& item = o.items[size_t(row)];
    // A missing quantity reads as 0 and a missing product name as empty text, so an incomplete
    // item still gets a row.
    if (role == Qt::DisplayRole || role == kDetailRole)
        return QString::number(item.quantity.value_or(0)) + QStringLiteral("x ") + item.productName.value_or(QString());
    if (role == kAmountRole) return money(item.subtotal.value_or(0));
    return {};
}

// ------------------------------------------------------------------ payments

void PaymentListModel::setPayments(std::vector<data::SupplierPayment> payments) {
    beginResetModel();
    payments_ = std::move(payments);
    endResetModel();
}

// A flat list: a valid parent is one of the payments, which has no children, so it must report 0.
int PaymentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(payments_.size());
}

QVariant PaymentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& p = payments_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case kTitleRole: return QStringLiteral("Pago de ") + formatMoney(p.amount);
    case kSubtitleRole: {
        QString s = dateTimeText(p.date);
        // The bullet is added only with a note that has text, so an absent or empty note leaves
        // just the date.
        if (p.note && !p.note->isEmpty()) s += QStringLiteral(" • ") + *p.note;
        return s;
    }
    case kIconRole: return QStringLiteral("check_circle");
    case kIconColorRole: return kGreen;
    default: return {};
    }
}

// ------------------------------------------------------------------ due invoices

void DueInvoiceModel::setOrders(std::vector<data::PurchaseOrder> orders, Instant now) {
    beginResetModel();
    orders_ = std::move(orders);
    // The time is stored with the orders and changes only through this method, so the overdue
    // marks stay the same while the list is on screen. It is set inside the reset so that the
    // views repaint with rows and time from the same call.
    now_ = now;
    endResetModel();
}

// An order without a due date is never overdue, and one due exactly at now_ is not overdue yet,
// since the comparison is strict. The row is not range-checked here; data() does that before
// calling.
bool DueInvoiceModel::isOverdue(int row) const {
    const auto& o = orders_[size_t(row)];
    return o.dueDate && o.dueDate->micros < now_.micros;
}

int DueInvoiceModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(orders_.size()); }

QVariant DueInvoiceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& o = orders_[size_t(index.row())];
    const bool overdue = isOverdue(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case kTitleRole:
        return o.supplierName + QStringLiteral(" - Remito: ") + o.invoiceNumber.value_or(QStringLiteral("S/N"));
    case kSubtitleRole:
        return QStringLiteral("Vence: ") + (o.dueDate ? dateText(*o.dueDate) : QString()) + QLatin1Char(' ') +
               (overdue ? QStringLiteral("(¡VENCIDA!)") : QString());
    case kAmountRole: return money(o.total);
    case kIconRole: return overdue ? QStringLiteral("error") : QStringLiteral("schedule");
    case kIconColorRole:
    // Giving the subtitle a valid colour also makes the delegate draw it in bold, so the due date
    // stands out in red once overdue and in orange before that.
    case kSubtitleColorRole: return overdue ? kRed : kOrange;
    default: return {};
    }
}

// ------------------------------------------------------------------ row painting

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every row has the same height whatever it contains, which is what the views' uniform row and
    // item size settings need.
    return {option.rect.width(), kHeight};
}

// Draws one of two layouts: a single line when the detail role has text, otherwise a bold title
// above a subtitle. An unset role converts to an empty string or an invalid colour, and the code
// reads that as the part being absent. Both ways out must restore the painter, because the view
// goes on using it for the next rows.
void HistoryRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& s = appliedTheme().scheme;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(4, 0, -8, 0);
    if (option.state & QStyle::State_MouseOver) p->fillRect(option.rect, s.onSurface.lighter(1000));
    QFont normal = option.font;
    normal.setPixelSize(13);
    QFont bold = normal;
    bold.setBold(true);
    bold.setPixelSize(14);
    const QFontMetrics nm(normal), bm(bold);
    const QString amount = index.data(kAmountRole).toString();
    const QString detail = index.data(kDetailRole).toString();
    // Amounts beside detail lines use the normal font and those beside titles the bold one. The
    // width must be measured with the font that draws the text, or it could be cut off.
    const QFont& amountFont = detail.isEmpty() ? bold : normal;
    const int amountWidth = amount.isEmpty() ? 0 : QFontMetrics(amountFont).horizontalAdvance(amount) + 8;
    int left = r.left() + 4;
    const QString icon = index.data(kIconRole).toString();
    if (!icon.isEmpty()) {
        const QColor color = index.data(kIconColorRole).value<QColor>();
        p->drawPixmap(QRect(left, r.center().y() - 12, 24, 24), app::ui::materialPixmap(icon, color, 24));
        // 24 pixels of icon and 12 of gap. Rows without an icon start their text at the left
        // margin.
        left += 36;
    }
    // The text gets what lies between the icon and the amount. In a row 500 wide starting at 0, r
    // runs from 4 to 491; with an icon, left is 44, and an amount width of 80 leaves 491 - 80 - 44
    // = 367. The floor of 10 keeps the width positive when the row is very narrow.
    const int width = std::max(10, r.right() - amountWidth - left);
    if (!amount.isEmpty()) {
        p->setFont(amountFont);
        p->setPen(s.onSurface);
        p->drawText(QRect(r.right() - amountWidth, r.top(), amountWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                    amount);
    }
    if (!detail.isEmpty()) {
        const QColor color = index.data(kSubtitleColorRole).value<QColor>();
        QFont f = normal;
        // A valid colour marks a secondary detail, here the attachment path, and shrinks it from
        // 13 to 11 pixels. The elision below measures with this same font.
        if (color.isValid()) f.setPixelSize(11);
        p->setFont(f);
        p->setPen(color.isValid() ? color : s.onSurface);
        p->drawText(QRect(left, r.top(), width, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(detail, Qt::ElideRight, width));
        p->restore();
        return;
    }
    // Centres title and subtitle as one block with 2 pixels between them. With font heights 17 and
    // 15 the block is 34 high, so it starts 17 above the middle.
    const int top = r.center().y() - (bm.height() + nm.height() + 2) / 2;
    p->setFont(bold);
    p->setPen(s.onSurface);
    p->drawText(QRect(left, top, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(index.data(kTitleRole).toString(), Qt::ElideRight, width));
    const QColor subColor = index.data(kSubtitleColorRole).value<QColor>();
    QFont sub = subColor.isValid() ? bold : normal;
    // The bold font comes in at 14 pixels, so the size is set back to 13 for both cases.
    sub.setPixelSize(13);
    p->setFont(sub);
    p->setPen(subColor.isValid() ? subColor : s.onSurfaceVariant);
    p->drawText(QRect(left, top + bm.height() + 2, width, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(sub).elidedText(index.data(kSubtitleRole).toString(), Qt::ElideRight, width));
    p->restore();
}

// ------------------------------------------------------------------ pay debt

bool confirmSupplierPayment(state::AppScope& scope, QDialog* dialog, int64_t supplierId, const QString& amountText,
                            const QString& noteText, std::optional<double> shownBalance) {
    // A refused text ends here, before anything is written, and the dialog stays open.
    const FieldNumber read = readAmountField(QStringLiteral("Monto a pagar"), amountText);
    if (app::ui::sayIfRefused(dialog, read)) return false;
    const double amount = read.value.value_or(0);
    // An empty amount was read as 0 and stops here, as do negative amounts. The negated comparison
    // also rejects NaN, which `amount <= 0` would let through.
    if (!(amount > 0)) return false;
    const QString note = noteText.trimmed();
    auto& providers = scope.get<SuppliersProviders>();
    try {
        // A note of only blanks is passed as no note at all. The balance the user was looking at
        // goes along with the payment. If the call throws, the catch shows its text and returns
        // with the dialog still open, so the typed values are not lost.
        providers.repository().registerSupplierPayment(
            supplierId, amount, note.isEmpty() ? std::nullopt : std::optional<QString>(note), shownBalance);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(dialog, errorText(e), app::ui::SnackKind::error);
        return false;
    }
    // Reached only when the registration did not throw, so listeners are told of a payment that
    // was really recorded.
    providers.paymentRecorded(supplierId);
    app::ui::showSnackBar(dialog, QStringLiteral("¡Pago registrado con éxito!"), app::ui::SnackKind::success);
    dialog->accept();
    return true;
}

QDialog* showPayDebtDialog(state::AppScope& scope, QWidget* parent, const data::Supplier& supplier) {
    app::ui::DialogParts parts = app::ui::makeDialog(parent, QStringLiteral("payDebtDialog"),
                                                     QStringLiteral("Saldar Deuda: ") + supplier.name, 440);
    // A long supplier name is cut with an ellipsis to fit the dialog width less 48 pixels; where
    // the responsive width is the full 440, that leaves 392.
    parts.title->setText(parts.title->fontMetrics().elidedText(parts.title->text(), Qt::ElideRight,
                                                               app::responsiveDialogWidth(parent, 440) - 48));
    QDialog* dialog = parts.dialog;
    parts.body->addWidget(label(QStringLiteral("Deuda Actual: ") + formatMoney(supplier.balance),
                                QStringLiteral("payDebtBalance"), 15, true, kRed));
    app::ui::FormField amount =
        app::ui::makeFormField(QStringLiteral("Monto a pagar"), QStringLiteral("payDebtAmount"), dialog);
    // Starts with the full balance, so confirming without typing pays the whole debt.
    amount.edit->setText(formatAmount(supplier.balance));
    amount.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount.edit->addAction(app::ui::materialIcon(QStringLiteral("attach_money"), kGrey, 18), QLineEdit::LeadingPosition);
    app::ui::makeMoneyField(amount.edit);
    parts.body->addWidget(amount.container);
    app::ui::FormField note =
        app::ui::makeFormField(QStringLiteral("Nota / Medio de pago"), QStringLiteral("payDebtNote"), dialog);
    parts.body->addWidget(note.container);
    QPushButton* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("payDebtCancel"));
    QPushButton* pay =
        app::ui::primaryButton(parts, QStringLiteral("Registrar Pago"), QStringLiteral("payDebtConfirm"), {}, kGreen);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Copies for the click handler: `supplier` is a reference that may be gone when the button is
    // pressed. The handler holds `scope` by reference, though, so the scope must outlive the
    // dialog.
    const int64_t id = supplier.id;
    const double shown = supplier.balance;
    // With the dialog as context object, the connection ends when the dialog is destroyed, and the
    // captured line edits are not used after that.
    QObject::connect(pay, &QPushButton::clicked, dialog, [&scope, dialog, id, shown, a = amount.edit, n = note.edit] {
        confirmSupplierPayment(scope, dialog, id, a->text(), n->text(), shown);
    });
    dialog->open();
    return dialog;
}

// ------------------------------------------------------------------ history

QDialog* showSupplierHistory(state::AppScope& scope, QWidget* parent, const data::Supplier& supplier) {
    app::ui::DialogParts parts = app::ui::makeDialog(parent, QStringLiteral("supplierHistoryDialog"),
                                                     QStringLiteral("Historial: ") + supplier.name, 650);
    QDialog* dialog = parts.dialog;
    const int width = app::responsiveDialogWidth(parent, 650);
    parts.title->setText(parts.title->fontMetrics().elidedText(parts.title->text(), Qt::ElideRight, width - 48));
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("supplierHistoryTabs"));
    tabs->setMinimumHeight(app::scaledPanelHeight(parent, 0.7) - 140);

    auto* ordersView = new QTreeView;
    ordersView->setHeaderHidden(true);
    // Lets the tree measure one row and reuse the height; this holds because the delegate returns
    // the same height for orders and details.
    ordersView->setUniformRowHeights(true);
    ordersView->setRootIsDecorated(true);
    // setModel does not take ownership, so the view is made the model's parent. The payments model
    // below does the same.
    auto* orders = new PurchaseOrderTreeModel(ordersView);
    ordersView->setModel(orders);
    ListPages orderPages = listPages(ordersView, QStringLiteral("historyOrders"));
    tabs->addTab(orderPages.stack, app::ui::materialIcon(QStringLiteral("receipt"), kGrey, 20),
                 QStringLiteral("Facturas / Remitos"));

    auto* paymentsView = new QListView;
    paymentsView->setUniformItemSizes(true);
    auto* payments = new PaymentListModel(paymentsView);
    paymentsView->setModel(payments);
    ListPages paymentPages = listPages(paymentsView, QStringLiteral("historyPayments"));
    tabs->addTab(paymentPages.stack, app::ui::materialIcon(QStringLiteral("payments"), kGrey, 20),
                 QStringLiteral("Pagos Realizados"));
    parts.body->addWidget(tabs, 1);

    auto& providers = scope.get<SuppliersProviders>();
    // The handlers keep these addresses, so both providers have to stay alive for as long as the
    // dialog does.
    auto* orderProvider = &providers.supplierPurchaseOrders(supplier.id);
    auto* paymentProvider = &providers.supplierPayments(supplier.id);
    // Fills the model first and picks the page second, because the empty test reads the model's
    // new row count. A value without data clears the list; while it is loading or failed, show()
    // puts that state ahead of the empty text.
    auto reloadOrders = [orderProvider, orders, orderPages] {
        const auto& v = orderProvider->value();
        orders->setOrders(v.hasData() ? *v.data : std::vector<data::PurchaseOrder>{});
        orderPages.show(v, orders->rowCount() == 0, QStringLiteral("No hay facturas/remitos cargados de este proveedor."));
    };
    auto reloadPayments = [paymentProvider, payments, paymentPages] {
        const auto& v = paymentProvider->value();
        payments->setPayments(v.hasData() ? *v.data : std::vector<data::SupplierPayment>{});
        paymentPages.show(v, payments->rowCount() == 0, QStringLiteral("No hay pagos registrados a este proveedor."));
    };
    QObject::connect(orderProvider, &state::Provider::changed, dialog, reloadOrders);
    QObject::connect(paymentProvider, &state::Provider::changed, dialog, reloadPayments);
    // Each dialog reads its data as it opens.
    orderProvider->invalidate();
    paymentProvider->invalidate();
    // Called once by hand so that model and page match the provider's present state even if no
    // changed signal has come yet.
    reloadOrders();
    reloadPayments();

    QPushButton* close = app::ui::dialogButton(parts, QStringLiteral("Cerrar"), QStringLiteral("supplierHistoryClose"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->resize(width, app::scaledPanelHeight(parent, 0.7));
    dialog->open();
    return dialog;
}

// ------------------------------------------------------------------ due invoices

QDialog* showDueInvoices(QWidget* parent, std::vector<data::PurchaseOrder> orders, Instant now) {
    // Shows the orders exactly as passed in, without listening to a provider, so later changes do
    // not appear in an open dialog. An empty vector gives a centred message in place of the list.
    app::ui::DialogParts parts =
        app::ui::makeDialog(parent, QStringLiteral("dueInvoicesDialog"), QStringLiteral("Facturas por Vencer / En Mora"),
                            550, QStringLiteral("warning"), kOrange);
    QDialog* dialog = parts.dialog;
    if (orders.empty()) {
        auto* none = label(QStringLiteral("No hay facturas a crédito por vencer en los próximos 7 días."),
                           QStringLiteral("dueInvoicesEmpty"));
        none->setAlignment(Qt::AlignCenter);
        parts.body->addWidget(none, 1);
    } else {
        auto* view = new QListView;
        view->setObjectName(QStringLiteral("dueInvoicesList"));
        view->setUniformItemSizes(true);
        view->setFrameShape(QFrame::NoFrame);
        view->setSelectionMode(QAbstractItemView::NoSelection);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setItemDelegate(new HistoryRowDelegate(view));
        auto* model = new DueInvoiceModel(view);
        model->setOrders(std::move(orders), now);
        view->setModel(model);
        parts.body->addWidget(view, 1);
    }
    QPushButton* close = app::ui::dialogButton(parts, QStringLiteral("Cerrar"), QStringLiteral("dueInvoicesClose"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->resize(app::responsiveDialogWidth(parent, 550), 380 + 130);
    dialog->open();
    return dialog;
}

// ------------------------------------------------------------------ reorder

ReorderDialog::ReorderDialog(data::Supplier supplier, std::vector<data::Product> products, QWidget* parent)
    : QDialog(parent), supplier_(std::move(supplier)), products_(std::move(products)) {
    setObjectName(QStringLiteral("reorderDialog"));
    // The dialog deletes itself on closing, so whoever opens it need not keep or free it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // Quantities must be filled before the rows are built, since refreshRow() reads them. Product
    // ids are the keys here and in rows_, so they have to be distinct for each row to have its own
    // quantity.
    for (const auto& p : products_) quantities_[p.id] = suggestedReorderQuantity(p);
    app::ui::DialogParts parts = app::ui::buildDialogFrame(this, QStringLiteral("Pedido de Reposición"), 550,
                                                           QStringLiteral("list"), appliedTheme().scheme.primary);
    if (products_.empty()) {
        auto* fine = label(QStringLiteral("¡Excelente! Todos los productos de este proveedor tienen stock suficiente."),
                           QStringLiteral("reorderEmpty"));
        fine->setAlignment(Qt::AlignCenter);
        parts.body->addWidget(fine, 1);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("reorderScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* host = new QWidget;
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(6);
        for (const auto& p : products_) {
            auto* rowBox = new QFrame;
            rowBox->setObjectName(QStringLiteral("reorderRow"));
            auto* row = new QHBoxLayout(rowBox);
            row->setContentsMargins(4, 4, 4, 4);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = label(QString(), QStringLiteral("reorderName"), 14, true);
            name->setWordWrap(false);
            name->setText(p.name);
            name->setMinimumWidth(60);
            // With an ignored width hint a long name cannot widen the row; it gets the space left
            // over, but at least the 60 pixels set above.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(name);
            texts->addWidget(label(QStringLiteral("Stock Actual: ") + formatQuantity(p.stock) +
                                       QStringLiteral(" | Mínimo: ") + formatQuantity(p.minStock.value_or(0)),
                                   QStringLiteral("reorderStock"), 12, false, kGrey));
            row->addLayout(texts, 1);
            auto* minus = new QPushButton;
            minus->setObjectName(QStringLiteral("reorderMinus"));
            minus->setFixedSize(36, 36);
            minus->setIcon(app::ui::materialIcon(QStringLiteral("remove_circle_outline"), kRed, 22));
            minus->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
            auto* qty = label(QString(), QStringLiteral("reorderQuantity"), 15, true);
            qty->setWordWrap(false);
            qty->setAlignment(Qt::AlignCenter);
            qty->setMinimumWidth(90);
            auto* plus = new QPushButton;
            plus->setObjectName(QStringLiteral("reorderPlus"));
            plus->setFixedSize(36, 36);
            plus->setIcon(app::ui::materialIcon(QStringLiteral("add_circle_outline"), kGreen, 22));
            plus->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
            row->addWidget(minus);
            row->addWidget(qty);
            row->addWidget(plus);
            column->addWidget(rowBox);
            // The handlers capture the id, the key that change() and refreshRow() look up, rather
            // than a reference to the loop's product.
            const int64_t id = p.id;
            connect(minus, &QPushButton::clicked, this, [this, id] { change(id, -1); });
            connect(plus, &QPushButton::clicked, this, [this, id] { change(id, 1); });
            // Must come before refreshRow(), which does nothing for an id that is not in rows_ and
            // would leave the quantity label blank.
            rows_[id] = {qty, minus};
            refreshRow(id);
        }
        column->addStretch(1);
        scroll->setWidget(host);
        parts.body->addWidget(scroll, 1);
    }
    QPushButton* close = app::ui::dialogButton(parts, QStringLiteral("Cerrar"), QStringLiteral("reorderClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // With no products there is nothing to copy, so only the close button is offered.
    if (!products_.empty()) {
        QPushButton* copy = app::ui::primaryButton(parts, QStringLiteral("Copiar Pedido"), QStringLiteral("reorderCopy"),
                                                   QStringLiteral("content_copy"));
        connect(copy, &QPushButton::clicked, this, &ReorderDialog::copyOrder);
    }
    resize(app::responsiveDialogWidth(parent, 550), 400 + 130);
}

QString ReorderDialog::orderText() const { return buildReorderText(supplier_.name, products_, quantities_); }

// Steps up are unlimited, but a step down needs a quantity above 1, so with steps of 1 the result
// stays above 0: 2 becomes 1 and stops there, while 1.5 becomes 0.5. An unknown id is ignored.
void ReorderDialog::change(int64_t productId, double delta) {
    auto it = quantities_.find(productId);
    if (it == quantities_.end()) return;
    if (delta < 0 && !(it->second > 1)) return;
    it->second += delta;
    refreshRow(productId);
}

// Brings label and minus button in line with the stored quantity. The row is looked up first so
// that an unknown id returns before operator[] could add a zero entry to quantities_, which
// orderText() also uses.
void ReorderDialog::refreshRow(int64_t productId) {
    auto row = rows_.find(productId);
    if (row == rows_.end()) return;
    const double q = quantities_[productId];
    QString unit;
    for (const auto& p : products_)
        if (p.id == productId) unit = p.unitOfMeasure;
    row->second.first->setText(reorderQuantityText(q) + QLatin1Char(' ') + unit);
    // The same limit as in change(): the button goes grey exactly when a step down would be
    // refused.
    row->second.second->setEnabled(q > 1);
}

void ReorderDialog::copyOrder() {
    QApplication::clipboard()->setText(orderText());
    app::ui::showSnackBar(this, QStringLiteral("¡Lista de pedido copiada al portapapeles!"), app::ui::SnackKind::success);
    // Comes last because closing also schedules the dialog's deletion.
    accept();
}

// The supplier is taken by value so that it lives in the coroutine frame across the wait, however
// short the caller's own copy lives.
QCoro::Task<void> showReorderList(state::AppScope& scope, QWidget* card, data::Supplier supplier) {
    // The card can be destroyed while the worker reads. The guarded pointer then turns null, and
    // the test after the wait drops the products instead of opening a dialog on a dead window.
    QPointer<QWidget> self(card);
    std::vector<data::Product> products;
    try {
        store::Database* db = &scope.get<SuppliersProviders>().repository().database();
        const QString* name = &supplier.name;  // the frame outlives the worker's job
        products = co_await state::onWorker([db, name] { return SuppliersRepository(*db).lowStockProductsOfSupplier(*name); });
    } catch (const std::exception&) {
        co_return;  // an unreadable list offers nothing to order
    }
    if (!self) co_return;
    // Moving the supplier is fine only now: during the wait the worker was reading its name
    // through a pointer.
    auto* dialog = new ReorderDialog(std::move(supplier), std::move(products), self->window());
    dialog->open();
}

// ------------------------------------------------------------------ statement

QCoro::Task<void> exportSupplierStatementPdf(state::AppScope& scope, QWidget* parent, data::Supplier supplier) {
    QPointer<QWidget> self(parent);
    QByteArray bytes;
    try {
        store::Database* db = &scope.get<SuppliersProviders>().repository().database();
        // Taken before the job starts, so a statement asked for just before midnight carries the
        // date of the request.
        const QDate today = QDate::currentDate();
        const data::Supplier* held = &supplier;  // the frame outlives the worker's job
        // Both reads and the PDF rendering happen in the job, which keeps the slow work off the
        // calling thread. The job makes its own repository on the database and hands back only the
        // finished bytes.
        bytes = co_await state::onWorker([db, held, today] {
            SuppliersRepository repository(*db);
            const auto orders = repository.purchaseOrdersOf(held->id);
            const auto payments = repository.paymentsOf(held->id);
            return pdf::toPdf(buildSupplierStatement(*held, statementRows(orders, payments), today),
                              QStringLiteral("Estado de Cuenta"));
        });
    } catch (const std::exception&) {
        co_return;
    }
    // If the parent widget went away during the wait, the finished PDF is dropped, as there is no
    // widget left to share it from.
    if (!self) co_return;
    // The current time in milliseconds goes into building the name together with the supplier's
    // name.
    const QString fileName = statementFileName(supplier.name, QDateTime::currentMSecsSinceEpoch());
    pdf::PrintService::instance().share(self, bytes, fileName, [](const QString&) {});
}

}  // namespace bk::suppliers::ui
