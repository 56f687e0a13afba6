#pragma once

// Whether a window shows its texts whole: every label and button shown in it
// has the room its text needs (the lines a wrapping one needs at its width,
// the whole line of any other) and stands inside the window and its parents.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include "app/ui/controls.h"

namespace bk::test {

namespace whole_texts_detail {

inline QString describe(const QWidget* w, const QString& text, const QString& why) {
    return QStringLiteral("%1 \"%2\" (%3x%4): %5")
        .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(), text)
        .arg(w->width())
        .arg(w->height())
        .arg(why);
}

// Cut by the window or a parent: the part of `w` that shows is not all of it.
// What a scroll area hides is reached by scrolling and does not count.
inline bool clipped(const QWidget* w, const QWidget* root) {
    QRect shown(w->mapTo(root, QPoint(0, 0)), w->size());
    const QRect whole = shown;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p->parentWidget()) &&
            static_cast<const QAbstractScrollArea*>(p->parentWidget())->viewport() == p)
            break;
        shown &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
        if (p == root) break;
    }
    return shown != whole;
}

inline int widestWord(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    return widest;
}

}  // namespace whole_texts_detail

// What does not show whole, one line each; empty when every text does.
inline QStringList cutTexts(QWidget* root) {
    using namespace whole_texts_detail;
    QStringList cut;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(root) || l->text().isEmpty()) continue;
        const QString text = l->text();
        if (clipped(l, root)) cut << describe(l, text, QStringLiteral("outside its window"));
        if (auto* elided = dynamic_cast<app::ui::ElidedLabel*>(l)) {
            if (elided->text() != elided->fullText()) cut << describe(l, elided->fullText(), QStringLiteral("elided"));
            continue;
        }
        const int room = l->contentsRect().width() - 2 * l->margin() - std::max(0, l->indent());
        if (l->wordWrap()) {
            if (l->height() < l->heightForWidth(l->width()))
                cut << describe(l, text, QStringLiteral("needs %1 high").arg(l->heightForWidth(l->width())));
            if (widestWord(l->fontMetrics(), text) > room) cut << describe(l, text, QStringLiteral("a word is wider"));
        } else if (l->width() < l->sizeHint().width() || l->height() < l->fontMetrics().height()) {
            cut << describe(l, text, QStringLiteral("needs %1 wide").arg(l->sizeHint().width()));
        }
    }
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(root) || b->text().isEmpty()) continue;
        if (clipped(b, root)) cut << describe(b, b->text(), QStringLiteral("outside its window"));
        if (b->hasHeightForWidth()) {
            // A wrapping button: the lines it needs at its width, and room for its longest word
            // beside its icon and padding.
            if (b->height() < b->heightForWidth(b->width()))
                cut << describe(b, b->text(), QStringLiteral("needs %1 high").arg(b->heightForWidth(b->width())));
            const int iconPart = b->icon().isNull() ? 0 : b->iconSize().width() + 8;
            if (widestWord(b->fontMetrics(), b->text()) + iconPart + 24 > b->width())
                cut << describe(b, b->text(), QStringLiteral("a word is wider"));
        } else if (b->width() < b->sizeHint().width() || b->height() < b->fontMetrics().height()) {
            cut << describe(b, b->text(), QStringLiteral("needs %1 wide").arg(b->sizeHint().width()));
        }
    }
    return cut;
}

}  // namespace bk::test
