/*
 * Builds two permission lists from the application's permission catalog: check boxes for a plain
 * set of codes, and three-state rows for one user's exceptions to a role. A click does not change
 * the stored sets. The editor works out the new sets and hands them to its onChange callback, and
 * the owner brings them back through setCodes() or setValues(), which redraw the rows without
 * calling the callback. An owner that does not bring them back leaves the next click starting from
 * the old sets.
 */
#include "settings/ui/permission_editors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/permissions.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "settings/ui/settings_widgets.h"

namespace bk::settings::ui {

namespace {

QLabel* moduleTitle(const QString& text, QWidget* parent) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; padding-top: 8px;"));
    return label;
}

QLabel* smallGrey(const QString& text, QWidget* parent) {
    auto* label = app::ui::plainLabel(text, parent);
    label->setProperty(app::ui::kRoleProperty, QStringLiteral("muted"));
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    return label;
}

// Both editors use this for the object names of their rows, so a row can be found by its
// permission code. If both are under one parent, search within the editor, because the names
// repeat.
QString rowName(const QString& code) { return QStringLiteral("bkPerm_") + code; }

}  // namespace

// ------------------------------------------------------------------ PermissionEditor

PermissionEditor::PermissionEditor(const QSet<QString>& codes, std::function<void(const QSet<QString>&)> onChange,
                                   bool readOnly, QWidget* parent)
    : QWidget(parent), codes_(codes), onChange_(std::move(onChange)) {
    // Builds all rows first and ends with setCodes(), which needs rows_ to be filled. `onChange`
    // must be callable unless the editor is read-only, as the handlers call it without a test.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Read-only mode shows a note in place of the two bulk buttons. The permission rows are still
    // listed below, but disabled.
    if (readOnly) {
        auto* note = new QFrame(this);
        note->setObjectName(QStringLiteral("bkFullAccessNote"));
        note->setStyleSheet(QStringLiteral("QFrame#bkFullAccessNote { border: 1px solid palette(mid); "
                                           "border-radius: 8px; }"));
        auto* row = new QHBoxLayout(note);
        row->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(note);
        icon->setPixmap(app::ui::materialPixmap(QStringLiteral("admin_panel_settings"),
                                                app::ui::appliedTheme().scheme.primary, 22));
        auto* text = new QLabel(QStringLiteral("Este rol tiene acceso total a todos los módulos."), note);
        text->setWordWrap(true);
        row->addWidget(icon);
        row->addWidget(text, 1);
        column->addWidget(note);
    } else {
        auto* row = new QHBoxLayout;
        auto* all = iconButton(QStringLiteral("Seleccionar todo"), QStringLiteral("done_all"),
                               QStringLiteral("bkPermSelectAll"), this, QStringLiteral("outlined"));
        auto* none = iconButton(QStringLiteral("Ninguno"), QStringLiteral("remove_done"),
                                QStringLiteral("bkPermSelectNone"), this, QStringLiteral("outlined"));
        connect(all, &QPushButton::clicked, this, [this] {
            // Takes every known key from the application instead of collecting the rows, and
            // replaces the whole set. Codes outside that list are dropped, as they are by
            // "Ninguno".
            const QStringList& keys = app::allPermissionKeys();
            onChange_(QSet<QString>(keys.begin(), keys.end()));
        });
        connect(none, &QPushButton::clicked, this, [this] { onChange_(QSet<QString>()); });
        row->addWidget(all);
        row->addWidget(none);
        row->addStretch(1);
        column->addLayout(row);
    }
    const auto& theme = app::ui::appliedTheme();
    QColor faded = theme.scheme.onSurface;
    faded.setAlphaF(0.38);
    // Each combination of checked and enabled gets its own image. The :disabled rules carry one
    // more state than the plain ones, so they win for disabled boxes and show the faded icons.
    setStyleSheet(QStringLiteral("QCheckBox { spacing: 10px; }"
                                 "QCheckBox::indicator { width: 22px; height: 22px; }"
                                 "QCheckBox::indicator:checked { image: url(%1); }"
                                 "QCheckBox::indicator:unchecked { image: url(%2); }"
                                 "QCheckBox::indicator:checked:disabled { image: url(%3); }"
                                 "QCheckBox::indicator:unchecked:disabled { image: url(%4); }")
                      .arg(app::ui::materialIconFile(QStringLiteral("check_box"), theme.scheme.primary, 22),
                           app::ui::materialIconFile(QStringLiteral("check_box_outline_blank"),
                                                     theme.scheme.onSurfaceVariant, 22),
                           app::ui::materialIconFile(QStringLiteral("check_box"), faded, 22),
                           app::ui::materialIconFile(QStringLiteral("check_box_outline_blank"), faded, 22)));
    for (const auto& module : app::permissionCatalog()) {
        column->addWidget(moduleTitle(module.title, this));
        for (const auto& item : module.items) {
            auto* box = new QCheckBox(item.label, this);
            box->setObjectName(rowName(item.key));
            box->setEnabled(!readOnly);
            // Listens to clicked, which setChecked() does not emit, so setCodes() cannot trigger
            // the callback. The code is copied into the handler.
            connect(box, &QCheckBox::clicked, this, [this, code = item.key](bool checked) {
                // Works on a copy. With codes_ = {a, b}, ticking c reports {a, b, c} while codes_
                // stays {a, b} until setCodes() is called.
                QSet<QString> copy = codes_;
                if (checked) copy.insert(code);
                else copy.remove(code);
                onChange_(copy);
            });
            auto* code = smallGrey(item.key, this);
            // The indent of 32 is the 22 pixel indicator plus the 10 pixel spacing from the style
            // sheet, which lines the code up with the label above it. Change them together.
            code->setContentsMargins(32, 0, 0, 4);
            column->addWidget(box);
            column->addWidget(code);
            rows_[item.key] = box;
        }
    }
    setCodes(codes);
}

