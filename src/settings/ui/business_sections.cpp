// "Negocio" and "Apariencia".

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/theme.h"
#include "app/ui/screen_guides.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "app/ui/snack_bar.h"
#include "platform/prefs/preferences.h"
#include "settings/ui/sections.h"
#include "settings/ui/settings_screen.h"
#include "settings/ui/settings_widgets.h"
#include "platform/system/paths.h"

namespace bk::settings::ui {

namespace {

// Builds the business identity page and the appearance page, both bound to the form shared through
// the settings screen. Text fields write each change into the form as it happens, and sync()
// carries the form's values back into the widgets. Picking or removing the logo, choosing a theme
// and switching the guides write the form and then tell the screen through formChanged(). The
// theme also goes straight to its provider, and the guide switch goes through its service before
// the form is touched.
constexpr int kLogoSize = 130;
constexpr int kThemeCardWidth = 280;

// The layout is installed on the page as it is created, so the page must not have one yet.
QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 32);
    column->setSpacing(16);
    return column;
}

// A text field bound to one text of the form.
app::ui::FormField boundField(const QString& label, const QString& name, QString& value, QWidget* parent) {
    auto field = app::ui::makeFormField(label, name, parent);
    // Filled before the connection below exists, so the first text does not count as a change.
    field.edit->setText(value);
    // value is captured by reference and must outlive the field, which is why callers pass members
    // of the screen's form. The edit is its own context object, so the link ends with it.
    // textChanged also fires when syncText() sets the field, which then just writes the same text
    // back.
    QObject::connect(field.edit, &QLineEdit::textChanged, field.edit, [&value](const QString& t) { value = t; });
    return field;
}

void syncText(QLineEdit* edit, const QString& value) {
    // Writing an equal text would still send the cursor to the end, so a field the user is typing
    // in is left alone when it already matches.
    if (edit->text() != value) edit->setText(value);
}

