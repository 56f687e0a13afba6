#pragma once

// "Agregar Nuevo Producto" / "Editar Producto: ...": the page on which a
// product is created or edited. The form works on a copy of the product it
// was opened with; the opener sees the change through the lists the save
// refreshes. Compact below 600 logical pixels of window width.

#include <QFrame>
#include <QPointer>
#include <QTextDocument>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "catalog/product_form.h"
#include "platform/core/instant.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::catalog::ui {

class SuggestionTextField;
class ProductImagesSection;
class ProductVariantsSection;
class SalesChannelsCard;

inline constexpr int kProductFormCompactBelow = 600;
inline const QString kProductGuideId = QStringLiteral("producto");
inline const QString kNoDescriptionText = QStringLiteral("Sin descripción");
inline const QString kDiscardProductTitle = QStringLiteral("¿Descartar lo que cargaste?");
inline const QString kDiscardProductText =
    QStringLiteral("Tenés datos sin guardar en este producto. Si volvés ahora, se pierden.");
inline const QString kDiscardProductConfirm = QStringLiteral("Descartar");

// The four guide anchors of the page, in step order.
inline const QString kGuideNameAnchor = QStringLiteral("producto_nombre");
inline const QString kGuidePriceAnchor = QStringLiteral("producto_precio");
inline const QString kGuidePhotoAnchor = QStringLiteral("producto_foto");
inline const QString kGuideSaveAnchor = QStringLiteral("producto_guardar");
inline QStringList productGuideAnchors() {
    return {kGuideNameAnchor, kGuidePriceAnchor, kGuidePhotoAnchor, kGuideSaveAnchor};
}

// Opens the editor as a full page over the window of `from` (`product` none:
// a new product); `closed` runs after the page has closed.
void openProductFormPage(state::AppScope& scope, QWidget* from, std::optional<data::Product> product,
                         std::function<void()> closed = {});

// Registers the editor with the screens that open it.
void install();

// A document that renders its HTML and never loads an image, style sheet or
// any other resource it names.
class OfflineTextDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// "Impuestos y Alícuota de IVA": the rate list and the split of the typed
// price, redrawn on its own.
class VatPanel : public QFrame {
    Q_OBJECT
public:
    VatPanel(ProductFormState& form, QLineEdit* price, QWidget* parent);
    QComboBox* rates() const { return rates_; }
    void refresh();

private:
    ProductFormState& form_;
    QLineEdit* price_;
    QComboBox* rates_ = nullptr;
    QFrame* summary_ = nullptr;
    QLabel* finalValue_ = nullptr;
    QLabel* netValue_ = nullptr;
    QLabel* vatLabel_ = nullptr;
    QLabel* vatValue_ = nullptr;
};

// A titled frame over one description: its rendered HTML (or "Sin
// descripción") or, in code mode, its text field.
class DescriptionBox : public QFrame {
    Q_OBJECT
public:
    DescriptionBox(const QString& title, const QString& objectName, bool grows, QWidget* parent);
    QPlainTextEdit* editor() const { return editor_; }
    bool codeMode() const { return codeMode_; }
    void setCodeMode(bool on);
    QString text() const;
    void setText(const QString& text);
    // What the preview shows: the plain text of the rendered HTML, or "Sin descripción".
    QString previewText() const;
    // Read-only: the preview alone, without the switch to the code.
    void setEditable(bool on);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void refreshPreview();
    void fitHeights();

    bool grows_;
    bool codeMode_ = false;
    QPushButton* flip_ = nullptr;
    QTextBrowser* preview_ = nullptr;
    QLabel* empty_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
};

class ProductFormScreen : public QWidget {
    Q_OBJECT
public:
    ProductFormScreen(state::AppScope& scope, std::optional<data::Product> product, QWidget* parent = nullptr,
                      const Clock& clock = SystemClock::instance());
    ~ProductFormScreen() override;

    bool editing() const { return form_.editing(); }
    bool isCompact() const { return compact_; }
    bool isSaving() const { return saving_; }
    // Who may not save products sees the product without fields to change
    // and without the save button.
    bool isReadOnly() const { return readOnly_; }
    // The back arrow: asks before dropping what was typed, closes at once
    // when nothing was.
    QCoro::Task<void> goBack();
    ProductImagesSection* imagesSection() const { return images_; }
    ProductVariantsSection* variantsSection() const { return variants_; }
    // The form as the fields hold it now.
    const ProductFormState& form();
    const SuggestionLists& suggestionLists() const { return lists_; }

