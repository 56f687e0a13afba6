// The online store's dialogs: changing the subdomain and creating the store
// from a template.

#include "webstore/ui/online_store_screen.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"
#include "webstore/store_setup.h"
#include "webstore/ui/online_store_parts.h"

namespace bk::webstore::ui {

namespace {

using store_parts::iconLabel;
using store_parts::kBlueGrey;
using store_parts::text;
using store_parts::textValue;

const QColor kDarkGreen(0x2E, 0x7D, 0x32);

// A line edit whose text is kept as its slug while the user types.
void keepSlugged(QLineEdit* edit, std::function<void()> after = {}) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, after](const QString& typed) {
        const QString slug = slugify(typed);
        if (slug != typed) {
            edit->setText(slug);
            edit->setCursorPosition(int(slug.size()));
        }
        if (after) after();
    });
}

// `edit` is only the first parent: once the row joins the dialog's layout, the label belongs to
// the dialog's widget tree.
QLabel* suffixLabel(QLineEdit* edit, const QString& suffix) {
    auto* label = app::ui::plainLabel(QStringLiteral(".") + suffix, edit);
    label->setObjectName(QStringLiteral("storeSubdomainSuffix"));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(kBlueGrey.name()));
    return label;
}

}  // namespace

// Returns the dialog without running it here. `values` is written on every edit, not on "Guardar",
// so after a cancel it still holds what was typed; the caller has to go by the dialog's result.
// The lambdas share ownership of `values`, which keeps it alive as long as the field can report
// edits.
QDialog* subdomainDialog(QWidget* parent, const QString& slug, const QString& suffix,
                         std::shared_ptr<SetupDialogValues> values) {
    app::ui::DialogParts parts =
        app::ui::makeDialog(parent, QStringLiteral("storeSubdomainDialog"), QStringLiteral("Cambiar subdominio"), 460);
    auto* caption = text(QStringLiteral("Subdominio"), {}, kBlueGrey, false, 12);
    parts.body->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* edit = new QLineEdit(slug);
    edit->setObjectName(QStringLiteral("storeSubdomainField"));
    row->addWidget(edit, 1);
    row->addWidget(suffixLabel(edit, suffix));
    parts.body->addLayout(row);
    parts.body->addWidget(text(QStringLiteral("El subdominio viejo deja de funcionar al cambiarlo. Los dominios propios "
                                              "conectados no se tocan."),
                               QStringLiteral("storeSubdomainNote"), kBlueGrey, false, 12));
    app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("storeSubdomainCancel"));
    QPushButton* save = app::ui::primaryButton(parts, QStringLiteral("Guardar"), QStringLiteral("storeSubdomainSave"));
    // The button is looked up by its object name, so this string must stay equal to the one given
    // to dialogButton() above, or "Cancelar" is left unconnected.
    QObject::connect(parts.dialog->findChild<QPushButton*>(QStringLiteral("storeSubdomainCancel")),
                     &QPushButton::clicked, parts.dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, parts.dialog, &QDialog::accept);
    values->subdomain = slug;
    const auto follow = [edit, save, values] {
        values->subdomain = edit->text();
        // The initial `slug` is put in the field as it came, without passing through keepSlugged,
        // so the check slugifies the text again. Text with nothing usable in it disables
        // "Guardar".
        save->setEnabled(!slugify(edit->text()).isEmpty());
    };
    keepSlugged(edit, follow);
    // Text given to the constructor emits no textEdited, so this call sets the button's first
    // state.
    follow();
    edit->setFocus();
    return parts.dialog;
}

