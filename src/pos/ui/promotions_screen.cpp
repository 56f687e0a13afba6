/*
 * Shows the promotions as a list of tiles and lets a user with the manage permission create, edit,
 * switch or delete them. The screen listens to the allPromotions and permission providers; a
 * change of either leads to refresh(), which puts a loading page, an error text, an empty page or
 * a freshly built list into one stack. Tiles hold no link to the screen but the callbacks they are
 * given. A write goes to the repository and is followed by reloadLists(), so the display changes
 * by reading the stored data again and not by editing the tiles in place.
 */
#include "pos/ui/promotions_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/screen_guides.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/controls.h"
#include "app/permissions.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "documents/ui/dialog_support.h"
#include "platform/core/errors.h"
#include "platform/state/providers.h"
#include "pos/promotion_providers.h"
#include "sales/promotions.h"
#include "pos/ui/promotion_editor.h"
#include "platform/core/numbers.h"

namespace bk::pos::ui {

namespace {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

const QString kTitle = QStringLiteral("Promociones y Bonificaciones");
const QString kNewPromotion = QStringLiteral("Nueva Promoción");
const QString kNewGuideText =
    QStringLiteral("Creá promociones 3x2, descuentos por volumen, bonificaciones y combos. Se aplican solas en el POS.");
const QString kListGuideText = QStringLiteral(
    "Esta es tu lista de promociones. Tocá una para editarla, o usá el interruptor para activarla/desactivarla al "
    "instante.");
constexpr int kWideFrom = 600;  // logical pixels of the window, exclusive

// Text of a quantity or percentage as a whole number, with `missing` where there is nothing usable
// to print: 3.0 gives "3", 2.5 gives "3" (halves round away from zero), while an empty value, NaN
// or infinity gives the placeholder.
QString whole(const std::optional<double>& v, const QString& missing) {
    // The bound of 1e15 comes before the rounding, since llround has no defined result for a value
    // outside the range of its integer type.
    if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e15) return missing;
    return QString::number(static_cast<qint64>(std::llround(*v)));
}

// Fixed colours, the same in every theme: the first three mark a tile's state, and the red is for
// its delete icon.
const QColor kGreen(0x4c, 0xaf, 0x50);
const QColor kOrange(0xff, 0x98, 0x00);
const QColor kGrey(0x9e, 0x9e, 0x9e);
const QColor kRed(0xe5, 0x39, 0x35);

}  // namespace

