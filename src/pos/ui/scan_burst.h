#pragma once

// Keeps a scanner's codes out of the dialogs opened over the sale.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/ui/scan_burst.h"

class QDialog;
class QWidget;
class QLabel;

namespace bk::pos::ui {

using app::ui::ScanBurst;

// Guards a dialog opened over the sale against the scanner: keys that reach
// it at a scanner's speed and end in Enter are a code, never a choice or a
// quantity. The Enter does nothing, a field gets back what it held before
// the keys, `notice` says a code was scanned and that `byHand` ("la cantidad
// se escribe a mano"), and the dialog stays open; the codes are kept for the
// caller to ring once it closes.
class ScanGuard : public QObject {
public:
    ScanGuard(QDialog* dialog, QLabel* notice, const QString& byHand);
    const QStringList& scanned() const { return scanned_; }
    // The whole line said for a code (%1), where the closing of the dialog
    // does not always ring it.
    void setRefusal(const QString& refusal) { refusal_ = refusal; }
    // A field that takes scanned codes of its own (a voucher's): its keys
    // and Enter go on as typed.
    void leaveAlone(QWidget* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* dialog_;
    QLabel* notice_;
    QString refusal_;
    QStringList scanned_;
    QSet<const QObject*> free_;
    ScanBurst burst_;
    QString before_;  // the focused field before the current run of keys
};

}  // namespace bk::pos::ui