// The logo in a rounded 130 x 130 frame, or an icon in its place.
class LogoFrame : public QFrame {
public:
    explicit LogoFrame(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("bkSettingsLogoFrame"));
        setFixedSize(kLogoSize, kLogoSize);
    }
    enum class Shows { placeholder, image, broken };

    // No path and an empty path both give the placeholder, while a path whose image cannot be read
    // gives the broken icon. Image and state are reset first, so nothing of an earlier logo
    // remains after a failed read.
    void setPath(const std::optional<QString>& path) {
        image_ = QImage();
        shows_ = Shows::placeholder;
        if (path && !path->isEmpty()) {
            QImageReader reader(*path);
            // Must be set before read(): it makes the reader apply the orientation stored in the
            // file, so a photo taken sideways is shown upright.
            reader.setAutoTransform(true);
            image_ = reader.read();
            shows_ = image_.isNull() ? Shows::broken : Shows::image;
        }
        // Repeats the state as text in a dynamic property, which can be read from outside without
        // knowing this class.
        setProperty("bkShows", shows_ == Shows::image    ? QStringLiteral("image")
                               : shows_ == Shows::broken ? QStringLiteral("broken")
                                                         : QStringLiteral("placeholder"));
        update();
    }
    Shows shows() const { return shows_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& s = app::ui::appliedTheme().scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The half-pixel inset makes the 1-pixel border fall on whole pixels: in the 130-pixel
        // frame the box runs from 0.5 to 129.5. Without it half of the line would be cut off at
        // the edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath clip;
        clip.addRoundedRect(box, 16, 16);
        p.fillPath(clip, s.surfaceVariant);
        if (shows_ == Shows::image) {
            p.save();
            p.setClipPath(clip);
            // The image is scaled to cover the frame and what sticks out is clipped. A 400 x 200
            // image becomes 260 x 130 and starts at x = (130 - 260) / 2 = -65, so 65 pixels are
            // lost on each side.
            const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            p.drawImage(target, image_);
            // Drops the clip before the border is drawn; otherwise the outer half of the line
            // would be cut away. The border comes last so that it lies over the image.
            p.restore();
        } else {
            const QString icon = shows_ == Shows::broken ? QStringLiteral("broken_image") : QStringLiteral("image");
            const QPixmap pm = app::ui::materialPixmap(icon, s.onSurfaceVariant, 56);
            // Centres the 56-pixel icon: (130 - 56) / 2 puts it at 37 from the left and the top.
            p.drawPixmap((width() - 56) / 2, (height() - 56) / 2, pm);
        }
        p.setPen(QPen(s.outlineVariant, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    }

private:
    QImage image_;
    Shows shows_ = Shows::placeholder;
};

class BusinessSection : public SectionPage {
public:
    BusinessSection(SettingsScreen& screen, QWidget* parent, bool wide) : SectionPage(parent), screen_(screen) {
        SettingsForm& form = screen.form();
        auto* column = pageColumn(this);
        column->addWidget(sectionHeading(QStringLiteral("Identidad Comercial"), this));

        // Logo block.
        auto* logoBlock = new QWidget(this);
        auto* logoColumn = new QVBoxLayout(logoBlock);
        logoColumn->setContentsMargins(0, 0, 0, 0);
        logoColumn->setSpacing(8);
        logo_ = new LogoFrame(logoBlock);
        logoColumn->addWidget(logo_, 0, Qt::AlignHCenter);
        auto* upload = iconButton(QStringLiteral("Subir Logo"), QStringLiteral("upload"),
                                  QStringLiteral("bkSettingsUploadLogo"), logoBlock, QStringLiteral("outlined"));
        logoColumn->addWidget(upload, 0, Qt::AlignHCenter);
        removeLogo_ = new QPushButton(QStringLiteral("Quitar Logo"), logoBlock);
        removeLogo_->setObjectName(QStringLiteral("bkSettingsRemoveLogo"));
        removeLogo_->setProperty(app::ui::kVariantProperty, QStringLiteral("text"));
        removeLogo_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(dangerRed().name()));
        logoColumn->addWidget(removeLogo_, 0, Qt::AlignHCenter);
        logoColumn->addStretch(1);
        QObject::connect(upload, &QPushButton::clicked, this, [this] { pickLogo(); });
        QObject::connect(removeLogo_, &QPushButton::clicked, this, [this] {
            // Only the path in the form is cleared; the image file itself is not touched.
            screen_.form().logoPath.reset();
            screen_.formChanged();
        });

        // Identity fields.
        auto* fields = new QWidget(this);
        auto* fieldColumn = new QVBoxLayout(fields);
        fieldColumn->setContentsMargins(0, 0, 0, 0);
        fieldColumn->setSpacing(16);
        name_ = boundField(QStringLiteral("Nombre de Fantasía*"), QStringLiteral("bkSettingsBusinessName"),
                           form.businessName, fields).edit;
        legal_ = boundField(QStringLiteral("Razón Social"), QStringLiteral("bkSettingsLegalName"), form.legalName,
                            fields).edit;
        auto phone = boundField(QStringLiteral("Teléfono"), QStringLiteral("bkSettingsPhone"), form.phone, fields);
        auto email = boundField(QStringLiteral("Email"), QStringLiteral("bkSettingsEmail"), form.email, fields);
        phone_ = phone.edit;
        email_ = email.edit;
        // Relies on the edit being a direct child of the container that makeFormField() builds. If
        // the edit were nested deeper, parentWidget() would pull an inner widget out of its field.
        fieldColumn->addWidget(name_->parentWidget());
        fieldColumn->addWidget(legal_->parentWidget());
        fieldColumn->addLayout(pairLayout(phone.container, email.container, wide));

        if (wide) {
            auto* row = new QHBoxLayout;
            row->setSpacing(24);
            row->addWidget(logoBlock, 0, Qt::AlignTop);
            row->addWidget(fields, 1, Qt::AlignTop);
            column->addLayout(row);
        } else {
            column->addWidget(logoBlock);
            column->addWidget(fields);
        }

        column->addWidget(divider(this));
        column->addWidget(sectionHeading(QStringLiteral("Ubicación y Contacto"), this));
        auto address = boundField(QStringLiteral("Dirección (Calle y Nº)"), QStringLiteral("bkSettingsAddress"),
                                  form.address, this);
        auto city = boundField(QStringLiteral("Localidad"), QStringLiteral("bkSettingsCity"), form.city, this);
        address_ = address.edit;
        city_ = city.edit;
        column->addLayout(pairLayout(address.container, city.container, wide, 2, 1));
        column->addStretch(1);
        // Loads the logo and sets the remove button; the texts were already filled by
        // boundField(). sync() touches all the widgets kept as members, so this call has to stay
        // after the last of them is created.
        sync();
    }

    void sync() override {
        const SettingsForm& form = screen_.form();
        // Reads the image from disk again at each sync, even if the path is the same.
        logo_->setPath(form.logoPath);
        // Follows whether a path is set and not whether its image could be read, so a broken logo
        // can still be removed.
        removeLogo_->setVisible(form.logoPath.has_value());
        syncText(name_, form.businessName);
        syncText(legal_, form.legalName);
        syncText(phone_, form.phone);
        syncText(email_, form.email);
        syncText(address_, form.address);
        syncText(city_, form.city);
    }

private:
    void pickLogo() {
        const QString path = app::ui::askFileToOpen(this, QStringLiteral("Subir Logo"), system::picturesFolder(),
                                                    QStringLiteral("Imágenes (*.jpg *.png *.jpeg)"));
        if (path.isEmpty()) return;
        // Only the path is stored. The file is first opened by LogoFrame::setPath(), so an
        // unreadable one shows up there as the broken icon.
        screen_.form().logoPath = path;
        screen_.formChanged();
    }

    SettingsScreen& screen_;
    LogoFrame* logo_ = nullptr;
    QPushButton* removeLogo_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* legal_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* city_ = nullptr;
};

