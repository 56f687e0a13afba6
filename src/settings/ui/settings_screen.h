#pragma once

// Module 11, "Ajustes": the tab page over the one business profile. Every
// section edits one shared SettingsForm; "Guardar Cambios" stores it. Tabs
// are the sections the current user may see, in the fixed order; sections of
// later subsystems come from the SettingsSectionRegistry and take the place
// their order gives them (9 "Inteligencia Artificial", 10 "Integraciones",
// 11 "Sincronización"). A registered section reaches the form through
// SettingsScreen::enclosing(parent).

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/ui/main_shell.h"
#include "settings/settings_form.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace bk::state {
class AppScope;
}

namespace bk::settings::ui {

inline constexpr int kSettingsModuleIndex = 11;
inline constexpr int kSettingsWideMinWidth = 900;
inline constexpr int kSettingsWideMinHeight = 550;
inline const QString kSettingsTitle = QStringLiteral("Configuración del Sistema");
inline const QString kSaveSettingsText = QStringLiteral("Guardar Cambios");
inline const QString kSettingsSavedText = QStringLiteral("¡Configuración guardada con éxito!");
inline const QString kNoSettingsSectionsText =
    QStringLiteral("Tu rol no tiene permisos para ver la configuración.");
inline const QString kSettingsGuideId = QStringLiteral("ajustes");
inline const QString kUnsavedSettingsMark = QStringLiteral("Cambios sin guardar");
inline const QString kUnsavedSettingsText =
    QStringLiteral("Hay cambios en Ajustes que no guardaste. Si salís sin guardarlos, se pierden.");

// At least 900 x 550 logical pixels, both bounds included.
bool isSettingsWide(QSize window);

// Registers the module in the shell's module registry.
void install();

class SettingsScreen : public QWidget, public app::ui::LeaveGuard {
    Q_OBJECT
public:
    enum class View { loadingPermissions, permissionError, noSections, loadingProfile, profileError, sections };

    explicit SettingsScreen(state::AppScope& scope, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    static SettingsScreen* enclosing(QWidget* widget);

    state::AppScope& scope() { return scope_; }
    SettingsForm& form() { return form_; }
    View view() const { return view_; }
    bool isWide() const { return wide_; }

    // Titles of the visible tabs, in order.
    QStringList visibleTitles() const;
    // Selects the tab of a section by its key ("negocio", "usuarios", ...).
    bool selectSection(const QString& key);
    QString currentSectionKey() const;
    // The content of the current tab.
    QWidget* currentSection() const;
    QTabBar* tabBar() const { return tabs_; }

    // "Guardar Cambios"; false when nothing was stored.
    bool saveSettings();
    // The form would store something else than what was loaded or last saved.
    bool hasUnsavedChanges() const;
    // Leaving with unsaved changes asks "¿Descartar los cambios?", with saving on offer.
    bool askBeforeLeaving(std::function<void()> leave) override;
    QDialog* discardQuestion() const { return discardQuestion_; }
    // The "Habilitar Sincronización" switch of "Integraciones".
    void setStoreSyncEnabled(bool on);
    // Shows `page` over the whole screen until it is deleted.
    void openFullPage(QWidget* page);
    // After a plain value of the form changed: every built section shows it.
    void formChanged();

signals:
    void sectionsRebuilt();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Section {
        int order = 0;
        QString key;
        QString title;
        QString icon;
        QString permission;
        std::function<QWidget*(QWidget* parent, bool wide)> build;
    };

    std::vector<Section> allSections();
    void rebuild();
    void rebuildTabs(const std::vector<Section>& visible);
    void showTab(int index);
    void updateWide();
    void refreshProfileState();
    void printEditorClosed();
    void refreshUnsavedMark();

    state::AppScope& scope_;
    SettingsForm form_;
    SettingsForm savedForm_;  // the form as loaded or last saved
    View view_ = View::loadingPermissions;
    bool wide_ = true;
    bool wideKnown_ = false;

    QStackedWidget* outer_ = nullptr;  // the screen, or a full page over it
    QWidget* screenPage_ = nullptr;
    QStackedWidget* pages_ = nullptr;  // loading, message, content
    QWidget* loadingPage_ = nullptr;
    QStackedWidget* inner_ = nullptr;  // message or content
    QWidget* messagePage_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* appBar_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QToolButton* saveIcon_ = nullptr;
    QLabel* unsavedMark_ = nullptr;
    QPointer<QDialog> discardQuestion_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* bodies_ = nullptr;  // profile loading, error, tab pages
    QWidget* bodyLoading_ = nullptr;
    QLabel* bodyError_ = nullptr;
    QStackedWidget* tabPages_ = nullptr;

    std::vector<Section> visible_;
    std::vector<QPointer<QWidget>> built_;  // section content per tab, built on first show
    QStringList visibleKeys_;
    bool canSave_ = false;
    QPointer<QWidget> fullPage_;
};

}  // namespace bk::settings::ui
