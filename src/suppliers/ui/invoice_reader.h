#pragma once

// The invoice reader: a photo, image or PDF of a supplier invoice read into
// lines the user corrects, links to the catalogue or leaves as new products,
// and hands over to the purchase page. It also holds the business's AI key
// and the supplier's own reading rules.

#include <QDialog>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "suppliers/reading/invoice_reading_service.h"
#include "suppliers/ui/purchase_lines.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace bk::state {
class AppScope;
}

namespace bk::suppliers::ui {

inline constexpr int kReaderWideMinWidth = 850;
inline constexpr int kReaderWideMinHeight = 550;
inline constexpr int kInvoicePhotoQuality = 95;

// One photo: the saved file, the reason it failed, or neither (cancelled).
struct PhotoResult {
    std::optional<QString> path;
    std::optional<QString> error;
};

// The camera behind one call, so tests can stand in for it.
class PhotoCapture {
public:
    virtual ~PhotoCapture() = default;
    // Saves a JPEG at `targetPath`.
    virtual QCoro::Task<PhotoResult> takePhoto(QWidget* parent, QString targetPath) = 0;
};
// The first camera, the rear one preferred.
std::shared_ptr<PhotoCapture> systemCamera();

using InvoiceReadFunction = std::function<QCoro::Task<reading::InvoiceReading>(
    QString path, data::Supplier supplier, reading::ProductList products, std::optional<QString> apiKey)>;
using InvoiceFilePicker = std::function<QString(QWidget* parent)>;

struct InvoiceReaderServices {
    InvoiceReadFunction read;
    std::shared_ptr<PhotoCapture> camera;
    InvoiceFilePicker pickFile;
};
// The reading pipeline, the system camera and the platform's file dialog.
InvoiceReaderServices systemReaderServices();

class InvoiceReaderScreen : public QDialog {
    Q_OBJECT
public:
    InvoiceReaderScreen(state::AppScope& scope, data::Supplier supplier, reading::ProductList products,
                        std::optional<QString> filePath, InvoiceReaderServices services, QWidget* parent);
    ~InvoiceReaderScreen() override;

    bool wideLayout() const { return wide_; }
    bool isReading() const { return reading_; }
    const std::optional<QString>& filePath() const { return filePath_; }
    const std::optional<QString>& errorMessage() const { return error_; }
    const std::vector<reading::InvoiceLine>& lines() const { return lines_; }
    const std::optional<ScannedInvoiceResult>& result() const { return result_; }
    const data::Supplier& supplier() const { return supplier_; }

    QCoro::Task<void> scanInvoiceFile();
    void pickInvoiceFile();
    QCoro::Task<void> takeInvoicePhoto();
    void addManualInvoiceLine();
    QDialog* linkLineToProduct(size_t index);
    QDialog* editAiRules();
    QDialog* editAiKey();
    void handOverInvoiceLines();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startReading(QString path);
    void relayout();
    void refresh();
    void rebuildRows();
    void refreshTotals();
    std::optional<QString> storedKey() const;
    QWidget* buildEditor();

    state::AppScope& scope_;
    data::Supplier supplier_;
    reading::ProductList products_;
    InvoiceReaderServices services_;
    std::optional<QString> filePath_;
    bool reading_ = false;
    int readingRun_ = 0;
    std::optional<QString> error_;
    std::optional<reading::ParsedInvoice> parsed_;
    std::vector<reading::InvoiceLine> lines_;
    std::optional<ScannedInvoiceResult> result_;
    QTemporaryDir photos_;
    bool wide_ = true;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* aiMark_ = nullptr;
    QPushButton* aiButton_ = nullptr;
    QPushButton* camera_ = nullptr;
    QPushButton* file_ = nullptr;
    QPushButton* rules_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* failure_ = nullptr;
    QLineEdit* invoiceNumber_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* totalBadge_ = nullptr;
    QWidget* columnTitles_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* sum_ = nullptr;
    QPushButton* manual_ = nullptr;
    QPushButton* load_ = nullptr;
    struct RowWidgets {
        QLabel* subtotal = nullptr;
        QLineEdit* suggested = nullptr;
        QLabel* note = nullptr;
        QWidget* doubt = nullptr;
    };
    std::vector<RowWidgets> rowWidgets_;
};

// Opens the reader over `parent` as a modal dialog and gives what it handed
// over, or nothing when it was closed.
QCoro::Task<std::optional<ScannedInvoiceResult>> openInvoiceReader(state::AppScope& scope, QWidget* parent,
                                                                   data::Supplier supplier,
                                                                   reading::ProductList products,
                                                                   std::optional<QString> filePath);

}  // namespace bk::suppliers::ui
