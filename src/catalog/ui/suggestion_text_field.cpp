/*
 * Pairs a line edit with two ways of picking a known text. Typing goes through typed() and
 * matches(), which filter the stored texts and fill the completer's popup, while the trailing
 * action opens a menu built from the full list. A pick from either is written back by its own
 * choose method, and in comma mode that adds to the text instead of replacing it. The offered
 * texts and their folded copies are kept as two parallel lists, replaced together.
 */
#include "catalog/ui/suggestion_text_field.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStringListModel>
#include <QVBoxLayout>

#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"
#include "platform/core/text_folding.h"

namespace bk::catalog::ui {

namespace {

constexpr int kListMaxHeight = 200;

// Without a comma the whole text counts as the last part. Spaces are kept, so "rojo, az" gives "
// az" and the caller trims.
QString lastPart(const QString& text) {
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    return comma < 0 ? text : text.mid(comma + 1);
}

}  // namespace

SuggestionTextField::SuggestionTextField(const QString& label, const QString& objectName, bool commaMode,
                                         QWidget* parent)
    : QWidget(parent), comma_(commaMode) {
    setObjectName(objectName + QStringLiteral("Box"));
    auto field = app::ui::makeFormField(label, objectName, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field.container);
    label_ = field.label;
    edit_ = field.edit;

    dropDown_ = new QAction(edit_);
    dropDown_->setObjectName(objectName + QStringLiteral("DropDown"));
    edit_->addAction(dropDown_, QLineEdit::TrailingPosition);
    connect(dropDown_, &QAction::triggered, this, &SuggestionTextField::openMenu);

    model_ = new QStringListModel(this);
    completer_ = new QCompleter(model_, this);
    // Attached with setWidget and not QLineEdit::setCompleter, so the line edit does not insert
    // completions itself and chooseFromList decides what is written.
    completer_->setWidget(edit_);
    // matches() has already filtered the model. A filtering mode would apply the completer's own
    // matching to the whole field text, which fails for a later comma part.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->popup()->setObjectName(objectName + QStringLiteral("List"));
    completer_->popup()->setMaximumHeight(kListMaxHeight);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& s) { chooseFromList(s); });
    // textEdited fires for user edits only, so the setText calls in the choose methods do not
    // reopen the list.
    connect(edit_, &QLineEdit::textEdited, this, &SuggestionTextField::typed);
    refreshDropDown();
}

void SuggestionTextField::setSuggestions(const QStringList& suggestions) {
    if (suggestions == all_) return;
    all_ = suggestions;
    lower_.clear();
    lower_.reserve(all_.size());
    // Index i here must stay the folded form of all_[i], because matches() tests one list and
    // returns from the other.
    for (const auto& s : all_) lower_.append(foldForSearch(s));
    refreshDropDown();
}

void SuggestionTextField::refreshDropDown() {
    const bool has = !all_.isEmpty();
    // The icon is rebuilt only when the list turns from empty to filled or back; the first flag
    // lets the initial call through.
    if (hasDropDownIcon_ && iconHasOptions_ == has) return;
    const auto& scheme = app::ui::appliedTheme().scheme;
    dropDown_->setIcon(app::ui::materialIcon(QStringLiteral("arrow_drop_down"),
                                             has ? scheme.onSurfaceVariant : QColor(0x9e, 0x9e, 0x9e), 24));
    dropDown_->setToolTip(has ? QStringLiteral("Ver lista completa") : QStringLiteral("Aún no hay opciones guardadas"));
    hasDropDownIcon_ = true;
    iconHasOptions_ = has;
}

QStringList SuggestionTextField::matches(const QString& text) const {
    const QString query = foldForSearch((comma_ ? lastPart(text) : text).trimmed());
    // An empty query offers everything, as after "rojo, " in comma mode.
    if (query.isEmpty()) return all_;
    QStringList out;
    for (qsizetype i = 0; i < lower_.size(); ++i)
        if (lower_[i].contains(query)) out.append(all_[i]);
    return out;
}

void SuggestionTextField::typed(const QString& text) {
    const QStringList found = matches(text);
    model_->setStringList(found);
    if (found.isEmpty()) {
        completer_->popup()->hide();
        return;
    }
    QRect under = edit_->rect();
    completer_->complete(under);
}

QAbstractItemView* SuggestionTextField::popup() const { return completer_->popup(); }

void SuggestionTextField::chooseFromList(const QString& suggestion) {
    if (!comma_) {
        edit_->setText(suggestion);
    } else {
        // Splitting an empty text still yields one empty part, so last() is valid. With "rojo,az"
        // and the choice "Azul" the field becomes "rojo, Azul, ", ready for the next entry.
        QStringList parts = edit_->text().split(QLatin1Char(','));
        parts.last() = suggestion;
        for (auto& p : parts) p = p.trimmed();
        edit_->setText(parts.join(QStringLiteral(", ")) + QStringLiteral(", "));
    }
    edit_->setCursorPosition(int(edit_->text().size()));
    completer_->popup()->hide();
}

void SuggestionTextField::chooseFromMenu(const QString& suggestion) {
    if (!comma_) {
        edit_->setText(suggestion);
    } else {
        QString t = edit_->text().trimmed();
        if (t.isEmpty()) {
            edit_->setText(suggestion);
        } else {
            // The menu appends and does not replace a half-typed part: "rojo," and "rojo" both
            // become "rojo, Azul, ".
            if (t.endsWith(QLatin1Char(','))) t.chop(1);
            edit_->setText(t + QStringLiteral(", ") + suggestion + QStringLiteral(", "));
        }
    }
    edit_->setCursorPosition(int(edit_->text().size()));
}

void SuggestionTextField::openMenu() {
    if (all_.isEmpty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(objectName() + QStringLiteral("Menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& s : all_) {
        QAction* a = menu->addAction(s);
        // The text is captured by value because popup() returns at once and the list may be
        // replaced while the menu is open.
        connect(a, &QAction::triggered, this, [this, s] { chooseFromMenu(s); });
    }
    // Lines up the menu's right edge with the field's, just below it.
    menu->popup(edit_->mapToGlobal(QPoint(edit_->width() - menu->sizeHint().width(), edit_->height())));
}

}  // namespace bk::catalog::ui
