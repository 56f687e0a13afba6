/*
 * Builds what a logged-in user sees: a stack of pages for loading, error, no permission and the
 * modules, the last with a title bar, a menu and one module screen. A change in the permission
 * provider runs build(), which picks the page, passes the permission set and the selection to the
 * menu and has the screen created from the registry. A click in the menu goes through
 * selectModule(), the leave guard of the open screen and switchTo(), and ends in build() again.
 * There is a single menu widget, which moves between the side panel and the drawer as the window
 * size changes.
 */
#include "app/ui/main_shell.h"
#include "app/ui/screen_guides.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/periodic_jobs.h"
#include "app/permissions.h"
#include "app/session.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/plain_text.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/root_app.h"
#include "app/ui/theme_style.h"
#include "app/business_profile_repository.h"

namespace bk::app::ui {

namespace {

constexpr int kDrawerWidth = 280;
constexpr int kRowHeight = 40;
constexpr int kLogoSize = 40;

// The title is also the key of groups_ and expanded_ and part of the header's object name, so no
// two groups may share one.
struct MenuGroup {
    QString title;
    QString icon;
    std::vector<int> modules;
};

// The menu below the "Dashboard" entry, in display order.
const std::vector<MenuGroup>& menuGroups() {
    // The numbers are module indexes. 0 is left out because the dashboard gets its own row above
    // the groups. An index listed twice would overwrite its row in entries_, and only the last row
    // would show the selection.
    static const std::vector<MenuGroup> groups = {
        {QStringLiteral("Ventas y Caja"), QStringLiteral("point_of_sale"), {1, 2, 4}},
        {QStringLiteral("Catálogo"), QStringLiteral("category"), {3, 5}},
        {QStringLiteral("Logística"), QStringLiteral("local_shipping"), {7, 8}},
        {QStringLiteral("Administración"), QStringLiteral("business_center"), {6, 9, 10}},
        {QStringLiteral("E-Commerce"), QStringLiteral("shopping_cart"), {13, 14}},
        {QStringLiteral("Configuración"), QStringLiteral("tune"), {11, 12}},
    };
    return groups;
}

constexpr int kDashboardIndex = 0;

// An index without a key in the table counts as not permitted, so a new module stays hidden until
// it gets a key.
bool holds(const QSet<QString>& permissions, int index) {
    const auto& keys = modulePermissionKeys();
    auto it = keys.find(index);
    return it != keys.end() && permissions.contains(it->second);
}

// A permission can exist for a module whose screen is not registered, so callers test this as well
// as holds().
bool registered(int index) { return ModuleRegistry::instance().find(index) != nullptr; }

// Text cut to at most `lines` lines of `width`, the last one ending in an ellipsis.
QString elideLines(const QString& text, const QFont& font, int width, int lines) {
    // Before the first layout the width can be zero; no line can be broken then, so the text is
    // returned whole.
    if (width <= 0) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With lines = 2 the first pass stores a normal line, so out.size() is 1 on the second
        // pass. That line then takes all the remaining text and elides it to the width; text that
        // fits comes back unchanged.
        if (out.size() == lines - 1) {
            const QString rest = text.mid(line.textStart());
            out << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space at which the line was broken, so it does not shift the text.
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
}

// The business name in bold, at most two lines.
class ElidedName : public QLabel {
public:
    explicit ElidedName(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("bkMenuBusinessName"));
        setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
        // Ignoring the width hint keeps a long name from widening the menu, and keeps the cut text
        // set by relayout() from changing the width it was cut for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextFormat(Qt::PlainText);
    }
    // The label's own text holds only the cut version, so the full name is kept apart to be cut
    // again at each new width. The tooltip shows it whole.
    void setFullText(const QString& text) {
        full_ = text;
        setPlainToolTip(this, text);
        relayout();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        relayout();
    }

private:
    void relayout() { setText(elideLines(full_, font(), contentsRect().width(), 2)); }
    QString full_;
};

}  // namespace

// Both sides must reach their minimum: a window that is wide enough but too low still gets the
// drawer.
bool isWideLayout(QSize window) {
    return window.width() >= kWideLayoutMinWidth && window.height() >= kWideLayoutMinHeight;
}

// The view permission of each module. These indexes, those of menuGroups() and those of
// ModuleRegistry are matched by number alone, so a change to one must be made in all three.
const std::map<int, QString>& modulePermissionKeys() {
    static const std::map<int, QString> keys = {
        {0, QStringLiteral("dashboard.view")},   {1, QStringLiteral("pos.view")},
        {2, QStringLiteral("cash.view")},        {3, QStringLiteral("inventory.view")},
        {4, QStringLiteral("clients.view")},     {5, QStringLiteral("promotions.view")},
        {6, QStringLiteral("suppliers.view")},   {7, QStringLiteral("shipping.view")},
        {8, QStringLiteral("logistics.view")},   {9, QStringLiteral("tracking.view")},
        {10, QStringLiteral("reports.view")},    {11, QStringLiteral("settings.view")},
        {12, QStringLiteral("helpdesk.view")},   {13, QStringLiteral("webstore.view")},
        {14, QStringLiteral("marketplace.view")},
    };
    return keys;
}

// ------------------------------------------------------------------ menu rows

// One row of the menu: an entry, a group header (bold, with a chevron) or a
// footer action.
class MenuRow : public QAbstractButton {
public:
    enum class Kind { entry, group, action };

