#pragma once

// The certificate wizard: generates the private key and the certificate
// request, explains how to upload the request at the agency's portal, takes
// the certificate it issues and checks that the point of sale is enabled for
// web services. The paths reach the caller only through `onFinish`.

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QFrame;

namespace bk::app::ui {
class ButtonBusyIcon;
}

namespace bk::invoicing::ui {

// Opens the agency's online-services portal in the browser; a refused
// address shows nothing.
void openArcaPortal();

class ArcaSetupWizard : public QDialog {
    Q_OBJECT
public:
    using OnFinish = std::function<void(const QString& keyPath, const std::optional<QString>& certificatePath)>;

    ArcaSetupWizard(QWidget* parent, QString cuit, QString businessName, int64_t pointOfSale, bool isProduction,
                    OnFinish onFinish);

    // Opens a wizard that deletes itself when closed.
    static ArcaSetupWizard* open(QWidget* parent, QString cuit, QString businessName, int64_t pointOfSale,
                                 bool isProduction, OnFinish onFinish);

    int currentStep() const { return step_; }
    bool isGenerating() const { return generating_; }
    bool isVerifying() const { return verifying_; }
    bool isPointOfSaleReady() const { return pointOfSaleReady_; }
    std::optional<QString> keyPath() const { return keyPath_; }
    std::optional<QString> certificatePath() const { return certificatePath_; }
    std::optional<QString> statusText() const { return status_; }
    std::optional<QString> errorText() const { return error_; }
    bool isCompact() const { return compact_; }

    // A tap on a step's title.
    void tapStep(int step);
    void pickCertificateFile();
    QCoro::Task<void> generate();
    QCoro::Task<void> verifyWizardPointOfSale();

protected:
    void done(int result) override;

private:
    static QCoro::Task<void> runGeneration(QPointer<ArcaSetupWizard> self);
    static QCoro::Task<void> runVerification(QPointer<ArcaSetupWizard> self);
    static bool alive(const QPointer<ArcaSetupWizard>& self) { return self && !self->closed_; }

    QWidget* buildHeader();
    QWidget* buildStepHeader(int step);
    QWidget* buildDataPage();
    QWidget* buildUploadPage();
    QWidget* buildCertificatePage();
    QWidget* buildPointOfSalePage();
    void refresh();
    QString requestFileName() const;

    QString cuit_;
    QString businessName_;
    int64_t pointOfSale_;
    bool isProduction_;
    OnFinish onFinish_;
    bool compact_ = false;
    bool closed_ = false;

    int step_ = 0;
    bool generating_ = false;
    std::optional<QString> keyPath_, csrPath_, folder_;
    std::optional<QString> certificatePath_;
    std::optional<QString> error_;
    bool verifying_ = false;
    bool pointOfSaleReady_ = false;
    std::optional<QString> status_;
    QList<int> numbers_;

    QWidget* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QFrame* errorBanner_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    std::array<QWidget*, 4> headers_{};
    std::array<QLabel*, 4> circles_{};
    std::array<QLabel*, 4> titles_{};
    std::array<QWidget*, 4> pages_{};

    QLineEdit* cuitEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QPushButton* generateButton_ = nullptr;
    app::ui::ButtonBusyIcon* generateBusy_ = nullptr;
    QLabel* successText_ = nullptr;
    QLabel* uploadLine4_ = nullptr;
    QLabel* certName_ = nullptr;
    QLabel* certHint_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* verifyContinue_ = nullptr;
    QWidget* verifyingRow_ = nullptr;
    QLabel* statusPrompt_ = nullptr;
    QFrame* statusBox_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QWidget* howTo_ = nullptr;
    QPushButton* verifyAgain_ = nullptr;
    QPushButton* finish_ = nullptr;
};

}  // namespace bk::invoicing::ui
