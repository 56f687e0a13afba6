/*
 * Keeps text from being read as markup in two ways: the label and tooltip helpers make it plain
 * from the start, and an application-wide event filter treats the rest when Qt polishes a label or
 * is about to show a tooltip. Two dynamic properties, set by the allow functions, are the
 * exceptions that filter reads. plainToolTip and isPlainToolTip share one wrapper text, so they
 * have to change together.
 */
#include "app/ui/plain_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QTabBar>
#include <QTextDocument>
#include <QToolTip>

namespace bk::app::ui {

namespace {

constexpr const char* kRichTextProperty = "bkRichText";
constexpr const char* kRichToolTipProperty = "bkRichToolTip";
// pre-wrap keeps the line breaks and repeated spaces that HTML would otherwise collapse.
const QString kTipOpen = QStringLiteral("<p style=\"white-space:pre-wrap\">");
const QString kTipClose = QStringLiteral("</p>");

// An item view gets its tooltip events on its viewport, so the view is looked up as the parent.
// `area` is the rectangle outside which the tooltip goes away; for a plain widget it stays null.
QString itemToolTip(QWidget* widget, const QPoint& pos, QRect* area) {
    if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget()); view && view->viewport() == widget) {
        const QModelIndex index = view->indexAt(pos);
        *area = view->visualRect(index);
        return index.data(Qt::ToolTipRole).toString();
    }
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        const int tab = tabs->tabAt(pos);
        *area = tabs->tabRect(tab);
        return tabs->tabToolTip(tab);
    }
    return widget->toolTip();
}

class PlainTextGuard : public QObject {
public:
    using QObject::QObject;

    // Returns true only after showing the escaped tooltip itself, which keeps Qt from showing the
    // raw text as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            // A tooltip's own label is left to QToolTip, which is given safe
            // texts below; a picture label has no text to guard.
            auto* label = qobject_cast<QLabel*>(watched);
            if (label && label->textFormat() == Qt::AutoText && label->windowType() != Qt::ToolTip &&
                !label->property(kRichTextProperty).toBool() && label->pixmap().isNull() && !label->movie())
                label->setTextFormat(Qt::PlainText);
            return false;
        }
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->property(kRichToolTipProperty).toBool()) return false;
        auto* help = static_cast<QHelpEvent*>(event);
        QRect area;
        const QString tip = itemToolTip(widget, help->pos(), &area);
        if (tip.isEmpty() || isPlainToolTip(tip)) return false;
        QToolTip::showText(help->globalPos(), plainToolTip(tip), widget, area, widget->toolTipDuration());
        return true;
    }
};

}  // namespace

QLabel* plainText(const QString& content, QWidget* parent, const QString& objectName) {
    QLabel* l = plainLabel(content, parent, objectName);
    l->setWordWrap(true);
    return l;
}

QLabel* plainLabel(const QString& content, QWidget* parent, const QString& objectName) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(content);
    if (!objectName.isEmpty()) l->setObjectName(objectName);
    return l;
}

QString plainToolTip(const QString& text) {
    if (isPlainToolTip(text)) return text;
    return kTipOpen + text.toHtmlEscaped() + kTipClose;
}

void setPlainToolTip(QWidget* widget, const QString& text) { widget->setToolTip(plainToolTip(text)); }

// Example: "<b>Ana</b>" looks like markup and has no wrapper, so it is false. plainToolTip turns
// it into the wrapper around "&lt;b&gt;Ana&lt;/b&gt;"; that still looks like markup as a whole,
// but no raw '<' is left inside, so it is true and is not escaped twice.
bool isPlainToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return true;
    if (!tip.startsWith(kTipOpen) || !tip.endsWith(kTipClose)) return false;
    return !QStringView(tip).mid(kTipOpen.size(), tip.size() - kTipOpen.size() - kTipClose.size()).contains(u'<');
}

void allowRichText(QLabel* label) {
    label->setProperty(kRichTextProperty, true);
    label->setTextFormat(Qt::RichText);
}

void allowRichToolTip(QWidget* widget) { widget->setProperty(kRichToolTipProperty, true); }

void installPlainTextGuard() {
    // The application owns the guard, and this pointer turns null when the guard is destroyed, so
    // an application created later can get its own.
    static QPointer<QObject> installed;
    if (!qApp || installed) return;
    installed = new PlainTextGuard(qApp);
    qApp->installEventFilter(installed);
}

}  // namespace bk::app::ui