    MenuRow(Kind kind, const QString& icon, const QString& text, int indent, QWidget* parent)
        : QAbstractButton(parent), kind_(kind), icon_(icon), indent_(indent) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Makes Qt repaint the row when the pointer enters or leaves; paintEvent() relies on this
        // to draw and clear the hover tint.
        setAttribute(Qt::WA_Hover);
    }

    void setSelected(bool selected) {
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }
    void setExpanded(bool expanded) {
        expanded_ = expanded;
        update();
    }
    bool isBold() const { return kind_ == Kind::group || selected_; }

    QSize sizeHint() const override { return {kModuleMenuWidth, kRowHeight}; }
    // The small minimum lets a narrow menu shrink the row; the text is then elided instead of
    // pushing the width out.
    QSize minimumSizeHint() const override { return {120, kRowHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Colours and icons are taken from the applied theme at each paint, so a theme change
        // needs only update() on the row.
        const ColorScheme& s = appliedTheme().scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile = QRectF(rect()).adjusted(6, 2, -6, -2);
        if (selected_) {
            QColor tint = s.primary;
            tint.setAlphaF(0.12);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawRoundedRect(tile, 8, 8);
        } else if (underMouse()) {
            QColor hover = s.onSurface;
            hover.setAlphaF(0.06);
            p.setPen(Qt::NoPen);
            p.setBrush(hover);
            p.drawRoundedRect(tile, 8, 8);
        }
        const QColor color = selected_ ? s.primary : (kind_ == Kind::entry ? s.onSurfaceVariant : s.onSurface);
        const int iconSize = 20;
        const int x = 14 + indent_;
        p.drawPixmap(x, (height() - iconSize) / 2, materialPixmap(icon_, color, iconSize, devicePixelRatioF()));

        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(isBold() ? QFont::Bold : QFont::Normal);
        p.setFont(f);
        p.setPen(selected_ ? s.primary : s.onSurface);
        // An entry inside a group has indent 20: its icon starts at 34 and its text at 34 + 20 +
        // 14 = 68. A group header has indent 0 and its text starts at 48.
        const int textX = x + iconSize + 14;
        // A group header gives up 40 pixels on the right: the chevron starts 34 from the edge and
        // is 20 wide, which leaves a gap of 6 after the text and a margin of 14.
        const int right = kind_ == Kind::group ? width() - 40 : width() - 12;
        const QRect textRect(textX, 0, qMax(0, right - textX), height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(text(), Qt::ElideRight, textRect.width()));
        if (kind_ == Kind::group) {
            const QString chevron = expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more");
            p.drawPixmap(width() - 34, (height() - iconSize) / 2,
                         materialPixmap(chevron, s.onSurfaceVariant, iconSize, devicePixelRatioF()));
        }
    }

private:
    Kind kind_;
    QString icon_;
    int indent_;
    bool selected_ = false;
    bool expanded_ = false;
};

// ------------------------------------------------------------------ ModuleMenu

ModuleMenu::ModuleMenu(QWidget* parent) : QWidget(parent), businessName_(kDefaultBusinessName) {
    // Header and footer stay fixed while the list between them scrolls. The list is not made here:
    // the scroll area stays empty until setPermissions() runs for the first time.
    setObjectName(QStringLiteral("bkModuleMenu"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 12, 14);
    headerRow->setSpacing(12);
    logo_ = new QLabel(header);
    logo_->setTextFormat(Qt::PlainText);
    logo_->setObjectName(QStringLiteral("bkMenuLogo"));
    logo_->setFixedSize(kLogoSize, kLogoSize);
    logo_->setAlignment(Qt::AlignCenter);
    name_ = new ElidedName(header);
    headerRow->addWidget(logo_, 0, Qt::AlignVCenter);
    headerRow->addWidget(name_, 1, Qt::AlignVCenter);
    column->addWidget(header);

    auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: palette(mid); border: none;"));
        return line;
    };
    column->addWidget(divider());

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("bkMenuScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The list follows the width of the viewport. With the horizontal bar switched off, rows that
    // are too wide elide their text instead of scrolling.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    column->addWidget(scroll_, 1);

    column->addWidget(divider());
    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 6, 0, 8);
    footerColumn->setSpacing(0);
    auto* switchUser = new MenuRow(MenuRow::Kind::action, QStringLiteral("swap_horiz"), kSwitchUserText, 0, footer);
    switchUser->setObjectName(QStringLiteral("bkMenuSwitchUser"));
    auto* logout = new MenuRow(MenuRow::Kind::action, QStringLiteral("logout"), kLogoutTitle, 0, footer);
    logout->setObjectName(QStringLiteral("bkMenuLogout"));
    // The callback is tested at the click, not here, because the owner assigns it only after the
    // menu has been constructed.
    connect(switchUser, &QAbstractButton::clicked, this, [this] {
        if (onSwitchUser) onSwitchUser();
    });
    connect(logout, &QAbstractButton::clicked, this, [this] {
        if (onLogout) onLogout();
    });
    footerColumn->addWidget(switchUser);
    footerColumn->addWidget(logout);
    column->addWidget(footer);

    refreshHeader();
}

void ModuleMenu::setSelectedIndex(int index) {
    // Repeating the same index does nothing, so a group the user has closed is not opened again
    // when build() runs after a permission change. Before the first rebuild() the index is just
    // stored, and rebuild() then uses it to choose the group to open.
    if (selected_ == index && built_) return;
    selected_ = index;
    // The group holding the selection is opened, so the highlight can be seen.
    for (const auto& [title, view] : groups_)
        if (std::find(view.members.begin(), view.members.end(), index) != view.members.end())
            setGroupExpanded(title, true);
    refreshSelection();
}

void ModuleMenu::setBusinessName(const QString& name) {
    businessName_ = name;
    refreshHeader();
}

void ModuleMenu::setLogoPath(const std::optional<QString>& path) {
    logoPath_ = path;
    refreshHeader();
}

void ModuleMenu::setPermissions(const QSet<QString>& permissions) {
    // An equal set must not rebuild. A click on a row leads through selectModule() and build()
    // back to this call, and a rebuild would delete the row whose click is still being handled.
    // built_ lets the first call through even when the set is empty.
    if (built_ && permissions == permissions_) return;
    permissions_ = permissions;
    rebuild();
}

// Gives null for a module that has no row now. The pointer holds only until the next rebuild(),
// which deletes the rows.
QAbstractButton* ModuleMenu::entry(int index) const {
    auto it = entries_.find(index);
    return it == entries_.end() ? nullptr : it->second;
}

QAbstractButton* ModuleMenu::group(const QString& title) const {
    auto it = groups_.find(title);
    return it == groups_.end() ? nullptr : it->second.header;
}

// expanded_ also remembers groups that are not shown at present, so the group must be in the list
// as well to count as expanded.
bool ModuleMenu::isGroupExpanded(const QString& title) const {
    auto it = expanded_.find(title);
    return it != expanded_.end() && it->second && groups_.count(title);
}

// The letter box carries its colours in a style sheet, which must be written again; the rows only
// need a repaint.
void ModuleMenu::refreshTheme() {
    refreshHeader();
    for (QWidget* w : findChildren<QWidget*>()) w->update();
}

void ModuleMenu::rebuild() {
    built_ = true;
    // The maps are cleared because the rows they point to are deleted when the new list is set.
    // expanded_ is kept, so groups stay open or closed across a rebuild.
    entries_.clear();
    groups_.clear();
    // Created without a parent; the scroll area takes ownership in setWidget() below.
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("bkMenuList"));
    list_->setStyleSheet(QStringLiteral("QWidget#bkMenuList { background: transparent; }"));
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);

    auto addEntry = [this](int index, int indent, QWidget* parent, QVBoxLayout* into) {
        // The result is used without a null check, so callers must pass registered indexes only;
        // both uses below filter with registered() first.
        const ModuleEntry* module = ModuleRegistry::instance().find(index);
        auto* row = new MenuRow(MenuRow::Kind::entry, module->iconName, module->title, indent, parent);
        row->setObjectName(QStringLiteral("bkMenuEntry_%1").arg(index));
        connect(row, &QAbstractButton::clicked, this, [this, index] {
            if (onSelect) onSelect(index);
        });
        into->addWidget(row);
        entries_[index] = row;
    };

    if (holds(permissions_, kDashboardIndex) && registered(kDashboardIndex))
        addEntry(kDashboardIndex, 0, list_, column);

    for (const MenuGroup& g : menuGroups()) {
        std::vector<int> members;
        for (int index : g.modules)
            if (holds(permissions_, index) && registered(index)) members.push_back(index);
        // A group without a visible member gets no header. A user with only "pos.view" sees
        // "Ventas y Caja" with one entry, provided module 1 is registered, and no other group.
        if (members.empty()) continue;

        auto* header = new MenuRow(MenuRow::Kind::group, g.icon, g.title, 0, list_);
        header->setObjectName(QStringLiteral("bkMenuGroup_") + g.title);
        column->addWidget(header);
        auto* body = new QWidget(list_);
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(0);
        for (int index : members) addEntry(index, 20, body, bodyColumn);
        column->addWidget(body);

        groups_[g.title] = GroupView{header, body, members};
        // Only a group shown for the first time gets its state here: open when it holds the
        // selection, as "Catálogo" does when module 3 is selected and visible. Later the stored
        // state wins.
        if (!expanded_.count(g.title))
            expanded_[g.title] = std::find(members.begin(), members.end(), selected_) != members.end();
        const QString title = g.title;
        connect(header, &QAbstractButton::clicked, this, [this, title] { setGroupExpanded(title, !expanded_[title]); });
        // Applies the stored state to the new widgets, so that chevron and body agree from the
        // start.
        setGroupExpanded(g.title, expanded_[g.title]);
    }
    column->addStretch(1);
    scroll_->setWidget(list_);  // deletes the previous list
    // New rows start unselected, so the highlight must be set again.
    refreshSelection();
}

