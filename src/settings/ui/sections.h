#pragma once

// The content of the settings sections built by this module.

#include <QWidget>

namespace bk::settings::ui {

class SettingsScreen;

// A section page that shows plain form values; sync() puts them on screen
// again after another part of the screen changed them.
class SectionPage : public QWidget {
public:
    using QWidget::QWidget;
    virtual void sync() {}
};

SectionPage* buildBusinessSection(SettingsScreen& screen, QWidget* parent, bool wide);
SectionPage* buildAppearanceSection(SettingsScreen& screen, QWidget* parent, bool wide);
SectionPage* buildSalesSection(SettingsScreen& screen, QWidget* parent, bool wide);
SectionPage* buildSecuritySection(SettingsScreen& screen, QWidget* parent, bool wide);
SectionPage* buildFiscalSection(SettingsScreen& screen, QWidget* parent, bool wide);
SectionPage* buildPrintingSection(SettingsScreen& screen, QWidget* parent, bool wide);
QWidget* buildUsersSection(SettingsScreen& screen, QWidget* parent, bool wide);
QWidget* buildRolesSection(SettingsScreen& screen, QWidget* parent, bool wide);
QWidget* buildBackupSection(SettingsScreen& screen, QWidget* parent, bool wide);

// Guide anchors of the settings screen and of its fiscal tour.
inline const QString kAnchorSettingsTabs = QStringLiteral("ajustes.tabs");
inline const QString kAnchorSettingsSave = QStringLiteral("ajustes.save");
inline const QString kAnchorArcaSwitch = QStringLiteral("arca.switch");
inline const QString kAnchorArcaWizard = QStringLiteral("arca.wizard");
inline const QString kAnchorArcaProduction = QStringLiteral("arca.production");
inline const QString kArcaGuideId = QStringLiteral("arca");

}  // namespace bk::settings::ui
