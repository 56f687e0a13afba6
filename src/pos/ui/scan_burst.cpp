#include "pos/ui/scan_burst.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/ui/dialog_frame.h"

namespace bk::pos::ui {

ScanGuard::ScanGuard(QDialog* dialog, QLabel* notice, const QString& byHand)
    : QObject(dialog),
      dialog_(dialog),
      notice_(notice),
      refusal_(QStringLiteral("Se escaneó el código %1: ") + byHand +
               QStringLiteral(". El código se agrega al ticket al cerrar esta ventana.")) {
    dialog->installEventFilter(this);
}

void ScanGuard::leaveAlone(QWidget* field) { free_.insert(field); }

bool ScanGuard::eventFilter(QObject* watched, QEvent* event) {
    // The keys go to whatever holds the focus once the dialog shows: a
    // field, a button. Each key is read once, where it first arrives.
    if (watched == dialog_ && event->type() == QEvent::Show) {
        for (QWidget* w : dialog_->findChildren<QWidget*>()) w->installEventFilter(this);
        return false;
    }
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget()) return false;
    if (free_.contains(watched)) {
        burst_.clear();
        return false;
    }
    auto* field = qobject_cast<QLineEdit*>(watched);
    const ScanBurst::Press press = burst_.press(*static_cast<QKeyEvent*>(event));
    if (press.code) {
        if (field) field->setText(before_);
        scanned_ << *press.code;
        app::ui::setError(notice_, refusal_.arg(*press.code));
        // The message whole, the rest as tall as before (a list keeps
        // within the window).
        app::ui::fitDialogHeight(dialog_);
        dialog_->adjustSize();
        QApplication::beep();
        return true;
    }
    if (press.fresh) before_ = field ? field->text() : QString();
    return press.innerSpace && qobject_cast<QAbstractButton*>(watched);
}

}  // namespace bk::pos::ui
