/*
 * Turns an AppTheme into a palette, an application font and a style sheet, and puts them on the
 * whole application. applyAppTheme() drives this: it first covers the visible windows with
 * pictures of their old look if a fade is wanted, then sets style, palette, font and sheet, and
 * last stores the theme. The stored copy is what appliedTheme() hands to code that picks its own
 * colours. Palette and sheet are built from the same ColorScheme, so a colour used in both has to
 * be changed in both.
 */
#include "app/ui/theme_style.h"
#include "app/ui/number_fields.h"
#include "app/ui/plain_text.h"

#include "app/ui/icons.h"

#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <map>

namespace bk::app::ui {

namespace {

// Searched first by appFontFamily(), subfolders included. Where the folder does not exist the
// search finds nothing and the fallbacks there take over.
const char* const kRobotoFolder = "/usr/share/fonts/truetype/roboto";

// Holds the one stored theme. It is built from the default name on first use, so appliedTheme()
// has an answer even before applyAppTheme() has run. The reference is writable, but only code in
// this file can reach it.
AppTheme& currentTheme() {
    static AppTheme theme = buildAppTheme(QString::fromLatin1(kDefaultThemeName));
    return theme;
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

// `top` laid over `base` at `amount` (a state layer of Material).
QColor overlay(const QColor& base, const QColor& top, double amount) {
    // Moves each channel the given share of the way from base to top: 0.2 towards 1.0 at 0.08
    // gives 0.264. The result keeps the alpha of base, and the alpha of top plays no part, so an
    // opaque base stays opaque.
    auto mix = [&](float b, float t) { return b + (t - b) * float(amount); };
    return QColor::fromRgbF(mix(base.redF(), top.redF()), mix(base.greenF(), top.greenF()),
                            mix(base.blueF(), top.blueF()), base.alphaF());
}

// Writes the alpha as 0 to 255, like the other channels. Opaque black passed through withAlpha()
// at 0.38 comes out as rgba(0, 0, 0, 97).
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Shows the old look of a window over it and fades it out.
class FadeOverlay : public QWidget {
public:
    // The picture is taken while the window still has its old look, so the overlay has to be
    // created before any style, palette or sheet changes. The overlay is already a child of the
    // window at that point, but it is still hidden and so does not appear in its own picture.
    FadeOverlay(QWidget* window, int ms) : QWidget(window), picture_(window->grab()) {
        // Clicks go through to the window below, which stays usable during the fade.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Set once: the overlay does not follow a window that is resized while the fade runs.
        setGeometry(window->rect());
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->setDuration(ms);
        QObject::connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toReal();
            update();
        });
        // Deleting the overlay also deletes the animation, which is its child, and frees the
        // picture.
        QObject::connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        // A child added to a window that is already visible stays hidden until shown; raise() then
        // puts it above its siblings.
        show();
        raise();
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Painting the old picture ever fainter lets the newly styled widgets underneath show
        // through.
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    qreal opacity_ = 1.0;
};

}  // namespace

QString appFontFamily() {
    // The lambda runs on the first call only, and its answer holds for the rest of the run. It
    // uses the font database and QApplication::font(), so the first call needs a running
    // QApplication.
    static const QString family = [] {
        QString loaded;
        QDirIterator it(QString::fromLatin1(kRobotoFolder), {QStringLiteral("Roboto-*.ttf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // Each matching file is registered, not just the first, so that the different weights
            // and styles become available. A file that cannot be loaded gives -1 and is passed
            // over. The family name is taken from the first file that yields one.
            const int id = QFontDatabase::addApplicationFont(it.next());
            const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (loaded.isEmpty() && !families.isEmpty()) loaded = families.first();
        }
        // Falls back in order: the family loaded from the folder, then a Roboto the system already
        // knows, then whatever font the application has at this moment.
        if (!loaded.isEmpty()) return loaded;
        if (QFontDatabase::families().contains(QStringLiteral("Roboto"))) return QStringLiteral("Roboto");
        return QApplication::font().family();
    }();
    return family;
}

QFont appFont() {
    QFont font(appFontFamily());
    // Sized in pixels, the same unit the style sheet uses for its font sizes, so the two keep
    // their proportion.
    font.setPixelSize(14);
    return font;
}

// setColor() without a group fills the active, inactive and disabled groups alike. The disabled
// colours at the end therefore have to come last, or the general calls would overwrite them.
QPalette paletteFor(const AppTheme& theme) {
    const ColorScheme& s = theme.scheme;
    QPalette p;
    p.setColor(QPalette::Window, theme.pageBackground);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surface);
    // The same mix as the altRow token in styleSheetFor(); changing one alone would give alternate
    // rows two different shades.
    p.setColor(QPalette::AlternateBase, overlay(s.surface, s.onSurface, 0.04));
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::Button, s.surface);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::PlaceholderText, withAlpha(s.onSurfaceVariant, 0.7));
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.primary);
    // From here to Shadow are the roles a style uses to draw edges and bevels, taken from the
    // scheme's outline and surface colours.
    p.setColor(QPalette::Light, overlay(s.surface, QColor(Qt::white), 0.3));
    p.setColor(QPalette::Midlight, s.surfaceVariant);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    // Disabled text is the normal text colour at 38 percent of its alpha, matching the
    // disabledText token of the style sheet. Only the three text roles get it; the disabled
    // highlight has its own, fainter value of 12 percent.
    const QColor disabled = withAlpha(s.onSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(s.onSurface, 0.12));
    return p;
}

