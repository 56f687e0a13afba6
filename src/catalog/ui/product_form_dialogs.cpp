// The product form's dialogs: a name like one already stored, and the tags
// to choose from or create.

#include "catalog/ui/product_form_screen.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "app/ui/controls.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/layout.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"
#include "catalog/product_form.h"
#include "catalog/ui/product_form_parts.h"
#include "catalog/ui/section_card.h"
#include "documents/ui/dialog_support.h"
#include "inventory/taxonomy_repository.h"
#include "settings/ui/settings_widgets.h"

namespace bk::catalog::ui {

using namespace form_parts;

namespace {

using app::ui::kVariantProperty;

// Chosen apart from QDialog's own Rejected (0) and Accepted (1), so a dialog closed in the usual
// ways cannot be mistaken for either choice.
constexpr int kSimilarUseExisting = 11;
constexpr int kSimilarKeepNew = 12;

QString quoted(const QString& text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

}  // namespace

// Shows the question and suspends until the user answers, without blocking the event loop. The
// texts and the found item are taken by value, so the coroutine keeps its own copies while it
// waits. Using the stored name and keeping the typed one each have a result code; every other way
// out means cancel.
QCoro::Task<SimilarNameChoice> ProductFormScreen::askSimilar(QString label, QString typed, data::TaxonomyItem found) {
    QWidget* anchor = QApplication::activeModalWidget();
    if (!anchor || !isAncestorOf(anchor)) anchor = this;
    auto* dialog = new QDialog(anchor);
    dialog->setObjectName(QStringLiteral("similarNameDialog"));
    // The dialog deletes itself once closed, so nothing after the await below may touch it or its
    // children; only the result number is used there.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The sentences around label are feminine ("detectada", "la", "registrada"), so it has to be a
    // feminine singular noun such as "Etiqueta".
    const QString title = label + QStringLiteral(" similar detectada");
    dialog->setWindowTitle(title);
    // Must come before the buttons are laid out, because their row is measured from
    // dialog->width().
    dialog->setFixedWidth(app::responsiveDialogWidth(this, 460));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(14);
    auto* head = hbox(10);
    head->addWidget(iconLabel(QStringLiteral("warning"), kAmber, 28, dialog), 0, Qt::AlignTop);
    auto* titleLabel = app::ui::plainLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("similarNameTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    head->addWidget(titleLabel, 1);
    column->addLayout(head);
    auto* text = app::ui::plainLabel(QStringLiteral("Escribiste ") + quoted(typed) + QStringLiteral(", pero ya existe la ") + label +
                                QStringLiteral(" registrada ") + quoted(found.name) + QStringLiteral("."),
                            dialog);
    text->setObjectName(QStringLiteral("similarNameText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 14pt;"));
    column->addWidget(text);
    auto* tip = new QFrame(dialog);
    tip->setObjectName(QStringLiteral("similarNameTip"));
    // The selector names the frame, so the background does not spread to the widgets inside; it
    // has to match the object name set above. Alpha 40 of 255 gives a light tint, written by
    // HexArgb as "#28" followed by the colour.
    tip->setStyleSheet(QStringLiteral("#similarNameTip { background: %1; border-radius: 8px; }")
                           .arg(QColor(kAmber.red(), kAmber.green(), kAmber.blue(), 40).name(QColor::HexArgb)));
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->setContentsMargins(12, 10, 12, 10);
    tipRow->setSpacing(10);
    tipRow->addWidget(iconLabel(QStringLiteral("lightbulb"), kAmber, 20, tip), 0, Qt::AlignTop);
    auto* tipText = app::ui::plainLabel(QStringLiteral("Usar ") + quoted(found.name) +
                                   QStringLiteral(" evita que existan duplicados como ") + quoted(typed) +
                                   QStringLiteral(" y ") + quoted(found.name) + QStringLiteral("."),
                               tip);
    tipText->setObjectName(QStringLiteral("similarNameTipText"));
    tipText->setWordWrap(true);
    tipText->setStyleSheet(QStringLiteral("font-size: 12pt; background: transparent;"));
    tipRow->addWidget(tipText, 1);
    column->addWidget(tip);

    auto* back = new QPushButton(QStringLiteral("Volver a editar"), dialog);
    back->setObjectName(QStringLiteral("similarNameCancel"));
    back->setProperty(kVariantProperty, QStringLiteral("text"));
    auto* keep = new QPushButton(QStringLiteral("Crear ") + quoted(typed) + QStringLiteral(" igualmente"), dialog);
    keep->setObjectName(QStringLiteral("similarNameKeepNew"));
    keep->setProperty(kVariantProperty, QStringLiteral("outlined"));
    auto* use = new QPushButton(QStringLiteral("Usar ") + quoted(found.name), dialog);
    use->setObjectName(QStringLiteral("similarNameUseExisting"));
    // QDialog makes push buttons auto-default, which would let Enter press one of them; a choice
    // between two names should take a deliberate click.
    for (auto* b : {back, keep, use}) {
        b->setAutoDefault(false);
        b->setMinimumHeight(40);
    }
    // 48 is the left and right margin of the column, 24 each: a dialog 460 wide leaves 412 for the
    // buttons.
    column->addLayout(documents::ui::wrappedButtons({back, keep, use}, dialog->width() - 48));
    // reject() ends with code 0, as Escape does, so both fall through to cancel at the end.
    connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->done(kSimilarKeepNew); });
    connect(use, &QPushButton::clicked, dialog, [dialog] { dialog->done(kSimilarUseExisting); });
    dialog->open();
    const int result = co_await documents::ui::awaitDialog(dialog);
    if (result == kSimilarUseExisting) co_return SimilarNameChoice::useExisting;
    if (result == kSimilarKeepNew) co_return SimilarNameChoice::keepNew;
    co_return SimilarNameChoice::cancel;
}

// Offers the registered tags the product does not carry yet, and a field to create another. The
// method returns while the dialog is still open; everything that follows happens in the connected
// handlers, so they capture what they need by value.
void ProductFormScreen::openTagDialog() {
    auto parts = settings::ui::makeDialog(this, QStringLiteral("tagDialog"), QStringLiteral("Agregar Etiqueta"), 400,
                                          QStringLiteral("label"), kBlue);
    QDialog* dialog = parts.dialog;
    QStringList available;
    for (const auto& t : lists_.tags)
        if (!form_.tags.contains(t)) available.append(t);
    // With no tag left to offer, the heading, the chips and the divider are all left out and the
    // dialog starts with the create field.
    if (!available.isEmpty()) {
        auto* registered = new QLabel(QStringLiteral("Etiquetas registradas:"), dialog);
        registered->setStyleSheet(QStringLiteral("font-weight: bold;"));
        parts.body->addWidget(registered);
        auto* chips = new QWidget(dialog);
        chips->setObjectName(QStringLiteral("tagDialogChips"));
        auto* flow = new app::ui::FlowLayout(chips, 8);
        const QIcon plus = app::ui::materialIcon(QStringLiteral("add"), app::ui::appliedTheme().scheme.primary, 16);
        QPointer<ProductFormScreen> self(this);
        for (const auto& tag : available) {
            auto* chip = new QPushButton(plus, tag, chips);
            chip->setObjectName(QStringLiteral("tagDialogChip"));
            chip->setProperty(kVariantProperty, QStringLiteral("outlined"));
            chip->setAutoDefault(false);
            chip->setCursor(Qt::PointingHandCursor);
            // The tag is copied into the handler because the list it comes from is gone by the
            // time of the click. If the form no longer exists, the click just closes the dialog.
            connect(chip, &QPushButton::clicked, dialog, [self, dialog, tag] {
                if (self) self->addTag(tag);
                dialog->accept();
            });
            flow->addWidget(chip);
        }
        parts.body->addWidget(chips);
        parts.body->addWidget(settings::ui::divider(dialog));
    }
    auto* create = new QLabel(QStringLiteral("O crea una nueva etiqueta:"), dialog);
    create->setStyleSheet(QStringLiteral("font-weight: bold;"));
    parts.body->addWidget(create);
    auto field = app::ui::makeFormField(QStringLiteral("Nombre de la etiqueta (ej: Oferta, Nuevo)"),
                                        QStringLiteral("tagDialogName"), dialog);
    parts.body->addWidget(field.container);
    auto* cancel = settings::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("tagDialogCancel"));
    auto* add = settings::ui::dialogButton(parts, QStringLiteral("Añadir"), QStringLiteral("tagDialogAdd"),
                                           app::ui::appliedTheme().scheme.primary);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QLineEdit* edit = field.edit;
    // The returned task is dropped on purpose of the signature: a QCoro task starts at once and
    // runs on without an owner. Nobody waits for it, so createTagFromDialog has to guard its own
    // pointers and catch its own errors.
    connect(add, &QPushButton::clicked, dialog, [this, dialog, edit] { createTagFromDialog(dialog, edit); });
    dialog->open();
    // Set after open() so that typing goes straight to the name, although the chips come first in
    // the dialog.
    edit->setFocus();
}

