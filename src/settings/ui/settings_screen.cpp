/*
 * Shows the settings as tabs filtered by the user's permissions, all editing one form in memory
 * that is stored only on save. Permission changes enter through rebuild(), which decides the tabs,
 * and profile changes through refreshProfileState(), which fills the form once and then lets
 * showTab() build pages as they are first opened. view_ records how far that has come and gates
 * the later steps. Two copies of the form, form_ and savedForm_, are compared to tell whether
 * anything is unsaved. A width or theme change goes through updateWide(), which may discard built
 * pages; their values survive in the form.
 */
#include "settings/ui/settings_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/theme.h"
#include "app/ui/screen_guides.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/main_shell.h"
#include "app/ui/progress_ring.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "app/ui/window_page.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "app/business_profile_repository.h"
#include "settings/ui/ai_section.h"
#include "settings/ui/sections.h"

namespace bk::settings::ui {

using app::ui::kRoleProperty;

namespace {

// Codes that open the sections in allSections(). kSettingsManage also decides whether the save
// buttons appear at all.
const QString kSettingsView = QStringLiteral("settings.view");
const QString kSettingsManage = QStringLiteral("settings.manage");
const QString kUsersManage = QStringLiteral("users.manage");
const QString kBackupManage = QStringLiteral("backup.manage");

const QString kTabsGuideText = QStringLiteral(
    "Ajustes está dividido en pestañas: Negocio, Apariencia, POS, Usuarios, Fiscal (ARCA), Impresión y más.");
const QString kSaveGuideText =
    QStringLiteral("Cualquier cambio que hagas en Ajustes se aprecia recién cuando guardás acá.");

// The icon of a registered section follows its row of the fixed list.
QString iconForOrder(int order) {
    // The fixed list leaves 9, 10 and 11 free for registered sections. Another order gets the
    // generic icon.
    switch (order) {
        case 9: return QStringLiteral("auto_awesome");
        case 10: return QStringLiteral("cloud_sync");
        case 11: return QStringLiteral("sync");
        default: return QStringLiteral("settings");
    }
}

// Starts empty: showTab() puts the section inside when its tab is first opened. The content
// follows the width of the area, so it only scrolls vertically.
QScrollArea* scrollPage(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

}  // namespace

// Both sides must reach their minimum, so a wide but low window still gets the narrow layout.
bool isSettingsWide(QSize window) {
    return window.width() >= kSettingsWideMinWidth && window.height() >= kSettingsWideMinHeight;
}

// Registers the module and the AI section. Run it before a settings screen is created, since the
// screen reads the section registry when it builds its tabs.
void install() {
    app::ui::ModuleEntry entry;
    entry.index = kSettingsModuleIndex;
    entry.key = QStringLiteral("settings");
    entry.title = QStringLiteral("Ajustes");
    entry.iconName = QStringLiteral("settings");
    entry.viewPermission = kSettingsView;
    entry.create = [](state::AppScope& scope, QWidget* parent) -> QWidget* { return new SettingsScreen(scope, parent); };
    app::ui::ModuleRegistry::instance().add(std::move(entry));
    installAiSection();
}

// Builds four nested stacks. outer_ switches between the screen and a full page, pages_ between
// loading permissions and the framed screen, inner_ between a message and the content, and bodies_
// between loading, profile error and the tab pages. The signals are connected after the widgets
// exist, and the first rebuild() comes last.
SettingsScreen::SettingsScreen(state::AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("bkSettingsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    outer_ = new QStackedWidget(this);
    column->addWidget(outer_);

    pages_ = new QStackedWidget(outer_);
    screenPage_ = pages_;
    outer_->addWidget(pages_);
    loadingPage_ = app::ui::progressPage(pages_);
    loadingPage_->setObjectName(QStringLiteral("bkSettingsLoading"));
    pages_->addWidget(loadingPage_);

    auto* framed = new QWidget(pages_);
    auto* framedColumn = new QVBoxLayout(framed);
    framedColumn->setContentsMargins(0, 0, 0, 0);
    framedColumn->setSpacing(0);
    // Must stay the second page of the stack, because rebuild() selects it by index 1.
    pages_->addWidget(framed);

    // App bar: title and actions, then the tab bar.
    auto* bar = new QFrame(framed);
    bar->setObjectName(QStringLiteral("bkSettingsAppBar"));
    bar->setProperty(kRoleProperty, QStringLiteral("titleBar"));
    appBar_ = bar;
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(20, 8, 16, 8);
    barRow->setSpacing(8);
    auto* title = new QLabel(kSettingsTitle, bar);
    title->setObjectName(QStringLiteral("bkSettingsTitle"));
    title->setProperty(kRoleProperty, QStringLiteral("title"));
    barRow->addWidget(title, 1);
    // The text button and the icon button do the same; updateWide() shows one of them according to
    // the window size.
    saveButton_ = new QPushButton(kSaveSettingsText, bar);
    saveButton_->setObjectName(QStringLiteral("bkSettingsSaveButton"));
    saveButton_->setMinimumHeight(40);
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveIcon_ = new QToolButton(bar);
    saveIcon_->setObjectName(QStringLiteral("bkSettingsSaveIcon"));
    saveIcon_->setToolTip(kSaveSettingsText);
    saveIcon_->setIconSize(QSize(24, 24));
    // Stays while the form holds what is not stored yet (a snack bar passes).
    unsavedMark_ = app::ui::plainLabel(kUnsavedSettingsMark, bar);
    unsavedMark_->setObjectName(QStringLiteral("bkSettingsUnsaved"));
    unsavedMark_->hide();
    barRow->addWidget(unsavedMark_);
    barRow->addWidget(saveButton_);
    barRow->addWidget(saveIcon_);
    barRow->addWidget(new app::ui::ScreenGuideButton(kSettingsGuideId, {kAnchorSettingsTabs, kAnchorSettingsSave}, bar));
    connect(saveButton_, &QPushButton::clicked, this, &SettingsScreen::saveSettings);
    connect(saveIcon_, &QToolButton::clicked, this, &SettingsScreen::saveSettings);
    barColumn->addLayout(barRow);
    tabs_ = new QTabBar(bar);
    tabs_->setObjectName(QStringLiteral("bkSettingsTabs"));
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setDrawBase(false);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->setIconSize(QSize(20, 20));
    barColumn->addWidget(tabs_);
    framedColumn->addWidget(bar);

    auto* inner = new QStackedWidget(framed);
    framedColumn->addWidget(inner, 1);
    messagePage_ = new QFrame(inner);
    messagePage_->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* messageColumn = new QVBoxLayout(messagePage_);
    message_ = app::ui::plainLabel({}, messagePage_);
    message_->setObjectName(QStringLiteral("bkSettingsMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    messageColumn->addWidget(message_);
    inner->addWidget(messagePage_);

    content_ = new QWidget(inner);
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    bodies_ = new QStackedWidget(content_);
    bodyLoading_ = app::ui::progressPage(bodies_);
    bodies_->addWidget(bodyLoading_);
    auto* errorPage = new QFrame(bodies_);
    errorPage->setProperty(kRoleProperty, QStringLiteral("page"));
    auto* errorColumn = new QVBoxLayout(errorPage);
    bodyError_ = app::ui::plainLabel({}, errorPage);
    bodyError_->setObjectName(QStringLiteral("bkSettingsProfileError"));
    bodyError_->setAlignment(Qt::AlignCenter);
    bodyError_->setWordWrap(true);
    errorColumn->addWidget(bodyError_);
    bodies_->addWidget(errorPage);
    tabPages_ = new QStackedWidget(bodies_);
    tabPages_->setObjectName(QStringLiteral("bkSettingsPages"));
    bodies_->addWidget(tabPages_);
    contentColumn->addWidget(bodies_);
    inner->addWidget(content_);
    inner_ = inner;

    // Tab changes made by the code itself are mostly wrapped in a QSignalBlocker so that showTab()
    // does not run on half-built pages.
    connect(tabs_, &QTabBar::currentChanged, this, &SettingsScreen::showTab);

    // Guide targets of the screen's tour.
    auto& guides = app::ui::GuideTargetRegistry::instance();
    // The guide registry is shared by the whole program and can outlive this screen, so the
    // targets hold guarded pointers and yield null once it is gone.
    QPointer<QTabBar> tabBar(tabs_);
    guides.registerTarget(kSettingsGuideId, {kAnchorSettingsTabs, {}, kTabsGuideText, [tabBar] {
                                                 return static_cast<QWidget*>(tabBar.data());
                                             }});
    QPointer<SettingsScreen> self(this);
    guides.registerTarget(kSettingsGuideId, {kAnchorSettingsSave, {}, kSaveGuideText, [self]() -> QWidget* {
                                                 if (!self) return nullptr;
                                                 // Chosen each time the guide asks, so the tour
                                                 // points at the button shown for the current width.
                                                 return self->wide_ ? static_cast<QWidget*>(self->saveButton_)
                                                                    : static_cast<QWidget*>(self->saveIcon_);
                                             }});

    app::ui::GuideService::instance().scheduleScreenGuide(this, kSettingsGuideId,
                                                          {kAnchorSettingsTabs, kAnchorSettingsSave});

    auto& permissions = scope_.get<app::PermissionProviders>();
    auto& profiles = scope_.get<app::BusinessProfileProviders>();
    connect(&permissions.permissionSet, &state::Provider::changed, this, &SettingsScreen::rebuild);
    connect(&profiles.profile, &state::Provider::changed, this, &SettingsScreen::refreshProfileState);
    // Tab icons and the bar's style sheets carry theme colors, so they are made again.
    // formChanged() then lets the built pages put their values on screen again.
    app::ui::followTheme(scope_, this, [this] {
        app::ui::refreshThemedIcons(this);
        rebuildTabs(visible_);
        updateWide();
        formChanged();
    });

    // The two preference switches, read after the first frame.
    QTimer::singleShot(0, this, [this] {
        // Both switches count as on when the preference has never been stored.
        auto& prefs = prefs::Preferences::instance();
        form_.loginOnStart = prefs.getBool(QString::fromLatin1(prefs::keys::requireLoginOnStart), true);
        form_.guideMode = prefs.getBool(QString::fromLatin1(prefs::keys::guideModeEnabled), true);
        formChanged();
    });

    // Runs before rebuild() so the width is known when the first section is built. This first call
    // only records it, as there are no pages to lay out again.
    updateWide();
    rebuild();
}

SettingsScreen::~SettingsScreen() {
    // The full page is a child and is destroyed by the base class, after this class's members are
    // gone. Its destroyed handler uses those members, so it is disconnected first.
    if (fullPage_) disconnect(fullPage_, nullptr, this, nullptr);
}

SettingsScreen* SettingsScreen::enclosing(QWidget* widget) {
    // The search starts at the widget itself, so passing the screen returns the screen.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* screen = qobject_cast<SettingsScreen*>(w)) return screen;
    return nullptr;
}

std::vector<SettingsScreen::Section> SettingsScreen::allSections() {
    // Binds a builder to this screen. Some builders return SectionPage* and others QWidget*; the
    // wrapper gives them one signature.
    auto mine = [this](auto builder) {
        return [this, builder](QWidget* parent, bool wide) -> QWidget* { return builder(*this, parent, wide); };
    };
    std::vector<Section> list = {
        {1, QStringLiteral("negocio"), QStringLiteral("Negocio"), QStringLiteral("storefront"), kSettingsView,
         mine(buildBusinessSection)},
        {2, QStringLiteral("apariencia"), QStringLiteral("Apariencia"), QStringLiteral("palette"), kSettingsManage,
         mine(buildAppearanceSection)},
        {3, QStringLiteral("ventas"), QStringLiteral("Ventas & POS"), QStringLiteral("point_of_sale"),
         kSettingsManage, mine(buildSalesSection)},
        {4, QStringLiteral("usuarios"), QStringLiteral("Usuarios"), QStringLiteral("people"), kUsersManage,
         mine(buildUsersSection)},
        {5, QStringLiteral("roles"), QStringLiteral("Roles y Permisos"), QStringLiteral("playlist_add_check"),
         kUsersManage, mine(buildRolesSection)},
        {6, QStringLiteral("seguridad"), QStringLiteral("Seguridad"), QStringLiteral("lock_reset"), kUsersManage,
         mine(buildSecuritySection)},
        {7, QStringLiteral("fiscal"), QStringLiteral("Fiscal (ARCA)"), QStringLiteral("receipt_long"),
         kSettingsManage, mine(buildFiscalSection)},
        {8, QStringLiteral("impresion"), QStringLiteral("Impresión"), QStringLiteral("print"), kSettingsManage,
         mine(buildPrintingSection)},
        {12, QStringLiteral("respaldo"), QStringLiteral("Respaldo"), QStringLiteral("security"), kBackupManage,
         mine(buildBackupSection)},
    };
    // The create function is copied into the closure, so the section does not depend on the
    // registry entry afterwards.
    for (const auto* entry : app::ui::SettingsSectionRegistry::instance().all()) {
        const auto create = entry->create;
        list.push_back({entry->order, entry->key, entry->title, iconForOrder(entry->order), entry->permission,
                        [this, create](QWidget* parent, bool wide) { return create(scope_, parent, wide); }});
    }
    // Registered sections with orders 9 to 11 land between "Impresión" (8) and "Respaldo" (12).
    // With equal orders the fixed section stays ahead of the registered one.
    std::stable_sort(list.begin(), list.end(), [](const Section& a, const Section& b) { return a.order < b.order; });
    return list;
}

// Turns the current permission set into tabs, or into a loading or message page. It can run many
// times; pages are thrown away only when the list of visible sections really changes.
void SettingsScreen::rebuild() {
    const auto& value = scope_.get<app::PermissionProviders>().permissionSet.value();
    if (value.isLoading()) {
        view_ = View::loadingPermissions;
        pages_->setCurrentWidget(loadingPage_);
        return;
    }
    pages_->setCurrentIndex(1);
    QStackedWidget* inner = inner_;
    // Hides the tabs and save controls along with showing the text. view_ is set too, so that
    // updateWide() does not bring the buttons back on the next resize.
    auto showMessage = [&](View view, const QString& text) {
        view_ = view;
        message_->setText(text);
        tabs_->hide();
        saveButton_->hide();
        saveIcon_->hide();
        unsavedMark_->hide();
        inner->setCurrentWidget(messagePage_);
    };
    if (value.hasError()) {
        showMessage(View::permissionError, app::ui::kPermissionErrorPrefix + value.error);
        return;
    }
    const QSet<QString>& set = *value.data;
    std::vector<Section> visible;
    for (auto& section : allSections())
        if (set.contains(section.permission)) visible.push_back(std::move(section));
    canSave_ = set.contains(kSettingsManage);
    if (visible.empty()) {
        // Forgetting the keys makes the next non-empty set differ from them, so the tabs are built
        // anew.
        visible_.clear();
        visibleKeys_.clear();
        showMessage(View::noSections, kNoSettingsSectionsText);
        return;
    }
    inner->setCurrentWidget(content_);
    tabs_->show();
    QStringList keys;
    for (const auto& s : visible) keys << s.key;
    // With the same sections the built pages are kept, along with their scroll position and focus.
    if (keys != visibleKeys_) {
        // Read before visibleKeys_ is replaced, because the key is looked up through the old list.
        const QString current = currentSectionKey();
        visible_ = std::move(visible);
        visibleKeys_ = keys;
        for (auto& page : built_)
            if (page) page->deleteLater();
        // built_, visible_ and the pages of tabPages_ share one index, which is also the tab's
        // index. Change them together.
        built_.assign(visible_.size(), nullptr);
        while (tabPages_->count() > 0) {
            QWidget* w = tabPages_->widget(0);
            tabPages_->removeWidget(w);
            w->deleteLater();
        }
        for (size_t i = 0; i < visible_.size(); ++i) tabPages_->addWidget(scrollPage(tabPages_));
        rebuildTabs(visible_);
        // The open section stays open if it is still allowed. If "ventas" was open and the new
        // keys are negocio and respaldo, indexOf gives -1 and the first tab is taken.
        const int keep = int(visibleKeys_.indexOf(current));
        // Blocked because refreshProfileState() below shows the tab once the profile is known to
        // be ready.
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(keep >= 0 ? keep : 0);
    }
    view_ = View::loadingProfile;
    updateWide();
    refreshProfileState();
}

// Refills the tab bar only, leaving the pages alone, so a theme change can call it without losing
// them.
void SettingsScreen::rebuildTabs(const std::vector<Section>& visible) {
    // Removing and adding tabs moves the current index, and each move would otherwise call
    // showTab() for a passing tab.
    const QSignalBlocker block(tabs_);
    const int current = tabs_->currentIndex();
    const QColor color = app::ui::appliedTheme().tabs.unselectedLabel;
    while (tabs_->count() > 0) tabs_->removeTab(0);
    // A single "&" would be taken for a shortcut mark ("Ventas & POS").
    for (const auto& s : visible)
        tabs_->addTab(app::ui::materialIcon(s.icon, color, 20), QString(s.title).replace('&', QStringLiteral("&&")));
    const auto& theme = app::ui::appliedTheme();
    // A style sheet takes images from files, so the arrows come from materialIconFile rather than
    // from an icon object.
    tabs_->setStyleSheet(
        QStringLiteral("QTabBar::scroller { width: 56px; }"
                       "QTabBar QToolButton { background: %1; border: none; border-radius: 0; padding: 0; margin: 0; }"
                       "QTabBar QToolButton:disabled { background: %1; }"
                       "QTabBar QToolButton::left-arrow { image: url(%2); }"
                       "QTabBar QToolButton::right-arrow { image: url(%3); }"
                       "QTabBar QToolButton::left-arrow:disabled, QTabBar QToolButton::right-arrow:disabled "
                       "{ image: none; }")
            .arg(theme.titleBar.background.name(),
                 app::ui::materialIconFile(QStringLiteral("chevron_left"), theme.titleBar.iconColor, 24),
                 app::ui::materialIconFile(QStringLiteral("chevron_right"), theme.titleBar.iconColor, 24)));
    // Puts back the tab that was current before the bar was emptied, if that index still exists.
    if (current >= 0 && current < tabs_->count()) tabs_->setCurrentIndex(current);
}

// Second half of the start-up: shows loading, the error or the sections according to the profile
// provider. It runs on each profile change as well as after rebuild().
void SettingsScreen::refreshProfileState() {
    // The body waits for the permissions.
    if (view_ == View::loadingPermissions || view_ == View::permissionError || view_ == View::noSections) return;
    const auto& value = scope_.get<app::BusinessProfileProviders>().profile.value();
    if (value.isLoading()) {
        view_ = View::loadingProfile;
        bodies_->setCurrentWidget(bodyLoading_);
        return;
    }
    if (value.hasError()) {
        view_ = View::profileError;
        bodyError_->setText(QStringLiteral("Error: ") + value.error);
        bodies_->setCurrentWidget(bodyError_->parentWidget());
        return;
    }
    // The form is filled from the profile only once. Later reloads of the profile, such as the one
    // after a save, must not overwrite what the user is typing.
    if (!form_.profileLoaded) {
        loadSettingsForm(form_, *value.data);
        // A failure here leaves the list empty and does not keep the settings from opening.
        try {
            form_.secretsToReload = scope_.get<app::BusinessProfileProviders>().repository().unreadableSecrets();
        } catch (const std::exception&) {
            form_.secretsToReload.clear();
        }
        // The starting point for hasUnsavedChanges(): right after loading, both copies are equal.
        savedForm_ = form_;
        QPointer<SettingsScreen> self(this);
        // Setting the theme can call back into this screen and restyle its tabs, so it waits until
        // this pass has finished.
        QTimer::singleShot(0, this, [self] {
            if (self) self->scope_.get<app::ThemeProviders>().themeNameProvider.set(self->form_.theme);
        });
    }
    view_ = View::sections;
    bodies_->setCurrentWidget(tabPages_);
    showTab(tabs_->currentIndex());
    refreshUnsavedMark();
}

// Brings a tab's page forward and builds its section the first time. An index outside the visible
// sections is ignored, which covers the -1 of an empty tab bar.
void SettingsScreen::showTab(int index) {
    if (index < 0 || index >= int(visible_.size())) return;
    tabPages_->setCurrentIndex(index);
    // Before the profile is loaded the form has no values to show, so building waits;
    // refreshProfileState() calls again when they are there.
    if (!form_.profileLoaded || built_[size_t(index)]) return;
    auto* scroll = static_cast<QScrollArea*>(tabPages_->widget(index));
    QWidget* page = visible_[size_t(index)].build(scroll, wide_);
    // The slot in built_ stays null, so the builder is tried again the next time the tab is shown.
    if (!page) return;
    page->setObjectName(page->objectName().isEmpty() ? QStringLiteral("bkSettingsSection_") + visible_[size_t(index)].key
                                                     : page->objectName());
    // The scroll area takes ownership of the page, which is why updateWide() must take it back
    // before deleting it.
    scroll->setWidget(page);
    built_[size_t(index)] = page;
    // Typed texts reach the form as they change; the mark follows them once
    // the field's own handlers ran.
    for (auto* edit : page->findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, this, &SettingsScreen::refreshUnsavedMark, Qt::QueuedConnection);
    // Queued for the same reason as above: a direct call could compare the form before the field's
    // handler has written the new text to it.
    for (auto* edit : page->findChildren<QPlainTextEdit*>())
        connect(edit, &QPlainTextEdit::textChanged, this, &SettingsScreen::refreshUnsavedMark, Qt::QueuedConnection);
}

// Picks the save button, restyles the bar and, when the layout crosses between narrow and wide,
// discards the built pages. Only the last part is costly, so it is skipped while the width class
// stays the same.
void SettingsScreen::updateWide() {
    const bool wide = isSettingsWide(window()->size());
    saveButton_->setVisible(canSave_ && wide && view_ != View::permissionError && view_ != View::noSections);
    saveIcon_->setVisible(canSave_ && !wide && view_ != View::permissionError && view_ != View::noSections);
    // The save button stands out on the bar in every theme.
    const auto& theme = app::ui::appliedTheme();
    unsavedMark_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; background: transparent;")
                                    .arg(theme.titleBar.titleColor.name()));
    // Title and background colors are swapped so the button stands out. On hover, darker(108)
    // divides the brightness by 1.08: 216 becomes 200.
    saveButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; }"
                                              "QPushButton:hover { background: %3; }")
                                   .arg(theme.titleBar.titleColor.name(), theme.titleBar.background.name(),
                                        theme.titleBar.titleColor.darker(108).name()));
    saveButton_->setIcon(app::ui::materialIcon(QStringLiteral("save"), theme.titleBar.background, 20));
    saveIcon_->setIcon(app::ui::materialIcon(QStringLiteral("save"), theme.titleBar.iconColor, 24));
    if (wideKnown_ && wide == wide_) return;
    // False on the first call, when the width is only being recorded.
    const bool changed = wideKnown_;
    wideKnown_ = true;
    wide_ = wide;
    if (!changed) return;
    // Every section is laid out again for the new width.
    for (size_t i = 0; i < built_.size(); ++i) {
        if (!built_[i]) continue;
        auto* scroll = static_cast<QScrollArea*>(tabPages_->widget(int(i)));
        // takeWidget gives the page back to the caller, so it is deleted here. Typed values are
        // not lost, as they live in form_.
        QWidget* old = scroll->takeWidget();
        if (old) old->deleteLater();
        built_[i] = nullptr;
    }
    // Only the open tab is built again now; the others follow when they are opened. The signal
    // comes after it, so listeners find the new page in currentSection().
    showTab(tabs_->currentIndex());
    emit sectionsRebuilt();
}

void SettingsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateWide();
}

void SettingsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Before being shown, the screen may not yet be in its final window, so the size is checked
    // again.
    updateWide();
}

// Empty while no tabs are on offer, even if visible_ still holds the sections of an earlier
// permission set.
QStringList SettingsScreen::visibleTitles() const {
    QStringList titles;
    if (view_ == View::permissionError || view_ == View::noSections || view_ == View::loadingPermissions)
        return titles;
    for (const auto& s : visible_) titles << s.title;
    return titles;
}

bool SettingsScreen::selectSection(const QString& key) {
    const int index = int(visibleKeys_.indexOf(key));
    if (index < 0) return false;
    tabs_->setCurrentIndex(index);
    // setCurrentIndex emits nothing when the tab is already current, so the page is asked for
    // directly. A second call for a built page changes nothing.
    showTab(index);
    return true;
}

QString SettingsScreen::currentSectionKey() const {
    const int index = tabs_->currentIndex();
    return index >= 0 && index < visibleKeys_.size() ? visibleKeys_[index] : QString();
}

QWidget* SettingsScreen::currentSection() const {
    const int index = tabs_->currentIndex();
    return index >= 0 && index < int(built_.size()) ? built_[size_t(index)].data() : nullptr;
}

void SettingsScreen::formChanged() {
    // Pages not built yet are null, and some sections, such as the roles, are plain widgets; the
    // cast gives null for both and they are skipped.
    for (auto& page : built_)
        if (auto* section = dynamic_cast<SectionPage*>(page.data())) section->sync();
    refreshUnsavedMark();
}

