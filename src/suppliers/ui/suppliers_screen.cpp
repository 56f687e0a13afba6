/*
 * Shows the suppliers directory as a list of painted cards with a title bar, a search field, a
 * selection mode and a button for new suppliers. The cards hold no child widgets: layoutCard
 * computes where their buttons lie, and painting, clicks, tooltips and the guide anchors share
 * that geometry, so they must pass it the same flags. Provider changes enter through refresh,
 * which fills the model; refreshBar then brings the bar, the model's flags and the shown page in
 * line with selection, permission and window size. Card actions run through
 * handleSupplierMenuAction, and changes go to the repository before the suppliers provider is
 * invalidated.
 */
#include "suppliers/ui/suppliers_screen.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/directory_screen.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/row_press.h"
#include "app/ui/screen_guides.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "clients/address_search.h"
#include "platform/system/url_launcher.h"
#include "inventory/product_repository.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/state/providers.h"
#include "suppliers/supplier_reports.h"
#include "suppliers/suppliers_repository.h"
#include "suppliers/ui/purchase_entry.h"
#include "suppliers/ui/supplier_dialogs.h"
#include "suppliers/ui/supplier_editor.h"

namespace bk::suppliers::ui {

namespace {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;

const QString kManage = QStringLiteral("suppliers.manage");
const QColor kRed(0xe5, 0x39, 0x35);
const QColor kBlue(0x1e, 0x88, 0xe5);
// The height of one text line of a card. sizeHint, layoutCard and paint all step by it, so a
// change here moves the three together.
constexpr int kLine = 19;
constexpr int kButton = 40;
// Has to equal the key of the purchase entry in supplierActions. It decides the button's width,
// its labelled painting, the guide anchor and the action that runs.
const QString kPurchaseActionKey = QStringLiteral("comprar");

// Sized in pixels, so the 13 and 15 px texts keep fitting the fixed 19 px lines whatever point
// size the application font has.
QFont cardFont(int px, bool bold) {
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// An address can be missing or an empty text, since the editor stores a blank field as empty. Card
// height, map button and map link rely on this one test, so a card never reserves a line it does
// not fill.
bool hasAddress(const data::Supplier& s) { return s.address && !s.address->isEmpty(); }

QString contactLine(const data::Supplier& s) {
    return QStringLiteral("CUIT: ") + s.documentNumber + QStringLiteral(" | Tel: ") +
           (s.phone ? *s.phone : QStringLiteral("N/D"));
}

}  // namespace

// Registers the module with the application. The screen itself is built later, when the registry's
// owner calls create with a scope and a parent widget.
void install() {
    app::ui::ModuleEntry entry;
    entry.index = 6;
    entry.key = QStringLiteral("suppliers");
    entry.title = QStringLiteral("Proveedores");
    entry.iconName = QStringLiteral("local_shipping");
    entry.viewPermission = QStringLiteral("suppliers.view");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new SuppliersScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

// The order here is the order of the wide card's buttons, left to right, and of the narrow card's
// menu. The reorder entry must stay second and open to users without the manage permission,
// because placeOverlays takes the second button for the guide's reorder step. The last flag marks
// the actions that need the manage permission.
const std::vector<SupplierAction>& supplierActions() {
    static const std::vector<SupplierAction> list = {
        {QStringLiteral("pdf"), QStringLiteral("Exportar Estado de Cuenta (PDF)"), QStringLiteral("Estado de Cuenta (PDF)"),
         QStringLiteral("picture_as_pdf"), false},
        {QStringLiteral("pedido"), QStringLiteral("Generar Pedido (Faltantes)"), QStringLiteral("Generar Pedido"),
         QStringLiteral("playlist_add"), false},
        {QStringLiteral("pagar"), QStringLiteral("Saldar Deuda / Registrar Pago"), QStringLiteral("Saldar Deuda"),
         QStringLiteral("payments"), false},
        {QStringLiteral("comprar"), QStringLiteral("Cargar Compra"), QStringLiteral("Cargar Compra"),
         QStringLiteral("add_shopping_cart"), true},
        {QStringLiteral("historial"), QStringLiteral("Ver Facturas y Pagos"), QStringLiteral("Historial Facturas/Pagos"),
         QStringLiteral("history"), false},
        {QStringLiteral("editar"), QStringLiteral("Editar Datos"), QStringLiteral("Editar Proveedor"),
         QStringLiteral("edit"), true},
        {QStringLiteral("eliminar"), QStringLiteral("Eliminar Proveedor"), QStringLiteral("Eliminar"),
         QStringLiteral("delete"), true},
    };
    return list;
}

// With the permission this gives the seven actions, without it four: statement, reorder, payment
// and history. Positions in the result match actionRects from layoutCard when both are asked with
// the same flag.
std::vector<SupplierAction> visibleSupplierActions(bool manage) {
    std::vector<SupplierAction> out;
    for (const auto& a : supplierActions())
        if (manage || !a.manage) out.push_back(a);
    return out;
}

// ------------------------------------------------------------------ model

void SupplierListModel::setState(const QSet<int64_t>* selected, bool selectionMode, bool canManage, bool wide) {
    // Compared before wide_ is overwritten, or the change would be lost. refreshBar calls this on
    // each resize, so the model is reset just when the window crosses the wide limit.
    const bool relayout = wide != wide_;
    wide_ = wide;
    setSelection(selected, selectionMode, canManage);
    if (relayout) {  // the cards change height
        beginResetModel();
        endResetModel();
    }
}

// ------------------------------------------------------------------ card

namespace {
// The purchase button carries a label beside its icon and needs 148 px; the others are 40 px
// squares.
int actionWidth(const SupplierAction& a) { return a.key == kPurchaseActionKey ? 148 : kButton; }
}  // namespace

// Pure geometry with no state of its own: the same row rectangle, supplier and flags give the same
// result. A caller that passes other flags than the paint did would test clicks against buttons
// that are not where the user sees them.
SupplierCardLayout SupplierCardDelegate::layoutCard(const QRect& rect, const data::Supplier& s, bool selecting,
                                                    bool manage, bool wide) {
    SupplierCardLayout l;
    l.lineHeight = kLine;
    l.card = rect.adjusted(12, 4, -12, -4);
    l.lead = QRect(l.card.left() + 16, l.card.center().y() - 20, 40, 40);
    // The x where the text has to stop. It starts at the card's inner edge, which is also where it
    // stays in selection mode, as no buttons are laid out then.
    int trailingLeft = l.card.right() - 12;
    if (!selecting) {
        if (wide) {
            const auto actions = visibleSupplierActions(manage);
            int total = 0;
            // Each button is followed by 2 px. With the manage permission that is 6 x 42 + 150 =
            // 402 px; in a row 1000 px wide starting at 0 the card's right edge is 987, so the
            // first button starts at 987 - 12 - 402 = 573.
            for (const auto& a : actions) total += actionWidth(a) + 2;
            int x = l.card.right() - 12 - total;
            trailingLeft = x;
            for (const auto& a : actions) {
                l.actionRects.push_back(QRect(x, l.card.center().y() - kButton / 2, actionWidth(a), kButton));
                x += actionWidth(a) + 2;
            }
        } else {
            // A narrow card has this single button and leaves actionRects empty. Callers must not
            // index actionRects without knowing the card is wide or checking its size.
            l.menuButton = QRect(l.card.right() - 12 - kButton, l.card.center().y() - kButton / 2, kButton, kButton);
            trailingLeft = l.menuButton.left();
        }
    }
    const int left = l.lead.right() + 16;
    // The floor of 10 px keeps the rectangle valid when the buttons leave no room. In the 1000 px
    // row the text starts at 83 and gets 573 - 8 - 83 = 482 px.
    l.text = QRect(left, l.card.top() + 10, std::max(10, trailingLeft - 8 - left), l.card.height() - 20);
    if (hasAddress(s)) {
        // The map button follows the end of the address, so it is measured with the same font and
        // the same prefix that paint uses. The width stops 26 px short of the text area, 4 for the
        // gap and 22 for the button: with 482 px, a 200 px address puts the button at 83 + 200 + 4
        // = 287, and a very long one at 543, ending flush with the text area.
        const QFontMetrics nm(cardFont(13, false));
        const int y = l.text.top() + 2 * kLine;
        const int textWidth = std::min(nm.horizontalAdvance(QStringLiteral("Dir: ") + *s.address), l.text.width() - 26);
        l.mapButton = QRect(l.text.left() + std::max(0, textWidth) + 4, y - 2, 22, 22);
    }
    return l;
}

// The 28 px are the 4 px above and below the card plus the 10 px above and below its text. Name,
// contact and debt make 28 + 3 x 19 = 85 px, and an address line makes it 104. The cast is
// unchecked: the delegate has to sit directly on a SupplierListModel, without a proxy model
// between them.
QSize SupplierCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SupplierListModel*>(index.model());
    const bool address = hasAddress(model->supplierAt(index.row()));
    return {option.rect.width(), 28 + kLine * (address ? 4 : 3)};
}

// Draws the card from the flags stored in the model, which refreshBar keeps current. The painter
// is shared with the other rows, so its state is saved first and restored at the end.
void SupplierCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SupplierListModel*>(index.model());
    const data::Supplier& s = model->supplierAt(index.row());
    const auto& theme = appliedTheme();
    const auto& scheme = theme.scheme;
    const bool selecting = model->selectionMode();
    const SupplierCardLayout l = layoutCard(option.rect, s, selecting, model->canManage(), model->wide());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Pulled in by half a pixel so that the 1 px antialiased border falls on whole pixels and
    // stays sharp.
    path.addRoundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p->fillPath(path, (option.state & QStyle::State_MouseOver) ? theme.cardColor.darker(103) : theme.cardColor);
    p->setPen(QPen(scheme.outlineVariant, 1));
    p->drawPath(path);