void ModuleMenu::setGroupExpanded(const QString& title, bool expanded) {
    // Stored before the lookup, so a group that is not shown now takes this state when it comes
    // back.
    expanded_[title] = expanded;
    auto it = groups_.find(title);
    if (it == groups_.end()) return;
    it->second.header->setExpanded(expanded);
    it->second.body->setVisible(expanded);
}

void ModuleMenu::refreshSelection() {
    for (const auto& [index, row] : entries_) row->setSelected(index == selected_);
}

void ModuleMenu::refreshHeader() {
    static_cast<ElidedName*>(name_)->setFullText(businessName_);

    QPixmap image;
    // Without a path, with a missing file or with one that cannot be loaded, the image stays null
    // and the letter box below is used.
    if (logoPath_ && !logoPath_->isEmpty() && QFile::exists(*logoPath_)) image.load(*logoPath_);
    if (!image.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // The pixmap is sized in device pixels and painted in logical ones: at a ratio of 1.5 it
        // has 60 x 60 pixels, while the drawing below still uses 40 x 40.
        QPixmap rounded(QSize(kLogoSize, kLogoSize) * ratio);
        rounded.setDevicePixelRatio(ratio);
        rounded.fill(Qt::transparent);
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, kLogoSize, kLogoSize), 8, 8);
        p.setClipPath(clip);
        // The picture is scaled to cover the square and its middle part is drawn. At ratio 1 a 200
        // x 100 picture becomes 80 x 40; the source starts at x = (80 - 40) / 2 = 20, so 20 pixels
        // are cut on each side.
        const QPixmap scaled = image.scaled(QSize(kLogoSize, kLogoSize) * ratio, Qt::KeepAspectRatioByExpanding,
                                            Qt::SmoothTransformation);
        p.drawPixmap(QRectF(0, 0, kLogoSize, kLogoSize), scaled,
                     QRectF((scaled.width() - kLogoSize * ratio) / 2, (scaled.height() - kLogoSize * ratio) / 2,
                            kLogoSize * ratio, kLogoSize * ratio));
        // Painting must end before the pixmap is handed to the label.
        p.end();
        logo_->setText({});
        // Removes the coloured box, which would otherwise show through the transparent parts of a
        // logo.
        logo_->setStyleSheet({});
        logo_->setPixmap(rounded);
        return;
    }
    // The initial-letter box.
    const ColorScheme& s = appliedTheme().scheme;
    const QString letter = businessName_.isEmpty() ? QStringLiteral("M") : businessName_.left(1).toUpper();
    // A QLabel holds either a pixmap or a text, and setting one clears the other, so the letter
    // must be set after the pixmap is cleared.
    logo_->setPixmap({});
    logo_->setText(letter);
    logo_->setStyleSheet(QStringLiteral("QLabel#bkMenuLogo { background: %1; color: %2; border-radius: 8px;"
                                        " font-weight: bold; font-size: 18px; }")
                             .arg(s.primary.name(), s.onPrimary.name()));
}