bool SettingsScreen::hasUnsavedChanges() const {
    // Without the right to save, or before the profile is loaded, nothing counts as unsaved, so
    // leaving raises no question.
    return canSave_ && form_.profileLoaded && storesOtherValues(form_, savedForm_);
}

void SettingsScreen::refreshUnsavedMark() {
    unsavedMark_->setVisible(hasUnsavedChanges() && view_ == View::sections);
}

// Returns true when the caller must wait, because a question is open and leave runs from its
// answer. False means nothing is unsaved and the caller may go on itself; leave is not called
// then.
bool SettingsScreen::askBeforeLeaving(std::function<void()> leave) {
    // One question at a time: while it is open, the leave passed with a further request is
    // dropped.
    if (discardQuestion_) return true;
    if (!hasUnsavedChanges()) return false;
    QPointer<SettingsScreen> self(this);
    discardQuestion_ = app::ui::askDiscardChanges(
        this, QStringLiteral("settingsDiscard"), kUnsavedSettingsText, true,
        [self, leave = std::move(leave)](app::ui::DiscardAnswer answer) {
            if (!self || answer == app::ui::DiscardAnswer::keep) return;
            // A failed save keeps the user on the screen, with the error shown and the changes
            // still in the form.
            if (answer == app::ui::DiscardAnswer::save && !self->saveSettings()) return;
            leave();
        });
    return true;
}