    // "Guardar Producto" / "Actualizar Producto".
    QCoro::Task<void> saveProductForm();

    void addPriceTierRow(const QString& name = {}, const QString& price = {});
    void removePriceTierRow(int index);
    void addTag(const QString& tag);
    void removeTag(const QString& tag);
    // The tag dialog ("Agregar Etiqueta").
    void openTagDialog();
    // "Generar con IA": both descriptions from the content service.
    QCoro::Task<void> generateAiDescription();
    // The title bar's share button (editing only).
    QCoro::Task<void> openShareDialog();
    SalesChannelsCard* channelsCard() const { return channels_; }
    // The pause before the next model after a 503 (tests shorten it).
    int aiRetryPauseMs = 1000;

signals:
    // A save stored the product (before the page closes).
    void saved(const data::Product& product);
    // The suggestion lists came in from their worker.
    void suggestionsIn();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Enter in a one-line field goes on to the next field.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct TierLine {
        QWidget* row = nullptr;
        SuggestionTextField* name = nullptr;
        QLineEdit* price = nullptr;
    };

    void buildWidgets();
    void arrange();
    void loadFields();
    void collectFields();
    // The six lists are made on a worker from the shared product list;
    // the page shows at once and the fields take them when they are in.
    QCoro::Task<void> refreshSuggestions();
    void takeSuggestions(SuggestionLists lists);
    void refreshTags();
    void finishSave();
    QCoro::Task<SimilarNameChoice> askSimilar(QString label, QString typed, data::TaxonomyItem found);
    QCoro::Task<void> createTagFromDialog(QDialog* dialog, QLineEdit* field);
    void registerGuideTargets();
    void applyAccess();
    void applyVatCondition();

    state::AppScope& scope_;
    const Clock& clock_;
    ProductFormState form_;
    SuggestionLists lists_;
    bool compact_ = false;
    bool arranged_ = false;
    bool saving_ = false;
    bool readOnly_ = false;
    quint64 suggesting_ = 0;
    // The form as the page opened, to tell whether anything was typed since.
    ProductFormState loaded_;

    QLabel* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* basicHeading_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* barcode_ = nullptr;
    QWidget* priceRow_ = nullptr;
    QLineEdit* price_ = nullptr;
    QWidget* costBox_ = nullptr;
    QLineEdit* cost_ = nullptr;
    QFrame* tiersCard_ = nullptr;
    QVBoxLayout* tierLines_ = nullptr;
    std::vector<TierLine> tiers_;
    VatPanel* vat_ = nullptr;
    QWidget* stockBox_ = nullptr;
    QLineEdit* stock_ = nullptr;
    QWidget* unitBox_ = nullptr;
    QComboBox* unit_ = nullptr;
    QWidget* minStockBox_ = nullptr;
    QLineEdit* minStock_ = nullptr;
    ProductImagesSection* images_ = nullptr;
    QWidget* taxonomyRow_ = nullptr;
    SuggestionTextField* category_ = nullptr;
    SuggestionTextField* brand_ = nullptr;
    SuggestionTextField* supplier_ = nullptr;
    QFrame* dividerVariants_ = nullptr;
    ProductVariantsSection* variants_ = nullptr;
    QFrame* dividerAfterVariants_ = nullptr;
    QLabel* shippingHeading_ = nullptr;
    QWidget* weightBox_ = nullptr;
    QLineEdit* weight_ = nullptr;
    QWidget* dimensionsBox_ = nullptr;
    QLineEdit* dimensions_ = nullptr;
    SuggestionTextField* attributes_ = nullptr;
    QFrame* tagsCard_ = nullptr;
    QWidget* tagChips_ = nullptr;
    QLabel* noTags_ = nullptr;
    QFrame* dividerDescriptions_ = nullptr;
    QLabel* descriptionsHeading_ = nullptr;
    DescriptionBox* shortBox_ = nullptr;
    DescriptionBox* longBox_ = nullptr;
    QPushButton* aiButton_ = nullptr;
    SalesChannelsCard* channels_ = nullptr;
    QPushButton* save_ = nullptr;
    QWidget* saveBar_ = nullptr;
};

}  // namespace bk::catalog::ui