// ------------------------------------------------------------------ drawer

// The narrow layout's menu: a panel sliding over the module screen with a
// scrim behind it; a tap on the scrim or Escape closes it.
class Drawer : public QWidget {
public:
    explicit Drawer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("bkDrawer"));
        panel_ = new QFrame(this);
        panel_->setObjectName(QStringLiteral("bkDrawerPanel"));
        panel_->setStyleSheet(QStringLiteral("QFrame#bkDrawerPanel { background: palette(base); border: none; }"));
        layout_ = new QVBoxLayout(panel_);
        layout_->setContentsMargins(0, 0, 0, 0);
        // Without a focus policy that takes the focus, keyPressEvent() would not get the Escape
        // key after open().
        setFocusPolicy(Qt::StrongFocus);
        hide();
        // The drawer is in no layout, so it watches its parent to follow size changes.
        parent->installEventFilter(this);
    }
    QVBoxLayout* panelLayout() const { return layout_; }

    void open() {
        // Size changes are not followed while the drawer is hidden, so the geometry is set afresh
        // at each opening.
        setGeometry(parentWidget()->rect());
        layoutPanel();
        show();
        raise();
        setFocus();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
            setGeometry(parentWidget()->rect());
            layoutPanel();
        }
        // The event is only observed; returning false lets the parent handle its own resize.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 82));
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A press on a free spot of the panel is passed up to the drawer too, so the position
        // decides: only a press outside the panel closes it.
        if (!panel_->geometry().contains(e->pos())) hide();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) hide();
        else QWidget::keyPressEvent(e);
    }
    void resizeEvent(QResizeEvent*) override { layoutPanel(); }

