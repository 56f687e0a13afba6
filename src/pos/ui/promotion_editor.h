#pragma once

// The create/edit dialog of a promotion, its product picker and its date
// picker. Nothing is written before "Guardar"/"Actualizar".

#include <QAbstractButton>
#include <QDate>
#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/ui/controls.h"
#include "data/product.h"
#include "data/promotion.h"
#include "platform/core/instant.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace bk::state {
class AppScope;
}

namespace bk::pos::ui {

// The six type codes in the order of the editor's drop-down, with their labels.
struct PromotionTypeChoice {
    QString code;
    QString label;
};
const std::vector<PromotionTypeChoice>& promotionTypeChoices();

// "Seleccionar Producto": the products whose name holds the search text
// (all of them while it is empty); none when cancelled.
QCoro::Task<std::optional<data::Product>> pickPromotionProduct(QWidget* parent,
                                                               std::vector<data::Product> products);

// A day between 1 January 2020 and 1 January 2035, starting at `initial`;
// none when cancelled.
QCoro::Task<std::optional<QDate>> pickPromotionDate(QWidget* parent, QDate initial);

class PromotionEditor : public QDialog {
    Q_OBJECT
public:
    // `promotion` none: a new promotion.
    PromotionEditor(state::AppScope& scope, std::optional<data::Promotion> promotion,
                    QWidget* parent = nullptr);

    // Stores the form and closes the dialog. An empty name does nothing; a
    // failed write shows its error and leaves the dialog open.
    void submitPromotionForm();

    QString type() const { return type_; }
    void setType(const QString& code);
    // A "Desde" day starts at 00:00; a "Hasta" day ends at its last
    // microsecond, so the promotion applies during the whole day.
    void setStartDay(QDate day);
    void setEndDay(QDate day);
    void setGiftProduct(const data::Product& product);
    // A product already in the combo is ignored.
    void addComboProduct(const data::Product& product);
    void removeComboProduct(int position);

private:
    QWidget* buildTypeControls();
    void rebuildTypeControls();
    QWidget* numberField(const QString& label, const QString& objectName, QString* text,
                         const QString& prefix = {}, const QString& suffix = {},
                         const QString& helper = {});
    void refreshDates();
    void fitHeight();
    QCoro::Task<void> chooseGift();
    QCoro::Task<void> chooseComboProduct();
    QCoro::Task<void> chooseDate(bool start);

    state::AppScope& scope_;
    std::optional<data::Promotion> original_;

    // Form state.
    QString type_;
    bool active_ = true;
    QString nText_ = QStringLiteral("3");
    QString mText_ = QStringLiteral("2");
    QString percentText_ = QStringLiteral("10");
    QString minText_ = QStringLiteral("2");
    QString priceText_;
    QString giftQtyText_ = QStringLiteral("1");
    std::optional<data::Product> gift_;
    std::vector<int64_t> comboIds_;
    QStringList comboNames_;
    std::vector<int64_t> applicableProductIds_;
    QStringList applicableCategories_;
    std::optional<Instant> startsAt_;
    std::optional<Instant> endsAt_;

    QLabel* title_ = nullptr;
    QWidget* body_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* typeBox_ = nullptr;
    QComboBox* priceList_ = nullptr;
    app::ui::Toggle* activeSwitch_ = nullptr;
    QVBoxLayout* typeHost_ = nullptr;
    QWidget* typeControls_ = nullptr;
    bool building_ = false;
    bool rebuildAgain_ = false;
    QPushButton* startButton_ = nullptr;
    QPushButton* endButton_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace bk::pos::ui
