// The invoice reader's dialogs: linking a line to a catalogue product, the
// supplier's reading rules and the business's AI key.

#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/business_profile_repository.h"
#include "app/permissions.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/plain_text.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "platform/core/errors.h"
#include "platform/state/providers.h"
#include "pos/ui/variant_picker.h"
#include "suppliers/suppliers_repository.h"
#include "suppliers/ui/invoice_reader.h"
#include "suppliers/ui/invoice_reader_parts.h"
#include "suppliers/ui/purchase_entry.h"

namespace bk::suppliers::ui {

using app::ui::appliedTheme;

namespace {

using invoice_reader_parts::kBlue;
using invoice_reader_parts::label;

}  // namespace

// Returns the dialog already open, so the choice arrives later through the handlers and not
// through the return value. An index past the end of lines_ gives null and no dialog. The handlers
// keep the index instead of a reference, and check it against lines_ again before writing, because
// a reference into the vector would not survive a change of the lines made in the meantime.
QDialog* InvoiceReaderScreen::linkLineToProduct(size_t index) {
    if (index >= lines_.size()) return nullptr;
    auto parts = app::ui::makeDialog(this, QStringLiteral("invoiceLinkDialog"),
                                     QStringLiteral("Vincular con Producto del Catálogo"), 500, QStringLiteral("link"),
                                     appliedTheme().scheme.primary);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("invoiceLinkSearch"));
    search->setPlaceholderText(QStringLiteral("Buscar producto o código..."));
    search->setMinimumHeight(38);
    app::ui::addLeadingIcon(search, QStringLiteral("search"));
    parts.body->addWidget(search);
    auto* model = new PurchaseProductModel(true, parts.dialog);
    model->setProducts(products_);
    auto* list = new QListView;
    list->setObjectName(QStringLiteral("invoiceLinkList"));
    list->setModel(model);
    list->setItemDelegate(new PurchaseProductDelegate(QStringLiteral("Seleccionar"), list));
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* none = label(QStringLiteral("No se encontraron productos coincidentes"));
    none->setObjectName(QStringLiteral("invoiceLinkNone"));
    none->setAlignment(Qt::AlignCenter);
    auto* stack = new QStackedWidget;
    stack->setFixedHeight(400);
    stack->addWidget(list);
    stack->addWidget(none);
    parts.body->addWidget(stack);
    QPointer<InvoiceReaderScreen> self(this);
    QDialog* dialog = parts.dialog;
    // Page 0 of the stack is the list and page 1 the note, in the order they were added above. The
    // row count is read after setSearch, so it already reflects the new filter.
    connect(search, &QLineEdit::textChanged, dialog, [=](const QString& typed) {
        model->setSearch(typed.toLower());
        stack->setCurrentIndex(model->rowCount() == 0 ? 1 : 0);
    });
    connect(list, &QListView::clicked, dialog, [=](const QModelIndex& i) {
        if (!i.isValid()) return;
        // Copied, since the link closure takes it along and, for a product sold by variants, runs
        // only after the variant picker has answered.
        const data::Product product = model->productAt(i.row());
        auto link = [self, index, product](std::optional<data::ProductVariant> variant) {
            if (!self || index >= self->lines_.size()) return;
            auto& l = self->lines_[index];
            l.matchedProduct = product;
            l.matchedVariant = std::move(variant);
            l.name = product.name;
            // A new sale price is suggested only when the product has both a cost and a price
            // above zero, as without them there is no margin to keep. Otherwise the line's
            // suggestedSalePrice stays as it was.
            if (product.costPrice.value_or(0) > 0 && product.price > 0)
                l.suggestedSalePrice = priceKeepingMargin(product, l.unitCost);
            self->rebuildRows();
            self->refresh();
        };
        // Closed before linking, so that the variant picker opens over the reader and not over
        // this dialog.
        dialog->accept();
        if (!product.sellsByVariants()) {
            // Passing no variant also clears one left on the line by an earlier link to another
            // product.
            link(std::nullopt);
            return;
        }
        // Its units go to one variant: asked as the point of sale asks;
        // cancelling leaves the row as it was.
        if (!self) return;
        // The reader is the context of the connection: if it is destroyed while the picker is
        // open, the answer is dropped and link never runs.
        QCoro::connect(pos::ui::pickProductVariant(self, product), self.data(),
                       [link](std::optional<data::ProductVariant> variant) {
                           if (variant) link(std::move(variant));
                       });
    });
    // The first page is chosen by hand because textChanged has not fired yet. An empty catalogue
    // therefore shows the note at once.
    stack->setCurrentIndex(model->rowCount() == 0 ? 1 : 0);
    auto* close = app::ui::dialogButton(parts, QStringLiteral("Cerrar"), QStringLiteral("invoiceLinkClose"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* fresh = app::ui::dialogButton(parts, QStringLiteral("Marcar como Producto Nuevo"),
                                        QStringLiteral("invoiceLinkNew"));
    // Product and variant are cleared together, so no variant remains without its product. The
    // line keeps its name, cost and suggested price, including those an earlier link wrote into
    // it.
    connect(fresh, &QPushButton::clicked, dialog, [=] {
        if (self && index < self->lines_.size()) {
            self->lines_[index].matchedProduct.reset();
            self->lines_[index].matchedVariant.reset();
            self->rebuildRows();
            self->refresh();
        }
        dialog->accept();
    });
    // open() shows a window-modal dialog and returns at once, unlike exec(). The handlers
    // therefore have to be connected before this point and must do all the work of the choice
    // themselves.
    dialog->open();
    return dialog;
}

// Edits the supplier's aiParsingContext and saves the whole supplier record with it. The reader's
// own supplier_ changes only after the repository has accepted the save, so the two do not drift
// apart when it throws.
QDialog* InvoiceReaderScreen::editAiRules() {
    auto parts = app::ui::makeDialog(this, QStringLiteral("invoiceRulesDialog"),
                                     QStringLiteral("Reglas de IA para el Proveedor"), 500, QStringLiteral("rule"),
                                     appliedTheme().scheme.primary);
    auto* intro = label(QStringLiteral("Escribe instrucciones específicas si Gemini se equivoca al leer comprobantes "
                                       "de este proveedor."));
    intro->setWordWrap(true);
    parts.body->addWidget(intro);
    auto* field = new QPlainTextEdit(supplier_.aiParsingContext.value_or(QString()));
    field->setObjectName(QStringLiteral("invoiceRulesField"));
    field->setPlaceholderText(
        QStringLiteral("Ej: \"La columna Art es el código. Ignorar las filas de Percepciones.\""));
    // Caps the field at about four lines of text: with a line spacing of 17 pixels that is 4 * 17
    // + 16 = 84. Longer rules scroll inside it.
    field->setMaximumHeight(field->fontMetrics().lineSpacing() * 4 + 16);
    parts.body->addWidget(field);
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("invoiceRulesCancel"));
    connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    auto* save = app::ui::primaryButton(parts, QStringLiteral("Guardar"), QStringLiteral("invoiceRulesSave"));
    QPointer<InvoiceReaderScreen> self(this);
    QDialog* dialog = parts.dialog;
    connect(save, &QPushButton::clicked, dialog, [=] {
        if (!self) return;
        const QString rules = field->toPlainText().trimmed();
        // Worked on as a copy: if saveSupplier throws, supplier_ still holds the rules that are
        // really stored.
        data::Supplier updated = self->supplier_;
        // Rules that are blank after trimming are stored as no value instead of an empty string,
        // which is how the user removes them.
        updated.aiParsingContext = rules.isEmpty() ? std::nullopt : std::optional<QString>(rules);
        auto& providers = self->scope_.get<SuppliersProviders>();
        try {
            providers.repository().saveSupplier(updated);
        } catch (const std::exception& e) {
            // The dialog stays open after a failed save, so the typed rules are not lost and can
            // be saved again.
            app::ui::showSnackBar(dialog, errorText(e), app::ui::SnackKind::error, 4000);
            return;
        }
        self->supplier_ = updated;
        // Invalidated after the save, so that whoever reads the supplier list again finds the new
        // rules.
        providers.suppliers.invalidate();
        dialog->accept();
    });
    dialog->open();
    return dialog;
}

// Edits the Gemini key held in the business profile. The profile is read when the dialog opens and
// the save handler keeps its own copy. The permission is checked when saving, so the dialog can be
// opened without it.
QDialog* InvoiceReaderScreen::editAiKey() {
    auto parts = app::ui::makeDialog(this, QStringLiteral("invoiceKeyDialog"), QStringLiteral("Activar IA Gemini Vision"),
                                     480, QStringLiteral("auto_awesome"), kBlue);
    auto& profiles = scope_.get<app::BusinessProfileProviders>();
    std::optional<data::BusinessProfile> profile;
    try {
        profile = profiles.repository().businessProfileOrDefault();
    } catch (const std::exception&) {
        // Without the profile the dialog still opens; nothing is stored.
    }
    auto* intro = label(QStringLiteral("La Inteligencia Artificial de Gemini analiza facturas complejas, fotos torcidas "
                                       "o arrugadas con 99.9% de precisión sin mezclar columnas ni renglones."));
    intro->setWordWrap(true);
    parts.body->addWidget(intro);
    parts.body->addWidget(label(QStringLiteral("Google Gemini API Key"), QStringLiteral("font-weight:500;")));
    auto* key = new QLineEdit(profile ? profile->geminiApiKey.value_or(QString()) : QString());
    key->setObjectName(QStringLiteral("invoiceKeyField"));
    key->setPlaceholderText(QStringLiteral("AIzaSy..."));
    // The stored key is put into the field but shown masked, until the visibility toggle added
    // below reveals it.
    key->setEchoMode(QLineEdit::Password);
    key->setMinimumHeight(40);
    app::ui::addLeadingIcon(key, QStringLiteral("key"));
    app::ui::addVisibilityToggle(key, QStringLiteral("invoiceKeyReveal"));
    parts.body->addWidget(key);
    auto* help = app::ui::plainLabel(QStringLiteral("💡 ¿Cómo obtener tu clave gratis?\n"
                                           "1. Entra a https://aistudio.google.com/app/apikey\n"
                                           "2. Inicia sesión con Google y haz clic en \"Get API key\"\n"
                                           "3. Copia y pega tu clave aquí."));
    help->setObjectName(QStringLiteral("invoiceKeyHelp"));
    help->setWordWrap(true);
    // Lets the user select and copy the address out of the help text.
    help->setTextInteractionFlags(Qt::TextSelectableByMouse);
    app::ui::setOwnStyleSheet(help, QStringLiteral("background:%1;border-radius:8px;padding:10px;")
                                        .arg(QColor(227, 242, 253).name()));
    parts.body->addWidget(help);
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("invoiceKeyCancel"));
    connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    auto* save = app::ui::primaryButton(parts, QStringLiteral("Guardar y Activar"), QStringLiteral("invoiceKeySave"));
    QPointer<InvoiceReaderScreen> self(this);
    QDialog* dialog = parts.dialog;
    // The lambda is mutable because it writes the typed key into its captured copy of the profile.
    // That copy lives as long as the connection, so after a failed save the next press simply
    // writes the key into it again.
    connect(save, &QPushButton::clicked, dialog, [=]() mutable {
        if (!self) return;
        // Asked on each press and before anything is changed. A refusal leaves the dialog open
        // with the typed key still in the field.
        if (!app::currentUserPermissions(self->scope_)(QStringLiteral("settings.manage"))) {
            app::ui::showPermissionDenied(dialog, app::kSettingsManageDeniedText);
            return;
        }
        const QString typed = key->text().trimmed();
        if (profile) {
            // An empty field removes the key: it is stored as no value, and the message below then
            // speaks of a deletion.
            profile->geminiApiKey = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
            try {
                self->scope_.get<app::BusinessProfileProviders>().repository().saveBusinessProfile(*profile);
            } catch (const std::exception& e) {
                app::ui::showSnackBar(dialog, errorText(e), app::ui::SnackKind::error, 4000);
                return;
            }
            self->scope_.get<app::BusinessProfileProviders>().profile.invalidate();
        }
        dialog->accept();
        // Shown over the reader, because the dialog has just been closed.
        app::ui::showSnackBar(self, typed.isEmpty() ? QStringLiteral("Clave de IA eliminada.")
                                                    : QStringLiteral("✨ IA Gemini Vision activada con éxito."),
                              app::ui::SnackKind::success, 4000);
        // A file chosen before the key was entered is read again right away, without the user
        // picking it a second time. Removing the key starts no reading. The task is started and
        // not awaited, so the handler returns at once.
        if (self->filePath_ && !typed.isEmpty()) self->scanInvoiceFile();
    });
    dialog->open();
    return dialog;
}

}  // namespace bk::suppliers::ui
