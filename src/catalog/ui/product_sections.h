#pragma once

// The photo and variant sections of the product editor page. Both work on the
// page's form state; the page asks them for nothing at save time, since every
// keystroke and pick lands in the state at once.

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "catalog/product_form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace bk::app::ui {
class Toggle;
}

namespace bk::catalog::ui {

// A picture read from a file, scaled to cover its box and clipped to rounded
// corners; without a picture, an add-photo icon and an optional caption.
class PhotoBox : public QAbstractButton {
public:
    PhotoBox(const QString& caption, int radius, QWidget* parent);
    void setImagePath(const std::optional<QString>& path);
    bool hasImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString caption_;
    int radius_;
    QImage image_;
};

class ProductImagesSection : public QFrame {
    Q_OBJECT
public:
    ProductImagesSection(ProductFormState& form, std::function<QString()> barcodeField, QWidget* parent);
    QWidget* mainBox() const;
    QCoro::Task<void> pickMainImage();
    QCoro::Task<void> pickGalleryImages();
    void removeMainImage();
    void removeGalleryImage(int index);
    void refresh();

private:
    ProductFormState& form_;
    std::function<QString()> barcodeField_;
    PhotoBox* main_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* thumbs_ = nullptr;
};

// "Fotos de variante: ...": works on copies of one row's photos.
class VariantPhotosDialog : public QDialog {
    Q_OBJECT
public:
    VariantPhotosDialog(const VariantRow& row, QWidget* parent);
    const std::optional<QString>& mainPhoto() const { return main_; }
    const QStringList& extraPhotos() const { return extra_; }
    QCoro::Task<void> pickVariantImage();
    QCoro::Task<void> pickVariantGalleryImages();

private:
    void refresh();

    QString sku_;
    std::optional<QString> main_;
    QStringList extra_;
    QWidget* content_ = nullptr;
};

class ProductVariantsSection : public QFrame {
    Q_OBJECT
public:
    ProductVariantsSection(ProductFormState& form, std::function<QString()> skuField, QWidget* parent);
    void setVariantsOn(bool on);
    void addAxis();
    void removeAxis(int index);
    void addManualRow();
    // Asks first when the row's stored variant still holds stock.
    QCoro::Task<void> removeRow(int index);
    // "Generar combinaciones", asking first when rows exist.
    QCoro::Task<void> generateCombinations();
    QCoro::Task<void> openVariantPhotosDialog(int index);
    QString footerText() const;
    void refresh();

private:
    void refreshAxes();
    void refreshRows();
    void refreshFooter();

    ProductFormState& form_;
    std::function<QString()> skuField_;
    app::ui::Toggle* switch_ = nullptr;
    QLabel* offHint_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* axes_ = nullptr;
    QPushButton* generate_ = nullptr;
    QWidget* table_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* footer_ = nullptr;
};

}  // namespace bk::catalog::ui