// Registers the screen under the key `promotions`. The entry names the permission for viewing;
// changing a promotion is a separate right, which the screen asks for through canManage().
void installPromotionsModule() {
    app::ui::ModuleEntry entry;
    entry.index = 5;
    entry.key = QStringLiteral("promotions");
    entry.title = QStringLiteral("Promociones");
    entry.iconName = QStringLiteral("local_offer");
    entry.viewPermission = QStringLiteral("promotions.view");
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new PromotionsScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

// The summary line of a tile, chosen by type code. A missing value becomes a placeholder instead
// of hiding the line: triggerQty 3 and payQty 2 give "Llevando 3 paga 2", and without payQty it
// reads "Llevando 3 paga M".
QString describePromotion(const data::Promotion& p) {
    namespace t = sales::promotion_types;
    if (p.type == t::nForM)
        return QStringLiteral("Llevando ") + whole(p.triggerQty, QStringLiteral("N")) + QStringLiteral(" paga ") +
               whole(p.payQty, QStringLiteral("M"));
    if (p.type == t::percentageVol)
        return whole(p.discountPercent, QStringLiteral("X")) + QStringLiteral("% dto. comprando ") +
               whole(p.minQty, QStringLiteral("N")) + QStringLiteral("+ u.");
    if (p.type == t::fixedPriceVol) {
        // Prices go through formatAmount and not whole(), which would round the decimals away.
        const QString price = p.fixedUnitPrice && std::isfinite(*p.fixedUnitPrice)
                                  ? formatAmount(*p.fixedUnitPrice)
                                  : QStringLiteral("X");
        return QStringLiteral("Precio especial $") + price + QStringLiteral(" c/u desde ") +
               whole(p.minQty, QStringLiteral("N")) + QStringLiteral("+ u.");
    }
    if (p.type == t::bonusProduct)
        return p.bonusProductName.value_or(QStringLiteral("Producto")) + QStringLiteral(" x") +
               whole(p.bonusQty, QStringLiteral("1")) + QStringLiteral(" GRATIS");
    // The fallback here is a number, not a letter: without a stored percentage the text reads "2da
    // unidad al 50% de dto.".
    if (p.type == t::secondUnitDiscount)
        return QStringLiteral("2da unidad al ") + whole(p.discountPercent, QStringLiteral("50")) +
               QStringLiteral("% de dto.");
    if (p.type == t::combo) {
        // An absent list and an empty one are treated alike; two names A and B at 15 percent give
        // "Combo: A + B → 15% dto.".
        const QString names = p.comboProductNames && !p.comboProductNames->isEmpty()
                                  ? p.comboProductNames->join(QStringLiteral(" + "))
                                  : QStringLiteral("productos");
        return QStringLiteral("Combo: ") + names + QStringLiteral(" → ") +
               whole(p.discountPercent, QStringLiteral("X")) + QStringLiteral("% dto.");
    }
    // A type code not handled above is shown as it is stored, so such a promotion still gets a
    // summary.
    return p.type;
}

// The badge depends on the type alone: a 4x3 promotion also carries "3x2", and its real quantities
// stand in the summary. Unknown codes get a star.
QString promotionTypeBadge(const QString& type) {
    namespace t = sales::promotion_types;
    if (type == t::nForM) return QStringLiteral("3x2");
    if (type == t::percentageVol) return QStringLiteral("%");
    if (type == t::fixedPriceVol) return QStringLiteral("$");
    if (type == t::bonusProduct) return QStringLiteral("🎁");
    if (type == t::secondUnitDiscount) return QStringLiteral("½");
    if (type == t::combo) return QStringLiteral("📦");
    return QStringLiteral("★");
}

// ------------------------------------------------------------------ tile

PromotionTile::PromotionTile(const data::Promotion& promotion, Instant now, std::function<void()> onEdit,
                             std::function<void()> onDelete, std::function<void(bool)> onToggle, QWidget* parent)
    : QFrame(parent), id_(promotion.id) {
    // Everything shown is read from `promotion` here and only the id is kept, so a tile is never
    // updated; the screen builds a new one instead. The id in the object name tells the tiles
    // apart.
    setObjectName(QStringLiteral("promotionTile_%1").arg(promotion.id));
    setProperty(kRoleProperty, QStringLiteral("card"));
    const auto& s = appliedTheme().scheme;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);

    auto* badge = app::ui::plainLabel(promotionTypeBadge(promotion.type));
    badge->setObjectName(QStringLiteral("promotionBadge"));
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    // A radius of 22 is half of the fixed 44 pixel side, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:22px;font-weight:bold;font-size:14px;")
                             .arg(s.primaryContainer.name(), s.onPrimaryContainer.name()));
    row->addWidget(badge, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = app::ui::plainLabel(promotion.name);
    name->setObjectName(QStringLiteral("promotionName"));
    name->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;"));
    text->addWidget(name);
    auto* summary = app::ui::plainLabel(describePromotion(promotion));
    summary->setObjectName(QStringLiteral("promotionSummary"));
    summary->setWordWrap(true);
    summary->setStyleSheet(QStringLiteral("color:%1;").arg(s.onSurfaceVariant.name()));
    text->addWidget(summary);
    QString state = QStringLiteral("Activa");
    QColor color = kGreen;
    // Being switched off wins over being expired: a disabled promotion whose end has passed reads
    // "Desactivada". The comparison is strict, so one that ends exactly at `now` is still
    // "Activa".
    if (!promotion.isActive) {
        state = QStringLiteral("Desactivada");
        color = kGrey;
    } else if (promotion.endsAt && *promotion.endsAt < now) {
        state = QStringLiteral("Expirada");
        color = kOrange;
    }
    auto* stateLabel = app::ui::plainLabel(state);
    stateLabel->setObjectName(QStringLiteral("promotionState"));
    stateLabel->setStyleSheet(QStringLiteral("color:%1;font-size:12px;font-weight:bold;").arg(color.name()));
    text->addWidget(stateLabel);
    row->addLayout(text, 1);

    auto* toggle = new app::ui::Toggle;
    toggle->setObjectName(QStringLiteral("promotionSwitch"));
    toggle->setChecked(promotion.isActive);
    // Copied, because the handler below runs long after the constructor's reference to the
    // promotion may have ended.
    const bool shown = promotion.isActive;
    // The button has already flipped itself when clicked() arrives. Setting it back does not emit
    // clicked() again, so there is no loop, and after a refused or failed write the switch still
    // shows the stored state.
    connect(toggle, &QAbstractButton::clicked, this, [toggle, shown, onToggle](bool wanted) {
        // The stored state stays on screen until the list is read again.
        toggle->setChecked(shown);
        if (onToggle) onToggle(wanted);
    });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    // An empty callback means the action is not offered, and its button is left out altogether.
    // The same holds for onDelete below.
    if (onEdit) {
        auto* edit = new QToolButton;
        edit->setObjectName(QStringLiteral("promotionEdit"));
        edit->setToolTip(QStringLiteral("Editar"));
        edit->setIconSize(QSize(22, 22));
        edit->setCursor(Qt::PointingHandCursor);
        app::ui::setThemedIcon(edit, QStringLiteral("edit"), QStringLiteral("onSurfaceVariant"), 22);
        connect(edit, &QToolButton::clicked, this, [onEdit] { onEdit(); });
        row->addWidget(edit, 0, Qt::AlignVCenter);
    }
    if (onDelete) {
        auto* del = new QToolButton;
        del->setObjectName(QStringLiteral("promotionDelete"));
        del->setToolTip(QStringLiteral("Eliminar"));
        del->setIconSize(QSize(22, 22));
        del->setCursor(Qt::PointingHandCursor);
        del->setIcon(app::ui::materialIcon(QStringLiteral("delete"), kRed, 22));
        connect(del, &QToolButton::clicked, this, [onDelete] { onDelete(); });
        row->addWidget(del, 0, Qt::AlignVCenter);
    }
}

