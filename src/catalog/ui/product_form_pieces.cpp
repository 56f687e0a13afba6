// The product form's smaller pieces: the VAT panel under the price and the
// description boxes with their rendered preview.

#include "catalog/ui/product_form_screen.h"

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>
#include <cmath>

#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/plain_text.h"
#include "app/ui/theme_style.h"
#include "catalog/product_form.h"
#include "catalog/ui/product_form_parts.h"
#include "catalog/ui/section_card.h"
#include "platform/core/numbers.h"
#include "settings/ui/settings_widgets.h"

namespace bk::catalog::ui {

using namespace form_parts;

namespace {

using app::ui::kRoleProperty;
using app::ui::kVariantProperty;

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kGrey(0x75, 0x75, 0x75);

QString money(double v) { return formatMoney(v); }

// A read-only view of rendered HTML as tall as its text, without a frame.
class PreviewView : public QTextBrowser {
public:
    // The view is set up once here. Its text arrives later through setHtml, called by
    // DescriptionBox::refreshPreview, and its height is then set by fit().
    explicit PreviewView(QWidget* parent) : QTextBrowser(parent) {
        // Replaces the default document before any HTML is set. Lookups of images or style sheets
        // named in a description then go to OfflineTextDocument::loadResource, which hands back
        // nothing.
        setDocument(new OfflineTextDocument(this));
        // With both link settings off, clicking a link in the preview neither navigates inside the
        // view nor opens a browser.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
        // Neither scroll bar can appear, so text beyond the view's height would be cut off. That
        // is why fit() has to run after each change of text or width.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; border: none; padding: 0; }"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void fit() {
        // The width has to be set before the height is read, since the wrapping of the lines
        // decides how tall the document is.
        document()->setTextWidth(viewport()->width());
        // Whatever padding the style gives the view comes on top of the text.
        const int chrome = height() - viewport()->height();
        // A text 57.3 pixels tall counts as 58. With a view of 120 around a viewport of 116, the 4
        // pixels between them are added along with 2 spare ones, giving 64.
        setFixedHeight(int(std::ceil(document()->size().height())) + chrome + 2);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QTextBrowser::resizeEvent(e);
        // fit() changes the height, which brings another resize event here. Reacting to width
        // changes alone keeps the two from calling each other again and again.
        if (e->size().width() != e->oldSize().width()) fit();
    }
};

}  // namespace

// An invalid QVariant tells the document that the resource does not exist. The HTML still renders,
// just without that image or style sheet.
QVariant OfflineTextDocument::loadResource(int, const QUrl&) { return {}; }

// Keeps a reference to the form and a pointer to the price field instead of copies. Both are read
// in refresh(), and a picked rate is written straight into the form.
VatPanel::VatPanel(ProductFormState& form, QLineEdit* price, QWidget* parent)
    : QFrame(parent), form_(form), price_(price) {
    setObjectName(QStringLiteral("vatPanel"));
    setProperty(kRoleProperty, QStringLiteral("card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    auto* header = hbox(8);
    header->addWidget(iconLabel(QStringLiteral("receipt_long"), app::ui::appliedTheme().scheme.primary, 22, this));
    header->addWidget(boldLabel(QStringLiteral("Impuestos y Alícuota de IVA"), this), 1);
    column->addLayout(header);

    auto choice = settings::ui::makeChoiceField(QStringLiteral("Alícuota de IVA"), QStringLiteral("productVatRate"), this);
    rates_ = choice.combo;
    const QIcon percent =
        app::ui::materialIcon(QStringLiteral("percent"), app::ui::appliedTheme().scheme.onSurfaceVariant, 18);
    // The rates are compared as exact doubles, so a choice is preselected when it holds the very
    // value the form has. If none does, the 21 entry is looked for, and without that one too the
    // index stays -1, which leaves the box with no selection.
    int shown = -1;
    for (size_t i = 0; i < form_.vatRateChoices.size(); ++i) {
        const double rate = form_.vatRateChoices[i];
        rates_->addItem(percent, vatRateLabel(rate), rate);
        if (rate == form_.vatRate) shown = int(i);
    }
    if (shown < 0)
        for (int i = 0; i < rates_->count(); ++i)
            if (rates_->itemData(i).toDouble() == 21.0) shown = i;
    rates_->setCurrentIndex(shown);
    // The activated signal comes from the user's pick and not from setCurrentIndex, so the
    // preselection above does not write to the form.
    connect(rates_, &QComboBox::activated, this, [this](int i) {
        form_.vatRate = rates_->itemData(i).toDouble();
        refresh();
    });
    column->addWidget(choice.container);

    summary_ = new QFrame(this);
    summary_->setObjectName(QStringLiteral("vatSummary"));
    summary_->setStyleSheet(QStringLiteral("#vatSummary { border: 1px solid palette(mid); border-radius: 8px; }"));
    auto* grid = new QGridLayout(summary_);
    grid->setContentsMargins(14, 10, 14, 10);
    grid->setVerticalSpacing(6);
    // Adds one label and value pair to the grid and returns the value label. The label itself is
    // handed back through labelOut when asked for, as for the VAT row, whose caption follows the
    // rate.
    auto line = [&](int row, const QString& text, const QString& name, const QColor& color, bool bold,
                    QLabel** labelOut) {
        auto* label = app::ui::plainLabel(text, summary_);
        label->setObjectName(name + QStringLiteral("Label"));
        auto* value = app::ui::plainLabel({}, summary_);
        value->setObjectName(name + QStringLiteral("Value"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QString style = QStringLiteral("color: %1;%2").arg(color.name(), bold ? QStringLiteral("font-weight: bold;") : QString());
        label->setStyleSheet(style);
        value->setStyleSheet(style);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        if (labelOut) *labelOut = label;
        return value;
    };
    finalValue_ = line(0, QStringLiteral("Precio Final (con IVA)"), QStringLiteral("vatFinal"), kBlue, true, nullptr);
    netValue_ = line(1, QStringLiteral("Neto Gravado (sin IVA)"), QStringLiteral("vatNet"), kGreen, false, nullptr);
    vatValue_ = line(2, QString(), QStringLiteral("vatAmount"), kOrange, false, &vatLabel_);
    column->addWidget(summary_);
    // textChanged also fires for setText, so filling the field from code updates the split just
    // like typing does.
    connect(price_, &QLineEdit::textChanged, this, &VatPanel::refresh);
    refresh();
}

// Works the three amounts out anew from the price text and the form's rate. It stores nothing, so
// it can be called at any time once the constructor has made the labels.
void VatPanel::refresh() {
    const VatSplit split = splitVatFromPrice(price_->text(), form_.vatRate);
    summary_->setVisible(split.finalPrice > 0);
    // Written as a negation so that a NaN hides the summary as well as a zero or negative price.
    // The labels then keep their old texts, unseen.
    if (!(split.finalPrice > 0)) return;
    finalValue_->setText(money(split.finalPrice));
    netValue_->setText(money(split.netPrice));
    vatLabel_->setText(vatLineLabel(form_.vatRate));
    vatValue_->setText(money(split.vatAmount));
    // A zero rate greys the VAT row out, and any other rate gives it back its orange.
    const QString color = (form_.vatRate == 0 ? kGrey : kOrange).name();
    vatLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    vatValue_->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

// The editor holds the one true copy of the text, even while it is hidden. The preview and the "no
// description" label are derived from it on each change.
DescriptionBox::DescriptionBox(const QString& title, const QString& objectName, bool grows, QWidget* parent)
    : QFrame(parent), grows_(grows) {
    setObjectName(objectName);
    // The selector names this box by its object name, so the border is drawn around the frame and
    // not around the labels and editor inside it.
    setStyleSheet(QStringLiteral("#%1 { border: 1px solid palette(mid); border-radius: 8px; }").arg(objectName));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(6);
    auto* head = hbox(8);
    auto* caption = app::ui::plainLabel(title, this);
    caption->setObjectName(objectName + QStringLiteral("Title"));
    caption->setProperty(kRoleProperty, QStringLiteral("muted"));
    caption->setStyleSheet(QStringLiteral("font-size: 12px;"));
    head->addWidget(caption, 1);
    flip_ = new QPushButton(this);
    flip_->setObjectName(objectName + QStringLiteral("Mode"));
    flip_->setProperty(kVariantProperty, QStringLiteral("text"));
    flip_->setCursor(Qt::PointingHandCursor);
    head->addWidget(flip_);
    column->addLayout(head);

    preview_ = new PreviewView(this);
    preview_->setObjectName(objectName + QStringLiteral("Preview"));
    column->addWidget(preview_);
    empty_ = new QLabel(kNoDescriptionText, this);
    empty_->setObjectName(objectName + QStringLiteral("Empty"));
    empty_->setProperty(kRoleProperty, QStringLiteral("muted"));
    empty_->setStyleSheet(QStringLiteral("font-style: italic;"));
    column->addWidget(empty_);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(objectName + QStringLiteral("Editor"));
    editor_->setTabChangesFocus(true);
    column->addWidget(editor_);
    // Covers typing as well as setText. The preview goes first, because its visibility decides
    // what fitHeights measures.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        refreshPreview();
        fitHeights();
    });
    connect(flip_, &QPushButton::clicked, this, [this] { setCodeMode(!codeMode_); });
    setCodeMode(false);
}

// Visibility is settled before fitHeights runs, because that method measures just the parts that
// are shown.
void DescriptionBox::setCodeMode(bool on) {
    codeMode_ = on;
    flip_->setText(on ? QStringLiteral("Vista Previa") : QStringLiteral("Editar Código"));
    app::ui::setThemedIcon(flip_, on ? QStringLiteral("visibility") : QStringLiteral("edit"), QStringLiteral("primary"), 18);
    editor_->setVisible(on);
    refreshPreview();
    fitHeights();
}

QString DescriptionBox::text() const { return editor_->toPlainText(); }

void DescriptionBox::setText(const QString& text) { editor_->setPlainText(text); }

// The source is tested first because refreshPreview does not render blank text, so the preview's
// document may still hold the HTML from before the text was cleared.
QString DescriptionBox::previewText() const {
    if (text().trimmed().isEmpty()) return kNoDescriptionText;
    return preview_->document()->toPlainText();
}

// Taking the button away while the editor is open would leave the user in it with no way back, so
// the box returns to the preview first.
void DescriptionBox::setEditable(bool on) {
    flip_->setVisible(on);
    if (!on && codeMode_) setCodeMode(false);
}

// Renders in code mode too, which keeps the hidden preview current. At most one of the two labels
// shows, and neither does in code mode.
void DescriptionBox::refreshPreview() {
    const bool blank = text().trimmed().isEmpty();
    if (!blank) preview_->setHtml(text());
    preview_->setVisible(!codeMode_ && !blank);
    empty_->setVisible(!codeMode_ && blank);
}

void DescriptionBox::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    fitHeights();
}

void DescriptionBox::fitHeights() {
    // isVisibleTo asks whether the part would show once the box does, so heights are also right
    // before the window appears. The cast holds because the constructor makes preview_ as a
    // PreviewView.
    if (preview_->isVisibleTo(this)) static_cast<PreviewView*>(preview_)->fit();
    if (editor_->isVisibleTo(this)) {
        // The layout of a plain text edit reports its height in lines, not in pixels. Seven lines
        // in a box that does not grow are cut to 4, and with a line spacing of 16 and 10 pixels of
        // margins and frame the editor becomes 74 high. A growing box would take 122.
        const int lines = qMax(1, int(editor_->document()->documentLayout()->documentSize().height()));
        const int shown = grows_ ? lines : qMin(lines, 4);
        const int chrome = int(editor_->document()->documentMargin() * 2) + editor_->height() -
                           editor_->viewport()->height();
        editor_->setFixedHeight(shown * editor_->fontMetrics().lineSpacing() + chrome);
    }
}

}  // namespace bk::catalog::ui
