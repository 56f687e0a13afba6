#pragma once

// "Promociones y Bonificaciones": the promotions of the business with their
// state; a user with "promotions.manage" creates, edits, switches and
// deletes them. The engine of the sale screen applies what is stored here.

#include <QFrame>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "data/promotion.h"
#include "platform/core/instant.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {


inline const QString kPromotionsGuideId = QStringLiteral("promociones");
inline const QString kGuideNewPromotion = QStringLiteral("promociones_new_promotion");
inline const QString kGuidePromotionList = QStringLiteral("promociones_list");
inline QStringList promotionsGuideAnchors() { return {kGuideNewPromotion, kGuidePromotionList}; }

// Registers the promotions screen as module 5 of the main shell.
void installPromotionsModule();

// The one-line summary of a promotion's benefit.
QString describePromotion(const data::Promotion& promotion);
// "3x2", "%", "$", "🎁", "½", "📦"; "★" for any other code.
QString promotionTypeBadge(const QString& type);

// One list entry. `now` decides between "Activa" and "Expirada". The switch
// always shows the stored state: moving it only calls `onToggle` with the
// new value. Without `onEdit` or `onDelete` that button is not there.
class PromotionTile : public QFrame {
    Q_OBJECT
public:
    PromotionTile(const data::Promotion& promotion, Instant now, std::function<void()> onEdit,
                  std::function<void()> onDelete, std::function<void(bool)> onToggle,
                  QWidget* parent = nullptr);

    int64_t promotionId() const { return id_; }

private:
    int64_t id_;
};

// "Eliminar Promoción": true only for an explicit "Eliminar".
QCoro::Task<bool> confirmPromotionDelete(QWidget* parent, QString name);

class PromotionsScreen : public QWidget {
    Q_OBJECT
public:
    explicit PromotionsScreen(state::AppScope& scope, QWidget* parent = nullptr,
                              const Clock& clock = SystemClock::instance());

    bool canManage() const;
    // Opens the editor (none: a new promotion); the lists are reloaded once
    // it closes, saved or not.
    void openEditor(std::optional<data::Promotion> promotion);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshContent();
    void dropContent();
    void refreshBar();
    void refreshTheme();
    void reloadLists();
    void toggle(const data::Promotion& promotion, bool active);
    QCoro::Task<void> remove(data::Promotion promotion);
    QWidget* buildEmpty();
    QWidget* buildList(const std::vector<data::Promotion>& promotions);

    state::AppScope& scope_;
    const Clock& clock_;
    QLabel* titleIcon_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QToolButton* newIcon_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* content_ = nullptr;  // the empty page or the list, rebuilt on each change
    QScrollArea* list_ = nullptr;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
};

}  // namespace bk::pos::ui