// ------------------------------------------------------------------ Apariencia

struct ThemeCardInfo {
    // Both the label on the card and the theme's name: chooseTheme() writes it into the form and
    // the provider, and cardSelected() compares against it. Changing a title here stops the card
    // from matching a form that holds the old name.
    QString title;
    QString icon;
    QString description;
    // Used in this code for the card's icon and its three swatches, in that order of colours.
    QColor main, background, accent;
};

const std::vector<ThemeCardInfo>& themeCards() {
    // Static because a reference is returned; the list is built once, and its order is the order
    // of the cards on the page. QColor ignores the alpha of a number such as 0x0288D1 and makes it
    // opaque.
    static const std::vector<ThemeCardInfo> cards = {
        {QStringLiteral("Claro"), QStringLiteral("wb_sunny"), QStringLiteral("Celeste Clásico y Limpio"),
         QColor(0x0288D1), QColor(0xF8FAFC), QColor(0x00ACC1)},
        {QStringLiteral("Oscuro"), QStringLiteral("nights_stay"), QStringLiteral("Gris Grafito & Acentos Ámbar"),
         QColor(0xFFC107), QColor(0x1E1E1E), QColor(0xFFD740)},
        {QStringLiteral("Océano"), QStringLiteral("water"), QStringLiteral("Azul Marino Profundo"), QColor(0x0284C7),
         QColor(0x0F172A), QColor(0x38BDF8)},
        {QStringLiteral("Bosque"), QStringLiteral("forest"), QStringLiteral("Verde Esmeralda Natural"),
         QColor(0x16A34A), QColor(0x052E16), QColor(0x4ADE80)},
        {QStringLiteral("Dorado & Azul"), QStringLiteral("stars"), QStringLiteral("Azul Marino Real & Amarillo Oro"),
         QColor(0x1E40AF), QColor(0xFEF3C7), QColor(0xF59E0B)},
    };
    return cards;
}

bool cardSelected(const ThemeCardInfo& card, const QString& theme) {
    // This card answers to two names, so a form holding "Azul & Oro" still marks "Dorado & Azul".
    // A name that matches no card leaves them all unmarked.
    if (card.title == QLatin1String("Dorado & Azul")) return theme == card.title || theme == QLatin1String("Azul & Oro");
    return theme == card.title;
}

QLabel* swatch(const QColor& color, QWidget* parent) {
    const int size = 28;
    // The pixmap has twice the pixels, 56 x 56, and a device pixel ratio of 2, so it still
    // measures 28 x 28 units but stays sharp on dense screens. The painter below works in those 28
    // units.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(128, 128, 128, 150), 1));
    p.setBrush(color);
    // The circle spans 1 to 27, which leaves a unit on each side for the outline.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    // The painter has to let go of the pixmap before the label takes it.
    p.end();
    auto* label = new QLabel(parent);
    label->setPixmap(pm);
    label->setFixedSize(size, size);
    return label;
}