// ------------------------------------------------------------------ delete

QCoro::Task<bool> confirmPromotionDelete(QWidget* parent, QString name) {
    // Not a coroutine itself: it hands on the task of confirmDanger, and the caller awaits that
    // one.
    return app::ui::confirmDanger(parent, QStringLiteral("promotionDeleteDialog"), QStringLiteral("promotionDelete"),
                                  QStringLiteral("Eliminar Promoción"),
                                  QStringLiteral("¿Deseas eliminar \"") + name + QStringLiteral("\"?"),
                                  QStringLiteral("Eliminar"), 400);
}

// ------------------------------------------------------------------ screen

PromotionsScreen::PromotionsScreen(state::AppScope& scope, QWidget* parent, const Clock& clock)
    : QWidget(parent), scope_(scope), clock_(clock) {
    setObjectName(QStringLiteral("promotionsScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("promotionsTitleBar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 16, 10);
    barRow->setSpacing(10);
    // Left without a picture here; refreshTheme() draws the icons in the colours of the current
    // theme.
    titleIcon_ = new QLabel;
    titleIcon_->setObjectName(QStringLiteral("promotionsTitleIcon"));
    barRow->addWidget(titleIcon_);
    auto* title = new QLabel(kTitle);
    title->setObjectName(QStringLiteral("promotionsTitle"));
    title->setProperty(kRoleProperty, QStringLiteral("title"));
    barRow->addWidget(title, 1);
    // Two buttons for one action: refreshBar() shows the labelled one or the icon by window width,
    // and neither without the manage permission.
    newButton_ = new QPushButton(kNewPromotion);
    newButton_->setObjectName(QStringLiteral("promotionsNew"));
    newButton_->setMinimumHeight(40);
    newButton_->setCursor(Qt::PointingHandCursor);
    newButton_->setIconSize(QSize(20, 20));
    newIcon_ = new QToolButton;
    newIcon_->setObjectName(QStringLiteral("promotionsNewIcon"));
    newIcon_->setToolTip(kNewPromotion);
    newIcon_->setIconSize(QSize(24, 24));
    barRow->addWidget(newButton_);
    barRow->addWidget(newIcon_);
    barRow->addWidget(new app::ui::ScreenGuideButton(kPromotionsGuideId, promotionsGuideAnchors(), bar));
    connect(newButton_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(newIcon_, &QToolButton::clicked, this, [this] { openEditor(std::nullopt); });
    root->addWidget(bar);

    auto* body = new QFrame;
    body->setObjectName(QStringLiteral("promotionsBody"));
    body->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // The loading and error pages stay in the stack for the screen's whole life. The empty page or
    // the list is added as content_ and replaced at each refresh.
    pages_ = new QStackedWidget;
    loading_ = app::ui::progressPage();
    loading_->setObjectName(QStringLiteral("promotionsLoading"));
    pages_->addWidget(loading_);
    error_ = app::ui::plainLabel();
    error_->setObjectName(QStringLiteral("promotionsError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    pages_->addWidget(error_);
    bodyLayout->addWidget(pages_);
    root->addWidget(body, 1);

    // The guide targets; the help overlay finds them by anchor.
    QPointer<PromotionsScreen> self(this);
    // The registry is a singleton that does not belong to this screen, so the callbacks hold a
    // QPointer and give no target once the screen is gone.
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.registerTarget(kPromotionsGuideId, {kGuideNewPromotion, {}, kNewGuideText, [self]() -> QWidget* {
                                                   if (!self) return nullptr;
                                                   // isVisible() is also false while a parent is
                                                   // hidden, so the guide gets the button really on
                                                   // screen, or none for a user who may not create
                                                   // promotions.
                                                   if (self->newButton_->isVisible()) return self->newButton_;
                                                   if (self->newIcon_->isVisible()) return self->newIcon_;
                                                   return nullptr;
                                               }});
    // list_ is null while the empty page is shown, and dropContent() clears it, so this never
    // reaches a list that is waiting for deletion.
    guides.registerTarget(kPromotionsGuideId, {kGuidePromotionList, {}, kListGuideText, [self]() -> QWidget* {
                                                   return self && self->list_ && self->list_->isVisible() ? self->list_
                                                                                                          : nullptr;
                                               }});

    app::ui::GuideService::instance().scheduleScreenGuide(this, kPromotionsGuideId, promotionsGuideAnchors());

    // Connected before the first read below, so that a change arriving during that read is not
    // lost.
    auto& providers = scope_.get<PromotionProviders>();
    connect(&providers.allPromotions, &state::Provider::changed, this, &PromotionsScreen::refresh);
    auto& permissions = scope_.get<app::PermissionProviders>().permissionSet;
    connect(&permissions, &state::Provider::changed, this, &PromotionsScreen::refresh);
    app::ui::followTheme(scope_, this, [this] { refreshTheme(); });
    // This is also the first fill of the screen, as refreshTheme() ends in refresh(). It has to
    // come after the title icon, both buttons and the stack exist.
    refreshTheme();
}

// Asked anew at each use and not stored, so the handlers act on the permission as it is at the
// click.
bool PromotionsScreen::canManage() const { return app::hasPermission(scope_, kManagePromotionsPermission); }

void PromotionsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshBar();
}

// Pixmaps, icons and style sheets here have their colours baked in, so a theme change must produce
// them all again.
void PromotionsScreen::refreshTheme() {
    const auto& theme = appliedTheme();
    titleIcon_->setPixmap(app::ui::materialPixmap(QStringLiteral("local_offer"), theme.titleBar.iconColor, 26));
    // The labelled button stands out on the bar in every theme.
    newButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; }"
                                             "QPushButton:hover { background: %3; }")
                                  .arg(theme.titleBar.titleColor.name(), theme.titleBar.background.name(),
                                       theme.titleBar.titleColor.darker(108).name()));
    // The labelled button is filled with the bar's title colour, so its icon takes the bar's
    // background colour to stay readable.
    newButton_->setIcon(app::ui::materialIcon(QStringLiteral("add"), theme.titleBar.background, 20));
    newIcon_->setIcon(app::ui::materialIcon(QStringLiteral("add"), theme.titleBar.iconColor, 24));
    // Tiles take the theme's colours when they are built.
    dropContent();
    // With content_ gone, a load still running shows the loading page, and settled data is built
    // again in the new colours.
    refresh();
}

