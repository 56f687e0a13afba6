#pragma once

// "Publicar en Mercado Libre": one catalog product becomes a listing. The
// user picks the product (unless the caller gives it), walks the category
// tree one level at a time, chooses a category, the condition and free
// shipping; title, description, price, stock and picture come from the
// product. A local picture is uploaded first so the marketplace can fetch it.

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/product.h"
#include "marketplace/marketplace_client.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::marketplace::ui {

struct CategoryStep {
    QString id;
    QString name;
};

class MercadoLibrePublishDialog : public QDialog {
    Q_OBJECT
public:
    MercadoLibrePublishDialog(state::AppScope& scope, std::shared_ptr<MarketplaceClient> client,
                              std::optional<data::Product> initialProduct, QSet<QString> publishedSyncIds,
                              QWidget* parent = nullptr);

    // The publish reply once the publication succeeded.
    const std::optional<QJsonObject>& publishReply() const { return reply_; }

    QCoro::Task<void> loadMeliCategories();
    QCoro::Task<void> openMeliCategory(QJsonObject category);
    QCoro::Task<void> backMeliCategory();
    QCoro::Task<void> publishProductOnMeli();

    // State, read by tests and the views.
    std::optional<data::Product> selectedProduct;
    QString searchText;
    std::vector<CategoryStep> categoryPath;
    QJsonArray categoryLevel;
    std::optional<CategoryStep> chosenCategory;
    bool categoriesLoading = true;
    std::optional<QString> categoryError;
    QString condition = QStringLiteral("new");
    bool freeShipping = false;
    bool publishing = false;
    std::optional<QString> publishError;

    QLineEdit* searchField() const { return search_; }
    void selectProduct(std::optional<data::Product> product);
    void chooseCategory(const CategoryStep& step);
    void redraw();

private:
    QCoro::Task<void> fetchCategoryLevel(QString parentId, QString failure, std::function<void()> reached);
    void redrawPicker();
    QWidget* buildForm();
    QWidget* categoryBrowser();

    state::AppScope& scope_;
    std::shared_ptr<MarketplaceClient> client_;
    QSet<QString> published_;
    std::optional<QJsonObject> reply_;
    QStackedWidget* pages_ = nullptr;
    QWidget* picker_ = nullptr;
    QLabel* pickerState_ = nullptr;
    QWidget* pickerBusy_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* pickerRows_ = nullptr;
    QVBoxLayout* pickerColumn_ = nullptr;
    QWidget* formHolder_ = nullptr;
    QVBoxLayout* formColumn_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* errorBox_ = nullptr;
};

// Shows the dialog over `parent` and waits for it: the publish reply, or
// none when it was closed without publishing.
QCoro::Task<std::optional<QJsonObject>> openPublishDialog(QWidget* parent, state::AppScope& scope,
                                                          std::shared_ptr<MarketplaceClient> client,
                                                          std::optional<data::Product> initialProduct,
                                                          QSet<QString> publishedSyncIds);

}  // namespace bk::marketplace::ui
