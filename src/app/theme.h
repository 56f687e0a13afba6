#pragma once

// The named colour themes. A theme is chosen by its stored name; every
// colour and component style the widgets need is in the AppTheme value, so
// the look layer (app/ui/theme_style) only translates it.

#include <QColor>
#include <QString>
#include <QStringList>

#include "platform/state/providers.h"

namespace bk::app {

enum class Brightness { light, dark };

// Colour roles in the Material 3 sense: derived from the seed colour, with
// the roles a theme names put in place of the derived ones.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary;

    bool operator==(const ColorScheme&) const = default;
};

struct TitleBarStyle {
    QColor background;
    QColor titleColor;
    QColor iconColor;  // title bar icons and action icons alike
    int elevation = 2;
    QColor shadowColor;
    int titleSize = 19;
    bool titleBold = true;

    bool operator==(const TitleBarStyle&) const = default;
};

struct TabStyle {
    QColor indicator;
    QColor selectedLabel;
    QColor unselectedLabel;
    int selectedSize = 14;
    bool selectedBold = true;
    int unselectedSize = 14;
    bool unselectedBold = false;
    bool indicatorFullWidth = true;  // the indicator spans the whole tab

    bool operator==(const TabStyle&) const = default;
};

struct AppTheme {
    QString name;  // the resolved theme name ("Azul & Oro" resolves to "Dorado & Azul")
    Brightness brightness = Brightness::light;
    QColor seed;
    ColorScheme scheme;
    QColor pageBackground;
    QColor cardColor;
    int cardElevation = 1;
    TitleBarStyle titleBar;
    TabStyle tabs;

    bool isDark() const { return brightness == Brightness::dark; }
    bool operator==(const AppTheme&) const = default;
};

// Theme names as stored in BusinessProfile.appTheme.
inline constexpr const char* kDefaultThemeName = "Claro";

// The themes a user can pick, in display order (the alias is not listed).
QStringList themeNames();

// Exact match (case and accents included); "Azul & Oro" gives "Dorado & Azul";
// any other text, the empty text included, gives "Claro".
QString resolveThemeName(const QString& name);

AppTheme buildAppTheme(const QString& name);

// Theme state of the root scope.
class ThemeProviders {
public:
    explicit ThemeProviders(state::AppScope& scope);

    // themeNameProvider: the name of the theme in use. Its first value is the
    // stored BusinessProfile.appTheme of record 1, "Claro" when there is none.
    state::StateProvider<QString> themeNameProvider;
};

// The stored theme name, read once at start; "Claro" when the database is not
// open, the profile does not exist or its theme is empty.
QString storedThemeName();

}  // namespace bk::app