// Measures the window and not this widget: at 600 pixels the icon is shown, at 601 the labelled
// button. Called on each resize and at each content refresh, which covers permission changes.
void PromotionsScreen::refreshBar() {
    const bool manage = canManage();
    const bool wide = app::windowSizeOf(this).width() > kWideFrom;
    newButton_->setVisible(manage && wide);
    newIcon_->setVisible(manage && !wide);
}

void PromotionsScreen::dropContent() {
    if (!content_) return;
    // Out of the screen at once; deleted later, as one of its buttons may be
    // the sender of the signal that got here.
    pages_->removeWidget(content_);
    content_->hide();
    // removeWidget() takes the page out of the stack's layout but leaves it a child of the stack.
    // From here nothing owns it, and deleteLater() is what frees it.
    content_->setParent(nullptr);
    content_->deleteLater();
    content_ = nullptr;
    // list_ is the same widget as content_ whenever the list is shown, so both have to be cleared
    // together.
    list_ = nullptr;
}

// Runs refreshContent() without nesting it. Calls that arrive meanwhile only set a flag, so three
// of them lead to one further pass and not three.
void PromotionsScreen::refresh() {
    // A provider read for the first time may settle at once and call back here.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    refreshContent();
    refreshing_ = false;
    if (refreshAgain_) {
        refreshAgain_ = false;
        // refreshing_ is false again by now, so the extra pass is guarded in the same way as the
        // first.
        refresh();
    }
}