    if (selecting) {
        // The tick box is 22 px wide and centred where the round icon sits otherwise, so the text
        // does not shift when selection mode starts.
        const QRect box(l.lead.center().x() - 11, l.lead.center().y() - 11, 22, 22);
        const bool ticked = model->isSelected(s.id);
        p->setPen(QPen(ticked ? scheme.primary : scheme.onSurfaceVariant, 2));
        p->setBrush(ticked ? scheme.primary : Qt::transparent);
        p->drawRoundedRect(box, 3, 3);
        if (ticked) p->drawPixmap(box, app::ui::materialPixmap(QStringLiteral("check"), scheme.onPrimary, 22));
    } else {
        p->setPen(Qt::NoPen);
        p->setBrush(scheme.primaryContainer);
        p->drawEllipse(l.lead);
        p->drawPixmap(l.lead.adjusted(8, 8, -8, -8),
                      app::ui::materialPixmap(QStringLiteral("local_shipping"), scheme.onPrimaryContainer, 24));
    }

    const QFont bold = cardFont(15, true);
    const QFont normal = cardFont(13, false);
    const QFontMetrics bm(bold), nm(normal);
    const int width = l.text.width();
    int y = l.text.top();
    p->setFont(bold);
    p->setPen(scheme.onSurface);
    p->drawText(QRect(l.text.left(), y, width, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(s.name, Qt::ElideRight, width));
    y += kLine;
    p->setFont(normal);
    p->setPen(scheme.onSurfaceVariant);
    p->drawText(QRect(l.text.left(), y, width, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(contactLine(s), Qt::ElideRight, width));
    y += kLine;
    if (hasAddress(s)) {
        // The same 26 px that layoutCard holds back for the map button: an address too long for
        // the line is elided before it reaches the icon.
        const int w = std::max(10, width - 26);
        p->drawText(QRect(l.text.left(), y, w, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                    nm.elidedText(QStringLiteral("Dir: ") + *s.address, Qt::ElideRight, w));
        p->drawPixmap(l.mapButton.adjusted(2, 2, -2, -2), app::ui::materialPixmap(QStringLiteral("map"), kBlue, 18));
        // Moves down just for cards with an address, so the debt takes the third line or the
        // fourth, matching the height from sizeHint.
        y += kLine;
    }
    QFont debt = cardFont(13, true);
    p->setFont(debt);
    p->setPen(scheme.error);
    p->drawText(QRect(l.text.left(), y, width, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Saldo Deudor: ") + formatMoney(s.balance));

    if (!selecting) {
        if (model->wide()) {
            const auto actions = visibleSupplierActions(model->canManage());
            for (size_t i = 0; i < actions.size(); ++i) {
                const QColor color = actions[i].key == QStringLiteral("eliminar") ? kRed : scheme.primary;
                // Safe to index because layoutCard built its list from visibleSupplierActions with
                // the same permission flag.
                const QRect r = l.actionRects[i];
                if (actions[i].key == kPurchaseActionKey) {
                    // The one labelled button of the row.
                    QPainterPath pill;
                    pill.addRoundedRect(QRectF(r).adjusted(1.5, 4.5, -1.5, -4.5), 16, 16);
                    p->setPen(QPen(scheme.primary, 1));
                    p->setBrush(Qt::NoBrush);
                    p->drawPath(pill);
                    p->drawPixmap(QRect(r.left() + 10, r.center().y() - 10, 20, 20),
                                  app::ui::materialPixmap(actions[i].icon, color, 20));
                    p->setFont(cardFont(13, true));
                    // The label begins 34 px in: 10 px of margin, the 20 px icon and 4 px of gap.
                    // It uses the pen set for the outline.
                    p->drawText(r.adjusted(34, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, actions[i].tooltip);
                    continue;
                }
                p->drawPixmap(r.adjusted(9, 9, -9, -9), app::ui::materialPixmap(actions[i].icon, color, 22));
            }
        } else {
            p->drawPixmap(l.menuButton.adjusted(9, 9, -9, -9),
                          app::ui::materialPixmap(QStringLiteral("more_vert"), scheme.onSurfaceVariant, 22));
        }
    }
    p->restore();
}

// ------------------------------------------------------------------ screen

SuppliersScreen::SuppliersScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("suppliersScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const QColor iconColor = appliedTheme().titleBar.iconColor;
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("suppliersTitleBar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 12, 10);
    barRow->setSpacing(6);
    title_ = new app::ui::ElidedLabel(QStringLiteral("Directorio de Proveedores"));
    title_->setObjectName(QStringLiteral("suppliersTitle"));
    title_->setProperty(kRoleProperty, QStringLiteral("title"));
    title_->setMinimumWidth(60);
    // The title ignores its preferred width, so on a narrow window it is the title that gives way,
    // down to 60 px, and the buttons beside it keep their size.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(title_, 1);
    bulk_ = app::ui::directoryBarButton(QStringLiteral("suppliersBulk"), QStringLiteral("checklist"),
                                        QStringLiteral("Eliminar en masa"), iconColor);
    auto* guide = new app::ui::ScreenGuideButton(kSuppliersGuideId, suppliersGuideAnchors(), bar);
    bell_ = app::ui::directoryBarButton(QStringLiteral("suppliersDue"), QStringLiteral("notifications"),
                                        QStringLiteral("Facturas por Vencer"), iconColor);
    // A child of the bell and in no layout: refreshBar sizes it and places it in the corner by
    // hand.
    badge_ = new QLabel(bell_);
    badge_->setObjectName(QStringLiteral("suppliersDueBadge"));
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setStyleSheet(QStringLiteral("background:#D32F2F;color:white;font-weight:bold;font-size:10px;"
                                         "border-radius:8px;padding:0 3px;"));
    badge_->setMinimumSize(16, 16);
    badge_->hide();
    sync_ = app::ui::directoryBarButton(QStringLiteral("suppliersSync"), QStringLiteral("sync"),
                                        QStringLiteral("Sincronizar desde Inventario"), iconColor);
    selectAll_ = app::ui::directoryBarButton(QStringLiteral("suppliersSelectAll"), QStringLiteral("select_all"),
                                             QStringLiteral("Seleccionar todo lo visible"), iconColor);
    cancelSelection_ = app::ui::directoryBarButton(QStringLiteral("suppliersCancelSelection"), QStringLiteral("close"),
                                                   QStringLiteral("Cancelar selección"), iconColor);
    deleteSelected_ = app::ui::directoryBarButton(QStringLiteral("suppliersDeleteSelected"), QStringLiteral("delete"),
                                                  QStringLiteral("Eliminar seleccionados"), kRed);
    barGap_ = new QWidget;
    barGap_->setFixedWidth(16);
    // Both the normal and the selection buttons are in the row from the start; refreshBar shows
    // the ones that fit the current mode.
    for (QWidget* w : std::initializer_list<QWidget*>{bulk_, guide, bell_, sync_, selectAll_, cancelSelection_,
                                                       deleteSelected_, barGap_})
        barRow->addWidget(w);
    connect(bulk_, &QToolButton::clicked, this, &SuppliersScreen::startSelection);
    connect(bell_, &QToolButton::clicked, this, &SuppliersScreen::showDueInvoices);
    connect(sync_, &QToolButton::clicked, this, [this] { syncSuppliersFromInventory(); });
    connect(selectAll_, &QToolButton::clicked, this, &SuppliersScreen::selectAllVisibleSuppliers);
    connect(cancelSelection_, &QToolButton::clicked, this, &SuppliersScreen::leaveSupplierSelection);
    connect(deleteSelected_, &QToolButton::clicked, this, [this] { deleteSelectedSuppliers(); });
    root->addWidget(bar);

    auto* body = new QFrame;
    body->setObjectName(QStringLiteral("suppliersBody"));
    body->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    search_ = app::ui::addDirectorySearch(column, QStringLiteral("suppliersSearch"),
                                          QStringLiteral("Buscar proveedor..."));
    connect(search_, &QLineEdit::textChanged, this, &SuppliersScreen::setSearchText);

    // Holds five pages: loading, error, empty directory, search without matches, and the list.
    // refresh picks the first two; refreshBar leaves the choice among the rest to
    // showDirectoryPage.
    pages_ = new QStackedWidget;
    loading_ = app::ui::progressPage();
    loading_->setObjectName(QStringLiteral("suppliersLoading"));
    pages_->addWidget(loading_);
    auto centred = [this](const QString& name) {
        QLabel* l = app::ui::mutedMessage(name);
        pages_->addWidget(l);
        return l;
    };
    error_ = centred(QStringLiteral("suppliersError"));
    empty_ = centred(QStringLiteral("suppliersEmpty"));
    empty_->setText(QStringLiteral(
        "Aún no tienes proveedores cargados. Toca el botón de sincronizar o + para agregar."));
    noMatch_ = new QWidget;  // a search without matches shows an empty list and no text
    noMatch_->setObjectName(QStringLiteral("suppliersNoMatch"));
    pages_->addWidget(noMatch_);
    model_ = new SupplierListModel(this);
    list_ = app::ui::newDirectoryList(QStringLiteral("suppliersList"), model_, new SupplierCardDelegate);
    list_->viewport()->installEventFilter(this);  // painted buttons' tooltips
    auto* presses = new app::ui::RowPressTracker(list_, kSupplierLongPressMs, this);
    connect(presses, &app::ui::RowPressTracker::longPressed, this, &SuppliersScreen::longPress);
    connect(presses, &app::ui::RowPressTracker::tapped, this, &SuppliersScreen::click);
    // The guide anchors lie over painted buttons, so they have to be placed again whenever the
    // cards scroll.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SuppliersScreen::placeOverlays);
    pages_->addWidget(list_);
    column->addWidget(pages_, 1);
    root->addWidget(body, 1);

    // The screen guide needs a widget to point at, while the card buttons are just paint. These
    // two empty widgets are laid over them by placeOverlays, and they let the mouse through so
    // that clicks still reach the list.
    reorderAnchor_ = new QWidget(list_->viewport());
    reorderAnchor_->setObjectName(QStringLiteral("suppliersReorderAnchor"));
    reorderAnchor_->setAttribute(Qt::WA_TransparentForMouseEvents);
    reorderAnchor_->hide();
    purchaseAnchor_ = new QWidget(list_->viewport());
    purchaseAnchor_->setObjectName(QStringLiteral("suppliersPurchaseAnchor"));
    purchaseAnchor_->setAttribute(Qt::WA_TransparentForMouseEvents);
    purchaseAnchor_->hide();

    fab_ = app::ui::newDirectoryFab(QStringLiteral("suppliersNew"), QStringLiteral("Nuevo Proveedor"), this);
    connect(fab_, &QToolButton::clicked, this, &SuppliersScreen::openNewSupplier);

    // The guide registry is shared and can outlive this screen. Its callbacks hold a guarded
    // pointer and return null once the screen is gone or the target is hidden.
    QPointer<SuppliersScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    // Targets registered by an earlier instance of the screen are dropped first, as their
    // callbacks point to that instance.
    guides.clearScreen(kSuppliersGuideId);
    guides.registerTarget(kSuppliersGuideId,
                          {kGuideNewSupplier, {},
                           QStringLiteral("Cargá un proveedor nuevo con sus datos de contacto y condiciones comerciales."),
                           [self]() -> QWidget* { return self && self->fab_->isVisible() ? self->fab_ : nullptr; }});
    guides.registerTarget(kSuppliersGuideId,
                          {kGuidePurchase, {},
                           QStringLiteral("Registrá una factura o remito de compra: suma stock y deuda al proveedor."),
                           [self]() -> QWidget* {
                               return self && self->purchaseAnchor_->isVisible() ? self->purchaseAnchor_ : nullptr;
                           }});
    guides.registerTarget(kSuppliersGuideId,
                          {kGuideReorder, {},
                           QStringLiteral("Generá un pedido de reposición con los productos con stock bajo de este "
                                          "proveedor y copialo para enviarlo."),
                           [self]() -> QWidget* {
                               return self && self->reorderAnchor_->isVisible() ? self->reorderAnchor_ : nullptr;
                           }});
    app::ui::GuideService::instance().scheduleScreenGuide(this, kSuppliersGuideId, suppliersGuideAnchors());

    auto& providers = scope_.get<SuppliersProviders>();
    connect(&providers.suppliers, &state::Provider::changed, this, &SuppliersScreen::refresh);
    // Due invoices affect the badge and not the cards, so the supplier list is not set again for
    // them.
    connect(&providers.dueInvoices, &state::Provider::changed, this, &SuppliersScreen::refreshBar);
    connect(&scope_.get<app::PermissionProviders>().permissionSet, &state::Provider::changed, this,
            &SuppliersScreen::refresh);
    // The sync button takes the product list as it stands: start loading it.
    scope_.get<inventory::ProductProviders>().products.value();
    providers.dueInvoices.value();
    // Runs last, when the widgets it touches exist: it fills the model or picks the loading page
    // without waiting for a first change signal.
    refresh();
}

QLabel* SuppliersScreen::titleLabel() const { return title_; }

// Asked anew on each call and never cached here, so a permission change counts from the next
// action on.
bool SuppliersScreen::canManage() const { return app::hasPermission(scope_, kManage); }

// Both limits have to hold: a window of 900 x 550 is wide, one of 1200 x 500 is not. The result
// decides between a row of buttons and a single menu button on each card.
bool SuppliersScreen::wideLayout() const {
    const QSize size = app::windowSizeOf(this);
    return size.width() >= 900 && size.height() >= 550;
}

// Counts as zero while the invoices are loading or failed to load, which hides the badge.
int SuppliersScreen::dueCount() const {
    const auto& v = scope_.get<SuppliersProviders>().dueInvoices.value();
    return v.hasData() ? int(v.data->size()) : 0;
}

void SuppliersScreen::refresh() {
    if (refreshing_) return;
    // Guards just the read of the provider: a changed signal raised from inside value() would
    // otherwise call this method again.
    refreshing_ = true;
    const auto& value = scope_.get<SuppliersProviders>().suppliers.value();
    refreshing_ = false;
    // Losing the permission in the middle of a selection ends it, since the selection leads to
    // nothing but a bulk delete.
    if (!canManage() && selection_.active()) leaveSupplierSelection();
    if (value.isLoading()) {
        // The loading page is shown when there are no cards yet. During a reload the old cards
        // stay on screen until the new ones replace them.
        if (model_->totalCount() == 0) pages_->setCurrentWidget(loading_);
    } else if (value.hasError()) {
        error_->setText(QStringLiteral("Error: ") + value.error);
        pages_->setCurrentWidget(error_);
    } else {
        model_->setSuppliers(*value.data);
    }
    refreshBar();
}

// Safe to call at any time after construction, since it derives its state afresh from selection,
// permission, window size and providers. Code that changes one of these calls it instead of
// touching single widgets.
void SuppliersScreen::refreshBar() {
    const bool manage = canManage();
    const bool wide = wideLayout();
    const bool selecting = selection_.active();
    // Has to come before placeOverlays and the repaint below, because paint takes these flags from
    // the model while clicks and anchors ask for them directly.
    model_->setState(&selection_.ids(), selecting, manage, wide);
    title_->setFullText(selecting ? QString::number(selection_.ids().size()) + QStringLiteral(" proveedores seleccionados")
                                  : QStringLiteral("Directorio de Proveedores"));
    bulk_->setVisible(!selecting && manage);
    bell_->setVisible(!selecting);
    sync_->setVisible(!selecting);
    selectAll_->setVisible(selecting);
    cancelSelection_->setVisible(selecting);
    deleteSelected_->setVisible(selecting);
    // Selection mode can be on with nothing ticked, as after the bulk button, and then there is
    // nothing to delete.
    deleteSelected_->setEnabled(!selection_.ids().isEmpty());
    barGap_->setVisible(wide);
    fab_->setVisible(manage);
    const int due = dueCount();
    badge_->setVisible(due > 0);
    badge_->setText(QString::number(due));
    // The text is set first, because the width depends on it and the position on the width: a 16
    // px badge on a bell 40 px wide lands at x = 40 - 16 - 1 = 23.
    badge_->adjustSize();
    badge_->move(bell_->width() - badge_->width() - 1, 1);
    const auto& value = scope_.get<SuppliersProviders>().suppliers.value();
    // Without data the loading or error page chosen by refresh stays in front.
    if (value.hasData()) app::ui::showDirectoryPage(pages_, *model_, empty_, noMatch_, list_);
    // Follows the choice of page, since the anchors are shown only while the list is the current
    // one.
    placeOverlays();
    list_->viewport()->update();
}

void SuppliersScreen::placeOverlays() {
    app::ui::placeDirectoryFab(fab_);
    // The reorder step points at the first card's reorder button or menu.
    reorderAnchor_->hide();
    purchaseAnchor_->hide();
    if (selection_.active() || model_->rowCount() == 0 || pages_->currentWidget() != list_) return;
    const QRect rect = list_->visualRect(model_->index(0));
    // The first card may be scrolled out of view, and then neither step has a target.
    if (!rect.isValid() || !list_->viewport()->rect().intersects(rect)) return;
    const SupplierCardLayout l = SupplierCardDelegate::layoutCard(rect, model_->supplierAt(0), false, canManage(),
                                                                  wideLayout());
    // In a wide row the second button is the reorder one. A narrow card has no button rectangles,
    // so the anchor covers the menu button that holds the same action.
    reorderAnchor_->setGeometry(l.actionRects.size() > 1 ? l.actionRects[1] : l.menuButton);
    reorderAnchor_->show();
    const auto actions = visibleSupplierActions(canManage());
    // The bound on actionRects ends the loop at once for a narrow card, so the purchase anchor
    // stays hidden there, as it does for users who may not purchase.
    for (size_t i = 0; i < actions.size() && i < l.actionRects.size(); ++i)
        if (actions[i].key == kPurchaseActionKey) {
            purchaseAnchor_->setGeometry(l.actionRects[i]);
            purchaseAnchor_->show();
        }
}

// A new size can cross the wide limit and moves the floating button, and refreshBar deals with
// both.
void SuppliersScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshBar();
}

void SuppliersScreen::setSearchText(const QString& text) {
    // Code may call this as well as typing. Setting the field emits textChanged, which enters this
    // method once more; that inner call finds the texts equal and does not set the field again, so
    // the recursion ends there.
    if (search_->text() != text) search_->setText(text);
    model_->setSearch(text);
    refreshBar();
}

// Looks through the rows the model shows now and returns the rectangle in viewport coordinates, or
// an empty one when the supplier is unknown or hidden by the search.
QRect SuppliersScreen::cardRect(int64_t supplierId) const {
    for (int row = 0; row < model_->rowCount(); ++row)
        if (model_->supplierAt(row).id == supplierId) return list_->visualRect(model_->index(row));
    return {};
}

void SuppliersScreen::startSelection() {
    if (!canManage()) return;
    selection_.start();
    refreshBar();
}

void SuppliersScreen::leaveSupplierSelection() {
    selection_.leave();
    refreshBar();
}

void SuppliersScreen::selectAllVisibleSuppliers() {
    // Adds to what is ticked already, so a selection can be gathered over several searches.
    selection_.add(model_->visibleIds());
    refreshBar();
}

void SuppliersScreen::toggleSupplierSelection(int64_t id) {
    selection_.toggle(id);
    refreshBar();
}

void SuppliersScreen::longPress(int row) {
    // The row number comes from a press that began earlier, so it is checked against the model as
    // it stands now.
    if (!canManage() || row < 0 || row >= model_->rowCount()) return;
    selection_.startWith(model_->supplierAt(row).id);
    refreshBar();
}

bool SuppliersScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ToolTip) {
        // The wide row's buttons are painted: their tooltips come from here.
        auto* help = static_cast<QHelpEvent*>(event);
        // The event comes from the viewport, so its position is in the same coordinates as
        // visualRect and the button rectangles.
        const QModelIndex index = list_->indexAt(help->pos());
        QString tip;
        // Tips exist for the button row alone: a narrow card and selection mode have no such
        // buttons, and actionRects would be empty there.
        if (index.isValid() && !selection_.active() && wideLayout()) {
            const bool manage = canManage();
            const auto l = SupplierCardDelegate::layoutCard(list_->visualRect(index), model_->supplierAt(index.row()),
                                                            false, manage, true);
            const auto actions = visibleSupplierActions(manage);
            for (size_t i = 0; i < actions.size(); ++i)
                if (l.actionRects[i].contains(help->pos())) tip = actions[i].tooltip;
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, list_->viewport());
        // Taken as handled even without a tip, so the list does not show one of its own. Other
        // events pass on to the viewport unchanged.
        return true;
    }
    return false;
}

void SuppliersScreen::click(int row, const QPoint& pos) {
    if (row < 0 || row >= model_->rowCount()) return;
    // A copy, because the action started below may refresh the model and replace the record behind
    // the reference.
    const data::Supplier supplier = model_->supplierAt(row);
    // While selecting, the whole card is one target and no button or map icon reacts.
    if (selection_.active()) {
        toggleSupplierSelection(supplier.id);
        return;
    }
    const QRect rect = list_->visualRect(model_->index(row));
    const bool manage = canManage();
    const bool wide = wideLayout();
    const SupplierCardLayout l = SupplierCardDelegate::layoutCard(rect, supplier, false, manage, wide);
    // A supplier without an address leaves this rectangle invalid. A click that hits neither the
    // map icon nor a button does nothing.
    if (l.mapButton.isValid() && l.mapButton.contains(pos)) {
        openSupplierAddressInMaps(supplier);
        return;
    }
    if (wide) {
        const auto actions = visibleSupplierActions(manage);
        for (size_t i = 0; i < actions.size(); ++i)
            if (l.actionRects[i].contains(pos)) {
                handleSupplierMenuAction(actions[i].key, supplier);
                return;
            }
    } else if (l.menuButton.contains(pos)) {
        openMenu(row, list_->viewport()->mapToGlobal(l.menuButton.bottomLeft()));
    }
}

void SuppliersScreen::openMenu(int row, const QPoint& at) {
    // Each menu entry captures its own copy of this supplier, so a list refresh while the menu is
    // open cannot make it act on another card.
    const data::Supplier supplier = model_->supplierAt(row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("supplierCardMenu"));
    // popup returns at once, so the menu cannot be deleted at the end of this method; it deletes
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& a : visibleSupplierActions(canManage())) {
        const bool danger = a.key == QStringLiteral("eliminar");
        QAction* action = menu->addAction(app::ui::materialIcon(a.icon, danger ? kRed : appliedTheme().scheme.primary, 20),
                                          a.menuText);
        action->setObjectName(a.key);
        if (danger) action->setProperty("danger", true);
        const QString key = a.key;
        connect(action, &QAction::triggered, this, [this, key, supplier] { handleSupplierMenuAction(key, supplier); });
    }
    menu->popup(at);
}

void SuppliersScreen::handleSupplierMenuAction(const QString& key, const data::Supplier& supplier) {
    // Asked again although the buttons were already filtered: the permission may have changed
    // while a menu was open. A key that needs it then falls through and nothing happens.
    const bool manage = canManage();
    if (key == QStringLiteral("pdf")) {
        exportSupplierStatementPdf(scope_, this, supplier);
    } else if (key == QStringLiteral("pedido")) {
        showReorderList(scope_, this, supplier);
    } else if (key == QStringLiteral("pagar")) {
        showPayDebtDialog(scope_, this, supplier);
    } else if (key == kPurchaseActionKey && manage) {
        openPurchaseEntry(scope_, supplier, this);
    } else if (key == QStringLiteral("historial")) {
        showSupplierHistory(scope_, this, supplier);
    } else if (key == QStringLiteral("editar") && manage) {
        openSupplierEditor(scope_, this, supplier);
    } else if (key == QStringLiteral("eliminar") && manage) {
        confirmDeleteSupplier(supplier);
    }
}

void SuppliersScreen::openNewSupplier() {
    if (!canManage()) return;
    openSupplierEditor(scope_, this, std::nullopt);
}

void SuppliersScreen::openSupplierAddressInMaps(const data::Supplier& supplier) {
    if (!hasAddress(supplier)) return;
    system::openExternalUrl(clients::googleMapsSearchLink(*supplier.address));
}

void SuppliersScreen::showDueInvoices() {
    const auto& v = scope_.get<SuppliersProviders>().dueInvoices.value();
    // The qualifier reaches the free function, which this method's own name hides. Invoices not
    // loaded yet open an empty dialog, and the time is taken once so that the rows are judged
    // overdue against the same instant.
    ui::showDueInvoices(this, v.hasData() ? *v.data : std::vector<data::PurchaseOrder>{},
                        SystemClock::instance().now());
}

// The supplier is taken by value because the coroutine is suspended while the question is open,
// and a reference could outlive the record it points to.
QCoro::Task<void> SuppliersScreen::confirmDeleteSupplier(data::Supplier supplier) {
    QPointer<SuppliersScreen> self(this);
    auto asking = app::ui::confirmDanger(this, QStringLiteral("supplierDeleteDialog"), QStringLiteral("supplierDelete"),
                                         QStringLiteral("Eliminar Proveedor"),
                                         QStringLiteral("¿Estás seguro de que deseas eliminar a \"") + supplier.name +
                                             QStringLiteral("\"?"),
                                         QStringLiteral("Eliminar"), 420);
    const bool yes = co_await asking;
    // The screen may have been destroyed while the dialog was open, so this test comes before any
    // use of a member.
    if (!self || !yes) co_return;
    auto& providers = scope_.get<SuppliersProviders>();
    try {
        providers.repository().deleteSupplier(supplier.id);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    providers.suppliers.invalidate();
    // Invalidating notifies listeners, so the screen is checked once more before the message uses
    // it as parent.
    if (!self) co_return;
    app::ui::showSnackBar(this, QStringLiteral("Proveedor \"") + supplier.name + QStringLiteral("\" eliminado."),
                          app::ui::SnackKind::error);
}

// Asks once for the whole selection and hands the ids to the repository in a single call. With
// nothing ticked it ends without a dialog.
QCoro::Task<void> SuppliersScreen::deleteSelectedSuppliers() {
    const int n = int(selection_.ids().size());
    if (n == 0) co_return;
    QPointer<SuppliersScreen> self(this);
    const QString count = QString::number(n);
    auto asking = app::ui::confirmDanger(
        this, QStringLiteral("suppliersBulkDeleteDialog"), QStringLiteral("suppliersBulkDelete"),
        QStringLiteral("Eliminar ") + count + QStringLiteral(" proveedores"),
        QStringLiteral("Se eliminarán los ") + count +
            QStringLiteral(" proveedores seleccionados. Las facturas de compra y los pagos históricos se conservan (el "
                           "borrado es lógico y viaja a las otras terminales)."),
        QStringLiteral("Eliminar (") + count + QStringLiteral(")"), 420);
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    const std::vector<int64_t> ids(selection_.ids().begin(), selection_.ids().end());
    auto& providers = scope_.get<SuppliersProviders>();
    try {
        providers.repository().deleteSuppliers(ids);
    } catch (const std::exception& e) {
        // The selection is kept when the delete fails, so the user can try again without ticking
        // the cards anew.
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    providers.suppliers.invalidate();
    if (!self) co_return;
    // Leaves selection mode after the delete succeeded, as the ticked ids now name deleted
    // suppliers.
    leaveSupplierSelection();
    app::ui::showSnackBar(this, count + QStringLiteral(" proveedores eliminados."), app::ui::SnackKind::error);
}

// Creates suppliers from the loaded product list, passing along the registered ones it knows of.
// The body awaits nothing, so it runs to its end within the call; the flag stops a second call
// that arrives in the middle.
QCoro::Task<void> SuppliersScreen::syncSuppliersFromInventory() {
    if (syncing_) co_return;  // one pass at a time
    const auto& products = scope_.get<inventory::ProductProviders>().products.value();
    // The constructor started this load; until it has finished, or if it failed, there is nothing
    // to read suppliers from.
    if (!products.hasData()) {
        app::ui::showSnackBar(this, QStringLiteral("No hay productos disponibles para sincronizar."));
        co_return;
    }
    auto& providers = scope_.get<SuppliersProviders>();
    const auto& registered = providers.suppliers.value();
    syncing_ = true;
    int n = 0;
    try {
        n = createSuppliersFromProducts(providers.repository(), *products.data,
                                        registered.hasData() ? *registered.data : std::vector<data::Supplier>{},
                                        QDateTime::currentMSecsSinceEpoch());
    } catch (const std::exception&) {
        // Cleared on the failing path too, or the button would stay dead for as long as the screen
        // lives.
        syncing_ = false;
        co_return;  // those saved before the failure stay
    }
    syncing_ = false;
    providers.suppliers.invalidate();
    app::ui::showSnackBar(this,
                          n == 0 ? QStringLiteral("Todos los proveedores del inventario ya estaban registrados.")
                                 : QStringLiteral("¡Se sincronizaron ") + QString::number(n) +
                                       QStringLiteral(" proveedor(es) desde el inventario!"),
                          app::ui::SnackKind::success);
}

}  // namespace bk::suppliers::ui