// Name, subdomain and template all flow into `values` while the dialog is open, whether it ends in
// accept or reject. `baseDomain` only words the note under the subdomain field, while
// `defaultDomain` only feeds the live preview.
QDialog* storeCreationDialog(QWidget* parent, const std::vector<QJsonObject>& templates, const QString& defaultDomain,
                             const std::optional<QString>& baseDomain, std::shared_ptr<SetupDialogValues> values) {
    app::ui::DialogParts parts =
        app::ui::makeDialog(parent, QStringLiteral("storeCreateDialog"), QStringLiteral("Crear mi tienda"), 500);
    QVBoxLayout* body = app::ui::scrollingBody(parts, QStringLiteral("storeCreateBody"));
    auto* nameCaption = text(QStringLiteral("Nombre de la tienda"), {}, kBlueGrey, false, 12);
    body->addWidget(nameCaption);
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("storeCreateName"));
    body->addWidget(name);
    auto* preview = text(QString(), QStringLiteral("storeCreatePreview"), kDarkGreen, false, 12);
    body->addWidget(preview);
    body->addWidget(text(QStringLiteral("Subdominio (obligatorio)"), {}, kBlueGrey, false, 12));
    auto* sub = new QLineEdit;
    sub->setObjectName(QStringLiteral("storeCreateSubdomain"));
    sub->setPlaceholderText(QStringLiteral("Ej: almacenlunar (letras, números y guiones)"));
    body->addWidget(sub);
    // A missing base domain and an empty one are treated alike: both give the note about the
    // Builder's domain.
    const QString base = baseDomain.value_or(QString());
    body->addWidget(text(base.isEmpty()
                             ? QStringLiteral("La tienda queda publicada en el dominio del Builder (podés cambiarlo "
                                              "después).")
                             : QStringLiteral("La tienda queda publicada en <subdominio>.") + base +
                                   QStringLiteral(" (podés cambiarlo después)."),
                         QStringLiteral("storeCreateWhere"), kBlueGrey, false, 12));
    // Without templates there is no box, and `values->templateKey` stays as the caller set it.
    if (!templates.empty()) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("storeCreateTemplateBox"));
        // The selector names this one frame because QLabel derives from QFrame: a bare QFrame rule
        // would also draw the border around the labels inside.
        box->setStyleSheet(QStringLiteral("QFrame#storeCreateTemplateBox{border:1px solid %1;border-radius:6px;}")
                               .arg(kBlueGrey.name()));
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(10, 6, 10, 10);
        auto* label = new QWidget;
        auto* labelRow = new QHBoxLayout(label);
        labelRow->setContentsMargins(0, 0, 0, 0);
        labelRow->addWidget(iconLabel(QStringLiteral("dashboard"), kBlueGrey, 16));
        labelRow->addWidget(text(QStringLiteral("Plantilla"), {}, kBlueGrey, false, 12), 1);
        boxColumn->addWidget(label);
        auto* combo = new QComboBox;
        combo->setObjectName(QStringLiteral("storeCreateTemplate"));
        combo->setPlaceholderText(QStringLiteral("Elegir plantilla"));
        // The width follows the ten-character minimum below instead of the longest template label,
        // so a long label cannot widen the dialog.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
        for (const QJsonObject& t : templates) {
            const QString key = textValue(t, "key");
            const QString shown = textValue(t, "label");
            // The key travels as item data, so an entry with an empty label can show its key and
            // the choice is still read the same way.
            combo->addItem(shown.isEmpty() ? key : shown, key);
        }
        // Nothing starts selected: the placeholder shows, and the template key is not touched
        // until the user picks an entry.
        combo->setCurrentIndex(-1);
        // activated fires only on a user's choice, so filling the list or resetting the index
        // never writes a key.
        QObject::connect(combo, &QComboBox::activated, combo,
                         [combo, values](int index) { values->templateKey = combo->itemData(index).toString(); });
        boxColumn->addWidget(combo);
        body->addWidget(box);
    }
    app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("storeCreateCancel"));
    QPushButton* create = app::ui::primaryButton(parts, QStringLiteral("Crear"), QStringLiteral("storeCreateConfirm"));
    QObject::connect(parts.dialog->findChild<QPushButton*>(QStringLiteral("storeCreateCancel")), &QPushButton::clicked,
                     parts.dialog, &QDialog::reject);
    QObject::connect(create, &QPushButton::clicked, parts.dialog, &QDialog::accept);

    // Turns true at the first hand edit of the subdomain and never goes back, even if the field is
    // emptied. It is shared because two handlers hold copies of the pointer.
    auto manual = std::make_shared<bool>(false);
    QDialog* dialog = parts.dialog;
    const auto follow = [dialog, name, sub, preview, create, values, defaultDomain] {
        values->name = name->text();
        values->subdomain = sub->text();
        const QString slug = slugify(sub->text());
        const bool shown = !sub->text().trimmed().isEmpty();
        // The content takes only the height it needs.
        if (shown == preview->isHidden()) {
            preview->setVisible(shown);
            app::ui::fitDialogHeight(dialog);
        }
        // With slug "almacenlunar" and `defaultDomain` "dominio" the line ends in
        // "almacenlunar.dominio".
        preview->setText(QStringLiteral("Tu web quedará en: ") + slug + QLatin1Char('.') + defaultDomain);
        // A name of spaces alone counts as empty, and a subdomain must leave a non-empty slug.
        create->setEnabled(!name->text().trimmed().isEmpty() && !slug.isEmpty());
    };
    QObject::connect(name, &QLineEdit::textEdited, name, [name, sub, manual, follow] {
        // setText() does not emit textEdited, so filling the subdomain from the name does not set
        // `manual`; for the same reason follow() has to be called here by hand.
        if (!*manual) sub->setText(slugify(name->text()));
        follow();
    });
    QObject::connect(sub, &QLineEdit::textEdited, sub, [manual] { *manual = true; });
    keepSlugged(sub, follow);
    // An explicit hide keeps the label out when the dialog shows its children. The follow() below
    // then finds shown false and hidden true, and leaves it alone.
    preview->hide();
    follow();
    name->setFocus();
    app::ui::fitDialogHeight(parts.dialog);
    return parts.dialog;
}

}  // namespace bk::webstore::ui
