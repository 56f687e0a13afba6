#pragma once

// The live preview of a receipt document: the page drawn into an image on a
// worker thread and shown fitted to the pane's width on a light grey ground.
// Every preview() starts a new build; only the one started last is shown, so a
// slow early build that ends late never replaces a newer page.

#include <QFuture>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "documents/receipt_document.h"

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace bk::documents::ui {

inline const QString kPreviewErrorText = QStringLiteral("Error al previsualizar.");

class ReceiptPreviewPane : public QWidget {
public:
    enum class State { building, shown, failed };
    using Renderer = std::function<QFuture<QImage>(const ReceiptDocument&, qreal dpi)>;

    explicit ReceiptPreviewPane(QWidget* parent = nullptr);

    // Starts a build of `document`; the pane spins until it is ready.
    void preview(const ReceiptDocument& document);

    State state() const { return state_; }
    // The build number of the page on screen (0: none yet).
    uint64_t shownGeneration() const { return shown_; }
    uint64_t latestGeneration() const { return generation_; }
    const QImage& image() const { return image_; }

    // Tests put their own renderer; an empty one puts back the real one.
    static void setRenderer(Renderer renderer);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void finished(uint64_t generation, QFuture<QImage> future);
    void fit();

    QStackedWidget* stack_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* error_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* page_ = nullptr;
    State state_ = State::building;
    uint64_t generation_ = 0;
    uint64_t shown_ = 0;
    qreal pageWidth_ = 0;  // points
    QImage image_;
};

}  // namespace bk::documents::ui