void PromotionsScreen::refreshContent() {
    refreshBar();
    const auto& all = scope_.get<PromotionProviders>().allPromotions.value();
    if (all.isLoading()) {
        // A reload keeps the list on screen until the new one is there.
        if (!content_) pages_->setCurrentWidget(loading_);
        return;
    }
    // From here the load has settled, and the old page goes in either case: a failed reload
    // replaces the list with the error text.
    dropContent();
    if (all.hasError()) {
        error_->setText(QStringLiteral("Error: ") + all.error);
        pages_->setCurrentWidget(error_);
        return;
    }
    // Loading and error have returned above, which is why data is dereferenced without a check.
    content_ = all.data->empty() ? buildEmpty() : buildList(*all.data);
    pages_->addWidget(content_);
    pages_->setCurrentWidget(content_);
}

QWidget* PromotionsScreen::buildEmpty() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("promotionsEmpty"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // One part of the spare height goes above and two below: of 300 free pixels, 100 lie over the
    // icon and 200 under the last item.
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(app::ui::materialPixmap(QStringLiteral("local_offer"), kGrey, 80));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = new QLabel(QStringLiteral("No hay promociones creadas"));
    heading->setObjectName(QStringLiteral("promotionsEmptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size:18pt;font-weight:bold;"));
    column->addWidget(heading);
    auto* text = new QLabel(
        QStringLiteral("Crea tu primera promo: 3x2, descuentos por volumen, bonificaciones de regalo y combos."));
    text->setObjectName(QStringLiteral("promotionsEmptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color:%1;font-size:14px;").arg(kGrey.name()));
    column->addWidget(text);
    // Decided once, while building; a later permission change reaches this page through refresh(),
    // which builds it again.
    if (canManage()) {
        column->addSpacing(12);
        auto* create = new QPushButton(QStringLiteral("Crear primera promoción"));
        create->setObjectName(QStringLiteral("promotionsCreateFirst"));
        create->setMinimumHeight(44);
        create->setCursor(Qt::PointingHandCursor);
        app::ui::setThemedIcon(create, QStringLiteral("add"), QStringLiteral("onPrimary"), 20);
        connect(create, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        column->addWidget(create, 0, Qt::AlignHCenter);
    }
    column->addStretch(2);
    return page;
}

QWidget* PromotionsScreen::buildList(const std::vector<data::Promotion>& promotions) {
    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("promotionsList"));
    list_->setFrameShape(QFrame::NoFrame);
    // The host follows the width of the viewport, so long summaries wrap instead of running out to
    // the side, where no scroll bar is offered.
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QFrame;
    host->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    const bool manage = canManage();
    // Read once, so all tiles are judged against the same instant. A promotion that expires while
    // the list is open changes its label at the next rebuild.
    const Instant now = clock_.now();
    for (const auto& promotion : promotions) {
        std::function<void()> onEdit, onDelete;
        if (manage) {
            // Each callback holds its own copy of the promotion, since `promotions` belongs to the
            // provider and may be replaced by a reload.
            onEdit = [this, promotion] { openEditor(promotion); };
            onDelete = [this, promotion] { remove(promotion); };
        }
        // Passed even without the manage permission: the switch stays visible, and toggle() then
        // returns without writing.
        auto onToggle = [this, promotion](bool active) { toggle(promotion, active); };
        column->addWidget(new PromotionTile(promotion, now, onEdit, onDelete, onToggle, host));
    }
    // Takes up the spare height, so that a short list stays at the top and its tiles are not
    // stretched.
    column->addStretch(1);
    list_->setWidget(host);
    return list_;
}

