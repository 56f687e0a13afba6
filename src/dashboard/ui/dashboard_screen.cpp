/*
 * Draws the home dashboard and reacts to it: today's sales total, delivery reminders, cards added
 * by other modules and a grid of shortcut tiles. The screen starts on a loading page, builds the
 * content page beside it, and switches over once the shortcut ids have been read. Provider signals
 * rebuild the summary and the reminders from scratch, while a saved dialog rebuilds the tiles. A
 * clicked tile goes through activate, which opens the site editor, starts the published-store
 * coroutine or switches module.
 */
#include "dashboard/ui/dashboard_screen.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/theme.h"
#include "app/ui/screen_guides.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/main_shell.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "cash/cash_register_service.h"
#include "dashboard/delivery_reminders.h"
#include "dashboard/ui/dashboard_cards.h"
#include "platform/core/errors.h"
#include "platform/core/numbers.h"
#include "platform/prefs/preferences.h"
#include "platform/system/url_launcher.h"

namespace bk::dashboard {

using app::ui::appliedTheme;
using app::ui::kRoleProperty;
using app::ui::kVariantProperty;
using app::ui::materialIcon;
using app::ui::materialPixmap;

namespace {

constexpr int kTileHeight = 120;
constexpr int kTileIconSize = 48;
constexpr int kPagePadding = 16;
constexpr int kSummaryCardWidth = 280;
const QString kTitle = QStringLiteral("Panel Principal");
const QString kDialogTitle = QStringLiteral("Personalizar Accesos Directos");
const QString kAddTileTitle = QStringLiteral("Agregar Acceso");
const QString kPosGuideText = QStringLiteral("¡Bienvenido! Comienza presionando aquí para abrir el Punto de Venta.");
const QString kQuickAccessGuideText = QStringLiteral(
    "Acá están tus accesos rápidos. Tocá \"Personalizar\" para agregar o quitar módulos como De Zavuvi, "
    "Mercado Libre o la Mesa de Ayuda.");

// Shared by the setter and openPublishedStore. While it is empty, addresses go to system::openUrl,
// so setting an empty function restores that behaviour.
std::function<bool(const QUrl&)>& storeUrlOpener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

struct TilePalette {
    QColor background;
    QColor foreground;
};

TilePalette paletteOf(TileTone tone) {
    const app::ColorScheme& s = appliedTheme().scheme;
    switch (tone) {
    case TileTone::primary: return {s.primaryContainer, s.onPrimaryContainer};
    case TileTone::secondary: return {s.secondaryContainer, s.onSecondaryContainer};
    case TileTone::tertiary: return {s.tertiaryContainer, s.onTertiaryContainer};
    case TileTone::neutral: return {s.surfaceVariant, s.onSurface};
    }
    // Reached just for a value outside the enumeration, since each named tone returns above.
    return {s.surfaceVariant, s.onSurfaceVariant};
}

// Removes a section's widgets at once; deletion waits, since the click that
// led here may still be running in one of them.
void clearLayout(QLayout* layout) {
    // takeAt hands the item over to the caller, so it is deleted below. Deleting a layout item
    // does not delete its widget, which is why widgets are handled apart; spacers need nothing
    // more than the delete.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

QLabel* boldLabel(const QString& text, QWidget* parent, int pixelSize = 18) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px;").arg(pixelSize));
    return label;
}

// Instants are shown in the machine's local time zone.
QString formatDateTime(Instant t) { return t.toLocal().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

// A text cut into at most `lines` lines of `width`.
QStringList wrapLines(const QString& text, const QFont& font, int width, int lines) {
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text and elides it to the width. With
        // lines = 2, the first line is added whole below and the second holds everything after it,
        // ending in an ellipsis if it does not fit.
        if (out.size() == lines - 1) {
            out << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

}  // namespace

void setStoreUrlOpener(std::function<bool(const QUrl&)> opener) { storeUrlOpener() = std::move(opener); }

// ------------------------------------------------------------------ tiles

ShortcutTile::ShortcutTile(const DashboardShortcut* tile, QWidget* parent) : QAbstractButton(parent), tile_(tile) {
    // A null tile stands for the "Agregar Acceso" tile at the end of the grid. The object names
    // matter beyond styling: the guide finds the point-of-sale tile by its name.
    setText(tile ? tile->title : kAddTileTitle);
    setObjectName(tile ? QStringLiteral("bkDashboardTile_") + tile->id : QStringLiteral("bkDashboardAddTile"));
    setCursor(Qt::PointingHandCursor);
    // Asks Qt for a repaint when the pointer enters or leaves, without which the hover tint in
    // paintEvent could linger or fail to appear.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ShortcutTile::sizeHint() const { return {kTileWidth, kTileHeight}; }

void ShortcutTile::paintEvent(QPaintEvent*) {
    const app::ColorScheme& s = appliedTheme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the one-pixel dashed outline falls on pixel centres and is
    // not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    QColor background;
    QColor foreground;
    QString icon;
    if (tile_) {
        const TilePalette colours = paletteOf(tile_->tone);
        background = colours.background;
        foreground = colours.foreground;
        icon = tile_->iconName;
    } else {
        background = appliedTheme().cardColor;
        foreground = s.primary;
        icon = QStringLiteral("add");
    }
    p.setPen(tile_ ? Qt::NoPen : QPen(s.outline, 1, Qt::DashLine));
    p.setBrush(background);
    p.drawRoundedRect(box, 16, 16);
    // Feedback is a second rounded box in the foreground colour laid over the first: 14% opaque
    // while pressed, 8% for hover or keyboard focus. It is painted before the icon and the text so
    // that it does not tint them.
    if (underMouse() || isDown() || hasFocus()) {
        QColor layer = foreground;
        layer.setAlphaF(isDown() ? 0.14 : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(layer);
        p.drawRoundedRect(box, 16, 16);
    }

    QFont f = font();
    f.setPixelSize(15);
    f.setBold(true);
    // Leaves 8 pixels on each side, matching the x of 8 used when the lines are drawn.
    const int textWidth = width() - 16;
    const QStringList lines = wrapLines(text(), f, textWidth, 2);
    const QFontMetrics fm(f);
    const int textHeight = int(lines.size()) * fm.height();
    const int gap = 10;
    // Centres icon, gap and text as one block. With a line height of 18 in the 120-pixel tile, one
    // line gives (120 - 48 - 10 - 18) / 2 = 22 and two lines give 13.
    const int top = (height() - kTileIconSize - gap - textHeight) / 2;
    p.drawPixmap((width() - kTileIconSize) / 2, top,
                 materialPixmap(icon, foreground, kTileIconSize, devicePixelRatioF()));
    p.setFont(f);
    p.setPen(foreground);
    int y = top + kTileIconSize + gap;
    for (const QString& line : lines) {
        p.drawText(QRect(8, y, textWidth, fm.height()), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += fm.height();
    }
}

TileGrid::TileGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bkDashboardTiles"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The number of rows depends on the width, so the layout has to ask heightForWidth instead of
    // relying on one fixed height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Replaces the whole set and takes ownership of the new tiles through their parent. The old ones
// leave the grid at once but are deleted later from the event loop, so pointers taken from tiles()
// earlier must not be kept.
void TileGrid::setTiles(const std::vector<ShortcutTile*>& tiles) {
    for (ShortcutTile* old : tiles_) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    tiles_ = tiles;
    for (ShortcutTile* t : tiles_) {
        t->setParent(this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        t->show();
    }
    // Positions the tiles even though the width has not changed, as no resize event need follow.
    // updateGeometry then tells the parent layout that the height may differ.
    place(width(), true);
    updateGeometry();
}

// One pass serves both measuring and placing, so the reported height cannot drift from the real
// layout; with move false no tile is touched. At width 600 the tiles are 200 wide and start at 0
// and 216; a third would start at 432 and end at 632, so it wraps to y = 136 and the height
// becomes 256.
int TileGrid::place(int width, bool move) const {
    const int tileWidth = tileWidthFor(width);
    int x = 0;
    int y = 0;
    bool rowStarted = false;
    for (ShortcutTile* t : tiles_) {
        // The test is strict, so an exact fit stays on the row: at width 400 the tiles are 192
        // wide, and the second ends at 208 + 192 = 400.
        if (rowStarted && x + tileWidth > width) {
            x = 0;
            y += kTileHeight + kTileSpacing;
        }
        if (move) t->setGeometry(x, y, tileWidth, kTileHeight);
        x += tileWidth + kTileSpacing;
        rowStarted = true;
    }
    // The last row has no gap beneath it, and an empty grid takes no height.
    return tiles_.empty() ? 0 : y + kTileHeight;
}

int TileGrid::heightForWidth(int width) const { return place(width, false); }

// Room for two full tiles: 2 * 200 + 16 = 416, at which tileWidthFor also yields exactly 200.
QSize TileGrid::sizeHint() const { return {kTileWidth * 2 + kTileSpacing, heightForWidth(kTileWidth * 2 + kTileSpacing)}; }

// A minimum width of 0 lets the page shrink the grid freely. The height is taken for the current
// width, or for one tile's width while there is none yet.
QSize TileGrid::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : kTileWidth)}; }

void TileGrid::resizeEvent(QResizeEvent*) {
    place(width(), true);
    // The column above reads the height again for the new width.
    if (minimumHeight() != heightForWidth(width())) {
        // Changing the minimum height can cause another layout pass and another resize. The
        // comparison above ends that cycle once the height matches the width.
        setMinimumHeight(heightForWidth(width()));
        updateGeometry();
    }
}

// ------------------------------------------------------------------ customising dialog

ShortcutsDialog::ShortcutsDialog(const QStringList& chosen, QWidget* parent) : QDialog(parent), copy_(chosen) {
    setObjectName(QStringLiteral("bkShortcutsDialog"));
    setWindowTitle(kDialogTitle);
    // The dialog deletes itself once closed, so a pointer to it, such as the one
    // openCustomizeDialog returns, is good only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);

    // The 48 is the two side margins of 24 set below, and 448 - 48 gives the same 400 that caps
    // the content on a wide window.
    const int contentWidth = qMin(400, app::responsiveDialogWidth(parent, 448) - 48);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(boldLabel(kDialogTitle, this, 20));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; the scroll area takes ownership in setWidget.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("bkShortcutsList"));
    const app::ColorScheme& scheme = appliedTheme().scheme;
    list->setStyleSheet(
        QStringLiteral("QWidget#bkShortcutsList { background: transparent; }"
                       " QCheckBox { spacing: 14px; font-size: 14px; }"
                       " QCheckBox::indicator { width: 24px; height: 24px; }"
                       " QCheckBox::indicator:unchecked { image: url(%1); }"
                       " QCheckBox::indicator:checked { image: url(%2); }")
            .arg(app::ui::materialIconFile(QStringLiteral("check_box_outline_blank"), scheme.onSurfaceVariant, 24),
                 app::ui::materialIconFile(QStringLiteral("check_box"), scheme.primary, 24)));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(2);
    const QColor iconColour = scheme.onSurfaceVariant;
    for (const DashboardShortcut& tile : shortcutCatalog()) {
        auto* box = new QCheckBox(tile.title, list);
        box->setObjectName(QStringLiteral("bkShortcutCheck_") + tile.id);
        box->setIcon(materialIcon(tile.iconName, iconColour, 24));
        box->setIconSize(QSize(24, 24));
        box->setMinimumHeight(40);
        // Ticked before the signal is connected, so the initial state is not taken for an edit.
        // Ids in copy_ that have no catalogue entry get no box, stay in the list and are saved
        // back with it.
        box->setChecked(copy_.contains(tile.id));
        const QString id = tile.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on) {
                // A newly ticked id goes to the end, so the list records the order of ticking, not
                // that of the catalogue. Unticking and reticking "pos" in pos, inventory, clients,
                // cash gives inventory, clients, cash, pos.
                if (!copy_.contains(id)) copy_.append(id);
            } else {
                // Removes every occurrence, because a stored list may hold the same id twice.
                copy_.removeAll(id);
            }
        });
        rows->addWidget(box);
        boxes_[tile.id] = box;
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->setFixedWidth(contentWidth);
    // As tall as its rows while they fit; beyond the panel limit the list scrolls and the buttons
    // stay in view.
    scroll->setFixedHeight(qMin(list->sizeHint().height(), app::scaledPanelHeight(parent, 0.6)));
    column->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("bkShortcutsCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    auto* save = new QPushButton(QStringLiteral("Guardar"), this);
    save->setObjectName(QStringLiteral("bkShortcutsSave"));
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        // Closed first: a failure is said in the window underneath.
        accept();
        // Still valid after accept, because deletion on close is deferred to the event loop.
        // Cancelling never gets here, so the edited copy is simply dropped.
        if (onSave) onSave(copy_);
    });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
}

QCheckBox* ShortcutsDialog::checkBox(const QString& id) const {
    // Gives null for an id without a catalogue entry; find avoids inserting an empty entry, as
    // operator[] would.
    auto it = boxes_.find(id);
    return it == boxes_.end() ? nullptr : it->second;
}

// ------------------------------------------------------------------ screen

DashboardScreen::DashboardScreen(state::AppScope& scope, Navigate navigate, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      providers_(scope.get<DashboardProviders>()),
      navigate_(std::move(navigate)) {
    setObjectName(QStringLiteral("bkDashboard"));
    // Settled in the constructor, so activate can call navigate_ without checking it.
    if (!navigate_) navigate_ = [this](int index) { app::ui::selectModule(this, index); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    column->addWidget(pages_);
    // Added first, so it has index 0 and is the page shown at the start; the content page becomes
    // index 1, the number loadDashboardShortcuts switches to.
    QWidget* loadingPage = app::ui::progressPage(pages_);
    loadingPage->setObjectName(QStringLiteral("bkDashboardLoading"));
    pages_->addWidget(loadingPage);
    buildContent();

    // Must follow buildContent for the quick-access header to exist. The tiles do not exist yet,
    // which is fine because the targets are looked up when asked for.
    registerGuideTargets();
    app::ui::GuideService::instance().scheduleScreenGuide(this, kGuideId, {kGuidePosTile, kGuideQuickAccess});

    // Each visit reads the reminders again: sales may have been given one
    // since the last time.
    auto& reminders = providers_.deliveryReminders;
    connect(&reminders, &state::Provider::changed, this, &DashboardScreen::refreshReminders);
    auto& summary = scope_.get<cash::CashProviders>().cashShiftSummary;
    connect(&summary, &state::Provider::changed, this, &DashboardScreen::refreshSummary);
    app::ui::followTheme(scope_, this, [this] { refreshTheme(); });

    // Both signals are connected by now, so a change caused by these two calls reaches the screen.
    refreshSummary();
    reminders.invalidate();
    // Runs after control is back in the event loop, so the constructor returns with the loading
    // page current. With the screen as context, the call is dropped if the screen is destroyed
    // first.
    QTimer::singleShot(0, this, &DashboardScreen::loadDashboardShortcuts);
}

// Builds the second page from top to bottom: title bar, then a scrolling body with heading,
// summary, reminders, added cards and quick access. Summary, reminders and grid start as empty
// containers that the refresh methods fill, so those must not run before this.
void DashboardScreen::buildContent() {
    auto* page = new QWidget(pages_);
    page->setObjectName(QStringLiteral("bkDashboardContent"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("bkDashboardTitleBar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 14, 16, 14);
    auto* title = new QLabel(kTitle, bar);
    title->setProperty(kRoleProperty, QStringLiteral("title"));
    barRow->addWidget(title, 1);
    barRow->addWidget(new app::ui::ScreenGuideButton(kGuideId, {kGuidePosTile, kGuideQuickAccess}, bar));
    column->addWidget(bar);

    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("bkDashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QFrame;
    body->setObjectName(QStringLiteral("bkDashboardBody"));
    body->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    content->setSpacing(0);

    // Uses the providers' clock rather than the system's, so the heading agrees with the time
    // against which reminders are judged.
    const QString today = providers_.clock().now().toLocal().date().toString(QStringLiteral("dd/MM/yyyy"));
    auto* heading = boldLabel(QStringLiteral("Resumen de Hoy (") + today + QStringLiteral(")"), body, 20);
    heading->setObjectName(QStringLiteral("bkDashboardHeading"));
    content->addWidget(heading);
    content->addSpacing(12);

    summary_ = new QWidget(body);
    summary_->setObjectName(QStringLiteral("bkDashboardSummary"));
    summaryLayout_ = new QVBoxLayout(summary_);
    summaryLayout_->setContentsMargins(0, 0, 0, 0);
    content->addWidget(summary_);
    content->addSpacing(24);

    reminders_ = new QWidget(body);
    reminders_->setObjectName(QStringLiteral("bkDashboardReminders"));
    remindersLayout_ = new QVBoxLayout(reminders_);
    // The gap of 24 below is part of the section itself, unlike the spacing after the summary, so
    // it vanishes together with the section when there are no reminders.
    remindersLayout_->setContentsMargins(0, 0, 0, 24);
    remindersLayout_->setSpacing(8);
    reminders_->hide();
    content->addWidget(reminders_);

    // Read once while the page is built, so a card registered later does not appear in this
    // screen. A card without a factory, or whose factory returns null, leaves no gap either.
    for (const DashboardCard* card : DashboardCardRegistry::instance().cards()) {
        if (!card->create) continue;
        if (QWidget* w = card->create(scope_, body)) {
            content->addWidget(w);
            content->addSpacing(24);
        }
    }

    quickHeader_ = new QWidget(body);
    quickHeader_->setObjectName(QStringLiteral("bkDashboardQuickAccess"));
    auto* headerRow = new QHBoxLayout(quickHeader_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(boldLabel(QStringLiteral("Accesos Rápidos"), quickHeader_));
    headerRow->addStretch(1);
    auto* customise = new QPushButton(QStringLiteral("Personalizar"), quickHeader_);
    customise->setObjectName(QStringLiteral("bkDashboardCustomize"));
    customise->setProperty(kVariantProperty, QStringLiteral("text"));
    customise->setIconSize(QSize(18, 18));
    connect(customise, &QPushButton::clicked, this, [this] { openCustomizeDialog(); });
    headerRow->addWidget(customise);
    content->addWidget(quickHeader_);
    content->addSpacing(8);

    grid_ = new TileGrid(body);
    content->addWidget(grid_);
    content->addStretch(1);

    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    pages_->addWidget(page);
    // Gives the "Personalizar" button its icon, which is not set where the button is created.
    refreshTheme();
}

void DashboardScreen::registerGuideTargets() {
    // The registered functions can be called after this screen is gone. The guarded pointer then
    // reads null and they report no widget instead of touching freed memory.
    QPointer<DashboardScreen> self(this);
    auto& guides = app::ui::GuideTargetRegistry::instance();
    guides.registerTarget(kGuideId, {kGuidePosTile, QStringLiteral("Punto de Venta"), kPosGuideText, [self]() -> QWidget* {
                                         // Null as well when "pos" is not among the chosen tiles.
                                         // Since refreshTiles makes new widgets, the tile is
                                         // searched for by name on each call and not remembered.
                                         return self ? self->findChild<QWidget*>(QStringLiteral("bkDashboardTile_pos"))
                                                     : nullptr;
                                     }});
    guides.registerTarget(kGuideId, {kGuideQuickAccess, QStringLiteral("Accesos Rápidos"), kQuickAccessGuideText,
                                     [self]() -> QWidget* { return self ? self->quickHeader_ : nullptr; }});
}

void DashboardScreen::loadDashboardShortcuts() {
    chosen_ = loadShortcutIds(prefs::Preferences::instance());
    loading_ = false;
    // Filled before the page switch, so the content does not come up with an empty grid.
    refreshTiles();
    pages_->setCurrentIndex(1);
}

void DashboardScreen::saveDashboardShortcuts(const QStringList& ids) {
    try {
        // Stored before anything on screen changes. If that throws, chosen_ and the tiles keep the
        // old choice and the message says why.
        saveShortcutIds(prefs::Preferences::instance(), ids);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, QStringLiteral("No se pudieron guardar los accesos rápidos: ") + errorText(e),
                              app::ui::SnackKind::error);
        return;
    }
    chosen_ = ids;
    refreshTiles();
}

ShortcutsDialog* DashboardScreen::openCustomizeDialog() {
    // The dialog edits its own copy of the ids, so chosen_ changes through onSave alone.
    auto* dialog = new ShortcutsDialog(chosen_, this);
    QPointer<DashboardScreen> self(this);
    dialog->onSave = [self](const QStringList& ids) {
        if (self) self->saveDashboardShortcuts(ids);
    };
    // Returns at once without waiting for an answer; the choice arrives later through onSave, by
    // which time the screen may be gone, hence the guarded pointer.
    dialog->open();
    return dialog;
}

void DashboardScreen::activate(const DashboardShortcut& tile) {
    switch (tile.action) {
    case TileAction::openSiteEditor:
        if (const auto& open = DashboardCardRegistry::instance().siteEditor()) {
            open(this);
            return;
        }
        break;  // not provided: a tile without an action
    case TileAction::openPublishedStore:
        // The task is not awaited: the coroutine carries on by itself after its first wait. It
        // converts the screen to a QPointer, so it can tell when the screen has been destroyed.
        openPublishedStore(this);
        return;
    case TileAction::none:
        break;
    }
    // A tile without an index goes to module 0, the dashboard itself. So "editor" with no site
    // editor set stays at home, while "cash" switches to module 2.
    navigate_(tile.moduleIndex.value_or(0));
}

// Builds all tiles anew from chosen_ and appends the add tile, which is therefore present even
// when no id resolves.
void DashboardScreen::refreshTiles() {
    std::vector<ShortcutTile*> tiles;
    for (const DashboardShortcut* s : visibleShortcuts(chosen_)) {
        auto* tile = new ShortcutTile(s, grid_);
        // Capturing the bare pointer is fine because it leads into the static catalogue, which
        // outlives the tile.
        connect(tile, &QAbstractButton::clicked, this, [this, s] { activate(*s); });
        tiles.push_back(tile);
    }
    auto* add = new ShortcutTile(nullptr, grid_);
    connect(add, &QAbstractButton::clicked, this, [this] { openCustomizeDialog(); });
    tiles.push_back(add);
    grid_->setTiles(tiles);
}

void DashboardScreen::refreshSummary() {
    // Read first: the read may start the computation, which can report back
    // into this function before returning.
    const auto& value = scope_.get<cash::CashProviders>().cashShiftSummary.value();
    // Cleared after the read, not before: if the read called back into this function, that inner
    // call has already added widgets, and they would otherwise appear twice.
    clearLayout(summaryLayout_);
    if (value.isLoading()) {
        summaryLayout_->addWidget(new app::ui::ProgressRing(28, summary_), 0, Qt::AlignLeft);
        return;
    }
    if (value.hasError()) {
        auto* error = new QLabel(QStringLiteral("Error al cargar ventas"), summary_);
        error->setObjectName(QStringLiteral("bkDashboardSummaryError"));
        summaryLayout_->addWidget(error);
        return;
    }
    auto* card = new QFrame(summary_);
    card->setObjectName(QStringLiteral("bkDashboardSummaryCard"));
    card->setProperty(kRoleProperty, QStringLiteral("card"));
    card->setFixedWidth(kSummaryCardWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(6);
    auto* caption = new QLabel(QStringLiteral("Ventas Totales"), card);
    caption->setStyleSheet(QStringLiteral("font-size: 15px;"));
    column->addWidget(caption);
    // Neither loading nor failed at this point, so the data is taken to be present.
    const Money total = value.data->value(cash::keys::totalSales);
    auto* amount = boldLabel(formatMoney(total), card, 28);
    amount->setObjectName(QStringLiteral("bkDashboardTotal"));
    column->addWidget(amount);
    summaryLayout_->addWidget(card, 0, Qt::AlignLeft);
}

void DashboardScreen::refreshReminders() {
    const auto& value = providers_.deliveryReminders.value();
    clearLayout(remindersLayout_);
    // Loading without data, a failure without data and an empty list all look the same here: the
    // section disappears with its heading.
    if (!value.hasData() || value.data->empty()) {
        reminders_->hide();
        return;
    }
    const app::AppTheme& theme = appliedTheme();
    const app::ColorScheme& s = theme.scheme;
    // Taken once, so all cards are judged against the same moment.
    const Instant now = providers_.clock().now();
    remindersLayout_->addWidget(boldLabel(QStringLiteral("Recordatorios Pendientes"), reminders_));
    for (const data::Sale& sale : *value.data) {
        const bool overdue = isOverdue(sale, now);
        const QColor background = overdue ? s.errorContainer : theme.cardColor;
        const QColor text = overdue ? s.onErrorContainer : s.onSurface;
        const QColor icon = overdue ? s.error : s.onSurfaceVariant;
        const QColor border = overdue ? s.errorContainer : s.outlineVariant;

        auto* card = new QFrame(reminders_);
        card->setObjectName(QStringLiteral("bkReminderCard"));
        card->setProperty("overdue", overdue);
        card->setProperty("saleId", QVariant::fromValue<qint64>(sale.id));
        // The selector names the card because QLabel is itself a QFrame; a plain QFrame rule would
        // draw the border and rounded corners around each label too.
        card->setStyleSheet(QStringLiteral("QFrame#bkReminderCard { background: %1; border: 1px solid %2;"
                                           " border-radius: 12px; }"
                                           " QFrame#bkReminderCard QLabel { color: %3; background: transparent; }")
                                .arg(background.name(), border.name(), text.name()));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(16);
        auto* leading = new QLabel(card);
        leading->setPixmap(materialPixmap(QStringLiteral("notification_important"), icon, 28, devicePixelRatioF()));
        row->addWidget(leading, 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = boldLabel(reminderTitle(sale), card, 15);
        title->setObjectName(QStringLiteral("bkReminderTitle"));
        title->setWordWrap(true);
        texts->addWidget(title);
        if (sale.deliveryReminderNotes && !sale.deliveryReminderNotes->isEmpty()) {
            auto* notes = app::ui::plainLabel(*sale.deliveryReminderNotes, card);
            notes->setObjectName(QStringLiteral("bkReminderNotes"));
            // Notes are free text. QLabel would otherwise guess the format and could render
            // something that looks like markup.
            notes->setTextFormat(Qt::PlainText);
            notes->setWordWrap(true);
            texts->addWidget(notes);
        }
        // The date can be read without a check because the query behind the provider admits just
        // sales that have one.
        auto* when = app::ui::plainLabel(QStringLiteral("Programado: ") + formatDateTime(*sale.deliveryReminderDate), card);
        when->setObjectName(QStringLiteral("bkReminderDate"));
        when->setStyleSheet(QStringLiteral("font-size: 12px;"));
        texts->addWidget(when);
        row->addLayout(texts, 1);

        auto* dismiss = new QToolButton(card);
        dismiss->setObjectName(QStringLiteral("bkReminderDismiss"));
        dismiss->setIcon(materialIcon(QStringLiteral("check_circle"), overdue ? s.error : s.primary, 28));
        dismiss->setIconSize(QSize(28, 28));
        dismiss->setCursor(Qt::PointingHandCursor);
        // The sale is captured by value, since the provider's list can be replaced while the card
        // is on screen. Success needs no code here: dismissing invalidates the provider, whose
        // change signal rebuilds the section. After an error the card stays and the message is
        // shown.
        connect(dismiss, &QToolButton::clicked, this, [this, sale] {
            try {
                providers_.dismissDeliveryReminder(sale);
            } catch (const std::exception& e) {
                app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
            }
        });
        row->addWidget(dismiss, 0, Qt::AlignVCenter);
        remindersLayout_->addWidget(card);
    }
    reminders_->show();
}

void DashboardScreen::refreshTheme() {
    if (auto* customise = findChild<QPushButton*>(QStringLiteral("bkDashboardCustomize")))
        customise->setIcon(materialIcon(QStringLiteral("edit"), appliedTheme().scheme.primary, 18));
    // Reminder cards have their colours fixed in style sheets and pixmaps, so they are rebuilt.
    // isVisibleTo asks whether the section is hidden within the screen, so a screen that is itself
    // out of sight still gets its new colours.
    if (reminders_ && reminders_->isVisibleTo(this)) refreshReminders();
    // Tiles read the theme each time they paint, so a repaint is enough.
    if (grid_)
        for (ShortcutTile* t : grid_->tiles()) t->update();
}

// ------------------------------------------------------------------ web store

QCoro::Task<void> openPublishedStore(QPointer<QWidget> context) {
    // Stays empty when no web store is registered. That case, a blank address, a malformed one and
    // a failed opening all end at the message on the last line.
    std::optional<QString> address;
    // The local shared pointer keeps the links object alive across the waits, even if the registry
    // is cleared meanwhile.
    if (const std::shared_ptr<WebStoreLinks> links = DashboardCardRegistry::instance().webStore()) {
        const SiteStatusSummary status = co_await links->fetchSiteStatus();
        // The user may have left the screen during the wait, and then there is nowhere to show a
        // message. The same check follows the second wait.
        if (!context) co_return;
        if (!status.success) {
            // A failed status brings its own message and ends here, without trying the stored
            // address.
            app::ui::showSnackBar(context, status.message, app::ui::SnackKind::info, app::ui::kSnackBarDefaultMs);
            co_return;
        }
        if (!status.publicUrl.trimmed().isEmpty()) {
            address = status.publicUrl.trimmed();
        } else {
            // Asked for only when the status succeeded but carried a blank public address.
            address = co_await links->fetchStoreUrl();
            if (!context) co_return;
        }
    }
    if (address && !address->trimmed().isEmpty()) {
        const QUrl url(address->trimmed(), QUrl::StrictMode);
        const auto& opener = storeUrlOpener();
        // Strict parsing refuses malformed text instead of repairing it, and text without a
        // scheme, such as "tienda/inicio", counts as relative and is refused as well. An opener
        // that returns false falls through to the message.
        if (url.isValid() && !url.isRelative() && (opener ? opener(url) : system::openUrl(url))) co_return;
    }
    app::ui::showSnackBar(context, kNoStoreText, app::ui::SnackKind::info, app::ui::kSnackBarDefaultMs);
}

}  // namespace bk::dashboard
