/*
 * Shows a receipt as a page image that is rendered asynchronously. Each request raises a
 * generation counter, switches to the spinner and starts a build; when the build ends, its result
 * is accepted only if no newer request has been made, and then the page or the error text replaces
 * the spinner. The full-size image is kept so that it can be scaled again whenever the pane
 * changes size.
 */
#include "documents/ui/receipt_preview_pane.h"

#include <QLabel>
#include <QPixmap>
#include <QFutureWatcher>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/progress_ring.h"
#include "documents/receipt_document_pdf.h"

namespace bk::documents::ui {

namespace {

// A page is shown at most this many pixels per point: a roll keeps the
// proportions of paper instead of filling a wide pane.
constexpr qreal kMaxShownScale = 1.6;

// One renderer shared by the panes, created on first use. It starts out empty, in which case
// preview() falls back to renderReceiptPreview.
ReceiptPreviewPane::Renderer& renderer() {
    static ReceiptPreviewPane::Renderer r;
    return r;
}

}  // namespace

// Takes effect with the next preview() call; builds already running are not affected.
void ReceiptPreviewPane::setRenderer(Renderer r) { renderer() = std::move(r); }

ReceiptPreviewPane::ReceiptPreviewPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bkReceiptPreview"));
    // Without this attribute a QWidget subclass does not paint the background given in its style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#bkReceiptPreview { background: #EEEEEE; }"));
    setMinimumHeight(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_);

    spinner_ = app::ui::progressPage(stack_);
    spinner_->setObjectName(QStringLiteral("bkReceiptPreviewBusy"));
    stack_->addWidget(spinner_);

    error_ = new QLabel(kPreviewErrorText, stack_);
    error_->setObjectName(QStringLiteral("bkReceiptPreviewError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setStyleSheet(QStringLiteral("color: #616161; font-size: 14px; background: transparent;"));
    stack_->addWidget(error_);

    scroll_ = new QScrollArea(stack_);
    scroll_->setObjectName(QStringLiteral("bkReceiptPreviewScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    page_ = new QLabel;
    page_->setObjectName(QStringLiteral("bkReceiptPreviewPage"));
    page_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    page_->setStyleSheet(QStringLiteral("background: transparent; padding: 16px;"));
    // The scroll area owns the label but does not resize it, so fit() has to set its size.
    scroll_->setWidget(page_);
    stack_->addWidget(scroll_);
    stack_->setCurrentWidget(spinner_);
}

void ReceiptPreviewPane::preview(const ReceiptDocument& document) {
    // The callback captures this number. If builds 4 and 5 overlap, 4 finds generation_ at 5 when
    // it ends and is ignored, whichever finishes first.
    const uint64_t generation = ++generation_;
    state_ = State::building;
    stack_->setCurrentWidget(spinner_);
    pageWidth_ = pageFormatFor(document).width;
    const qreal dpi = previewDpiFor(document);
    QFuture<QImage> future = renderer() ? renderer()(document, dpi) : renderReceiptPreview(document, dpi);
    // A watcher owned by the pane: a build that ends after the pane is gone
    // reports to nobody.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        finished(generation, watcher->future());
        watcher->deleteLater();
    });
    // Set after connecting, so that a future that has already finished is still reported.
    watcher->setFuture(future);
}

void ReceiptPreviewPane::finished(uint64_t generation, QFuture<QImage> future) {
    // An older build that ends after a newer one started is dropped.
    if (generation != generation_) return;
    QImage result;
    try {
        if (future.isValid() && !future.isCanceled() && future.resultCount() > 0) result = future.result();
    } catch (...) {
        // A failed build is treated like a cancelled or empty one: the null image leads to the
        // error page below.
        result = QImage();
    }
    shown_ = generation;
    // Stored even when null, so that a resize after a failure does not bring back the previous
    // page.
    image_ = result;
    if (result.isNull()) {
        state_ = State::failed;
        stack_->setCurrentWidget(error_);
        return;
    }
    state_ = State::shown;
    stack_->setCurrentWidget(scroll_);
    fit();
}

void ReceiptPreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

// The page at the pane's width (never enlarged), crisp on high-density screens.
void ReceiptPreviewPane::fit() {
    if (image_.isNull()) return;
    const qreal ratio = devicePixelRatioF();
    // The 32 pixels are the label's 16 pixel padding on both sides; the floor of 80 keeps the
    // width positive in a very narrow pane.
    const int room = std::max(80, scroll_->viewport()->width() - 32);
    // The smallest limit wins. With a room of 568, a 1200 pixel image at ratio 2 (600) and a page
    // width of 226 (361.6), the result is 361.6, scaled to 723 device pixels.
    const qreal logical = std::min<qreal>({qreal(room), image_.width() / ratio, pageWidth_ * kMaxShownScale});
    QImage scaled = image_.scaledToWidth(qRound(logical * ratio), Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    page_->setPixmap(QPixmap::fromImage(scaled));
    page_->adjustSize();
}

}  // namespace bk::documents::ui
