#pragma once

// "¿Olvidaste la clave? Recuperar con código": a two-step dialog. Step 1
// takes a recovery code and checks it; step 2 sets a new password and PIN
// for an active administrator. Every refusal shows its reason in the red
// line under the fields and keeps the dialog open with its inputs.

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "data/user.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace bk::state {
class AppScope;
}

namespace bk::app::ui {

class RecoveryDialog : public QDialog {
    Q_OBJECT
public:
    RecoveryDialog(state::AppScope& scope, QString accountKey, QWidget* parent = nullptr);

    int step() const { return step_; }
    bool isDone() const { return done_; }
    QString errorLine() const;

    // "Validar código": step 1; on success the dialog moves to step 2.
    void validateRecoveryCode();
    // "Guardar clave": step 2; on success the dialog closes as accepted.
    QCoro::Task<void> recoverAdministrator();

private:
    void showStep(int step);
    void setError(const QString& text);
    QWidget* buildCodeStep();
    QWidget* buildCredentialsStep();

    state::AppScope& scope_;
    QString accountKey_;
    int step_ = 1;
    bool done_ = false;
    bool saving_ = false;
    std::vector<data::User> admins_;
    QString validatedCode_;

    QLabel* title_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* validate_ = nullptr;
    QPushButton* save_ = nullptr;

    QLineEdit* code_ = nullptr;
    QLabel* singleAdmin_ = nullptr;
    QLabel* chooseLabel_ = nullptr;
    QComboBox* adminChoice_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* repeated_ = nullptr;
    QLineEdit* pin_ = nullptr;
};

// openRecoveryDialog: without a verification key an orange notice and no
// dialog (null); otherwise the dialog at step 1, window-modal over `screen`.
// When it closes after a recovery, a green notice; any other close changes
// nothing. The dialog deletes itself when closed.
RecoveryDialog* openRecoveryDialog(QWidget* screen, state::AppScope& scope);

}  // namespace bk::app::ui