private:
    // In a parent 800 wide the panel takes 280 and leaves 520 of scrim; in one 250 wide it takes
    // all 250.
    void layoutPanel() { panel_->setGeometry(0, 0, qMin(kDrawerWidth, width()), height()); }

    QFrame* panel_;
    QVBoxLayout* layout_;
};

// ------------------------------------------------------------------ MainShell

MainShell::MainShell(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    // All pages are built first, because the calls at the end use the menu, the drawer and the
    // stack. Those calls fill the header, place the menu for the window size and then choose the
    // page.
    setObjectName(QStringLiteral("bkMainShell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    column->addWidget(pages_);

    loadingPage_ = progressPage(pages_);
    loadingPage_->setObjectName(QStringLiteral("bkShellLoading"));
    pages_->addWidget(loadingPage_);

    errorPage_ = new QWidget(pages_);
    auto* errorColumn = new QVBoxLayout(errorPage_);
    errorText_ = new QLabel(errorPage_);
    errorText_->setObjectName(QStringLiteral("bkShellError"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorText_->setTextFormat(Qt::PlainText);
    errorColumn->addStretch(1);
    errorColumn->addWidget(errorText_);
    errorColumn->addStretch(1);
    pages_->addWidget(errorPage_);

    noPermissionPage_ = buildNoPermissionPage();
    pages_->addWidget(noPermissionPage_);
    modulesPage_ = buildModulesPage();
    pages_->addWidget(modulesPage_);

    // Background work, before the first module screen is built.
    jobs_ = new PeriodicJobRunner(this);
    jobs_->start();

    // Both slots read the current value from the provider themselves, so the same methods serve
    // these signals and the first calls below.
    auto& permissions = scope_.get<PermissionProviders>().permissionSet;
    connect(&permissions, &state::Provider::changed, this, &MainShell::build);
    auto& profile = scope_.get<app::BusinessProfileProviders>().profile;
    connect(&profile, &state::Provider::changed, this, &MainShell::refreshProfile);

    followTheme(scope_, this, [this] {
        refreshThemedIcons(this);
        menu_->refreshTheme();
    });

    refreshProfile();
    updateLayoutMode();
    build();
}

// jobs_ is a child object and still exists here: Qt deletes children in the base class destructor,
// after this body. An explicit shutdown() before this leads to a second stop().
MainShell::~MainShell() { shutdown(); }

void MainShell::shutdown() {
    if (jobs_) jobs_->stop();
}

// Starts with the widget itself and climbs the parents, also out of a dialog whose parent lies
// inside the shell. Gives null outside a shell.
MainShell* MainShell::enclosing(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* shell = qobject_cast<MainShell*>(w)) return shell;
    return nullptr;
}

bool canOpenModule(QWidget* from, int index) {
    MainShell* shell = MainShell::enclosing(from);
    return shell && shell->canOpenModule(index);
}

// True means only that a shell was found. The module may still stay closed, because the shell
// refuses an index without permission or screen and the open screen can hold up the switch.
bool selectModule(QWidget* from, int index) {
    MainShell* shell = MainShell::enclosing(from);
    if (!shell) return false;
    shell->selectModule(index);
    return true;
}

QWidget* MainShell::buildNoPermissionPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName(QStringLiteral("bkNoPermission"));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(16);
    column->addStretch(1);
    auto* lock = new QLabel(page);
    lock->setPixmap(materialPixmap(QStringLiteral("lock"), QColor(0x9E, 0x9E, 0x9E), 48));  // grey in every theme
    column->addWidget(lock, 0, Qt::AlignHCenter);
    auto* text = new QLabel(kNoPermissionText, page);
    text->setObjectName(QStringLiteral("bkNoPermissionText"));
    text->setAlignment(Qt::AlignCenter);
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    auto* button = new QPushButton(kLogoutTitle, page);
    setThemedIcon(button, QStringLiteral("logout"), QStringLiteral("onPrimary"));
    button->setObjectName(QStringLiteral("bkNoPermissionLogout"));
    // Logs out without the confirmation dialog that the menu's log-out entry shows.
    connect(button, &QPushButton::clicked, this, &MainShell::logout);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* MainShell::buildModulesPage() {
    auto* page = new QWidget(pages_);
    page->setObjectName(QStringLiteral("bkShellModules"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("bkShellTitleBar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 16, 6);
    barRow->setSpacing(8);
    auto* drawerButton = new QToolButton(bar);
    drawerButton->setObjectName(QStringLiteral("bkDrawerButton"));
    setThemedIcon(drawerButton, QStringLiteral("menu"), QStringLiteral("titleBarIcon"), 24);
    drawerButton->setIconSize(QSize(24, 24));
    connect(drawerButton, &QToolButton::clicked, this, &MainShell::openDrawer);
    auto* title = new QLabel(QString::fromUtf8(kAppTitle), bar);
    title->setProperty(kRoleProperty, QStringLiteral("title"));
    barRow->addWidget(drawerButton);
    barRow->addWidget(title, 1);
    titleBar_ = bar;
    column->addWidget(bar);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* panel = new QFrame(page);
    panel->setObjectName(QStringLiteral("bkMenuPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#bkMenuPanel { background: palette(base); border: none; }"));
    panel->setFixedWidth(kModuleMenuWidth);
    menuPanelLayout_ = new QVBoxLayout(panel);
    menuPanelLayout_->setContentsMargins(0, 0, 0, 0);
    menuPanel_ = panel;
    auto* divider = new QFrame(page);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: palette(mid); border: none;"));
    divider_ = divider;
    content_ = new QWidget(page);
    content_->setObjectName(QStringLiteral("bkModuleContent"));
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(panel);
    row->addWidget(divider);
    row->addWidget(content_, 1);
    column->addLayout(row, 1);
    setGuideHost(content_);

    // Left out of the layouts on purpose, so that it can cover the whole page, title bar included.
    drawer_ = new Drawer(page);
    menu_ = new ModuleMenu(panel);
    menuPanelLayout_->addWidget(menu_);
    menu_->onSelect = [this](int index) {
        // The drawer closes before the switch, so it does not cover a question the open screen may
        // ask.
        if (!wide_) closeDrawer();
        selectModule(index);
    };
    menu_->onLogout = [this] {
        closeDrawer();
        confirmLogout();
    };
    // Switching users is a log-out without the confirmation dialog; the open screen is still asked
    // before it is left.
    menu_->onSwitchUser = [this] {
        closeDrawer();
        logout();
    };
    return page;
}

void MainShell::build() {
    const auto& value = scope_.get<PermissionProviders>().permissionSet.value();
    // While permissions load or have failed, only the page changes: lastPermissions_ and the
    // module screen are kept, so the user returns to the same screen if the module is still
    // allowed.
    if (value.isLoading()) {
        view_ = View::loading;
        pages_->setCurrentWidget(loadingPage_);
        return;
    }
    if (value.hasError()) {
        view_ = View::error;
        errorText_->setText(kPermissionErrorPrefix + value.error);
        pages_->setCurrentWidget(errorPage_);
        return;
    }
    lastPermissions_ = *value.data;

    std::vector<int> allowed;
    for (int i = 0; i < kModuleCount; ++i)
        if (holds(lastPermissions_, i)) allowed.push_back(i);
    // Tested before looking at the registry: a user whose permitted modules have no screens yet
    // gets the modules page with an empty menu, not the notice about missing permission.
    if (allowed.empty()) {
        view_ = View::noPermission;
        pages_->setCurrentWidget(noPermissionPage_);
        return;
    }
    // Only modules whose screens exist can be opened.
    std::vector<int> openable;
    for (int i : allowed)
        if (registered(i)) openable.push_back(i);
    // The current module is kept while it can be opened; otherwise the lowest index takes its
    // place. With current_ = 3 and openable = {1, 2, 4} the shell moves to 1. With nothing
    // openable current_ stays, and showModuleScreen() creates no screen.
    if (!openable.empty() && std::find(openable.begin(), openable.end(), current_) == openable.end())
        current_ = openable.front();

    view_ = View::modules;
    // The permissions come first: they build the groups, and setSelectedIndex() can only open a
    // group that exists.
    menu_->setPermissions(lastPermissions_);
    menu_->setSelectedIndex(current_);
    pages_->setCurrentWidget(modulesPage_);
    showModuleScreen();
}

void MainShell::showModuleScreen() {
    // The same module keeps its screen, so a permission update does not discard what the user has
    // typed there.
    if (screen_ && screenIndex_ == current_) return;
    if (GuideTour* tour = activeGuideTour()) tour->finish();
    if (screen_) {
        // The previous screen may be running the slot that switched modules.
        screen_->hide();
        screen_->deleteLater();
        // deleteLater() acts only when control is back in the event loop, so the pointer is
        // cleared now; otherwise a return below would leave the old screen as the current one.
        screen_ = nullptr;
    }
    screenIndex_ = current_;
    const ModuleEntry* entry = ModuleRegistry::instance().find(current_);
    // On this return screen_ stays null, so the next build() tries again even though screenIndex_
    // already matches.
    if (!entry || !entry->create || !holds(lastPermissions_, current_)) return;
    screen_ = entry->create(scope_, content_);
    if (screen_) {
        contentLayout_->addWidget(screen_);
        screen_->show();
    }
}

// Answers from the last permission set received, also while a new one is loading.
bool MainShell::canOpenModule(int index) const {
    return index >= 0 && index < kModuleCount && holds(lastPermissions_, index) && registered(index);
}

void MainShell::selectModule(int index) {
    if (index < 0 || index >= kModuleCount) return;
    if (!holds(lastPermissions_, index) || !registered(index)) return;
    // Choosing the open module again ends here, before its screen is asked about leaving.
    if (index == current_) return;
    QPointer<MainShell> self(this);
    // True means the screen has taken over the decision and runs the callback if the user agrees
    // to leave; false means nothing holds the switch up, so it happens at once. The answer may
    // come after the shell is gone, hence the QPointer.
    if (askBeforeLeaving([self, index] {
            if (self) self->switchTo(index);
        }))
        return;
    switchTo(index);
}

void MainShell::switchTo(int index) {
    // Checked again because permissions or the current module may have changed while the question
    // was open.
    if (!holds(lastPermissions_, index) || !registered(index) || index == current_) return;
    current_ = index;
    // Going through build() also updates the highlight in the menu. If permissions are loading at
    // this moment, the new module opens when they arrive, provided it is still allowed.
    build();
}

bool MainShell::askBeforeLeaving(std::function<void()> leave) {
    // LeaveGuard is an interface a screen may implement besides QWidget, so the cast looks across
    // the object's bases. A missing screen or one without the interface gives null, and leaving is
    // then free.
    auto* guard = dynamic_cast<LeaveGuard*>(screen_.data());
    return guard && guard->askBeforeLeaving(std::move(leave));
}

void MainShell::refreshProfile() {
    const auto& value = scope_.get<app::BusinessProfileProviders>().profile.value();
    // The defaults stand while the profile has no data, and the default name also replaces an
    // empty one. The logo is then cleared too, which brings back the letter box.
    QString name = kDefaultBusinessName;
    std::optional<QString> logo;
    if (value.hasData()) {
        if (!value.data->businessName.isEmpty()) name = value.data->businessName;
        logo = value.data->logoPath;
    }
    menu_->setBusinessName(name);
    menu_->setLogoPath(logo);
}

void MainShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLayoutMode();
}

void MainShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The shell may have been built before it was placed in its final window, so the size of that
    // window is checked again when it is shown.
    updateLayoutMode();
}

void MainShell::updateLayoutMode() {
    const bool wide = isWideLayout(window()->size());
    // Resize events come often, and the menu should move only when the mode changes.
    // layoutApplied_ lets the first call through, when wide_ does not yet describe a placed menu.
    if (layoutApplied_ && wide == wide_) return;
    layoutApplied_ = true;
    wide_ = wide;
    if (wide) {
        // The drawer may be open when the window grows; left visible, it would cover the page with
        // an empty panel.
        drawer_->hide();
        menuPanelLayout_->addWidget(menu_);  // reparents the menu
        menuPanel_->show();
        divider_->show();
        titleBar_->hide();
    } else {
        drawer_->panelLayout()->addWidget(menu_);
        menuPanel_->hide();
        divider_->hide();
        titleBar_->show();
    }
    // Qt hides a widget when its parent changes, so the menu must be shown again. Inside the
    // closed drawer it appears only when the drawer opens.
    menu_->show();
}

bool MainShell::isDrawerOpen() const { return drawer_->isVisible(); }

void MainShell::openDrawer() {
    // In the wide layout the menu sits in the side panel, so the drawer would have nothing to
    // show.
    if (wide_) return;
    drawer_->open();
}

void MainShell::closeDrawer() { drawer_->hide(); }

void MainShell::confirmLogout() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("bkLogoutDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(kLogoutTitle);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFixedWidth(responsiveDialogWidth(this, 420));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto* title = new QLabel(kLogoutTitle, dialog);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    column->addWidget(title);
    auto* text = new QLabel(kLogoutText, dialog);
    text->setObjectName(QStringLiteral("bkLogoutText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    cancel->setObjectName(QStringLiteral("bkLogoutCancel"));
    cancel->setProperty(kVariantProperty, QStringLiteral("text"));
    auto* confirm = new QPushButton(kLogoutTitle, dialog);
    confirm->setObjectName(QStringLiteral("bkLogoutConfirm"));
    // Pressing Enter in the dialog confirms the log-out.
    confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Only an explicit confirmation logs out; closing the dialog is a cancel.
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted) logout();
    });
    // open() returns at once and the result arrives through finished. The dialog deletes itself on
    // closing, so no pointer to it is kept.
    dialog->open();
}

// The open screen is asked first and can put off or prevent the log-out, as it can a change of
// module.
void MainShell::logout() {
    QPointer<MainShell> self(this);
    if (askBeforeLeaving([self] {
            if (self) self->scope_.get<Session>().logout();
        }))
        return;
    // The login screen follows the current user and may drop this shell as a result, so no member
    // should be used after this call.
    scope_.get<Session>().logout();
}

}  // namespace bk::app::ui
