/*
 * Builds the images card and the variants card of the product form, plus the dialog that edits the
 * photos of one variant. Both cards write what the user does straight into form_ and then rebuild
 * the widgets concerned from it, so form_ is the only store of the data. The widgets of a list
 * remember their position by index, which holds only until that list changes; each change of a
 * list's length is therefore followed by its redraw. The photo dialog works on copies instead, and
 * the variants card takes them over when it is accepted. Picking, asking and storing are
 * coroutines that check after each wait whether their widget still exists.
 */
#include "catalog/ui/product_sections.h"
#include "catalog/ui/section_card.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/number_fields.h"
#include "app/ui/plain_text.h"
#include "app/ui/scan_burst.h"
#include "catalog/product_images.h"
#include "catalog/product_variants.h"
#include "documents/ui/dialog_support.h"
#include "platform/system/paths.h"
#include "settings/ui/settings_widgets.h"

namespace bk::catalog::ui {

namespace {

const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kPurple(0x8E, 0x24, 0xAA);

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

// Decodes a picture at reduced size when it is more than twice the box in either direction, which
// saves memory for large photos. For a 60x60 box the limit is 120x120, so a 4000x3000 file is read
// as 160x120, the smallest size of that shape that still covers it. A file that can't be read
// gives a null image, which PhotoBox paints as its placeholder.
QImage readScaled(const QString& path, QSize box) {
    QImageReader reader(path);
    // Applies the orientation stored in the file; without it, photos taken with a turned camera
    // would lie on their side.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An invalid size means the format does not tell its size before decoding; such a picture is
    // read in full.
    if (size.isValid() && (size.width() > box.width() * 2 || size.height() > box.height() * 2))
        reader.setScaledSize(size.scaled(box * 2, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

// A round mark at the top right of a thumbnail that removes it.
QToolButton* closeMark(QWidget* thumb, bool red, int size) {
    auto* mark = new QToolButton(thumb);
    mark->setObjectName(QStringLiteral("photoRemove"));
    mark->setCursor(Qt::PointingHandCursor);
    mark->setFixedSize(size, size);
    mark->setIconSize(QSize(size - 6, size - 6));
    if (red) {
        // Half the side as corner radius turns the square button into a disc: a size of 20 gives
        // 10px. The same holds for the pale variant below.
        mark->setIcon(app::ui::materialIcon(QStringLiteral("close"), Qt::white, size));
        app::ui::setOwnStyleSheet(mark, QStringLiteral("background: %1; border: none; border-radius: %2px;")
                                            .arg(app::ui::dangerColor().name())
                                            .arg(size / 2));
    } else {
        mark->setIcon(app::ui::materialIcon(QStringLiteral("cancel"), kGrey.darker(150), size));
        app::ui::setOwnStyleSheet(
            mark, QStringLiteral("background: rgba(255,255,255,179); border: none; border-radius: %1px;").arg(size / 2));
    }
    // Placed once from the width the thumbnail has now, so the thumbnail must have its final size
    // before this call. With a width of 60 and a mark of 20 the left edge is at 38, leaving 2
    // pixels on the right.
    mark->move(thumb->width() - size - 2, 2);
    return mark;
}

// A line's own button may be the sender of the redraw: hide the old line now
// and delete it once the click is over.
void dropLater(QWidget* w) {
    // A layout item need not hold a widget: for spacers and nested layouts widget() is null.
    if (!w) return;
    w->hide();
    w->deleteLater();
}

// The size is fixed before the path is set because setImagePath() picks the decoding size from the
// current size of the box. Having no caption, a thumbnail whose file can't be read shows only the
// camera icon at half its side, 30 pixels for a side of 60.
PhotoBox* thumbnail(const QString& path, int side, QWidget* parent) {
    auto* box = new PhotoBox({}, 8, parent);
    box->setFixedSize(side, side);
    box->setImagePath(path);
    box->setEnabled(false);
    return box;
}

// Callers take an empty result as nothing chosen and leave their state as it is.
QString pickImage(QWidget* parent) {
    return app::ui::askFileToOpen(parent, QStringLiteral("Elegir imagen"), system::picturesFolder(), imageFileFilter());
}

QStringList pickImages(QWidget* parent) {
    return app::ui::askFilesToOpen(parent, QStringLiteral("Elegir imágenes"), system::picturesFolder(),
                                   imageFileFilter());
}

}  // namespace

SectionCard sectionCard(QFrame* section) {
    SectionCard card;
    auto* frame = settings::ui::card(section);
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    card.frame = frame;
    card.column = new QVBoxLayout(frame);
    card.column->setContentsMargins(16, 14, 16, 14);
    card.column->setSpacing(10);
    return card;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(app::ui::materialPixmap(icon, color, size));
    label->setFixedSize(size, size);
    return label;
}

PhotoBox::PhotoBox(const QString& caption, int radius, QWidget* parent)
    : QAbstractButton(parent), caption_(caption), radius_(radius) {
    setCursor(Qt::PointingHandCursor);
}

// Decodes for the size the box has at this moment; paintEvent() only scales the result, so set the
// final size first where sharpness matters. A box with no width or height yet is treated as
// 400x200. No path clears the picture and brings back the placeholder.
void PhotoBox::setImagePath(const std::optional<QString>& path) {
    image_ = path ? readScaled(*path, size().isEmpty() ? QSize(400, 200) : size()) : QImage();
    update();
}

void PhotoBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels; on the bare rectangle
    // half of the line would fall outside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(r, radius_, radius_);
    p.fillPath(clip, palette().color(QPalette::AlternateBase));
    if (!image_.isNull()) {
        p.save();
        p.setClipPath(clip);
        // Scales the picture to cover the box and centres it, so the surplus is cut off evenly. An
        // 800x600 image in a 400x200 box becomes 400x300 with its top at -50, losing 50 pixels
        // above and below.
        const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.drawImage(target, image_);
        // Lifts the clip again, because the border below runs along its edge and would lose its
        // outer half.
        p.restore();
    } else {
        // The placeholder centres icon and caption as one block. With a caption, a box height of
        // 200 and a font height of 16, the text takes 24, so the icon starts at (200 - 56 - 24) /
        // 2 = 60 and the caption 8 pixels below it. Without a caption the icon is half the shorter
        // side.
        const int icon = caption_.isEmpty() ? std::min(width(), height()) / 2 : 56;
        const QPixmap pix = app::ui::materialPixmap(QStringLiteral("add_a_photo"), kGrey, icon);
        const int textHeight = caption_.isEmpty() ? 0 : fontMetrics().height() + 8;
        const int top = (height() - icon - textHeight) / 2;
        p.drawPixmap((width() - icon) / 2, top, pix);
        if (!caption_.isEmpty()) {
            QFont f = font();
            f.setBold(true);
            p.setFont(f);
            p.setPen(palette().color(QPalette::Text));
            p.drawText(QRect(0, top + icon + 8, width(), fontMetrics().height() + 4), Qt::AlignHCenter, caption_);
        }
    }
    // Drawn last so that the border lies over the picture or placeholder.
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawPath(clip);
}

// --- images ------------------------------------------------------------------

ProductImagesSection::ProductImagesSection(ProductFormState& form, std::function<QString()> barcodeField,
                                           QWidget* parent)
    : QFrame(parent), form_(form), barcodeField_(std::move(barcodeField)) {
    setObjectName(QStringLiteral("productImagesSection"));
    const SectionCard card = sectionCard(this);
    QWidget* frame = card.frame;
    QVBoxLayout* column = card.column;
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(iconLabel(QStringLiteral("photo_library"), kBlue, 22, frame));
    head->addWidget(boldLabel(QStringLiteral("Imágenes del Producto"), frame), 1);
    column->addLayout(head);

    main_ = new PhotoBox(QStringLiteral("Añadir Principal"), 12, frame);
    main_->setObjectName(QStringLiteral("productMainImage"));
    main_->setFixedHeight(200);
    main_->setMinimumWidth(160);
    // The returned Task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The other coroutines started from buttons in these sections rely on the same.
    connect(main_, &QAbstractButton::clicked, this, [this] { pickMainImage(); });
    column->addWidget(main_);

    remove_ = settings::ui::iconButton(QStringLiteral("Quitar"), QStringLiteral("delete"),
                                       QStringLiteral("productRemoveMainImage"), frame, QStringLiteral("text"));
    app::ui::setOwnStyleSheet(remove_, QStringLiteral("color: %1;").arg(app::ui::dangerColor().name()));
    remove_->setIcon(app::ui::materialIcon(QStringLiteral("delete"), app::ui::dangerColor(), 18));
    connect(remove_, &QPushButton::clicked, this, &ProductImagesSection::removeMainImage);
    column->addWidget(remove_, 0, Qt::AlignRight);

    column->addWidget(settings::ui::divider(frame));
    auto* galleryHead = new QHBoxLayout;
    galleryHead->addWidget(boldLabel(QStringLiteral("Galería"), frame), 1);
    auto* add = settings::ui::iconButton(QStringLiteral("Añadir"), QStringLiteral("add_a_photo"),
                                         QStringLiteral("productAddGalleryImages"), frame, QStringLiteral("text"));
    connect(add, &QPushButton::clicked, this, [this] { pickGalleryImages(); });
    galleryHead->addWidget(add);
    column->addLayout(galleryHead);
    empty_ = new QLabel(QStringLiteral("Sin imágenes adicionales"), frame);
    empty_->setObjectName(QStringLiteral("productNoGalleryImages"));
    empty_->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
    column->addWidget(empty_);
    thumbs_ = new QWidget(frame);
    thumbs_->setObjectName(QStringLiteral("productGalleryThumbs"));
    // The layout belongs to thumbs_ and is fetched from there by refresh(), so it has to be in
    // place before the call that ends this constructor.
    new app::ui::FlowLayout(thumbs_, 8);
    column->addWidget(thumbs_);
    refresh();
}

QWidget* ProductImagesSection::mainBox() const { return main_; }

// Brings the whole card in line with form_: main picture, its remove button, and either the hint
// or the thumbnails. Everything that changes mainImage or galleryImages has to call it.
void ProductImagesSection::refresh() {
    main_->setImagePath(form_.mainImage);
    remove_->setVisible(form_.mainImage.has_value());
    empty_->setVisible(form_.galleryImages.isEmpty());
    thumbs_->setVisible(!form_.galleryImages.isEmpty());
    auto* flow = thumbs_->layout();
    // takeAt() hands over the layout item but does not delete the widget in it, so both are
    // disposed of separately. It returns null once the layout is empty, which ends the loop.
    while (auto* item = flow->takeAt(0)) {
        dropLater(item->widget());
        delete item;
    }
    for (int i = 0; i < form_.galleryImages.size(); ++i) {
        auto* thumb = thumbnail(form_.galleryImages[i], 60, thumbs_);
        thumb->setObjectName(QStringLiteral("productGalleryThumb"));
        auto* mark = closeMark(thumb, false, 20);
        connect(mark, &QToolButton::clicked, this, [this, i] { removeGalleryImage(i); });
        flow->addWidget(thumb);
    }
}

// Stores a copy of the chosen file under a prefix made from the barcode and puts the stored path
// in the form. The barcode is asked for through the callback after the file has been chosen, so
// the prefix follows its value at that time.
QCoro::Task<void> ProductImagesSection::pickMainImage() {
    const QString file = pickImage(this);
    if (file.isEmpty()) co_return;
    QPointer<ProductImagesSection> self(this);
    const auto stored = co_await saveImageLocally(file, mainImagePrefix(barcodeField_()));
    // The page may have closed during the wait, and then neither form_ nor a widget may be
    // touched. When storing failed, the previous main picture stays.
    if (!self || !stored) co_return;
    form_.mainImage = *stored;
    refresh();
}

QCoro::Task<void> ProductImagesSection::pickGalleryImages() {
    const QStringList files = pickImages(this);
    if (files.isEmpty()) co_return;
    QPointer<ProductImagesSection> self(this);
    // Taken once before the loop, so that all pictures of one pick share the prefix even if the
    // barcode is edited while they are being stored.
    const QString prefix = galleryImagePrefix(barcodeField_());
    QStringList kept;
    for (const auto& file : files) {
        const auto stored = co_await saveImageLocally(file, prefix);
        if (!self) co_return;
        // A file that could not be stored is left out and the rest go on.
        if (stored) kept << *stored;
    }
    // The form is changed once, after the last file, and the new pictures go behind those already
    // there. If the section disappears midway, the form receives none of this pick.
    form_.galleryImages << kept;
    refresh();
}

void ProductImagesSection::removeMainImage() {
    // Only the path leaves the form; the stored file is not deleted here.
    form_.mainImage.reset();
    refresh();
}

void ProductImagesSection::removeGalleryImage(int index) {
    // The index comes from the time a thumbnail was made, so it is checked against the list as it
    // is now.
    if (index < 0 || index >= form_.galleryImages.size()) return;
    form_.galleryImages.removeAt(index);
    refresh();
}

// --- variant photos ----------------------------------------------------------

VariantPhotosDialog::VariantPhotosDialog(const VariantRow& row, QWidget* parent)
    : QDialog(parent), sku_(row.sku), main_(row.imagePath), extra_(row.additionalImagePaths) {
    setObjectName(QStringLiteral("variantPhotosDialog"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself after closing. Whoever opened it must therefore take the photos
    // over while accepted is being emitted and not read them from the dialog later.
    setAttribute(Qt::WA_DeleteOnClose);
    auto parts = app::ui::buildDialogFrame(this, QStringLiteral("Fotos de variante: ") + row.name, 400);
    content_ = new QWidget(this);
    // refresh() casts this layout to QVBoxLayout without a check, so the type here and the cast
    // there have to stay the same.
    new QVBoxLayout(content_);
    content_->layout()->setContentsMargins(0, 0, 0, 0);
    parts.body->addWidget(content_);
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("variantPhotosCancel"));
    auto* save = app::ui::primaryButton(parts, QStringLiteral("Guardar"), QStringLiteral("variantPhotosSave"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    refresh();
}

// Empties the content and builds it anew from main_ and extra_; nothing in it survives a change.
// The form is not touched here, so cancelling needs no undo.
void VariantPhotosDialog::refresh() {
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    while (auto* item = column->takeAt(0)) {
        dropLater(item->widget());
        delete item;
    }
    column->setSpacing(10);
    column->addWidget(boldLabel(QStringLiteral("Foto Principal"), content_));
    if (!main_) {
        auto* add = settings::ui::iconButton(QStringLiteral("Agregar Principal"), QStringLiteral("add_a_photo"),
                                             QStringLiteral("variantAddMainPhoto"), content_, QStringLiteral("outlined"));
        connect(add, &QPushButton::clicked, this, [this] { pickVariantImage(); });
        column->addWidget(add, 0, Qt::AlignLeft);
    } else {
        auto* photo = thumbnail(*main_, 100, content_);
        photo->setObjectName(QStringLiteral("variantMainPhoto"));
        auto* mark = closeMark(photo, true, 22);
        connect(mark, &QToolButton::clicked, this, [this] {
            main_.reset();
            refresh();
        });
        column->addWidget(photo, 0, Qt::AlignLeft);
    }
    // The number in this label is plain text, while the limit applied is kMaxVariantExtraPhotos;
    // change the two together.
    column->addWidget(boldLabel(QStringLiteral("Fotos Adicionales (Máximo 3)"), content_));
    auto* tiles = new QWidget(content_);
    auto* flow = new app::ui::FlowLayout(tiles, 8);
    for (int i = 0; i < extra_.size(); ++i) {
        auto* thumb = thumbnail(extra_[i], 80, tiles);
        thumb->setObjectName(QStringLiteral("variantExtraPhoto"));
        auto* mark = closeMark(thumb, true, 20);
        connect(mark, &QToolButton::clicked, this, [this, i] {
            extra_.removeAt(i);
            refresh();
        });
        flow->addWidget(thumb);
    }
    // The plus tile is offered only while there is room, and comes after the photos in the flow.
    if (extra_.size() < kMaxVariantExtraPhotos) {
        auto* plus = new QToolButton(tiles);
        plus->setObjectName(QStringLiteral("variantAddExtraPhotos"));
        plus->setFixedSize(80, 80);
        plus->setCursor(Qt::PointingHandCursor);
        plus->setIcon(app::ui::materialIcon(QStringLiteral("add"), kGrey, 32));
        plus->setIconSize(QSize(32, 32));
        app::ui::setOwnStyleSheet(plus, QStringLiteral("border: 1px solid palette(mid); border-radius: 8px;"));
        connect(plus, &QToolButton::clicked, this, [this] { pickVariantGalleryImages(); });
        flow->addWidget(plus);
    }
    column->addWidget(tiles);
}

QCoro::Task<void> VariantPhotosDialog::pickVariantImage() {
    const QString file = pickImage(this);
    if (file.isEmpty()) co_return;
    QPointer<VariantPhotosDialog> self(this);
    // The SKU is the one the variant had when the dialog opened.
    const auto stored = co_await saveImageLocally(file, variantImagePrefix(sku_));
    if (!self || !stored) co_return;
    main_ = *stored;
    refresh();
}

QCoro::Task<void> VariantPhotosDialog::pickVariantGalleryImages() {
    const QStringList files = pickImages(this);
    if (files.isEmpty()) co_return;
    QPointer<VariantPhotosDialog> self(this);
    QStringList kept;
    for (const auto& file : files) {
        // Counts the photos already there plus those stored in this pick; further files are passed
        // over without a message. With a limit of 3, two photos present and three files chosen,
        // the first file fills the last place. If storing that one fails, it takes no place and
        // the next is tried.
        if (extra_.size() + kept.size() >= kMaxVariantExtraPhotos) continue;
        const auto stored = co_await saveImageLocally(file, variantGalleryImagePrefix(sku_));
        if (!self) co_return;
        if (stored) kept << *stored;
    }
    // Added only after the loop, which is why the check above has to count kept as well.
    extra_ << kept;
    refresh();
}

// --- variants ----------------------------------------------------------------

ProductVariantsSection::ProductVariantsSection(ProductFormState& form, std::function<QString()> skuField,
                                               QWidget* parent)
    : QFrame(parent), form_(form), skuField_(std::move(skuField)) {
    setObjectName(QStringLiteral("productVariantsSection"));
    const SectionCard card = sectionCard(this);
    QWidget* frame = card.frame;
    QVBoxLayout* column = card.column;
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(iconLabel(QStringLiteral("style"), kPurple, 22, frame));
    head->addWidget(boldLabel(QStringLiteral("Variaciones del Producto"), frame), 1);
    switch_ = new app::ui::Toggle(frame);
    switch_->setObjectName(QStringLiteral("productVariantsSwitch"));
    // Set before the signal is connected, so that showing the form's state is not handled as a
    // change by the user.
    switch_->setChecked(form_.hasVariants);
    connect(switch_, &QAbstractButton::toggled, this, &ProductVariantsSection::setVariantsOn);
    head->addWidget(switch_);
    column->addLayout(head);

    offHint_ = settings::ui::mutedText(QStringLiteral("Activá para gestionar tallas, colores u otras variaciones con "
                                                      "SKU, precio y stock individual."),
                                       frame);
    offHint_->setObjectName(QStringLiteral("productVariantsHint"));
    column->addWidget(offHint_);

    body_ = new QWidget(frame);
    auto* inner = new QVBoxLayout(body_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    inner->addWidget(boldLabel(QStringLiteral("Ejes de atributos (Opcional para autogenerar):"), body_));
    inner->addWidget(settings::ui::mutedText(
        QStringLiteral("Ejemplo: Color → [Rojo, Azul], Talle → [S, M, L] o añade variantes manuales."), body_));
    axes_ = new QVBoxLayout;
    axes_->setSpacing(8);
    inner->addLayout(axes_);
    auto* buttons = new app::ui::FlowLayout(nullptr, 8);
    auto* buttonRow = new QWidget(body_);
    buttonRow->setLayout(buttons);
    auto* addAxisButton = settings::ui::iconButton(QStringLiteral("Agregar atributo"), QStringLiteral("add"),
                                                   QStringLiteral("variantAddAxis"), buttonRow, QStringLiteral("text"));
    connect(addAxisButton, &QPushButton::clicked, this, &ProductVariantsSection::addAxis);
    generate_ = settings::ui::iconButton(QStringLiteral("Generar combinaciones"), QStringLiteral("auto_awesome"),
                                         QStringLiteral("variantGenerate"), buttonRow, QStringLiteral("tonal"));
    connect(generate_, &QPushButton::clicked, this, [this] { generateCombinations(); });
    auto* manual = settings::ui::iconButton(QStringLiteral("+ Variante Manual"), {}, QStringLiteral("variantAddManual"),
                                            buttonRow, QStringLiteral("outlined"));
    connect(manual, &QPushButton::clicked, this, &ProductVariantsSection::addManualRow);
    buttons->addWidget(addAxisButton);
    buttons->addWidget(generate_);
    buttons->addWidget(manual);
    inner->addWidget(buttonRow);

    table_ = new QWidget(body_);
    table_->setObjectName(QStringLiteral("variantTable"));
    auto* tableColumn = new QVBoxLayout(table_);
    tableColumn->setContentsMargins(0, 8, 0, 0);
    tableColumn->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    const QStringList titles = {QStringLiteral("Variante"), QStringLiteral("SKU"),     QStringLiteral("Stock"),
                                QStringLiteral("Min."),     QStringLiteral("Precio $"), QStringLiteral("Fotos")};
    // Width shares of the columns, one for each title. refreshRows() gives its cells the same 2,
    // 3, 1, 1, 2, 1, and both must agree or the titles no longer stand above their fields.
    const int stretches[] = {2, 3, 1, 1, 2, 1};
    for (int i = 0; i < titles.size(); ++i) {
        auto* t = boldLabel(titles[i], table_);
        t->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px; color: #616161;"));
        header->addWidget(t, stretches[i]);
    }
    // Keeps the place of the remove button at the end of each line: 24 pixels of button and 6 of
    // row spacing make 30.
    header->addSpacing(30);
    tableColumn->addLayout(header);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    tableColumn->addLayout(rows_);
    // This button sits inside table_, which is hidden while there are no variants; the first one
    // has to come from the buttons above the table.
    auto* another = settings::ui::iconButton(QStringLiteral("Añadir otra variante"), QStringLiteral("add"),
                                             QStringLiteral("variantAddAnother"), table_, QStringLiteral("text"));
    connect(another, &QPushButton::clicked, this, &ProductVariantsSection::addManualRow);
    tableColumn->addWidget(another, 0, Qt::AlignLeft);
    auto* footerRow = new QHBoxLayout;
    footerRow->setSpacing(6);
    footerRow->addWidget(iconLabel(QStringLiteral("info"), kBlue, 18, table_));
    footer_ = app::ui::plainLabel({}, table_);
    footer_->setObjectName(QStringLiteral("variantFooter"));
    footerRow->addWidget(footer_, 1);
    tableColumn->addLayout(footerRow);
    inner->addWidget(table_);
    column->addWidget(body_);
    refresh();
}

void ProductVariantsSection::refresh() {
    {
        // Without the block, a switch that differs from the form would emit toggled and run
        // setVariantsOn(), which calls refresh() again from inside this one. The braces end the
        // block right after the change.
        const QSignalBlocker block(switch_);
        switch_->setChecked(form_.hasVariants);
    }
    offHint_->setVisible(!form_.hasVariants);
    body_->setVisible(form_.hasVariants);
    refreshAxes();
    refreshRows();
}

// Switching off empties both the variants and the attribute axes in the form at once, so switching
// on again starts with neither.
void ProductVariantsSection::setVariantsOn(bool on) {
    form_.hasVariants = on;
    if (!on) {
        form_.variantRows.clear();
        form_.variantAttributeRows.clear();
    }
    refresh();
}

void ProductVariantsSection::refreshAxes() {
    while (auto* item = axes_->takeAt(0)) {
        dropLater(item->widget());
        delete item;
    }
    // Each line captures its index by value. After an axis is removed the later ones move up, so
    // the line of axis 1 would write to the wrong place if it were not rebuilt as number 0.
    for (int i = 0; i < int(form_.variantAttributeRows.size()); ++i) {
        const auto& axis = form_.variantAttributeRows[size_t(i)];
        auto* line = new QWidget(body_);
        line->setObjectName(QStringLiteral("variantAxis"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* name = new QLineEdit(axis.name, line);
        name->setObjectName(QStringLiteral("variantAxisName"));
        name->setPlaceholderText(QStringLiteral("Atributo (ej: Color)"));
        auto* values = new QLineEdit(axis.values.join(QStringLiteral(", ")), line);
        values->setObjectName(QStringLiteral("variantAxisValues"));
        values->setPlaceholderText(QStringLiteral("Valores separados por coma"));
        // Typing goes straight into the form without a redraw, which would replace the field while
        // the user is in it. The same goes for the values field, whose text is split anew at each
        // change.
        connect(name, &QLineEdit::textChanged, this,
                [this, i](const QString& t) { form_.variantAttributeRows[size_t(i)].name = t; });
        connect(values, &QLineEdit::textChanged, this, [this, i](const QString& t) {
            form_.variantAttributeRows[size_t(i)].values = splitAxisValues(t);
        });
        auto* remove = new QToolButton(line);
        remove->setObjectName(QStringLiteral("variantAxisRemove"));
        remove->setIcon(app::ui::materialIcon(QStringLiteral("delete"), app::ui::dangerColor(), 22));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, i] { removeAxis(i); });
        row->addWidget(name, 2);
        row->addWidget(values, 3);
        row->addWidget(remove);
        axes_->addWidget(line);
    }
    // Combinations are built from the axes, so the button appears only when there is at least one.
    generate_->setVisible(!form_.variantAttributeRows.empty());
}

// Rebuilds one line per variant from the form. It runs when variants are added, removed or
// replaced or their photos change, but not while typing, since it would take the focus from the
// field in use.
void ProductVariantsSection::refreshRows() {
    while (auto* item = rows_->takeAt(0)) {
        dropLater(item->widget());
        delete item;
    }
    table_->setVisible(!form_.variantRows.empty());
    for (int i = 0; i < int(form_.variantRows.size()); ++i) {
        const VariantRow& r = form_.variantRows[size_t(i)];
        auto* line = new QWidget(table_);
        line->setObjectName(QStringLiteral("variantRow"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // Makes one text field of the line and ties it to a member of VariantRow. The pointer to
        // member lets the same handler serve all five fields; it is captured by value because the
        // handler outlives this loop.
        auto field = [&](const QString& text, const QString& objectName, const QString& hint,
                         QString VariantRow::*member, int stretch) {
            auto* edit = new QLineEdit(text, line);
            edit->setObjectName(objectName);
            edit->setPlaceholderText(hint);
            edit->setMinimumWidth(30);
            // Shows the beginning of a text too long for its narrow column instead of its end.
            edit->setCursorPosition(0);
            connect(edit, &QLineEdit::textChanged, this, [this, i, member](const QString& t) {
                // An old field lives on until the event loop deletes it, when its row may already
                // be gone; a late signal from it must not write past the end.
                if (size_t(i) >= form_.variantRows.size()) return;
                form_.variantRows[size_t(i)].*member = t;
                // Only the footer follows each keystroke; the line being edited stays as it is.
                refreshFooter();
            });
            row->addWidget(edit, stretch);
            return edit;
        };
        field(r.nameField, QStringLiteral("variantName"), QStringLiteral("Nombre"), &VariantRow::nameField, 2);
        field(r.skuField, QStringLiteral("variantSku"), {}, &VariantRow::skuField, 3)
            ->setProperty(app::ui::kTakesCodesProperty, true);
        // A braced list is evaluated from left to right, so the stock field enters the row before
        // the minimum, in the order of the titles.
        for (auto* edit : {field(r.stockField, QStringLiteral("variantStock"), {}, &VariantRow::stockField, 1),
                           field(r.minStockField, QStringLiteral("variantMinStock"), QStringLiteral("-"),
                                 &VariantRow::minStockField, 1)}) {
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            app::ui::makeQuantityField(edit);
        }
        auto* variantPrice =
            field(r.priceField, QStringLiteral("variantPrice"), QStringLiteral("Base"), &VariantRow::priceField, 2);
        variantPrice->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        app::ui::makeMoneyField(variantPrice);
        // Either a main photo or one additional photo is enough to colour the camera.
        const bool hasPhotos = r.imagePath.has_value() || !r.additionalImagePaths.isEmpty();
        auto* camera = new QToolButton(line);
        camera->setObjectName(QStringLiteral("variantPhotos"));
        camera->setProperty("hasPhotos", hasPhotos);
        camera->setIcon(app::ui::materialIcon(QStringLiteral("photo_camera"),
                                              hasPhotos ? app::ui::successColor() : kGrey, 22));
        camera->setAutoRaise(true);
        connect(camera, &QToolButton::clicked, this, [this, i] { openVariantPhotosDialog(i); });
        // The box takes the column's share of the width while the button keeps its own size in the
        // middle, so the camera stands under its title.
        auto* cameraBox = new QWidget(line);
        auto* cameraLayout = new QHBoxLayout(cameraBox);
        cameraLayout->setContentsMargins(0, 0, 0, 0);
        cameraLayout->addWidget(camera, 0, Qt::AlignCenter);
        row->addWidget(cameraBox, 1);
        auto* remove = new QToolButton(line);
        remove->setObjectName(QStringLiteral("variantRemove"));
        remove->setIcon(app::ui::materialIcon(QStringLiteral("remove_circle_outline"), app::ui::dangerColor(), 20));
        remove->setAutoRaise(true);
        // This width is part of the 30 pixels kept free at the end of the header.
        remove->setFixedWidth(24);
        connect(remove, &QToolButton::clicked, this, [this, i] { removeRow(i); });
        row->addWidget(remove);
        rows_->addWidget(line);
    }
    refreshFooter();
}

void ProductVariantsSection::refreshFooter() { footer_->setText(variantFooterText(form_)); }

QString ProductVariantsSection::footerText() const { return footer_->text(); }

void ProductVariantsSection::addAxis() {
    // Adds an empty axis to be filled in. Variants already in the table stay as they are until
    // combinations are generated.
    form_.variantAttributeRows.push_back({});
    refreshAxes();
}

void ProductVariantsSection::removeAxis(int index) {
    if (index < 0 || index >= int(form_.variantAttributeRows.size())) return;
    // Variants that were generated with this axis are not changed by its removal.
    form_.variantAttributeRows.erase(form_.variantAttributeRows.begin() + index);
    refreshAxes();
}

void ProductVariantsSection::addManualRow() {
    // The product's SKU is asked for at the click, so it is the current text and not the one from
    // when the section was built.
    addManualVariant(form_, skuField_());
    refreshRows();
}

// Removes a variant at once when storedVariantStock() gives zero for it and asks first for any
// other amount, negative ones included.
QCoro::Task<void> ProductVariantsSection::removeRow(int index) {
    if (index < 0 || index >= int(form_.variantRows.size())) co_return;
    const double units = storedVariantStock(form_, index);
    if (units != 0) {
        QPointer<ProductVariantsSection> self(this);
        // A copy and not a reference: the vector can change during the question, and afterwards
        // this copy is compared with the row then at the index. If they differ, nothing is
        // removed, so a yes can't hit another variant.
        const VariantRow asked = form_.variantRows[size_t(index)];
        // The variant's name is the shop's own text: confirmDanger shows it as typed.
        const bool go = co_await app::ui::confirmDanger(
            this, QStringLiteral("variantRemoveConfirm"), QStringLiteral("variantRemove"),
            QStringLiteral("Eliminar variante"), removeVariantQuestion(form_, index, units), QStringLiteral("Eliminar"),
            400);
        if (!self || !go) co_return;
        // The rows may have moved while it asked.
        if (index >= int(form_.variantRows.size()) || !(form_.variantRows[size_t(index)] == asked)) co_return;
    }
    form_.variantRows.erase(form_.variantRows.begin() + index);
    refreshRows();
}

// Asks for consent only when the table already holds variants; an empty table is filled straight
// away.
QCoro::Task<void> ProductVariantsSection::generateCombinations() {
    QPointer<ProductVariantsSection> self(this);
    if (!form_.variantRows.empty()) {
        auto parts = app::ui::makeDialog(this, QStringLiteral("variantGenerateConfirm"),
                                         QStringLiteral("Generar combinaciones"), 400);
        auto* text = new QLabel(kReplaceVariantsText, parts.dialog);
        text->setWordWrap(true);
        parts.body->addWidget(text);
        auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("variantGenerateCancel"));
        auto* go = app::ui::primaryButton(parts, QStringLiteral("Generar"), QStringLiteral("variantGenerateGo"));
        connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
        connect(go, &QPushButton::clicked, parts.dialog, &QDialog::accept);
        // open() returns at once and the answer is awaited below, so the event loop keeps running
        // and the section may be gone when the coroutine resumes.
        parts.dialog->open();
        const int result = co_await documents::ui::awaitDialog(parts.dialog);
        if (!self || result != QDialog::Accepted) co_return;
    }
    // SKU and time are read after the answer, so time spent in the question does not make them
    // stale.
    generateVariantCombinations(form_, skuField_(), QDateTime::currentMSecsSinceEpoch());
    refreshRows();
}

QCoro::Task<void> ProductVariantsSection::openVariantPhotosDialog(int index) {
    if (index < 0 || index >= int(form_.variantRows.size())) co_return;
    QPointer<ProductVariantsSection> self(this);
    // The dialog copies the photos while it is constructed, so it doesn't matter to it if the row
    // later moves within the vector.
    auto* dialog = new VariantPhotosDialog(form_.variantRows[size_t(index)], this);
    QPointer<VariantPhotosDialog> guard(dialog);
    std::optional<QString> main;
    QStringList extra;
    // The handler writes into locals of this coroutine, which stay alive while it is suspended.
    // With the dialog as context object, the connection ends together with the dialog.
    connect(dialog, &QDialog::accepted, dialog, [dialog, &main, &extra] {
        main = dialog->mainPhoto();
        extra = dialog->extraPhotos();
    });
    dialog->open();
    const int result = co_await documents::ui::awaitDialog(dialog);
    // The list may have become shorter while the dialog was open, so the index is checked a second
    // time before it is used.
    if (!self || result != QDialog::Accepted || index >= int(form_.variantRows.size())) co_return;
    // An empty main is assigned as well; that is how a main photo cleared in the dialog also
    // leaves the variant.
    form_.variantRows[size_t(index)].imagePath = main;
    form_.variantRows[size_t(index)].additionalImagePaths = extra;
    // The redraw gives the camera button its new colour.
    refreshRows();
}

}  // namespace bk::catalog::ui
