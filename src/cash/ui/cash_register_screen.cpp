/*
 * Builds the daily cash page and keeps it in step with the cash providers. Each of its two tabs
 * holds a stack of pages: loading, error, closed and open for the current register; loading,
 * error, empty and list for earlier ones. A change in a provider runs refresh, which picks the
 * page and fills it; refreshCurrent also copies the open register into register_, which the page's
 * buttons read. Opening and closing a shift go to the service and then invalidate providers, whose
 * signals bring the new figures back here. The pages must exist before the first refresh.
 */
#include "cash/ui/cash_register_screen.h"

#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

#include "app/ui/number_fields.h"
#include "app/ui/screen_guides.h"
#include "app/ui/await_dialog.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "cash/ui/cash_format.h"
#include "cash/ui/dialog_parts.h"
#include "cash/ui/egress_dialogs.h"
#include "cash/ui/shift_lookups.h"
#include "cash/ui/shift_receipts_section.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"

namespace bk::cash::ui {

namespace {

using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

const QString kTitle = QStringLiteral("Gestión de Caja");
const QString kOpenGuideText =
    QStringLiteral("Para empezar a vender, abrí la caja informando con cuánto dinero inicial abrís la gaveta.");
const QString kEgressGuideText = QStringLiteral(
    "Acá registrás retiros de dinero (al dueño, al banco) y gastos pagados con el efectivo de la gaveta.");
const QString kCloseGuideText = QStringLiteral(
    "Al final del turno, contá el efectivo real de la gaveta y cerrá la caja: el sistema calcula la diferencia "
    "(sobrante o faltante).");
// Width of the header, in pixels, under which its buttons go below the texts: 449 stacks them, 450
// keeps one row.
constexpr int kStackHeaderBelow = 450;
constexpr int kClosedCardWidth = 440;
constexpr int kOpenColumnWidth = 750;
// How many history cards appendHistoryCards makes at a time.
constexpr size_t kHistoryBatch = 30;

// The name that is stored as opener or closer of a shift; `fallback` stands in while nobody is
// signed in.
QString currentUserName(state::AppScope& scope, const QString& fallback) {
    const auto& user = scope.get<app::Session>().currentUser.value();
    return user ? user->name : fallback;
}

QLabel* wrapped(const QString& text, const QString& name = {}) {
    auto* l = app::ui::plainLabel(text);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setWordWrap(true);
    // Names and notes typed by people pass through here, so text that looks like markup is shown
    // as typed.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* heading(const QString& text) {
    auto* l = app::ui::plainLabel(text);
    l->setStyleSheet(QStringLiteral("font-size:12px;font-weight:bold;letter-spacing:0.5px;color:#616161;"));
    return l;
}

// Cells laid out in as many equal columns as fit, each at least `minWidth`
// and never narrower than its content.
class TileGrid : public QWidget {
public:
    TileGrid(int minWidth, int maxColumns) : minWidth_(minWidth), maxColumns_(maxColumns) {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(kSpacing);
        // The columns follow the width, so the layout must not hold it wide.
        grid_->setSizeConstraint(QLayout::SetNoConstraint);
    }
    // Each call lays out all the cells again. Before the first placing there is no column count
    // yet, so the most columns allowed are assumed until a resize gives the real width.
    void add(QWidget* cell) {
        cells_.push_back(cell);
        place(columns_ ? columns_ : maxColumns_);
    }
    // Asks for the width of one cell only, so that a parent can shrink the grid down to a single
    // column; the height is that of the rows as now placed.
    QSize minimumSizeHint() const override { return {cellWidth(), grid_->minimumSize().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int fit = fitting(event->size().width());
        // Cells are moved only when the number of columns changes; within the same number, the
        // layout stretches them by itself.
        if (fit != columns_) place(fit);
    }

private:
    static constexpr int kSpacing = 8;
    // Measured at each call, because an amount that grows longer can widen a cell and so lower the
    // number of columns that fit.
    int cellWidth() const {
        int widest = minWidth_;
        for (QWidget* c : cells_) widest = std::max(widest, c->minimumSizeHint().width());
        return widest;
    }
    int fitting(int width) const {
        // n columns need n cells and n-1 gaps, so one gap is added to both sides of the division.
        // With cells of 200 and gaps of 8, a width of 616 gives 624 / 208 = 3 columns, and 615
        // gives 2. Even a width too small for one cell gives 1, which keeps place from dividing by
        // 0; maxColumns_ must be at least 1.
        return std::clamp((width + kSpacing) / (cellWidth() + kSpacing), 1, maxColumns_);
    }
    void place(int columns) {
        columns_ = columns;
        for (QWidget* c : cells_) grid_->removeWidget(c);
        // A grid layout does not forget columns it once had, so their stretch goes back to 0;
        // otherwise, after going from 3 columns to 2, an empty third would still take its share of
        // the width.
        for (int i = 0; i < grid_->columnCount(); ++i) grid_->setColumnStretch(i, 0);
        // Cells fill row by row in the order they were added: with 3 columns, the cell at index 5
        // lands in row 1, column 2.
        for (size_t i = 0; i < cells_.size(); ++i)
            grid_->addWidget(cells_[i], int(i) / columns, int(i) % columns);
        for (int i = 0; i < columns; ++i) grid_->setColumnStretch(i, 1);
        // Another number of columns means another number of rows, so the parent layout has to ask
        // for the height again.
        updateGeometry();
    }

    QGridLayout* grid_;
    std::vector<QWidget*> cells_;
    int minWidth_;
    int maxColumns_;
    int columns_ = 0;
};

// A label over an amount. Returns the tile; `amount` is its amount label.
QFrame* tile(const QString& label, QLabel*& amount, bool large, const QString& background,
             const QString& foreground) {
    auto* t = new QFrame;
    t->setObjectName(QStringLiteral("cashTile"));
    // Limited to this object's name because QLabel is a QFrame too: a plain QFrame rule would also
    // paint the caption and the amount inside.
    t->setStyleSheet(QStringLiteral("QFrame#cashTile{background:%1;border-radius:8px;}").arg(background));
    auto* column = new QVBoxLayout(t);
    column->setContentsMargins(12, large ? 12 : 8, 12, large ? 12 : 8);
    column->setSpacing(2);
    auto* caption = wrapped(label);
    caption->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;").arg(foreground).arg(large ? 13 : 12));
    column->addWidget(caption);
    // Shows 0 until refreshCurrent writes the figure. The label goes back through the reference
    // parameter, so a caller passing an entry of tiles_ has it filled here.
    amount = app::ui::plainLabel(cashMoney(0));
    amount->setStyleSheet(
        QStringLiteral("color:%1;font-weight:bold;font-size:%2px;").arg(foreground).arg(large ? 22 : 16));
    column->addWidget(amount);
    return t;
}

QFrame* card(const QString& name) {
    auto* c = new QFrame;
    c->setObjectName(name);
    c->setProperty(kRoleProperty, QStringLiteral("card"));
    return c;
}

// A scroll area whose content is one column at most `maxWidth` wide,
// centred, at the top.
QScrollArea* centredScroll(QWidget* column, int maxWidth, const QString& name) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content follows the viewport's width and wraps, so it is meant to grow downwards only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* surface = new QFrame;
    surface->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(0);
    auto* holder = new QWidget;
    holder->setMaximumWidth(maxWidth);
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(column);
    stack->addStretch(1);
    row->addStretch(1);
    // Against side stretches of 1, a stretch of 1000 gives the column nearly all the width; once
    // it reaches maxWidth, the rest is shared by both sides and centres it.
    row->addWidget(holder, 1000);
    row->addStretch(1);
    scroll->setWidget(surface);
    return scroll;
}

// A row that opens and closes what follows it; its size is its layout's.
class ExpandRow : public QAbstractButton {
public:
    ExpandRow() {
        // The checked state is the open state: each click flips it and sends `toggled`, which
        // historyCard listens to.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Asks for a repaint when the pointer enters or leaves, which paintEvent needs to draw and
        // remove its shade.
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Replaces the button's own drawing: only the hover shade is painted here, and the visible
    // texts are child labels laid over it.
    void paintEvent(QPaintEvent*) override {
        if (!underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor hover = app::ui::appliedTheme().scheme.onSurface;
        hover.setAlpha(14);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(rect(), 8, 8);
    }
};

// Keeps a page the size of the widget it covers.
class CoverFollower : public QObject {
public:
    // Owned by the page and not by the host, so closing the page also ends the watch on the host,
    // and page_ is never followed after its page is gone.
    CoverFollower(QWidget* host, QWidget* page) : QObject(page), page_(page) { host->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) page_->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* page_;
};

}  // namespace

// ------------------------------------------------------------------ helpers

void installCashModule() {
    app::ui::ModuleEntry entry;
    entry.index = 2;
    entry.key = QStringLiteral("caja");
    entry.title = QStringLiteral("Caja Diaria");
    entry.iconName = QStringLiteral("account_balance_wallet");
    entry.viewPermission = QStringLiteral("cash.view");
    // No back action is passed, unlike in openCashRegisterPage: as a module, the screen is not a
    // page laid over another one.
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* {
        return new CashRegisterScreen(scope, parent);
    };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
}

// Returns whether the action may go on. A refusal is told in a dialog only when the screen is
// visible; with a null or hidden screen the caller just gets false, so it must stop on the result
// and not count on the user having been told.
bool requireCashManage(state::AppScope& scope, QWidget* screen) {
    if (app::hasPermission(scope, kManageCashPermission)) return true;
    if (screen && screen->isVisible()) app::ui::showPermissionDenied(screen, app::kCashManageDeniedText);
    return false;
}

// Invalidating the register replaces the service and starts its check again, so the current tab
// can show its loading page for a moment. The list of closed registers is not included; closeShift
// invalidates that one itself.
void refreshCashRegisterData(state::AppScope& scope) {
    auto& cash = scope.get<CashProviders>();
    cash.cashShiftSummary.invalidate();
    cash.openShiftSales.invalidate();
    cash.currentCashRegister.invalidate();
}

QWidget* openCashRegisterPage(state::AppScope& scope, QWidget* host) {
    // The back action must be given to the constructor before the screen's address exists, so it
    // holds a shared slot that is filled right after. The slot is a QPointer: if the host has
    // already deleted the screen, it reads null and the action does nothing.
    auto page = std::make_shared<QPointer<QWidget>>();
    auto* screen = new CashRegisterScreen(scope, host, [page] {
        // Deferred, because this runs inside the click of a button that belongs to the page being
        // deleted.
        if (*page) (*page)->deleteLater();
    });
    *page = screen;
    // The page lies over the host's content, which would show through without a background of its
    // own.
    screen->setAutoFillBackground(true);
    // No layout holds the page: its first size is set here, and CoverFollower repeats this at each
    // resize of the host.
    screen->setGeometry(host->rect());
    new CoverFollower(host, screen);
    screen->raise();
    screen->show();
    // Moves the keyboard to the page, so typing does not go to a field now covered by it.
    screen->setFocus();
    return screen;
}

QCoro::Task<bool> confirmCloseShift(QWidget* parent, Money expected, Money counted) {
    // Counted less expected, so a negative figure is missing money: 15000 expected and 14900
    // counted give -$100.00, "Faltante". A difference of 0 shares its wording with a surplus.
    const Money difference = counted - expected;
    auto* dialog = newCashDialog(parent, QStringLiteral("cashCloseConfirm"), 440);
    auto* layout = dialogColumn(dialog);
    layout->addLayout(dialogTitle(QStringLiteral("lock"), QColor(0xc6, 0x28, 0x28),
                                  QStringLiteral("Confirmar Cierre de Caja")));
    auto* text = wrapped(QStringLiteral("Dinero esperado en gaveta: ") + cashMoney(expected) +
                             QStringLiteral("\nDinero real contado: ") + cashMoney(counted) +
                             QStringLiteral("\n\nDiferencia: ") + cashMoney(difference) + QStringLiteral(" (") +
                             (!difference.isNegative() ? QStringLiteral("Sobrante / Exacto") : QStringLiteral("Faltante")) +
                             QStringLiteral(")\n\n¿Estás seguro de cerrar la caja?"),
                         QStringLiteral("cashCloseConfirmText"));
    layout->addWidget(text);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("cashCloseCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    auto* confirm = new QPushButton(QStringLiteral("Cerrar Caja"));
    confirm->setObjectName(QStringLiteral("cashCloseConfirmButton"));
    confirm->setStyleSheet(QStringLiteral("QPushButton{background:#c62828;color:white;}"));
    layout->addLayout(dialogActions({cancel, confirm}));
    // Escape also rejects a dialog, so leaving it that way gives false, the same as this button.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // Returns at once; the wait is the co_await below, which lets the event loop go on. Whatever
    // the caller holds can therefore change or be deleted before the answer arrives.
    dialog->open();
    const int result = co_await app::ui::awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

// ------------------------------------------------------------------ header

ShiftHeader::ShiftHeader(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("cashShiftHeader"));
    setProperty(kRoleProperty, QStringLiteral("card"));
    // A plain box layout, because resizeEvent changes its direction; the texts and the buttons are
    // its two parts. The buttons do nothing by themselves: the screen connects them in
    // buildOpenPage.
    row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row_->setContentsMargins(16, 12, 12, 12);
    row_->setSpacing(12);

    auto* who = new QHBoxLayout;
    who->setSpacing(12);
    auto* check = new QLabel;
    check->setPixmap(app::ui::materialPixmap(QStringLiteral("check_circle"), QColor(0x2e, 0x7d, 0x32), 32));
    check->setAlignment(Qt::AlignTop);
    who->addWidget(check, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    openedBy_ = wrapped({}, QStringLiteral("cashOpenedBy"));
    openedBy_->setStyleSheet(QStringLiteral("font-size:16px;font-weight:bold;"));
    openedAt_ = wrapped({}, QStringLiteral("cashOpenedAt"));
    openedAt_->setProperty(kRoleProperty, QStringLiteral("muted"));
    texts->addWidget(openedBy_);
    texts->addWidget(openedAt_);
    who->addLayout(texts, 1);
    row_->addLayout(who, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    egress_ = new QPushButton(QStringLiteral("Retiro / Gasto"));
    egress_->setObjectName(QStringLiteral("cashHeaderEgress"));
    egress_->setCursor(Qt::PointingHandCursor);
    egress_->setStyleSheet(QStringLiteral("QPushButton{background:#e64a19;color:white;font-weight:bold;}"
                                          "QPushButton:hover{background:#d84315;}"));
    egress_->setIcon(app::ui::materialIcon(QStringLiteral("outbox"), Qt::white, 20));
    refresh_ = new QToolButton;
    refresh_->setObjectName(QStringLiteral("cashRefresh"));
    refresh_->setToolTip(QStringLiteral("Actualizar Datos del Día"));
    refresh_->setIconSize(QSize(24, 24));
    refresh_->setAutoRaise(true);
    app::ui::setThemedIcon(refresh_, QStringLiteral("refresh"), QStringLiteral("onSurfaceVariant"), 24);
    buttons->addWidget(egress_);
    buttons->addWidget(refresh_);
    row_->addLayout(buttons, 0);
}

void ShiftHeader::setRegister(const data::CashRegister& reg) {
    // The hour shown is the opening itself, not the start of the shift's records, which the
    // service may place earlier to take in sales rung before it.
    openedBy_->setText(QStringLiteral("Caja abierta por ") + reg.openedBy);
    openedAt_->setText(QStringLiteral("Hora de apertura: ") + paddedDate(reg.openedAt) + QLatin1Char(' ') +
                       clockTime(reg.openedAt));
}

void ShiftHeader::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const bool stacked = event->size().width() < kStackHeaderBelow;
    // Acts only when the width crosses the limit, so a resize that stays on one side does not set
    // the layout off again.
    if (stacked == stacked_) return;
    stacked_ = stacked;
    row_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// ------------------------------------------------------------------ screen

CashRegisterScreen::CashRegisterScreen(state::AppScope& scope, QWidget* parent, std::function<void()> onBack)
    : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("cashRegisterScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("cashTitleBar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    // The left margin is smaller with a back button, which brings padding of its own.
    barRow->setContentsMargins(onBack ? 8 : 20, 10, 16, 10);
    barRow->setSpacing(10);
    if (onBack) {
        auto* back = new QToolButton;
        back->setObjectName(QStringLiteral("cashBack"));
        back->setToolTip(QStringLiteral("Volver"));
        back->setIconSize(QSize(24, 24));
        back->setAutoRaise(true);
        app::ui::setThemedIcon(back, QStringLiteral("arrow_back"), QStringLiteral("titleBarIcon"), 24);
        // The action is copied into the connection, since the constructor's parameter is gone by
        // the time of a click.
        connect(back, &QToolButton::clicked, this, [onBack] { onBack(); });
        barRow->addWidget(back);
    }
    auto* titleIcon = new QLabel;
    titleIcon->setObjectName(QStringLiteral("cashTitleIcon"));
    barRow->addWidget(titleIcon);
    auto* title = new QLabel(kTitle);
    title->setObjectName(QStringLiteral("cashTitle"));
    title->setProperty(kRoleProperty, QStringLiteral("title"));
    barRow->addWidget(title, 1);
    barRow->addWidget(new app::ui::ScreenGuideButton(kCashGuideId, cashGuideAnchors(), bar));
    root->addWidget(bar);

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("cashTabs"));
    tabs_->setDocumentMode(true);

    // The order of the pages does not matter: refreshCurrent picks them by pointer and never by
    // index.
    current_ = new QStackedWidget;
    current_->setObjectName(QStringLiteral("cashCurrent"));
    loading_ = app::ui::progressPage();
    loading_->setObjectName(QStringLiteral("cashLoading"));
    current_->addWidget(loading_);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("cashError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    current_->addWidget(error_);
    closedPage_ = buildClosedPage();
    current_->addWidget(closedPage_);
    openPage_ = buildOpenPage();
    current_->addWidget(openPage_);
    tabs_->addTab(current_, QStringLiteral("Caja Actual"));
    tabs_->addTab(buildHistoryTab(), QStringLiteral("Cajas Anteriores"));
    tabs_->setCurrentIndex(0);
    root->addWidget(tabs_, 1);

    // These pixmaps and icons are drawn in a fixed colour, so a change of theme has to draw them
    // again. It runs once by hand for the first look, then whenever followTheme calls it.
    auto paintIcons = [this, titleIcon] {
        const auto& theme = app::ui::appliedTheme();
        titleIcon->setPixmap(
            app::ui::materialPixmap(QStringLiteral("account_balance_wallet"), theme.titleBar.iconColor, 26));
        const QColor tabIcon = theme.titleBar.iconColor;
        tabs_->setTabIcon(0, app::ui::materialIcon(QStringLiteral("point_of_sale"), tabIcon, 20));
        tabs_->setTabIcon(1, app::ui::materialIcon(QStringLiteral("history"), tabIcon, 20));
        app::ui::refreshThemedIcons(this);
    };
    paintIcons();
    app::ui::followTheme(scope_, this, paintIcons);

    // Comes after the pages are built, because the targets' functions read openButton_, header_
    // and closeButton_ without testing them for null.
    registerGuideTargets();
    app::ui::GuideService::instance().scheduleScreenGuide(this, kCashGuideId, cashGuideAnchors());

    auto& cash = scope_.get<CashProviders>();
    // Three providers share one slot: the register decides which page is shown, the summary fills
    // its figures and the closed list fills the history. Any of them may arrive first, so refresh
    // reads all three each time.
    connect(&cash.currentCashRegister, &state::Provider::changed, this, &CashRegisterScreen::refresh);
    connect(&cash.cashShiftSummary, &state::Provider::changed, this, &CashRegisterScreen::refresh);
    connect(&cash.closedCashRegisters, &state::Provider::changed, this, &CashRegisterScreen::refresh);
    // Connecting sends nothing for values already there, so the first state is read by hand.
    refresh();
}

void CashRegisterScreen::registerGuideTargets() {
    // The registry is one for the whole program and can outlive this screen, so each function
    // tests this pointer before touching a button.
    QPointer<CashRegisterScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.registerTarget(kCashGuideId, {kGuideOpenRegister, {}, kOpenGuideText, [self]() -> QWidget* {
                                             // Null means there is nothing to point at now. A
                                             // button on a page the stack is not showing is not
                                             // visible, so with a shift open this step has no
                                             // target while the egress and closing steps do.
                                             return self && self->openButton_->isVisible() ? self->openButton_
                                                                                           : nullptr;
                                         }});
    guides.registerTarget(kCashGuideId, {kGuideEgress, {}, kEgressGuideText, [self]() -> QWidget* {
                                             return self && self->header_->egressButton()->isVisible()
                                                        ? self->header_->egressButton()
                                                        : nullptr;
                                         }});
    guides.registerTarget(kCashGuideId, {kGuideCloseRegister, {}, kCloseGuideText, [self]() -> QWidget* {
                                             return self && self->closeButton_->isVisible() ? self->closeButton_
                                                                                            : nullptr;
                                         }});
}

QWidget* CashRegisterScreen::buildClosedPage() {
    auto* form = card(QStringLiteral("cashClosedCard"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(28, 28, 28, 24);
    column->setSpacing(14);
    auto* lock = new QLabel;
    lock->setPixmap(app::ui::materialPixmap(QStringLiteral("lock"), QColor(0x9e, 0x9e, 0x9e), 72));
    lock->setAlignment(Qt::AlignCenter);
    column->addWidget(lock);
    auto* title = new QLabel(QStringLiteral("La caja está cerrada"));
    title->setObjectName(QStringLiteral("cashClosedTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:bold;"));
    column->addWidget(title);
    auto* text = wrapped(
        QStringLiteral("Ingresa el monto del \"Fondo de Caja\" (cambio inicial) para comenzar el turno."));
    text->setAlignment(Qt::AlignCenter);
    text->setProperty(kRoleProperty, QStringLiteral("muted"));
    column->addWidget(text);

    earlierNotice_ = new QFrame;
    earlierNotice_->setObjectName(QStringLiteral("cashEarlierNotice"));
    earlierNotice_->setStyleSheet(QStringLiteral("QFrame#cashEarlierNotice{background:#e3f2fd;border-radius:8px;}"));
    auto* noticeRow = new QHBoxLayout(earlierNotice_);
    noticeRow->setContentsMargins(12, 10, 12, 10);
    noticeRow->setSpacing(10);
    auto* info = new QLabel;
    info->setPixmap(app::ui::materialPixmap(QStringLiteral("info"), QColor(0x15, 0x65, 0xc0), 20));
    noticeRow->addWidget(info, 0, Qt::AlignTop);
    earlierSales_ = wrapped({}, QStringLiteral("cashEarlierSales"));
    earlierSales_->setStyleSheet(QStringLiteral("color:#0d47a1;"));
    noticeRow->addWidget(earlierSales_, 1);
    // Hidden until refreshCurrent finds sales rung before any shift was opened.
    earlierNotice_->hide();
    column->addWidget(earlierNotice_);

    auto field = app::ui::makeFormField(QStringLiteral("Monto Inicial"), QStringLiteral("cashOpeningAmount"), form);
    openingAmount_ = field.edit;
    app::ui::makeMoneyField(openingAmount_);
    openingAmount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addPrefix(openingAmount_, QStringLiteral("$ "));
    column->addWidget(field.container);

    openButton_ = new QPushButton(QStringLiteral("ABRIR CAJA"));
    openButton_->setObjectName(QStringLiteral("cashOpen"));
    openButton_->setMinimumHeight(46);
    openButton_->setCursor(Qt::PointingHandCursor);
    openButton_->setStyleSheet(QStringLiteral("QPushButton{font-weight:bold;font-size:15px;}"));
    app::ui::setThemedIcon(openButton_, QStringLiteral("lock_open"), QStringLiteral("onPrimary"), 22);
    connect(openButton_, &QPushButton::clicked, this, &CashRegisterScreen::openShift);
    // Enter in the field takes the same path as the button, with the same permission and amount
    // checks.
    connect(openingAmount_, &QLineEdit::returnPressed, this, &CashRegisterScreen::openShift);
    column->addWidget(openButton_);

    return centredScroll(form, kClosedCardWidth, QStringLiteral("cashClosedPage"));
}

QWidget* CashRegisterScreen::buildOpenPage() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    header_ = new ShiftHeader;
    connect(header_->egressButton(), &QPushButton::clicked, this, [this] {
        // The register and the expected cash are read at the click, not when the page is built, so
        // the form starts from the latest figures.
        if (register_) openEgressForm(scope_, this, *register_, expectedCash());
    });
    connect(header_->refreshButton(), &QToolButton::clicked, this, [this] { refreshCashRegisterData(scope_); });
    layout->addWidget(header_);

    // Totals and quick look-ups.
    auto* summary = card(QStringLiteral("cashSummary"));
    auto* s = new QVBoxLayout(summary);
    s->setContentsMargins(16, 16, 16, 16);
    s->setSpacing(10);
    auto* summaryTitle = wrapped(QStringLiteral("Resumen Concreto y Auditoría del Turno"));
    summaryTitle->setStyleSheet(QStringLiteral("font-size:17px;font-weight:bold;"));
    s->addWidget(summaryTitle);

    auto* large = new TileGrid(200, 3);
    // Indexing tiles_ creates the entry, and tile stores its label there. The opening float is not
    // among the totals, so it goes under the empty key, which refreshCurrent recognises; the
    // others use the key they show.
    large->add(tile(QStringLiteral("Fondo Inicial"), tiles_[QString()], true, QStringLiteral("#eceff1"),
                    QStringLiteral("#37474f")));
    large->add(tile(QStringLiteral("Total Facturado Hoy"), tiles_[keys::totalSales], true, QStringLiteral("#e3f2fd"),
                    QStringLiteral("#0d47a1")));
    // Kept outside tiles_ because its value comes from expectedCash, which falls back on the
    // opening float while the totals are missing; a plain look-up would show 0.
    large->add(tile(QStringLiteral("Dinero Esperado en Gaveta"), expectedTile_, true, QStringLiteral("#e8f5e9"),
                    QStringLiteral("#1b5e20")));
    tiles_[QString()]->setObjectName(QStringLiteral("cashTileInitial"));
    tiles_[keys::totalSales]->setObjectName(QStringLiteral("cashTileTotal"));
    expectedTile_->setObjectName(QStringLiteral("cashTileExpected"));
    s->addWidget(large);

    auto smallTiles = [&](const QString& title, const std::vector<std::pair<QString, QString>>& items,
                          const QString& background, const QString& foreground) {
        s->addSpacing(4);
        s->addWidget(heading(title));
        // At most 4 columns, or fewer when the group has fewer tiles, so the 3 egress tiles can
        // fill the width. Four columns of the least width need 4 x 160 + 3 x 8 = 664 pixels; less
        // space gives fewer columns and more rows.
        auto* grid = new TileGrid(160, int(std::min<size_t>(items.size(), 4)));
        for (const auto& [label, key] : items) {
            grid->add(tile(label, tiles_[key], false, background, foreground));
            tiles_[key]->setObjectName(QStringLiteral("cashTile_") + key);
        }
        s->addWidget(grid);
    };
    smallTiles(QStringLiteral("INGRESOS POR MEDIO DE PAGO:"),
               {{QStringLiteral("Ventas Efectivo"), keys::cash},
                {QStringLiteral("Cobro Deudas (Cta. Cte.)"), keys::clientPayments},
                {QStringLiteral("Tarjetas Débito"), keys::debitCard},
                {QStringLiteral("Tarjetas Crédito"), keys::creditCard},
                {QStringLiteral("Transferencias"), keys::transfer},
                {QStringLiteral("Cheques Recibidos"), keys::cheques},
                {QStringLiteral("Fiado / Cta. Cte."), keys::currentAccount},
                {QStringLiteral("Vouchers Canjeados"), keys::vouchers}},
               QStringLiteral("#f5f5f5"), QStringLiteral("#263238"));
    smallTiles(QStringLiteral("EGRESOS EN EFECTIVO DESDE CAJA:"),
               {{QStringLiteral("Gastos Operativos Caja"), keys::drawerExpenses},
                {QStringLiteral("Retiros de Efectivo"), keys::drawerWithdrawals},
                {QStringLiteral("Pagos a Proveedores Caja"), keys::supplierPayments}},
               QStringLiteral("#fbe9e7"), QStringLiteral("#bf360c"));

    s->addSpacing(4);
    s->addWidget(heading(QStringLiteral("CONSULTAS RÁPIDAS DEL TURNO:")));
    auto* actions = new TileGrid(220, 2);
    auto action = [&](const QString& text, const QString& name, const QString& icon, auto run) {
        auto* b = new QPushButton(text);
        b->setObjectName(name);
        b->setProperty(kVariantProperty, QStringLiteral("outlined"));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(40);
        app::ui::setThemedIcon(b, icon, QStringLiteral("onSurfaceVariant"), 20);
        // `run` is copied, since this function's parameters end with the call while the button
        // lives on. The guard covers a register that has gone since: register_ is empty after a
        // failed check, and the click then does nothing.
        connect(b, &QPushButton::clicked, this, [this, run] {
            if (register_) run(*register_);
        });
        actions->add(b);
    };
    action(QStringLiteral("Registrar Retiro / Gasto"), QStringLiteral("cashQuickEgress"), QStringLiteral("outbox"),
           [this](const data::CashRegister& reg) { openEgressForm(scope_, this, reg, expectedCash()); });
    action(QStringLiteral("Ver Gastos y Retiros"), QStringLiteral("cashQuickEgressList"),
           QStringLiteral("receipt_long"),
           [this](const data::CashRegister& reg) { showShiftEgresses(scope_, this, reg, expectedCash()); });
    action(QStringLiteral("Ver Cheques del Turno"), QStringLiteral("cashQuickCheques"),
           QStringLiteral("account_balance"),
           [this](const data::CashRegister& reg) { showShiftCheques(scope_, this, reg); });
    action(QStringLiteral("Ver Cupones Tarjeta del Turno"), QStringLiteral("cashQuickCoupons"),
           QStringLiteral("credit_card"),
           [this](const data::CashRegister& reg) { showShiftCardCoupons(scope_, this, reg); });
    s->addWidget(actions);
    layout->addWidget(summary);

    auto* receiptsTitle = wrapped(QStringLiteral("Tickets y Comprobantes Emitidos en el Turno"),
                                  QStringLiteral("cashReceiptsTitle"));
    receiptsTitle->setStyleSheet(QStringLiteral("font-size:17px;font-weight:bold;"));
    layout->addWidget(receiptsTitle);
    // Given the scope alone: refreshCurrent never fills this section.
    layout->addWidget(new ShiftReceiptsSection(scope_));

    // The close with the counted cash.
    auto* closing = card(QStringLiteral("cashClosingCard"));
    auto* c = new QVBoxLayout(closing);
    c->setContentsMargins(16, 16, 16, 16);
    c->setSpacing(12);
    auto* closingTitle = new QHBoxLayout;
    auto* lock = new QLabel;
    lock->setPixmap(app::ui::materialPixmap(QStringLiteral("lock"), QColor(0xc6, 0x28, 0x28), 24));
    closingTitle->addWidget(lock);
    auto* closingText = new QLabel(QStringLiteral("CIERRE DE CAJA"));
    closingText->setStyleSheet(QStringLiteral("font-size:17px;font-weight:bold;color:#c62828;"));
    closingTitle->addWidget(closingText, 1);
    c->addLayout(closingTitle);
    // Empty here; refreshCurrent writes it together with the expected tile, from the same amount,
    // so the two agree.
    expectedNotice_ = wrapped({}, QStringLiteral("cashExpectedNotice"));
    expectedNotice_->setStyleSheet(
        QStringLiteral("background:#fff8e1;color:#5d4037;border-radius:8px;padding:10px 12px;"));
    c->addWidget(expectedNotice_);
    auto counted = app::ui::makeFormField(QStringLiteral("Dinero Real Contado en Gaveta (Efectivo Físico)"),
                                          QStringLiteral("cashCountedAmount"), closing);
    countedAmount_ = counted.edit;
    app::ui::makeMoneyField(countedAmount_);
    countedAmount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addPrefix(countedAmount_, QStringLiteral("$ "));
    c->addWidget(counted.container);
    auto notes = app::ui::makeFormField(QStringLiteral("Observaciones / Motivo de diferencia (Opcional)"),
                                        QStringLiteral("cashClosingNotes"), closing);
    closingNotes_ = notes.edit;
    closingNotes_->setPlaceholderText(QStringLiteral("Ej: Faltan $100 por gasto no registrado"));
    c->addWidget(notes.container);
    closeButton_ = new QPushButton(QStringLiteral("CERRAR CAJA Y CALCULAR DIFERENCIA"));
    closeButton_->setObjectName(QStringLiteral("cashClose"));
    closeButton_->setMinimumHeight(46);
    closeButton_->setCursor(Qt::PointingHandCursor);
    closeButton_->setStyleSheet(QStringLiteral("QPushButton{background:#c62828;color:white;font-weight:bold;}"
                                               "QPushButton:hover{background:#b71c1c;}"));
    closeButton_->setIcon(app::ui::materialIcon(QStringLiteral("lock"), Qt::white, 20));
    // closeShift is a coroutine that starts at the call and goes on by itself, so its task is
    // dropped here; failures are reported inside it.
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeShift(); });
    c->addWidget(closeButton_);
    layout->addWidget(closing);
    layout->addStretch(1);

    return centredScroll(column, kOpenColumnWidth, QStringLiteral("cashOpenPage"));
}

QWidget* CashRegisterScreen::buildHistoryTab() {
    history_ = new QStackedWidget;
    history_->setObjectName(QStringLiteral("cashHistory"));
    historyLoading_ = app::ui::progressPage();
    history_->addWidget(historyLoading_);
    historyError_ = new QLabel;
    historyError_->setObjectName(QStringLiteral("cashHistoryError"));
    historyError_->setAlignment(Qt::AlignCenter);
    historyError_->setWordWrap(true);
    history_->addWidget(historyError_);
    historyEmpty_ = new QLabel(QStringLiteral("No hay registros de cajas anteriores."));
    historyEmpty_->setObjectName(QStringLiteral("cashHistoryEmpty"));
    historyEmpty_->setAlignment(Qt::AlignCenter);
    historyEmpty_->setProperty(kRoleProperty, QStringLiteral("muted"));
    history_->addWidget(historyEmpty_);

    auto* column = new QWidget;
    historyColumn_ = new QVBoxLayout(column);
    historyColumn_->setContentsMargins(0, 0, 0, 0);
    historyColumn_->setSpacing(8);
    // This stretch must stay the last item: it holds the cards at the top, appendHistoryCards
    // inserts before it, and refreshHistory empties the column down to it.
    historyColumn_->addStretch(1);
    historyList_ = centredScroll(column, kOpenColumnWidth, QStringLiteral("cashHistoryList"));
    // Cards are made as the list is scrolled, so years of shifts open at once.
    connect(historyList_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The next batch starts 300 pixels before the end, so that scrolling seldom meets the
        // bottom. Added cards raise the maximum, which ends the condition until the user scrolls
        // further.
        if (value >= historyList_->verticalScrollBar()->maximum() - 300) appendHistoryCards();
    });
    history_->addWidget(historyList_);
    return history_;
}

QWidget* CashRegisterScreen::historyCard(const data::CashRegister& reg) {
    auto* box = card(QStringLiteral("cashHistoryCard_%1").arg(reg.id));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    auto* head = new ExpandRow;
    head->setObjectName(QStringLiteral("cashHistoryHead"));
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = app::ui::plainLabel(QStringLiteral("Caja del ") + paddedDate(reg.openedAt));
    title->setObjectName(QStringLiteral("cashHistoryTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;"));
    auto* subtitle = app::ui::plainLabel(QStringLiteral("Cajero: ") + reg.openedBy);
    subtitle->setObjectName(QStringLiteral("cashHistoryCashier"));
    subtitle->setProperty(kRoleProperty, QStringLiteral("muted"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    // A register stored without a counted amount shows 0 here, as the expected amount and the
    // difference do below.
    auto* counted = app::ui::plainLabel(cashMoney(reg.finalRealAmount.value_or(0)));
    counted->setObjectName(QStringLiteral("cashHistoryCounted"));
    counted->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;"));
    row->addWidget(counted);
    auto* chevron = new QLabel;
    const QColor muted = app::ui::appliedTheme().scheme.onSurfaceVariant;
    chevron->setPixmap(app::ui::materialPixmap(QStringLiteral("expand_more"), muted, 22));
    row->addWidget(chevron);
    // The labels cover most of the row; letting the mouse through makes a click on any of them
    // open or close the card.
    for (QLabel* l : {title, subtitle, counted, chevron}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(head);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("cashHistoryBody"));
    auto* lines = new QGridLayout(body);
    lines->setContentsMargins(16, 4, 16, 12);
    lines->setHorizontalSpacing(16);
    lines->setVerticalSpacing(6);
    int line = 0;
    // Adds one label and value pair and moves `line` on, so the calls below set the order of the
    // rows. An empty colour keeps the theme's own.
    auto add = [&](const QString& label, const QString& value, const QString& name, const QString& colour) {
        auto* l = wrapped(label);
        l->setProperty(kRoleProperty, QStringLiteral("muted"));
        auto* v = wrapped(value, name);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setStyleSheet(QStringLiteral("font-weight:bold;") +
                         (colour.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(colour)));
        lines->addWidget(l, line, 0);
        lines->addWidget(v, line, 1);
        ++line;
    };
    // The difference is read as stored at the close, not worked out again from the two amounts
    // above it. A surplus such as 50 is green, a shortage such as -100 red, and 0 keeps the normal
    // colour.
    const double difference = reg.difference.value_or(0);
    add(QStringLiteral("Fondo Inicial"), cashMoney(reg.initialAmount), QStringLiteral("cashHistoryInitial"), {});
    add(QStringLiteral("Total Esperado por Sistema"), cashMoney(reg.finalExpectedAmount.value_or(0)),
        QStringLiteral("cashHistoryExpected"), {});
    add(QStringLiteral("Diferencia (Sobrante/Faltante)"), cashMoney(difference),
        QStringLiteral("cashHistoryDifference"),
        difference > 0   ? QStringLiteral("#2e7d32")
        : difference < 0 ? QStringLiteral("#c62828")
                         : QString());
    if (reg.notes && !reg.notes->isEmpty())
        add(QStringLiteral("Observaciones"), *reg.notes, QStringLiteral("cashHistoryNotes"), {});
    lines->setColumnStretch(0, 1);
    body->hide();
    column->addWidget(body);
    // The body is the context of the connection, so the function, which uses the body and the
    // chevron, is not called once the body is deleted. The chevron keeps the colour taken when the
    // card was made.
    connect(head, &QAbstractButton::toggled, body, [body, chevron, muted](bool open) {
        body->setVisible(open);
        chevron->setPixmap(app::ui::materialPixmap(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                                   muted, 22));
    });
    return box;
}

// ------------------------------------------------------------------ state

std::optional<data::CashRegister> CashRegisterScreen::openRegister() const { return register_; }

// Gives figures at 0 while the summary is loading or has failed, so callers need no test of their
// own.
ShiftTotals CashRegisterScreen::shownTotals() const {
    const auto& v = scope_.get<CashProviders>().cashShiftSummary.value();
    return v.hasData() ? *v.data : placeholderTotals();
}

// Before the summary has arrived, or when it lacks this key, the answer is the opening float: a
// shift opened with 5000 shows 5000 and not 0. With no register open it is 0.
Money CashRegisterScreen::expectedCash() const {
    const auto& v = scope_.get<CashProviders>().cashShiftSummary.value();
    if (v.hasData() && v.data->contains(keys::expectedCash)) return v.data->value(keys::expectedCash);
    return Money::fromAmount(register_ ? register_->initialAmount : 0);
}

void CashRegisterScreen::refresh() {
    // A provider read for the first time may settle at once and call back here.
    if (refreshing_) {
        // Only noted: the loop below goes round once more after the current pass, so a change that
        // arrives halfway is not lost and no pass runs inside another. Several such calls in one
        // pass cost a single extra round.
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    do {
        refreshAgain_ = false;
        refreshCurrent();
        refreshHistory();
    } while (refreshAgain_);
    refreshing_ = false;
}

void CashRegisterScreen::refreshCurrent() {
    auto& cash = scope_.get<CashProviders>();
    const auto& state = cash.currentCashRegister.value();
    // register_ is left as it was while a check runs; the loading page covers the buttons that use
    // it.
    if (state.isLoading()) {
        current_->setCurrentWidget(loading_);
        return;
    }
    if (state.hasError()) {
        // After a failed check it is unknown which register is open, so the old one is dropped and
        // the actions guarded by register_ stop.
        register_.reset();
        error_->setText(QStringLiteral("Error: ") + state.error);
        current_->setCurrentWidget(error_);
        return;
    }
    // The outer value is known to be present here; what it holds may still be none, which means
    // that no register is open.
    register_ = *state.data;
    const auto& totalsState = cash.cashShiftSummary.value();
    if (!register_) {
        // With no shift open, the summary is about the day's sales so far. A missing key reads as
        // 0 and a negative sum is not above 0, so neither brings up the notice; nor does a summary
        // still on its way.
        const bool earlier = totalsState.hasData() && totalsState.data->value(keys::earlierSales) > Money();
        if (earlier)
            earlierSales_->setText(QStringLiteral("Hay ") + cashMoney(totalsState.data->value(keys::earlierSales)) +
                                   QStringLiteral(" en ventas previas de hoy (en efectivo: ") +
                                   cashMoney(totalsState.data->value(keys::cash)) +
                                   QStringLiteral("). Al abrir la caja se vincularán automáticamente a este turno."));
        earlierNotice_->setVisible(earlier);
        current_->setCurrentWidget(closedPage_);
        return;
    }
    // The register can be known before its totals are. The page is then shown at once with figures
    // at 0, and the summary's own signal fills them in later.
    const ShiftTotals totals = totalsState.hasData() ? *totalsState.data : placeholderTotals();
    const Money expected = expectedCash();
    header_->setRegister(*register_);
    // The entry with the empty key takes the opening float from the register; the others look up
    // their key, and one missing from the totals shows 0.
    for (auto& [key, label] : tiles_)
        label->setText(cashMoney(key.isEmpty() ? Money::fromAmount(register_->initialAmount) : totals.value(key)));
    expectedTile_->setText(cashMoney(expected));
    expectedNotice_->setText(QStringLiteral("Efectivo esperado en gaveta: ") + cashMoney(expected) +
                             QStringLiteral("\n(Fondo Inicial + Ventas Efectivo + Cobro Deudas - Gastos Caja - "
                                            "Pagos Prov.)"));
    current_->setCurrentWidget(openPage_);
}

void CashRegisterScreen::refreshHistory() {
    const auto& v = scope_.get<CashProviders>().closedCashRegisters.value();
    if (v.isLoading()) {
        // While the list is read again, the cards already shown stay in place; the loading page is
        // for when there are none yet.
        if (closed_.empty()) history_->setCurrentWidget(historyLoading_);
        return;
    }
    if (v.hasError()) {
        historyError_->setText(QStringLiteral("Error: ") + v.error);
        history_->setCurrentWidget(historyError_);
        return;
    }
    // Only a new list rebuilds the cards.
    const auto& list = *v.data;
    // Compares length, order, ids and status. Equal lengths are tested first because the
    // comparison walks closed_ as far as `list` goes. An unchanged list keeps its cards, and with
    // them the scroll position and whichever the user had opened.
    const bool same = list.size() == closed_.size() &&
                      std::equal(list.begin(), list.end(), closed_.begin(), [](const auto& a, const auto& b) {
                          return a.id == b.id && a.status == b.status;
                      });
    if (!same || (list.empty() && history_->currentWidget() != historyEmpty_)) {
        closed_ = list;
        historyShown_ = 0;
        // Takes cards from the top until only the final stretch is left. Deleting a layout item
        // does not delete its widget, so each is done apart.
        while (historyColumn_->count() > 1) {
            QLayoutItem* item = historyColumn_->takeAt(0);
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        // Makes the first batch at once; the rest follow from the scroll bar.
        appendHistoryCards();
    }
    history_->setCurrentWidget(closed_.empty() ? static_cast<QWidget*>(historyEmpty_) : historyList_);
}

void CashRegisterScreen::appendHistoryCards() {
    // With 70 closed registers the calls reach 30, 60 and 70; after that `end` equals
    // historyShown_ and nothing is added, so extra calls from scrolling are harmless.
    const size_t end = std::min(closed_.size(), historyShown_ + kHistoryBatch);
    for (; historyShown_ < end; ++historyShown_)
        historyColumn_->insertWidget(historyColumn_->count() - 1, historyCard(closed_[historyShown_]));
}

// ------------------------------------------------------------------ actions

void CashRegisterScreen::openShift() {
    // Tested before anything is read, so a user without the permission gets the refusal rather
    // than a complaint about the amount.
    if (!requireCashManage(scope_, this)) return;
    // Empty is a float of 0; text that is no amount is refused, never a silent 0.
    const FieldNumber typed =
        readAmountField(QStringLiteral("Monto Inicial"), openingAmount_->text(), Sign::notNegative);
    if (app::ui::sayIfRefused(this, typed)) return;
    const double amount = typed.value.value_or(0);
    auto service = scope_.get<CashProviders>().currentCashRegister.service();
    try {
        // On failure the typed amount stays in the field for another try; clearing it and
        // refreshing come only after the shift has been opened.
        service->openShift(currentUserName(scope_, QStringLiteral("Cajero")), amount);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        return;
    }
    openingAmount_->clear();
    refreshCashRegisterData(scope_);
}

QCoro::Task<void> CashRegisterScreen::closeShift() {
    if (!requireCashManage(scope_, this)) co_return;
    // Unlike the opening float, an empty count is not taken as 0: nothing happens, since a drawer
    // counted as empty has to be typed as 0.
    if (countedAmount_->text().trimmed().isEmpty()) co_return;
    // Text that is no amount would close the shift with nothing counted.
    const FieldNumber typed = readAmountField(QStringLiteral("Dinero Real Contado en Gaveta (Efectivo Físico)"),
                                              countedAmount_->text(), Sign::notNegative);
    if (!typed.value) {
        app::ui::showSnackBar(this, typed.error, app::ui::SnackKind::error);
        co_return;
    }
    const double counted = *typed.value;
    // The screen can be deleted while the dialog waits for its answer, so it is tested before any
    // member is used again.
    QPointer<CashRegisterScreen> self(this);
    // The expected amount is for the user to compare; only the counted one goes on to the service,
    // which works out its own expected figure when it closes.
    auto asking = confirmCloseShift(this, expectedCash(), Money::fromAmount(counted));
    const bool confirmed = co_await asking;
    if (!self || !confirmed) co_return;
    auto& cash = scope_.get<CashProviders>();
    // Fetched after the wait, because an invalidation while the dialog was open would have put
    // another service in its place.
    auto service = cash.currentCashRegister.service();
    try {
        // The notes are read now, after the answer, not when the button was pressed.
        service->closeShift(currentUserName(scope_, QStringLiteral("Cajero")), closingNotes_->text(), counted);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        // The count and the notes stay in their fields, so the close can be tried again.
        co_return;
    }
    countedAmount_->clear();
    closingNotes_->clear();
    // The shift just closed belongs in the history, whose provider is told here so that the new
    // card appears.
    cash.closedCashRegisters.invalidate();
}

}  // namespace bk::cash::ui

#include "moc_cash_register_screen.cpp"
