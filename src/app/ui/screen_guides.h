#pragma once

// Screen guides: the tour of a module screen that dims the window and points
// at one element after the other. GuideService decides when a screen's tour
// runs by itself (state in the preference store), ScreenGuideButton starts it
// on request, and the tour overlay draws it inside the host the shell places
// around the module screens. Targets come from GuideTargetRegistry.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <exception>
#include <optional>
#include <vector>

namespace bk::app::ui {

inline const QString kNoGuideStepsText = QStringLiteral("Esta pantalla todavía no tiene pasos de la guía cargados.");
inline const QString kScreenGuideTooltip = QStringLiteral("Ver guía de esta pantalla");
inline constexpr int kNoGuideStepsMs = 2000;

// What a guide-mode switch says when its state could not be kept.
QString guideModeNotSavedText(const std::exception& e);

// The widget the tours draw over; the shell sets its module area. None
// (null) while no shell is open.
void setGuideHost(QWidget* host);
QWidget* guideHost();

// The target of `anchor` on screen `screenId` when it is present: its widget
// exists, is visible and lies in the host's window.
QWidget* presentGuideTarget(const QString& screenId, const QString& anchor);

// The running tour over the host's window: dims everything but a hole around the
// present step's target and shows its description in a white bubble. A click
// or Enter advances, Escape ends.
class GuideTour : public QWidget {
    Q_OBJECT
public:
    GuideTour(QWidget* window, QString screenId, QStringList anchors);

    const QStringList& anchors() const { return anchors_; }
    int step() const { return step_; }
    QString currentAnchor() const;
    QString currentText() const;
    QRect holeRect() const;
    QRect bubbleRect() const;
    void advance();
    void finish();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStep(int index);
    void follow(QWidget* target);

    QString screenId_;
    QStringList anchors_;
    int step_ = -1;
    // What had the keyboard when the tour started: it has it again after.
    QPointer<QWidget> before_;
    // The current target and the widgets between it and the window: when
    // any of them moves or resizes, the hole and the bubble are drawn again.
    std::vector<QPointer<QWidget>> followed_;
};

// The tour running over the host, or null.
GuideTour* activeGuideTour();

class GuideService {
public:
    static GuideService& instance();

    // Runs runScreenGuideIfDue once the screen has been shown and laid out.
    void scheduleScreenGuide(QWidget* screen, const QString& screenId, const QStringList& anchors);
    void runScreenGuideIfDue(QWidget* screen, const QString& screenId, const QStringList& anchors);
    // May consume the pending key.
    bool shouldShowGuide(const QString& screenId);
    void markGuideSeen(const QString& screenId);
    bool isGuideSeen(const QString& screenId) const;
    bool isGuideModeEnabled() const;
    void setGuideModeEnabled(bool enabled);
    std::optional<QString> peekPendingGuideModule() const;
    std::optional<QString> takePendingGuideModule();
    void setPendingGuideModule(const QString& screenId);
    // Removes every seen flag; guide mode and the pending key stay.
    void resetAllGuides();
    // A tour over the present targets; false when none is present or no host
    // is in place.
    bool startScreenGuide(const QString& screenId, const QStringList& anchors);
    // startScreenGuide, or the 2 s notice when nothing could be shown.
    void showScreenGuide(QWidget* context, const QString& screenId, const QStringList& anchors);
};

// The help button of a screen's title bar: runs the screen's tour whatever
// guide mode and the seen flags say.
class ScreenGuideButton : public QToolButton {
    Q_OBJECT
public:
    ScreenGuideButton(QString screenId, QStringList anchors, QWidget* parent = nullptr);

private:
    QString screenId_;
    QStringList anchors_;
};

}  // namespace bk::app::ui