class ThemeCard : public QFrame {
public:
    ThemeCard(const ThemeCardInfo& info, std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), onTap_(std::move(onTap)) {
        QString slug = info.title;
        // The name ends up in the style selector of setSelected(), where a space or "&" would
        // break the rule. "Dorado & Azul" loses its spaces and becomes "Dorado_Azul", and "Océano"
        // becomes "Oceano".
        slug.remove(' ').replace('&', '_').replace(QStringLiteral("é"), QStringLiteral("e"));
        setObjectName(QStringLiteral("bkThemeCard_") + slug);
        setFixedWidth(kThemeCardWidth);
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* icon = new QLabel(this);
        icon->setPixmap(app::ui::materialPixmap(info.icon, info.main, 26));
        auto* title = app::ui::plainLabel(info.title, this);
        title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; border: none;"));
        check_ = new QLabel(this);
        check_->setObjectName(objectName() + QStringLiteral("Check"));
        row->addWidget(icon);
        row->addWidget(title, 1);
        row->addWidget(check_);
        column->addLayout(row);
        auto* description = mutedText(info.description, this);
        description->setStyleSheet(QStringLiteral("font-size: 12px; border: none;"));
        description->setWordWrap(false);
        column->addWidget(description);
        auto* swatches = new QHBoxLayout;
        swatches->setSpacing(8);
        for (const QColor& c : {info.main, info.background, info.accent}) swatches->addWidget(swatch(c, this));
        swatches->addStretch(1);
        column->addLayout(swatches);
    }

    void setSelected(bool selected) {
        selected_ = selected;
        // The colours are fetched at each call, so calling this again after a theme change also
        // recolours a card whose selection stays the same.
        const auto& theme = app::ui::appliedTheme();
        check_->setPixmap(selected ? app::ui::materialPixmap(QStringLiteral("check_circle"), theme.scheme.primary, 22)
                                   : QPixmap());
        check_->setVisible(selected);
        const QString border = selected ? QStringLiteral("3px solid %1").arg(theme.scheme.primary.name())
                                        : QStringLiteral("1px solid %1").arg(theme.scheme.outlineVariant.name());
        // QLabel is itself a QFrame, so without the object name the border and background would
        // also apply to the labels inside the card.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3; border-radius: 14px; }")
                          .arg(objectName(), theme.cardColor.name(), border));
        if (selected) {
            // setGraphicsEffect() takes ownership and deletes the effect set before, so selecting
            // a card repeatedly does not pile up shadows; passing null removes the shadow.
            auto* shadow = new QGraphicsDropShadowEffect(this);
            shadow->setBlurRadius(18);
            shadow->setOffset(0, 4);
            QColor c = theme.scheme.primary;
            c.setAlphaF(0.25);
            shadow->setColor(c);
            setGraphicsEffect(shadow);
        } else {
            setGraphicsEffect(nullptr);
        }
    }
    bool isSelected() const { return selected_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A tap counts when the left button is let go inside the card, so dragging off before
        // release cancels it. The card is used again after onTap_ returns, so the callback must
        // not delete it directly.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
        QFrame::mouseReleaseEvent(e);
    }

private:
    std::function<void()> onTap_;
    QLabel* check_ = nullptr;
    bool selected_ = false;
};