// Replaces the set and redraws the boxes. Codes without a row are kept in codes_, so they remain
// part of what a later click on a single box reports.
void PermissionEditor::setCodes(const QSet<QString>& codes) {
    codes_ = codes;
    for (auto& [code, box] : rows_) {
        // Silences the box while its state is set by code, so that nothing connected to toggled
        // takes this for a user action.
        const QSignalBlocker block(box);
        box->setChecked(codes_.contains(code));
    }
}

// Gives null for a code that is not in the catalog, so callers have to test the result.
QCheckBox* PermissionEditor::row(const QString& code) const {
    auto it = rows_.find(code);
    return it == rows_.end() ? nullptr : it->second;
}

// ------------------------------------------------------------------ PermissionStateRow

PermissionStateRow::PermissionStateRow(const QString& code, const QString& label, bool inRole, QWidget* parent)
    : QFrame(parent), code_(code), box_(new QLabel(this)) {
    // Shows the row as inherited at first. setInRole() needs subtitle_, so the label is created
    // before that call.
    setObjectName(rowName(code));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(10);
    row->addWidget(box_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(app::ui::plainLabel(label, this));
    subtitle_ = smallGrey(code, this);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    setInRole(inRole);
    setState(State::inherited);
}

// Only the subtitle changes: the code alone, or the code followed by " • en el rol". The state
// icon is independent of it, so a revoked permission can still be marked as part of the role.
void PermissionStateRow::setInRole(bool inRole) {
    subtitle_->setText(inRole ? code_ + QStringLiteral(" • en el rol") : code_);
}

// The order of taps is inherited, revoked, granted and back to inherited.
PermissionStateRow::State PermissionStateRow::next(State state) {
    switch (state) {
        case State::inherited: return State::revoked;
        case State::revoked: return State::granted;
        case State::granted: return State::inherited;
    }
    return State::inherited;
}

// Stores and draws the state without calling onTap. The icon and colour set first are those of the
// inherited state; the branches replace them for the other two.
void PermissionStateRow::setState(State state) {
    state_ = state;
    QString icon = QStringLiteral("indeterminate_check_box");
    QColor color = app::ui::appliedTheme().scheme.onSurfaceVariant;
    if (state == State::granted) {
        icon = QStringLiteral("check_box");
        color = successGreen();
    } else if (state == State::revoked) {
        icon = QStringLiteral("check_box_outline_blank");
        color = dangerRed();
    }
    if (!editable_) color.setAlphaF(0.45);
    box_->setPixmap(app::ui::materialPixmap(icon, color, 22));
}

void PermissionStateRow::setEditable(bool editable) {
    editable_ = editable;
    setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Redraws the unchanged state, because the fading of the icon depends on editable_.
    setState(state_);
}

void PermissionStateRow::mouseReleaseEvent(QMouseEvent* e) {
    // Counts as a tap only if the left button is released inside the row, so dragging off the row
    // cancels it. onTap receives the state that should follow; state_ itself changes only through
    // setState().
    if (editable_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap)
        onTap(next(state_));
    QFrame::mouseReleaseEvent(e);
}

// ------------------------------------------------------------------ UserPermissionEditor

UserPermissionEditor::UserPermissionEditor(const QSet<QString>& base, const QSet<QString>& extras,
                                           const QSet<QString>& denies, Change onChange, bool editable,
                                           QWidget* parent)
    : QWidget(parent), base_(base), extras_(extras), denies_(denies), onChange_(std::move(onChange)),
      editable_(editable) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("bkUserPermCount"));
    count_->setWordWrap(true);
    header->addWidget(count_, 1);
    reset_ = new QPushButton(QStringLiteral("Restablecer"), this);
    reset_->setObjectName(QStringLiteral("bkUserPermReset"));
    reset_->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
    reset_->setEnabled(editable_);
    // Two empty sets mean no exceptions, so the user is back to exactly what the role gives.
    connect(reset_, &QPushButton::clicked, this, [this] { onChange_({}, {}); });
    header->addWidget(reset_);
    column->addLayout(header);

    for (const auto& module : app::permissionCatalog()) {
        column->addWidget(moduleTitle(module.title, this));
        for (const auto& item : module.items) {
            // The `false` is only a starting value. refresh() at the end of the constructor sets
            // the role mark and the state of each row.
            auto* row = new PermissionStateRow(item.key, item.label, false, this);
            row->setEditable(editable_);
            row->onTap = [this, code = item.key](PermissionStateRow::State state) {
                QSet<QString> extras = extras_, denies = denies_;
                // Removing the code from both sets first ensures it ends up in at most one. From
                // inherited, the first tap puts it in denies, the second moves it to extras, and
                // the third leaves it in neither, provided the owner returns each result through
                // setValues().
                extras.remove(code);
                denies.remove(code);
                if (state == PermissionStateRow::State::granted) extras.insert(code);
                else if (state == PermissionStateRow::State::revoked) denies.insert(code);
                onChange_(extras, denies);
            };
            column->addWidget(row);
            rows_[item.key] = row;
        }
    }

    auto* legend = new QHBoxLayout;
    legend->setContentsMargins(0, 10, 0, 0);
    legend->setSpacing(6);
    // Icons and colours repeat those in PermissionStateRow::setState(). Change both together, or
    // the legend no longer explains the rows.
    const std::tuple<QString, QColor, QString> signs[] = {
        {QStringLiteral("check_box"), successGreen(), QStringLiteral("Otorgado")},
        {QStringLiteral("check_box_outline_blank"), dangerRed(), QStringLiteral("Revocado")},
        {QStringLiteral("indeterminate_check_box"), app::ui::appliedTheme().scheme.onSurfaceVariant,
         QStringLiteral("Hereda del rol")},
    };
    for (const auto& [icon, color, text] : signs) {
        auto* mark = new QLabel(this);
        mark->setPixmap(app::ui::materialPixmap(icon, color, 18));
        legend->addWidget(mark);
        legend->addWidget(smallGrey(text, this));
        legend->addSpacing(10);
    }
    legend->addStretch(1);
    column->addLayout(legend);
    refresh();
}

