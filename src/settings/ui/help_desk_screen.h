#pragma once

// Module 12, "Mesa de Ayuda": the assistant chat, the written manual and the
// screen guides with the guide-mode switch, the guide list that starts any
// module's tour, and a short diagnostic to copy for technical support.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/sync_status.h"
#include "data/business_profile.h"
#include "settings/help_assistant.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::settings::ui {

class SwitchTile;

inline constexpr int kHelpDeskModuleIndex = 12;
inline const QString kHelpDeskGuideId = QStringLiteral("ayuda");
inline const QString kGuideHelpBanner = QStringLiteral("ayuda_banner");
inline const QString kGuideHelpGuidesHeader = QStringLiteral("ayuda_guides_header");
inline const QString kGuideHelpDiagnostic = QStringLiteral("ayuda_diagnostic");
inline const QString kAppVersionText = QStringLiteral("v1.0.9");
// The installation setting with the maker's support address.
inline const QString kSupportUrlSetting = QStringLiteral("support_url");
inline constexpr int kNoKeyAnswerDelayMs = 350;

struct GuideEntry {
    QString key;
    QString title;
    QString description;
    QString icon;
    int moduleIndex = 0;
};

// The 17 screen guides in the order the help desk lists them.
const std::vector<GuideEntry>& guideRegistry();

// The business profile as the diagnostic sees it.
struct ProfileRead {
    enum class State { loading, failed, loaded } state = State::loading;
    data::BusinessProfile profile;
};

// The diagnostic rows (label, value) in order.
std::vector<std::pair<QString, QString>> diagnosticRows(const ProfileRead& profile, const app::SyncStatus& sync);
// The text "Copiar diagnóstico" puts on the clipboard.
QString diagnosticText(const ProfileRead& profile, const app::SyncStatus& sync);

void installHelpDesk();

class HelpDeskScreen : public QWidget {
    Q_OBJECT
public:
    explicit HelpDeskScreen(state::AppScope& scope, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    const std::vector<HelpChatMessage>& messages() const { return messages_; }
    bool isBusy() const { return busy_; }
    bool guideMode() const { return guideMode_; }

    // One chat turn.
    void answerHelpQuestion(const QString& text);
    void startGuideEntry(const GuideEntry& entry);
    void buildDiagnostic();

private:
    QWidget* buildChatTab();
    QWidget* buildManualTab();
    QWidget* buildGuidesTab();
    void registerGuideTargets();
    void appendMessage(HelpChatMessage message);
    void setBusy(bool busy);
    void scrollChatToEnd();
    void refreshDiagnostic();
    ProfileRead readProfile();
    static QCoro::Task<void> answer(QPointer<HelpDeskScreen> self, QString question);

    state::AppScope& scope_;
    QTabWidget* tabs_ = nullptr;
    bool guideMode_ = true;
    bool busy_ = false;
    bool refreshingDiagnostic_ = false;
    std::vector<HelpChatMessage> messages_;

    QWidget* banner_ = nullptr;
    QScrollArea* chatScroll_ = nullptr;
    QVBoxLayout* chatColumn_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QLineEdit* input_ = nullptr;
    QWidget* guidesHeader_ = nullptr;
    SwitchTile* guideSwitch_ = nullptr;
    QWidget* diagnosticCard_ = nullptr;
    QWidget* diagnosticBody_ = nullptr;
    QVBoxLayout* diagnosticRowsLayout_ = nullptr;
};

}  // namespace bk::settings::ui
