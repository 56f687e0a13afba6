// The system's camera and the services the invoice reader runs on outside
// the tests: the reading pipeline and the platform's file dialog.

#include <QCamera>
#include <QFileDialog>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "app/ui/dialog_frame.h"
#include "app/ui/theme_style.h"
#include "platform/core/signal_wait.h"
#include "suppliers/ui/invoice_reader.h"

namespace bk::suppliers::ui {

namespace {

// The camera of the system: a preview with "Tomar Foto".
class QtCameraCapture final : public PhotoCapture {
public:
    // Shows the dialog and suspends until it closes. The outcome travels in the result, not in the
    // dialog's accept or reject: a path for a saved photo, an error text for a failure, and
    // neither when the user cancels.
    QCoro::Task<PhotoResult> takePhoto(QWidget* parent, QString targetPath) override {
        const auto inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty()) co_return PhotoResult{std::nullopt, QStringLiteral("no se encontró ninguna cámara")};
        // The first camera is the fallback; one on the back of the device is preferred, as it is
        // the one that can be pointed at a paper.
        QCameraDevice device = inputs.first();
        for (const auto& d : inputs)
            if (d.position() == QCameraDevice::BackFace) {
                device = d;
                break;
            }
        auto parts = app::ui::makeDialog(parent, QStringLiteral("invoiceCameraDialog"), QStringLiteral("Cámara"),
                                         640, QStringLiteral("photo_camera"), app::ui::appliedTheme().scheme.primary);
        QPointer<QDialog> dialog(parts.dialog);
        // Session, camera and capture are children of the dialog, so they are destroyed with it
        // and the camera is released.
        auto* session = new QMediaCaptureSession(parts.dialog);
        auto* camera = new QCamera(device, parts.dialog);
        auto* capture = new QImageCapture(parts.dialog);
        auto* view = new QVideoWidget;
        view->setMinimumSize(480, 320);
        parts.body->addWidget(view);
        session->setCamera(camera);
        session->setImageCapture(capture);
        session->setVideoOutput(view);
        // Shared between the signal handlers and this coroutine, so it can still be read after the
        // dialog is gone.
        auto result = std::make_shared<PhotoResult>();
        // A camera that fails closes the dialog at once, and the caller gets the system's text.
        QObject::connect(camera, &QCamera::errorOccurred, parts.dialog, [=](QCamera::Error, const QString& text) {
            result->error = text;
            parts.dialog->reject();
        });
        QObject::connect(capture, &QImageCapture::errorOccurred, parts.dialog,
                         [=](int, QImageCapture::Error, const QString& text) {
                             result->error = text;
                             parts.dialog->reject();
                         });
        // Always written as JPEG, whatever the extension of the target path. A failed save closes
        // the dialog too, with an error in place of the path.
        QObject::connect(capture, &QImageCapture::imageCaptured, parts.dialog, [=](int, const QImage& image) {
            if (image.save(targetPath, "JPG", kInvoicePhotoQuality))
                result->path = targetPath;
            else
                result->error = QStringLiteral("no se pudo guardar la foto");
            parts.dialog->accept();
        });
        auto* cancel = app::ui::dialogButton(parts, QStringLiteral("Cancelar"), QStringLiteral("invoiceCameraCancel"));
        QObject::connect(cancel, &QPushButton::clicked, parts.dialog, &QDialog::reject);
        auto* shoot = app::ui::primaryButton(parts, QStringLiteral("Tomar Foto"), QStringLiteral("invoiceCameraShoot"),
                                             QStringLiteral("photo_camera"));
        // Taking the photo is asynchronous: the dialog stays open until the image or an error
        // arrives.
        QObject::connect(shoot, &QPushButton::clicked, capture, [capture] { capture->capture(); });
        camera->start();
        // open returns at once, so the interface keeps running while the coroutine waits below.
        parts.dialog->open();
        co_await signalOrGone(parts.dialog, &QDialog::finished);
        co_return *result;
    }
};

}  // namespace

std::shared_ptr<PhotoCapture> systemCamera() { return std::make_shared<QtCameraCapture>(); }

InvoiceReaderServices systemReaderServices() {
    InvoiceReaderServices s;
    s.read = [](QString path, data::Supplier supplier, reading::ProductList products,
                std::optional<QString> key) -> QCoro::Task<reading::InvoiceReading> {
        // The service lives in this coroutine, so the reading has to be awaited here; returning
        // its task directly would destroy the service before the reading ended.
        reading::InvoiceReadingService service;
        co_return co_await service.readInvoice(std::move(path), std::move(supplier), std::move(products),
                                               std::move(key));
    };
    s.camera = systemCamera();
    s.pickFile = [](QWidget* parent) {
        // Cancelling the dialog gives an empty string.
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Seleccionar Factura"), {}, invoiceFileFilter());
    };
    return s;
}

}  // namespace bk::suppliers::ui