// Takes all three sets at once, so the rows are redrawn from a matching role and exceptions and
// not from a mix of old and new.
void UserPermissionEditor::setValues(const QSet<QString>& base, const QSet<QString>& extras,
                                     const QSet<QString>& denies) {
    base_ = base;
    extras_ = extras;
    denies_ = denies;
    refresh();
}

PermissionStateRow* UserPermissionEditor::row(const QString& code) const {
    auto it = rows_.find(code);
    return it == rows_.end() ? nullptr : it->second;
}

void UserPermissionEditor::refresh() {
    // Counts exceptions, not effective permissions: two extras and one deny give 3. Codes without
    // a row count as well.
    const int n = int(extras_.size() + denies_.size());
    count_->setText(n == 0 ? QStringLiteral("Hereda todos los permisos del rol.")
                           : QString::number(n) + QStringLiteral(" permisos personalizados sobre el rol."));
    reset_->setVisible(n > 0);
    for (auto& [code, row] : rows_) {
        row->setInRole(base_.contains(code));
        // Extras are tested first, so a code present in both sets is shown as granted, though it
        // counts twice above.
        row->setState(extras_.contains(code)   ? PermissionStateRow::State::granted
                      : denies_.contains(code) ? PermissionStateRow::State::revoked
                                               : PermissionStateRow::State::inherited);
    }
}

}  // namespace bk::settings::ui