// This screen listens to allPromotions; activePromotions is invalidated with it so that its
// readers do not keep the values from before the write.
void PromotionsScreen::reloadLists() {
    auto& providers = scope_.get<PromotionProviders>();
    providers.allPromotions.invalidate();
    providers.activePromotions.invalidate();
}

// Opens the dialog for a new promotion when given none, otherwise for editing that one. Does
// nothing without the permission.
void PromotionsScreen::openEditor(std::optional<data::Promotion> promotion) {
    if (!canManage()) return;
    auto* editor = new PromotionEditor(scope_, std::move(promotion), this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // finished() comes after saving and after cancelling alike, so a cancelled dialog also causes
    // a reload. With `this` as context the connection ends with the screen.
    connect(editor, &QDialog::finished, this, [this] { reloadLists(); });
    // open() returns at once, so the editor has to live on the heap; WA_DeleteOnClose frees it
    // after closing.
    editor->open();
}

// `promotion` refers to the copy inside the tile's callback. It stays valid if the reload drops
// the list, because dropContent() defers the deletion.
void PromotionsScreen::toggle(const data::Promotion& promotion, bool active) {
    if (!canManage()) return;
    try {
        scope_.get<PromotionProviders>().repository().setPromotionActive(promotion.id, active);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
    }
    // Reached after a failed write too, so the list shows what is stored and not what was wanted.
    reloadLists();
}

// Takes the promotion by value: the coroutine is suspended while the question is open, and the
// tile that started it may be replaced by then.
QCoro::Task<void> PromotionsScreen::remove(data::Promotion promotion) {
    QPointer<PromotionsScreen> self(this);
    auto asking = confirmPromotionDelete(this, promotion.name);
    const bool confirmed = co_await asking;
    // `self` is tested first, because the screen can be destroyed during the wait and everything
    // below uses its members.
    if (!self || !confirmed) co_return;
    try {
        scope_.get<PromotionProviders>().repository().deletePromotion(promotion.id);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
    }
    reloadLists();
}

}  // namespace bk::pos::ui