// Builds the sheet in two steps: a map from token names to finished values, then a fixed template
// in which each {name} is replaced. Theme-dependent values belong in the map, so the template
// itself holds only layout and fixed sizes.
QString styleSheetFor(const AppTheme& theme) {
    const ColorScheme& s = theme.scheme;
    const TitleBarStyle& bar = theme.titleBar;
    const TabStyle& tabs = theme.tabs;
    // The title colour also serves as the base of the bar's hover layer, at 12 percent.
    const QColor onBar = bar.titleColor;
    // A key has to match its {name} in the template letter for letter; a name without an entry
    // would stay in the sheet as plain text and spoil that rule. The bar's elevation is reduced to
    // a line that is there or not: 4 gives 1 and so a 1px border, 0 gives none. The arrow tokens
    // go inside url(), so they have to be image paths, not colours.
    const std::map<QString, QString> tokens = {
        {QStringLiteral("page"), css(theme.pageBackground)},
        {QStringLiteral("card"), css(theme.cardColor)},
        {QStringLiteral("surface"), css(s.surface)},
        {QStringLiteral("onSurface"), css(s.onSurface)},
        {QStringLiteral("onSurfaceMuted"), css(s.onSurfaceVariant)},
        {QStringLiteral("surfaceVariant"), css(s.surfaceVariant)},
        {QStringLiteral("outline"), css(s.outline)},
        {QStringLiteral("outlineVariant"), css(s.outlineVariant)},
        {QStringLiteral("primary"), css(s.primary)},
        {QStringLiteral("onPrimary"), css(s.onPrimary)},
        {QStringLiteral("primaryHover"), css(overlay(s.primary, s.onPrimary, 0.08))},
        {QStringLiteral("primaryPressed"), css(overlay(s.primary, s.onPrimary, 0.14))},
        {QStringLiteral("primaryLayer"), css(withAlpha(s.primary, 0.08))},
        {QStringLiteral("primaryLayerPressed"), css(withAlpha(s.primary, 0.14))},
        {QStringLiteral("secondaryContainer"), css(s.secondaryContainer)},
        {QStringLiteral("onSecondaryContainer"), css(s.onSecondaryContainer)},
        {QStringLiteral("disabledFill"), css(withAlpha(s.onSurface, 0.12))},
        {QStringLiteral("disabledText"), css(withAlpha(s.onSurface, 0.38))},
        {QStringLiteral("hoverLayer"), css(withAlpha(s.onSurface, 0.08))},
        {QStringLiteral("scrollHandle"), css(withAlpha(s.onSurface, 0.3))},
        {QStringLiteral("inverseSurface"), css(s.inverseSurface)},
        {QStringLiteral("onInverseSurface"), css(s.onInverseSurface)},
        {QStringLiteral("barBg"), css(bar.background)},
        {QStringLiteral("barText"), css(onBar)},
        {QStringLiteral("barIcon"), css(bar.iconColor)},
        {QStringLiteral("barShadow"), css(bar.shadowColor)},
        {QStringLiteral("barLayer"), css(withAlpha(onBar, 0.12))},
        {QStringLiteral("barElevation"), QString::number(bar.elevation > 0 ? 1 : 0)},
        {QStringLiteral("titleSize"), QString::number(bar.titleSize)},
        {QStringLiteral("titleWeight"), bar.titleBold ? QStringLiteral("bold") : QStringLiteral("normal")},
        {QStringLiteral("arrowUp"), materialIconFile(QStringLiteral("arrow_drop_up"), s.onSurfaceVariant, 24)},
        {QStringLiteral("arrowDown"), materialIconFile(QStringLiteral("arrow_drop_down"), s.onSurfaceVariant, 24)},
        {QStringLiteral("arrowUpDisabled"), materialIconFile(QStringLiteral("arrow_drop_up"), withAlpha(s.onSurface, 0.38), 24)},
        {QStringLiteral("arrowDownDisabled"), materialIconFile(QStringLiteral("arrow_drop_down"), withAlpha(s.onSurface, 0.38), 24)},
        {QStringLiteral("altRow"), css(overlay(s.surface, s.onSurface, 0.04))},
        {QStringLiteral("tabIndicator"), css(tabs.indicator)},
        {QStringLiteral("tabSelected"), css(tabs.selectedLabel)},
        {QStringLiteral("tabOther"), css(tabs.unselectedLabel)},
        {QStringLiteral("tabSelectedSize"), QString::number(tabs.selectedSize)},
        {QStringLiteral("tabOtherSize"), QString::number(tabs.unselectedSize)},
        {QStringLiteral("tabSelectedWeight"), tabs.selectedBold ? QStringLiteral("bold") : QStringLiteral("normal")},
        {QStringLiteral("tabOtherWeight"), tabs.unselectedBold ? QStringLiteral("bold") : QStringLiteral("normal")},
        // The bar measures every tab in its own font, whatever the tab's state:
        // in the widest of the two, a selected bold label is not clipped.
        {QStringLiteral("tabBarSize"), QString::number(std::max(tabs.selectedSize, tabs.unselectedSize))},
        {QStringLiteral("tabBarWeight"),
         tabs.selectedBold || tabs.unselectedBold ? QStringLiteral("bold") : QStringLiteral("normal")},
    };

    // Borders and paddings here are tied together. A focused field has a border of 2px instead of
    // 1px and gives up 1px of padding on each side: 1 + 6 and 2 + 5 both make 7, so the text does
    // not jump. The right paddings of combo boxes (28 and 27) and spin boxes (24 and 23) follow
    // the same rule and keep room for the arrows. A plain button is 20 + 8 + 8 = 36 high at least,
    // so its radius of 18 gives fully round ends.
    QString sheet = QStringLiteral(R"(
QMainWindow, QStackedWidget#bkHome { background: {page}; }
QDialog { background: {surface}; }
QFrame[bkRole="page"] { background: {page}; border: none; }
QFrame[bkRole="card"] { background: {card}; border: 1px solid {outlineVariant}; border-radius: 12px; }
QLabel[bkRole="heading"] { font-size: 18px; font-weight: bold; }
QLabel[bkRole="muted"] { color: {onSurfaceMuted}; font-size: 12px; }

QFrame[bkRole="titleBar"] { background: {barBg}; border: none; border-bottom: {barElevation}px solid {barShadow}; }
QFrame[bkRole="titleBar"] QLabel { color: {barText}; background: transparent; }
QLabel[bkRole="title"] { font-size: {titleSize}px; font-weight: {titleWeight}; }
QFrame[bkRole="titleBar"] QToolButton { color: {barIcon}; background: transparent; border: none; border-radius: 20px; padding: 8px; }
QFrame[bkRole="titleBar"] QToolButton:hover { background: {barLayer}; }

QTabBar { background: {barBg}; qproperty-drawBase: 0; font-size: {tabBarSize}px; font-weight: {tabBarWeight}; }
QTabBar::tab { background: {barBg}; color: {tabOther}; font-size: {tabOtherSize}px; font-weight: {tabOtherWeight};
  padding: 12px 20px; border: none; border-bottom: 3px solid transparent; }
QTabBar::tab:selected { color: {tabSelected}; font-size: {tabSelectedSize}px; font-weight: {tabSelectedWeight};
  border-bottom: 3px solid {tabIndicator}; }
QTabBar::tab:hover:!selected { background: {barLayer}; }
QTabWidget::pane { border: none; background: {page}; }

QPushButton { background: {primary}; color: {onPrimary}; border: none; border-radius: 18px;
  padding: 8px 20px; min-height: 20px; font-weight: 500; }
QPushButton:hover { background: {primaryHover}; }
QPushButton:pressed { background: {primaryPressed}; }
QPushButton:disabled { background: {disabledFill}; color: {disabledText}; }
QPushButton[bkVariant="text"] { background: transparent; color: {primary}; padding: 8px 12px; }
QPushButton[bkVariant="text"]:hover { background: {primaryLayer}; }
QPushButton[bkVariant="text"]:pressed { background: {primaryLayerPressed}; }
QPushButton[bkVariant="text"]:disabled { background: transparent; color: {disabledText}; }
QPushButton[bkVariant="outlined"] { background: transparent; color: {primary}; border: 1px solid {outline}; }
QPushButton[bkVariant="outlined"]:hover { background: {primaryLayer}; }
QPushButton[bkVariant="outlined"]:disabled { background: transparent; color: {disabledText}; border-color: {disabledFill}; }
QPushButton[bkVariant="tonal"] { background: {secondaryContainer}; color: {onSecondaryContainer}; }
QPushButton[bkVariant="tonal"]:hover { background: {primaryLayerPressed}; }
QToolButton { border: none; border-radius: 18px; padding: 6px; background: transparent; }
QToolButton:hover { background: {hoverLayer}; }

QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox {
  background: {surface}; color: {onSurface}; border: 1px solid {outline}; border-radius: 4px;
  padding: 6px 8px; selection-background-color: {primary}; selection-color: {onPrimary}; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
  border: 2px solid {primary}; padding: 5px 7px; }
/* The list opens below the field: opened over it, it lost its last choice. */
QComboBox { padding-right: 28px; combobox-popup: 0; }
QComboBox:focus { padding-right: 27px; }
QAbstractSpinBox { padding-right: 24px; }
QAbstractSpinBox:focus { padding-right: 23px; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
  color: {disabledText}; border-color: {disabledFill}; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; border: none; width: 26px; }
QComboBox::down-arrow { image: url({arrowDown}); width: 22px; height: 22px; }
QComboBox::down-arrow:disabled { image: url({arrowDownDisabled}); }
QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 22px;
  border: none; background: transparent; margin: 2px 2px 0 0; }
QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 22px;
  border: none; background: transparent; margin: 0 2px 2px 0; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: {hoverLayer}; }