class AppearanceSection : public SectionPage {
public:
    AppearanceSection(SettingsScreen& screen, QWidget* parent, bool) : SectionPage(parent), screen_(screen) {
        auto* column = pageColumn(this);
        column->addWidget(sectionHeading(QStringLiteral("Modo Guía"), this));
        column->addWidget(mutedText(
            QStringLiteral("Las guías interactivas te muestran, con un recorrido en pantalla, cómo usar cada módulo "
                           "la primera vez que lo abrís. Podés repetirlas desde el botón \"?\" de cada pantalla o "
                           "desde Mesa de Ayuda → Guías."),
            this));
        guide_ = new SwitchTile(QStringLiteral("Activar guías automáticas"),
                                QStringLiteral("Al entrar a un módulo que todavía no viste, se inicia su tour "
                                               "automáticamente."),
                                QStringLiteral("bkSettingsGuideMode"), {}, this);
        QObject::connect(guide_, &SwitchTile::changed, this, [this](bool on) {
            try {
                // The service comes first and the form follows only if it did not throw. On an
                // error the switch goes back to the form's value and the handler returns, so the
                // form and the screen hear nothing of the failed change.
                app::ui::GuideService::instance().setGuideModeEnabled(on);
            } catch (const std::exception& e) {
                guide_->setOn(screen_.form().guideMode);
                app::ui::showSnackBar(this, app::ui::guideModeNotSavedText(e), app::ui::SnackKind::error);
                return;
            }
            screen_.form().guideMode = on;
            screen_.formChanged();
        });
        column->addWidget(guide_);
        column->addWidget(divider(this));
        column->addWidget(sectionHeading(QStringLiteral("Tema Visual del Sistema"), this));
        column->addWidget(mutedText(QStringLiteral("Selecciona el esquema de colores y ambiente visual para tu "
                                                   "comercio. Los cambios se aplican en tiempo real."),
                                    this));
        auto* cardsBox = new QWidget(this);
        auto* flow = new FlowLayout(cardsBox, 16);
        for (const auto& info : themeCards()) {
            // The title is captured as a copy, so each card's callback carries its own theme name
            // for as long as the card lives.
            auto* card = new ThemeCard(info, [this, title = info.title] { chooseTheme(title); }, cardsBox);
            flow->addWidget(card);
            // Keeps the card's data beside its widget so that sync() can compare names. The widget
            // belongs to cardsBox, and the pointer here does not own it.
            cards_.push_back({info, card});
        }
        column->addWidget(cardsBox);
        column->addWidget(divider(this));
        // This calls the helper card(); the loop variable of the same name is out of scope again.
        auto* tip = card(this);
        tip->setObjectName(QStringLiteral("bkSettingsThemeTip"));
        auto* tipRow = new QHBoxLayout(tip);
        tipRow->setContentsMargins(16, 14, 16, 14);
        tipRow->setSpacing(12);
        auto* bulb = new QLabel(tip);
        bulb->setPixmap(app::ui::materialPixmap(QStringLiteral("lightbulb"), warningOrange(), 24));
        auto* tipText = app::ui::plainLabel(QStringLiteral("Consejo: Para ambientes de poca luz o turnos nocturnos, los temas "
                                                  "Oscuro y Océano reducen la fatiga visual."),
                                   tip);
        tipText->setWordWrap(true);
        tipText->setStyleSheet(QStringLiteral("border: none;"));
        tipRow->addWidget(bulb, 0, Qt::AlignTop);
        tipRow->addWidget(tipText, 1);
        column->addWidget(tip);
        column->addStretch(1);
        // Needed for more than the values: a card gets its background and border only in
        // setSelected(), which sync() calls.
        sync();
    }

    void sync() override {
        guide_->setOn(screen_.form().guideMode);
        // Each card is set, not just the chosen one, so the previous choice loses its mark and its
        // shadow.
        for (auto& [info, card] : cards_) card->setSelected(cardSelected(info, screen_.form().theme));
    }

private:
    void chooseTheme(const QString& title) {
        // The form takes the new name before the screen and the provider are told, so a sync() run
        // in response marks the right card. Setting the provider applies the theme without waiting
        // for the form to be saved.
        screen_.form().theme = title;
        screen_.formChanged();
        screen_.scope().get<app::ThemeProviders>().themeNameProvider.set(title);
    }

    SettingsScreen& screen_;
    SwitchTile* guide_ = nullptr;
    std::vector<std::pair<ThemeCardInfo, ThemeCard*>> cards_;
};

}  // namespace

// Returned as a SectionPage so that the caller can use sync() without knowing the class, which
// stays private to this code. The parent owns the page.
SectionPage* buildBusinessSection(SettingsScreen& screen, QWidget* parent, bool wide) {
    return new BusinessSection(screen, parent, wide);
}

SectionPage* buildAppearanceSection(SettingsScreen& screen, QWidget* parent, bool wide) {
    return new AppearanceSection(screen, parent, wide);
}

}  // namespace bk::settings::ui
