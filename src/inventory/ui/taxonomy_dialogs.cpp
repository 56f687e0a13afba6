// The taxonomy tabs' dialogs: new item (with the similar-name warning), edit
// and delete.

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/await_dialog.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/permission_dialog.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "inventory/taxonomy_repository.h"
#include "inventory/product_repository.h"
#include "inventory/ui/inventory_screen.h"
#include "platform/core/errors.h"

namespace bk::inventory::ui {

namespace {

// Runs the create, edit and delete dialogs for taxonomy items as coroutines: each builds its
// dialog, opens it without blocking the event loop and resumes once it is answered. Create and
// edit write to the repository from the save button while the dialog is still open, so a failed
// write leaves the typed text in place; delete writes after its dialog has been accepted. A
// successful write is followed by invalidating the provider lists. The screen or a dialog may be
// destroyed during a wait, so QPointers are tested after resuming and before either is used again.
const QColor kBlue(0x1e, 0x88, 0xe5);
const QColor kOrange(0xfb, 0x8c, 0x00);

// Adds the quotes for display text; quotes already inside the text are not escaped.
QString quoted(const QString& text) { return QStringLiteral("\"") + text + QStringLiteral("\""); }

// The values typed for an attribute: none for a blank field (the stored ones
// stay), else the parts between commas, trimmed, empty ones dropped.
std::optional<QStringList> typedValues(const QString& type, QLineEdit* field) {
    // The type is tested first because the dialogs create this field for attributes alone and pass
    // null otherwise; the null test must stay ahead of the text() call.
    if (type != QLatin1String("attribute") || !field || field->text().trimmed().isEmpty()) return std::nullopt;
    QStringList values;
    // "Rojo, , Azul," splits into four parts and yields [Rojo, Azul]. Order and repeated values
    // are kept as typed.
    for (const QString& part : field->text().split(QLatin1Char(','))) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) values.push_back(t);
    }
    // A field holding just commas is not blank, so it gets this far and returns an empty list,
    // which is a different answer from nullopt.
    return values;
}