QAbstractSpinBox::up-arrow { image: url({arrowUp}); width: 18px; height: 18px; }
QAbstractSpinBox::down-arrow { image: url({arrowDown}); width: 18px; height: 18px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: url({arrowUpDisabled}); }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: url({arrowDownDisabled}); }
QComboBox QAbstractItemView { background: {surface}; color: {onSurface}; border: 1px solid {outlineVariant};
  selection-background-color: {secondaryContainer}; selection-color: {onSecondaryContainer}; outline: none; }
QComboBox QAbstractItemView::item { padding: 6px 8px; }

QTableView, QListView, QTreeView { background: {surface}; alternate-background-color: {altRow};
  border: 1px solid {outlineVariant}; gridline-color: {outlineVariant};
  selection-background-color: {secondaryContainer}; selection-color: {onSecondaryContainer}; }
QHeaderView::section { background: {surfaceVariant}; color: {onSurface}; border: none;
  border-bottom: 1px solid {outlineVariant}; padding: 6px 8px; font-weight: bold; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:vertical { background: {scrollHandle}; border-radius: 5px; min-height: 24px; }
QScrollBar::handle:horizontal { background: {scrollHandle}; border-radius: 5px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QMenu { background: {surface}; color: {onSurface}; border: 1px solid {outlineVariant}; padding: 4px 0; }
QMenu::item { padding: 8px 24px; }
QMenu::item:selected { background: {hoverLayer}; }
QToolTip { background: {inverseSurface}; color: {onInverseSurface}; border: none; padding: 4px 8px; }
QProgressBar { background: {surfaceVariant}; border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: {primary}; border-radius: 2px; }
)");
    // The braces are part of the search text, so {primary} does not match inside {primaryHover}.
    // The braces of the rules themselves are followed by a space or a line break and are left
    // alone.
    for (const auto& [key, value] : tokens) sheet.replace(QLatin1Char('{') + key + QLatin1Char('}'), value);
    return sheet;
}

// Applies a theme to the whole application. The order matters: the overlays need the old look, and
// the palette has to follow the style because switching styles can reset it.
void applyAppTheme(const AppTheme& theme, int fadeMs) {
    // Zero or a negative time switches at once. Hidden or empty windows get no overlay, as they
    // have no old look on screen to fade.
    if (fadeMs > 0) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->size().isEmpty()) new FadeOverlay(window, fadeMs);
    }
    // Fusion draws from the palette alone, so the look does not follow the
    // system's light or dark setting.
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(paletteFor(theme));
    QApplication::setFont(appFont());
    qApp->setStyleSheet(styleSheetFor(theme));
    // Both guards are installed again on every theme change, so their installers have to tolerate
    // repeated calls.
    installWheelGuard();
    installPlainTextGuard();
    // Stored last: code that runs in response to the setters above and asks appliedTheme() still
    // gets the previous theme.
    currentTheme() = theme;
}

// The reference points at the single stored theme, whose content changes with the next
// applyAppTheme(). A caller that needs the old values afterwards has to keep a copy.
const AppTheme& appliedTheme() { return currentTheme(); }

}  // namespace bk::app::ui