void SettingsScreen::setStoreSyncEnabled(bool on) {
    form_.storeSyncOn = on;
    formChanged();
}

// Writes the form with the user's current permissions, then makes it the new point of comparison.
// Returns false when storing failed, and then neither the theme nor savedForm_ is touched.
bool SettingsScreen::saveSettings() {
    auto& profiles = scope_.get<app::BusinessProfileProviders>();
    try {
        saveSettingsForm(profiles.repository(), form_, app::currentUserPermissions(scope_));
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, QStringLiteral("No se pudo guardar la configuración: ") + errorText(e),
                              app::ui::SnackKind::error);
        return false;
    }
    savedForm_ = form_;
    refreshUnsavedMark();
    scope_.get<app::ThemeProviders>().themeNameProvider.set(form_.theme);
    // Makes other readers of the profile load it again. This screen's form is not refilled, since
    // it is loaded already.
    profiles.profile.invalidate();
    app::ui::showSnackBar(this, kSettingsSavedText, app::ui::SnackKind::success);
    return true;
}

// Shows a page over the whole screen, tabs included. The stack takes ownership, and closing the
// page means destroying it: its destroyed signal brings the settings back.
void SettingsScreen::openFullPage(QWidget* page) {
    if (!page) return;
    if (fullPage_) fullPage_->deleteLater();
    fullPage_ = page;
    outer_->addWidget(page);
    outer_->setCurrentWidget(page);
    connect(page, &QObject::destroyed, this, [this] {
        outer_->setCurrentWidget(screenPage_);
        printEditorClosed();
    });
}

void SettingsScreen::printEditorClosed() {
    // The editor stores paper width, footer and ticket switches itself; the
    // form takes them again so a later save does not write older values.
    try {
        const data::BusinessProfile stored =
            scope_.get<app::BusinessProfileProviders>().repository().businessProfileOrDefault();
        // Both copies take the stored values, so what the editor saved does not show up as
        // unsaved. Other edits in form_ remain.
        reloadPrintOptions(form_, stored);
        reloadPrintOptions(savedForm_, stored);
    } catch (const std::exception&) {
        // If the profile cannot be read, both copies keep the print options they had.
        return;
    }
    formChanged();
}

}  // namespace bk::settings::ui