// Resolves the typed name to a tag, asking about a similar one if need be, then adds it and closes
// the dialog. The dialog closes only on success; an empty name, an error or no resolved name
// leaves it open with the text still there to edit.
QCoro::Task<void> ProductFormScreen::createTagFromDialog(QDialog* dialog, QLineEdit* field) {
    // The field is read here, before any suspension, and not again: it may be deleted along with
    // the dialog during the wait.
    const QString typed = field->text().trimmed();
    if (typed.isEmpty()) co_return;
    // Both the form and the dialog can be destroyed while the coroutine is suspended. The guarded
    // pointers turn null then, whereas this and dialog would dangle.
    QPointer<ProductFormScreen> self(this);
    QPointer<QDialog> shown(dialog);
    std::optional<ResolvedName> resolved;
    try {
        auto step = resolveTaxonomyField(scope_.get<inventory::TaxonomyProviders>().repository(), inventory::taxonomy_kinds::tag, typed,
                                         [self](QString t, data::TaxonomyItem found) -> QCoro::Task<SimilarNameChoice> {
                                             // A coroutine lambda keeps its captures in the lambda
                                             // object, not in its frame, so self is read only
                                             // before the first co_await; what must last longer is
                                             // the local task.
                                             if (!self) co_return SimilarNameChoice::cancel;
                                             auto ask = self->askSimilar(QStringLiteral("Etiqueta"), t, found);
                                             co_return co_await ask;
                                         });
        resolved = co_await step;
    } catch (const std::exception&) {
        co_return;  // the dialog stays open
    }
    // self has to be tested before any member is used again. No resolved name means there is no
    // tag to add.
    if (!self || !resolved) co_return;
    // Takes the resolved name instead of the typed one, since the two can differ when the user
    // settles for the stored tag.
    self->addTag(resolved->name);
    // Tested apart from the form: the user may have closed the dialog during the wait, and the tag
    // is added all the same.
    if (shown) shown->accept();
}

}  // namespace bk::catalog::ui