// Blank or whitespace-only text becomes nullopt, so callers never hand the repository an empty
// description string. Line breaks inside the text are kept; only the ends are trimmed.
std::optional<QString> typedDescription(QPlainTextEdit* field) {
    const QString t = field->toPlainText().trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QPlainTextEdit* descriptionField(app::ui::DialogParts& parts, const QString& name) {
    auto* label = new QLabel(QStringLiteral("Descripción (opcional)"), parts.dialog);
    parts.body->addWidget(label);
    auto* edit = new QPlainTextEdit(parts.dialog);
    edit->setObjectName(name);
    // Tab moves on to the next control; by default a QPlainTextEdit would insert a tab character
    // and hold the keyboard focus.
    edit->setTabChangesFocus(true);
    const int line = edit->fontMetrics().lineSpacing();
    // The height follows the font: two text lines plus 22 pixels for frame and margins, so a line
    // spacing of 16 gives 54. Longer text scrolls inside the field.
    edit->setFixedHeight(line * 2 + 22);
    parts.body->addWidget(edit);
    return edit;
}

// Builds the labelled field, appends it to the dialog body and returns the whole FormField;
// callers keep its edit pointer. Fields appear in the order of these calls, since each one is
// added at the end of the body.
app::ui::FormField textField(app::ui::DialogParts& parts, const QString& label, const QString& name,
                             const QString& icon, const QString& hint = {}) {
    auto f = app::ui::makeFormField(label, name, parts.dialog);
    app::ui::addLeadingIcon(f.edit, icon);
    if (!hint.isEmpty()) f.edit->setPlaceholderText(hint);
    parts.body->addWidget(f.container);
    return f;
}

// Enter in a one-line field saves, as in every form; without it the key did
// nothing and the next name was typed onto the last.
void saveOnEnter(QPushButton* save, std::initializer_list<QLineEdit*> edits) {
    // Null entries are allowed because both dialogs pass their values field, which is null unless
    // the type is "attribute". Going through click() gives Enter the same path as the mouse,
    // validation included, and does nothing while the button is disabled.
    for (QLineEdit* edit : edits)
        if (edit) QObject::connect(edit, &QLineEdit::returnPressed, save, &QPushButton::click);
}

// Call after a successful write. The products flag is for writes that also reach products: edit
// and delete pass true because a rename or removal affects the linked products, while creating an
// item passes false since no product uses it yet.
void invalidateLists(state::AppScope& scope, bool products) {
    scope.get<inventory::TaxonomyProviders>().invalidateAll();
    if (products) scope.get<ProductProviders>().products.invalidate();
}

// "Guardar" of the new-item dialog. A free coroutine: its arguments live in
// its own frame, so closing the dialog meanwhile leaves nothing dangling.
QCoro::Task<void> saveNewTaxonomyItem(state::AppScope* scope, QPointer<QDialog> dialog, QLineEdit* nameEdit,
                                      QLabel* nameError, QPointer<QLineEdit> values, QPlainTextEdit* description,
                                      QString type, std::shared_ptr<bool> saving) {
    // The flag is true while the similar-name warning is waiting, so a second click or Enter
    // cannot start a parallel save. The dialog test comes before any use of the raw pointers:
    // those widgets belong to the dialog and are valid only as long as it lives.
    if (*saving || !dialog) co_return;
    if (nameEdit->text().trimmed().isEmpty()) {
        app::ui::setError(nameError, QStringLiteral("Ingresa un nombre"));
        co_return;
    }
    // Clears the message left by an earlier attempt with an empty name.
    app::ui::setError(nameError, {});
    const TaxonomyKind kind = taxonomyKindOf(type);
    const QString itemName = nameEdit->text().trimmed();
    auto& repo = scope->get<inventory::TaxonomyProviders>().repository();
    // Stays empty when nothing resembles the name; the code below then goes straight to the write.
    std::optional<data::TaxonomyItem> similar;
    try {
        similar = repo.findSimilarTaxonomyItem(type, itemName);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(dialog, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // Names that differ only in case count as the same item and skip the warning: with "Bebidas"
    // stored, typing "bebidas" goes directly to ensureTaxonomyItem, while typing "Bebida" asks
    // first if the repository reports "Bebidas" as similar.
    if (similar && similar->name.toLower() != itemName.toLower()) {
        *saving = true;
        auto warn = app::ui::makeDialog(dialog, QStringLiteral("taxonomySimilarDialog"),
                                        QStringLiteral("Elemento Similar Existente"), 420, QStringLiteral("warning"),
                                        kOrange);
        auto* text = app::ui::plainLabel(QStringLiteral("Ya existe ") + quoted(kind.singular) +
                                    QStringLiteral(" con un nombre similar: ") + quoted(similar->name) +
                                    QStringLiteral(".\n\n¿Deseas crear ") + quoted(itemName) +
                                    QStringLiteral(" de todas formas?"),
                                warn.dialog);
        text->setObjectName(QStringLiteral("taxonomySimilarText"));
        text->setWordWrap(true);
        warn.body->addWidget(text);
        auto* use = app::ui::dialogButton(warn, QStringLiteral("Usar ") + quoted(similar->name),
                                          QStringLiteral("taxonomySimilarUse"));
        auto* create = app::ui::dialogButton(warn, QStringLiteral("Crear De Todos Modos"),
                                             QStringLiteral("taxonomySimilarCreate"), kOrange);
        // The two buttons map onto the dialog result: using the existing item is reject, creating
        // anyway is accept. Nothing is written in either handler; the decision is read after the
        // wait below.
        QObject::connect(use, &QPushButton::clicked, warn.dialog, &QDialog::reject);
        QObject::connect(create, &QPushButton::clicked, warn.dialog, &QDialog::accept);
        warn.dialog->open();
        const int answer = co_await app::ui::awaitDialog(warn.dialog);
        // The new-item dialog may have been destroyed during the wait, taking the name, values and
        // description widgets with it, so this test must come before anything below touches them.
        if (!dialog) co_return;
        *saving = false;
        if (answer != QDialog::Accepted) {
            // Choosing the existing item ends the whole creation. Rejecting the outer dialog wakes
            // showNewTaxonomyItemDialog with a result other than Accepted, so it shows no success
            // message.
            dialog->reject();
            co_return;
        }
    }
    try {
        // Description and values are read only now, after the warning has been answered, whereas
        // the name was captured before the similarity search, so the name written is the one that
        // was checked.
        repo.ensureTaxonomyItem(type, itemName, typedDescription(description), typedValues(type, values));
    } catch (const std::exception& e) {
        app::ui::showSnackBar(dialog, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    invalidateLists(*scope, false);
    // Accepting comes last because showNewTaxonomyItemDialog takes Accepted to mean that the item
    // has been stored. On an exception the dialog stays open for another try.
    dialog->accept();
}

}  // namespace

// Counts the linked products, asks for confirmation with that count, then deletes by id. The item
// is taken by value so that the coroutine frame owns it across the wait, whatever happens to the
// list it came from.
QCoro::Task<void> InventoryScreen::deleteTaxonomyItemFlow(data::TaxonomyItem item) {
    if (!canManage()) {
        app::ui::showPermissionDenied(this, QStringLiteral("Tu usuario no tiene el permiso \"Crear, editar y eliminar "
                                                           "productos\".\n\nSolicitale a un administrador que te lo "
                                                           "asigne."));
        co_return;
    }
    // Taken before the wait, because `this` cannot be tested for destruction once the coroutine
    // resumes.
    QPointer<InventoryScreen> self(this);
    const TaxonomyKind kind = taxonomyKindOf(item.type);
    auto& repo = scope_.get<inventory::TaxonomyProviders>().repository();
    int count = 0;
    try {
        // Products are counted by type and name, while the delete below goes by id. If the count
        // fails the flow stops here, so nobody is asked to confirm without knowing what is linked.
        count = repo.countLinkedProducts(item.type, item.name);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // A screen that is not on show must not pop up a dialog.
    if (!isVisible()) co_return;
    auto parts = app::ui::makeDialog(this, QStringLiteral("taxonomyDeleteDialog"),
                                     QStringLiteral("Eliminar ") + kind.singular, 420, QStringLiteral("delete"));
    auto* text = app::ui::plainLabel(QStringLiteral("¿Estás seguro de que deseas eliminar ") + quoted(kind.singular +
                                                                                            QStringLiteral(": ") + item.name) +
                                QStringLiteral("?"),
                            parts.dialog);
    text->setObjectName(QStringLiteral("taxonomyDeleteText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-weight:bold;"));
    parts.body->addWidget(text);
    // With no links a grey note is enough; otherwise a warning box gives the number, for example
    // "Hay 3 producto(s) asignados a esta ...", and explains that the products themselves remain.
    // Both labels share one object name, so a lookup finds the text in either case.
    if (count == 0) {
        auto* none = new QLabel(QStringLiteral("No hay ningún producto vinculado a este elemento."), parts.dialog);
        none->setObjectName(QStringLiteral("taxonomyDeleteLinked"));
        none->setWordWrap(true);
        none->setStyleSheet(QStringLiteral("color:#757575;"));
        parts.body->addWidget(none);
    } else {
        auto* box = new QFrame(parts.dialog);
        box->setObjectName(QStringLiteral("taxonomyDeleteWarning"));
        // The id selector confines background and border to the frame. Without it the rule would
        // also reach the child labels, each of which would draw its own border.
        box->setStyleSheet(QStringLiteral("#taxonomyDeleteWarning{background:#fff8e1;border:1px solid #ffca28;"
                                          "border-radius:8px;}"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(box);
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("warning"), QColor(0xff, 0xa0, 0x00), 22));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
        auto* warn = app::ui::plainLabel(QStringLiteral("Hay ") + QString::number(count) +
                                    QStringLiteral(" producto(s) asignados a esta ") + kind.singular +
                                    QStringLiteral(". Se desvincularán automáticamente, pero los productos no se "
                                                   "borrarán."),
                                box);
        warn->setObjectName(QStringLiteral("taxonomyDeleteLinked"));
        warn->setWordWrap(true);
        warn->setStyleSheet(QStringLiteral("color:#5d4037;"));
        row->addWidget(warn, 1);
        parts.body->addWidget(box);
    }
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("taxonomyDeleteCancel"));
    auto* confirm = app::ui::dialogButton(parts, QStringLiteral("Eliminar"), QStringLiteral("taxonomyDeleteConfirm"),
                                          app::ui::dangerColor());
    connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    parts.dialog->open();
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    // self is tested first: if the screen is gone, nothing after this line may touch its members.
    if (!self || answer != QDialog::Accepted) co_return;
    // The permission is asked again because it can change while the confirmation is open; the
    // check at the top only covers the moment the dialog was requested.
    if (!canManage()) {
        app::ui::showPermissionDenied(this, QStringLiteral("Tu usuario no tiene el permiso \"Crear, editar y eliminar "
                                                           "productos\".\n\nSolicitale a un administrador que te lo "
                                                           "asigne."));
        co_return;
    }
    try {
        repo.deleteTaxonomyItem(item.id);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    // Done before the visibility test, so the lists are invalidated even when the screen has been
    // hidden and no message is shown. Products are included because the deleted item may have been
    // linked to some.
    invalidateLists(scope_, true);
    if (!self || !isVisible()) co_return;
    app::ui::showSnackBar(this, kind.singular + QStringLiteral(" ") + quoted(item.name) + QStringLiteral(" eliminada."),
                          app::ui::SnackKind::error);
}

// Opens the dialog filled with the item's current data. The write happens in the save handler, so
// once the wait ends with Accepted only the success message is left to do.
QCoro::Task<void> InventoryScreen::editTaxonomyItemFlow(data::TaxonomyItem item) {
    const QString denied = QStringLiteral(
        "Tu usuario no tiene el permiso \"Crear, editar y eliminar productos\".\n\nSolicitale a un administrador que "
        "te lo asigne.");
    if (!canManage()) {
        app::ui::showPermissionDenied(this, denied);
        co_return;
    }
    QPointer<InventoryScreen> self(this);
    const TaxonomyKind kind = taxonomyKindOf(item.type);
    auto& repo = scope_.get<inventory::TaxonomyProviders>().repository();
    int count = 0;
    try {
        count = repo.countLinkedProducts(item.type, item.name);
    } catch (const std::exception& e) {
        app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
        co_return;
    }
    if (!isVisible()) co_return;
    auto parts = app::ui::makeDialog(this, QStringLiteral("taxonomyEditDialog"), QStringLiteral("Editar ") + kind.singular,
                                     420, QStringLiteral("edit"), kBlue);
    // The box appears only when a rename would reach products; with a count of zero the dialog
    // starts directly with the name field.
    if (count > 0) {
        auto* box = new QFrame(parts.dialog);
        box->setObjectName(QStringLiteral("taxonomyEditInfo"));
        box->setStyleSheet(QStringLiteral("#taxonomyEditInfo{background:#e3f2fd;border:1px solid #90caf9;"
                                          "border-radius:8px;}"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(box);
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("info"), kBlue, 22));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
        auto* info = app::ui::plainLabel(QStringLiteral("Vinculado a ") + QString::number(count) +
                                    QStringLiteral(" producto(s). Si cambias el nombre, se actualizará en todos ellos."),
                                box);
        info->setObjectName(QStringLiteral("taxonomyEditLinked"));
        info->setWordWrap(true);
        row->addWidget(info, 1);
        parts.body->addWidget(box);
    }
    auto name = textField(parts, QStringLiteral("Nombre *"), QStringLiteral("taxonomyEditName"), QStringLiteral("edit"));
    name.edit->setText(item.name);
    QLabel* nameError = app::ui::errorLine(parts.dialog, QStringLiteral("taxonomyEditNameError"));
    nameError->setAlignment(Qt::AlignLeft);
    parts.body->addWidget(nameError);
    // Stays null for types other than "attribute"; saveOnEnter and typedValues both accept that.
    QLineEdit* values = nullptr;
    if (item.type == QLatin1String("attribute")) {
        values = textField(parts, QStringLiteral("Valores sugeridos (separados por coma)"),
                           QStringLiteral("taxonomyEditValues"), QStringLiteral("list"),
                           QStringLiteral("Ej: Rojo, Azul, Verde"))
                     .edit;
        // Joined with commas because typedValues splits on them: [Rojo, Azul] is shown as "Rojo,
        // Azul" and, left untouched, is read back as the same two values.
        values->setText(item.values ? item.values->join(QStringLiteral(", ")) : QString());
    }
    QPlainTextEdit* description = descriptionField(parts, QStringLiteral("taxonomyEditDescription"));
    description->setPlainText(item.description.value_or(QString()));
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("taxonomyEditCancel"));
    auto* save = app::ui::primaryButton(parts, QStringLiteral("Guardar Cambios"), QStringLiteral("taxonomyEditSave"));
    connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    saveOnEnter(save, {name.edit, values});
    QDialog* dialog = parts.dialog;
    QLineEdit* nameEdit = name.edit;
    // The dialog is the connection's context, so the handler cannot run after the dialog and the
    // captured child widgets are destroyed. It contains no wait, which is why it needs no saving
    // flag like the one used for new items.
    connect(save, &QPushButton::clicked, dialog, [this, dialog, nameEdit, nameError, values, description, item, denied] {
        if (nameEdit->text().trimmed().isEmpty()) {
            app::ui::setError(nameError, QStringLiteral("El nombre no puede estar vacío"));
            return;
        }
        app::ui::setError(nameError, {});
        // Checked at the moment of saving as well, since the permission may have been withdrawn
        // while the dialog was open. The dialog is left open and nothing is written.
        if (!canManage()) {
            app::ui::showPermissionDenied(dialog, denied);
            return;
        }
        try {
            // The id selects the item, so the name is free to change.
            scope_.get<inventory::TaxonomyProviders>().repository().updateTaxonomyItem(
                item.id, nameEdit->text().trimmed(), typedDescription(description), typedValues(item.type, values));
        } catch (const std::exception& e) {
            // The dialog stays open with what was typed.
            app::ui::showSnackBar(this, errorText(e), app::ui::SnackKind::error);
            return;
        }
        invalidateLists(scope_, true);
        dialog->accept();
    });
    parts.dialog->open();
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    // Closing without saving ends here silently. After a save the lists are already invalidated,
    // so a hidden or destroyed screen misses only the message.
    if (!self || answer != QDialog::Accepted || !isVisible()) co_return;
    app::ui::showSnackBar(this, QStringLiteral("¡") + kind.singular + QStringLiteral(" actualizada con éxito!"),
                          app::ui::SnackKind::success);
}

// Builds the form and waits, while saveNewTaxonomyItem does the checks and the write. That
// coroutine accepts the dialog only after storing the item, which is what lets this one report
// success from the result alone.
QCoro::Task<void> InventoryScreen::showNewTaxonomyItemDialog(QString type) {
    QPointer<InventoryScreen> self(this);
    const TaxonomyKind kind = taxonomyKindOf(type);
    const bool attribute = type == QLatin1String("attribute");
    auto parts = app::ui::makeDialog(this, QStringLiteral("taxonomyNewDialog"), QStringLiteral("Nueva ") + kind.singular,
                                     420, kind.icon, app::ui::appliedTheme().scheme.primary);
    auto name = textField(parts, QStringLiteral("Nombre de la ") + kind.singular + QStringLiteral(" *"),
                          QStringLiteral("taxonomyNewName"), QStringLiteral("edit"),
                          attribute ? QStringLiteral("Ej: Color, Talle, Material")
                                    : QStringLiteral("Ej: Bebidas, Vaso, Nike"));
    QLabel* nameError = app::ui::errorLine(parts.dialog, QStringLiteral("taxonomyNewNameError"));
    nameError->setAlignment(Qt::AlignLeft);
    parts.body->addWidget(nameError);
    QLineEdit* values = nullptr;
    if (attribute)
        values = textField(parts, QStringLiteral("Valores sugeridos (separados por coma)"),
                           QStringLiteral("taxonomyNewValues"), QStringLiteral("list"),
                           QStringLiteral("Ej: Rojo, Azul, Verde ó S, M, L, XL"))
                     .edit;
    QPlainTextEdit* description = descriptionField(parts, QStringLiteral("taxonomyNewDescription"));
    auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("taxonomyNewCancel"));
    auto* save = app::ui::primaryButton(parts, QStringLiteral("Guardar"), QStringLiteral("taxonomyNewSave"),
                                        QStringLiteral("check"));
    connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
    saveOnEnter(save, {name.edit, values});
    QPointer<QDialog> dialog = parts.dialog;
    QLineEdit* nameEdit = name.edit;
    // One flag per dialog, shared by the click handler and each save it starts. Shared ownership
    // keeps it valid for a save still waiting after the dialog and its handler are gone.
    auto saving = std::make_shared<bool>(false);
    // The save coroutine receives the scope itself and not the screen, so it does not depend on
    // the screen still existing when it resumes.
    state::AppScope* scope = &scope_;
    QPointer<QLineEdit> valuesEdit = values;
    // Everything is captured by copy because the handler runs after this statement has finished.
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // its handle.
    connect(save, &QPushButton::clicked, parts.dialog, [=] {
        saveNewTaxonomyItem(scope, dialog, nameEdit, nameError, valuesEdit, description, type, saving);
    });
    parts.dialog->open();
    nameEdit->setFocus();
    const int answer = co_await app::ui::awaitDialog(parts.dialog);
    // Also covers the path where the user chose the existing similar item, since that rejects the
    // dialog.
    if (!self || answer != QDialog::Accepted || !isVisible()) co_return;
    app::ui::showSnackBar(this, QStringLiteral("¡") + kind.singular + QStringLiteral(" creada exitosamente!"),
                          app::ui::SnackKind::success);
}

}  // namespace bk::inventory::ui
