/*
 * Builds the named themes and finds which one is stored. A name is resolved to a known theme,
 * whose builder derives a full set of colour roles from a seed colour and then overwrites the
 * roles it wants exact. The derivation goes from sRGB to CIELAB for hue and chroma, then back to
 * sRGB at fixed tones. Reading the stored name falls back to "Claro" on failure, so a theme can be
 * built before the database is open.
 */
#include "app/theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "data/business_profile.h"
#include "data/database_service.h"

namespace bk::app {

namespace {

// ------------------------------------------------------------ tonal palettes
// Roles are derived from the seed as Material 3 tonal palettes: a palette
// keeps a hue and a chroma and varies the tone (CIE L*). CIELAB stands in
// for the HCT space; the tones land close to the toolkit's own scheme.

struct Lab {
    // l runs from 0 (black) to 100 (white); a and b are 0 for greys, and their angle and length
    // give hue and chroma.
    double l, a, b;
};

// Undoes the sRGB transfer curve, since the XYZ matrices hold for linear light only: 0.5 becomes
// about 0.214.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double fromLinear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// The CIE limits between the cube-root and the straight part of the curve. Their product is 8, the
// lightness at which the two parts meet.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
// The D65 white point. It must match the matrices below: full red, green and blue sum to these
// values, so white gets l = 100 with a and b near 0.
constexpr double kWhite[3] = {0.95047, 1.0, 1.08883};

// Both branches give 6/29 at kEpsilon, so the curve has no jump; the straight part avoids the
// steep cube root near black.
double labF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16) / 116; }
double labFInv(double f) {
    const double f3 = f * f * f;
    return f3 > kEpsilon ? f3 : (116 * f - 16) / kKappa;
}

Lab toLab(const QColor& c) {
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), b = toLinear(c.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kWhite[0]), fy = labF(y / kWhite[1]), fz = labF(z / kWhite[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Linear sRGB of a Lab colour; false when it lies outside the sRGB gamut.
bool labToLinear(const Lab& lab, double out[3]) {
    const double fy = (lab.l + 16) / 116;
    const double fx = fy + lab.a / 500;
    const double fz = fy - lab.b / 200;
    const double x = labFInv(fx) * kWhite[0];
    // The same limit as in labFInv, tested on lightness: above 8 the cube applies, below it the
    // straight part.
    const double y = (lab.l > kKappa * kEpsilon ? fy * fy * fy : lab.l / kKappa) * kWhite[1];
    const double z = labFInv(fz) * kWhite[2];
    out[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    out[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    out[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    // Rounding can put a colour on the gamut's edge slightly outside 0 to 1. Without this margin
    // tone() would lower the chroma of such colours for nothing.
    constexpr double slack = 1e-4;
    return std::all_of(out, out + 3, [](double v) { return v >= -slack && v <= 1 + slack; });
}

// One hue at a fixed strength, from which colours of different lightness are taken.
struct Palette {
    double hue;     // degrees
    double chroma;  // the chroma asked for; lowered per tone until it fits sRGB

    // Lowers the chroma in steps of 0.5 until the colour fits sRGB, keeping hue and lightness.
    // From 48 it tries 48, 47.5, 47 and so on; light and dark tones usually need more steps
    // because sRGB holds less chroma there.
    QColor tone(double t) const {
        // The ends are exact black and white whatever the hue, with no rounding from the
        // conversion.
        if (t <= 0) return QColor(0, 0, 0);
        if (t >= 100) return QColor(255, 255, 255);
        const double rad = hue * std::numbers::pi / 180;
        double rgb[3] = {0, 0, 0};
        for (double c = chroma; c >= 0; c -= 0.5) {
            if (labToLinear({t, c * std::cos(rad), c * std::sin(rad)}, rgb)) break;
        }
        // Clamped before the curve because labToLinear accepts values slightly outside 0 to 1.
        auto channel = [](double v) { return std::clamp(int(std::lround(fromLinear(std::clamp(v, 0.0, 1.0)) * 255)), 0, 255); };
        return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
    }
};

ColorScheme schemeFromSeed(const QColor& seed, Brightness brightness) {
    const Lab lab = toLab(seed);
    // atan2 gives -180 to 180 degrees; adding 360 and taking the remainder brings it into 0 to
    // 360, so -75 becomes 285 and 30 stays 30.
    const double hue = std::fmod(std::atan2(lab.b, lab.a) * 180 / std::numbers::pi + 360, 360);
    const double chroma = std::hypot(lab.a, lab.b);
    // At least 48, so a dull seed still gives a clear accent colour. The other palettes take the
    // seed's hue but fixed chromas, down to 4 for near-grey surfaces.
    const Palette a1{hue, std::max(48.0, chroma)};
    const Palette a2{hue, 16};
    // Turned 60 degrees from the seed's hue and wrapped: 330 becomes 30.
    const Palette a3{std::fmod(hue + 60, 360), 24};
    const Palette n1{hue, 4};
    const Palette n2{hue, 8};

    ColorScheme s;
    if (brightness == Brightness::light) {
        // Contrast comes from the distance in tone between a role and its "on" partner: 40 against
        // 100 here, 90 against 10 for containers. Changing one tone of a pair changes how readable
        // its text is.
        s.primary = a1.tone(40), s.onPrimary = a1.tone(100);
        s.primaryContainer = a1.tone(90), s.onPrimaryContainer = a1.tone(10);
        s.secondary = a2.tone(40), s.onSecondary = a2.tone(100);
        s.secondaryContainer = a2.tone(90), s.onSecondaryContainer = a2.tone(10);
        s.tertiary = a3.tone(40), s.onTertiary = a3.tone(100);
        s.tertiaryContainer = a3.tone(90), s.onTertiaryContainer = a3.tone(10);
        // The error colours are constants, so they stay red for any seed.
        s.error = QColor::fromRgba(0xFFBA1A1A), s.onError = QColor::fromRgba(0xFFFFFFFF);
        s.errorContainer = QColor::fromRgba(0xFFFFDAD6), s.onErrorContainer = QColor::fromRgba(0xFF410002);
        s.surface = n1.tone(99), s.onSurface = n1.tone(10);
        s.surfaceVariant = n2.tone(90), s.onSurfaceVariant = n2.tone(30);
        s.outline = n2.tone(50), s.outlineVariant = n2.tone(80);
        s.inverseSurface = n1.tone(20), s.onInverseSurface = n1.tone(95);
        s.inversePrimary = a1.tone(80);
    } else {
        // Dark themes turn the tones round: light accents (80) carry dark text (20), and
        // containers go down to 30 with text at 90.
        s.primary = a1.tone(80), s.onPrimary = a1.tone(20);
        s.primaryContainer = a1.tone(30), s.onPrimaryContainer = a1.tone(90);
        s.secondary = a2.tone(80), s.onSecondary = a2.tone(20);
        s.secondaryContainer = a2.tone(30), s.onSecondaryContainer = a2.tone(90);
        s.tertiary = a3.tone(80), s.onTertiary = a3.tone(20);
        s.tertiaryContainer = a3.tone(30), s.onTertiaryContainer = a3.tone(90);
        s.error = QColor::fromRgba(0xFFFFB4AB), s.onError = QColor::fromRgba(0xFF690005);
        s.errorContainer = QColor::fromRgba(0xFF93000A), s.onErrorContainer = QColor::fromRgba(0xFFFFDAD6);
        s.surface = n1.tone(10), s.onSurface = n1.tone(90);
        s.surfaceVariant = n2.tone(30), s.onSurfaceVariant = n2.tone(80);
        s.outline = n2.tone(60), s.outlineVariant = n2.tone(30);
        s.inverseSurface = n1.tone(90), s.onInverseSurface = n1.tone(20);
        s.inversePrimary = a1.tone(40);
    }
    s.shadow = QColor(0, 0, 0);
    s.scrim = QColor(0, 0, 0);
    return s;
}

// Keeps the alpha byte, which QColor's constructor from a QRgb ignores. Shadows such as 0x42000000
// would otherwise turn opaque.
QColor argb(QRgb v) { return QColor::fromRgba(v); }

// These texts are compared with the stored name. Changing one makes profiles that hold the old
// text resolve to "Claro".
const QString kClaro = QStringLiteral("Claro");
const QString kOscuro = QStringLiteral("Oscuro");
const QString kOceano = QStringLiteral("Océano");
const QString kBosque = QStringLiteral("Bosque");
const QString kDoradoAzul = QStringLiteral("Dorado & Azul");
const QString kAzulOro = QStringLiteral("Azul & Oro");

// Must come first in a theme's builder: it fills the whole scheme, and roles set before it would
// be lost. Roles set afterwards do not change the derived ones, so a new primary leaves
// primaryContainer as the seed gave it.
AppTheme baseTheme(const QString& name, Brightness brightness, QRgb seed) {
    AppTheme t;
    t.name = name;
    t.brightness = brightness;
    t.seed = argb(seed);
    t.scheme = schemeFromSeed(t.seed, brightness);
    return t;
}

// The title is white in all themes; only the icons take a colour of their own.
void setTitleBar(AppTheme& t, QRgb background, QRgb icons, int elevation, QRgb shadow) {
    t.titleBar.background = argb(background);
    t.titleBar.titleColor = argb(0xFFFFFFFF);
    t.titleBar.iconColor = argb(icons);
    t.titleBar.elevation = elevation;
    t.titleBar.shadowColor = argb(shadow);
}

void setTabs(AppTheme& t, QRgb indicator, QRgb selected, QRgb unselected) {
    t.tabs.indicator = argb(indicator);
    t.tabs.selectedLabel = argb(selected);
    t.tabs.unselectedLabel = argb(unselected);
}

AppTheme claro() {
    AppTheme t = baseTheme(kClaro, Brightness::light, 0xFF2563EB);
    t.scheme.primary = argb(0xFF2563EB);
    t.scheme.onPrimary = argb(0xFFFFFFFF);
    t.scheme.secondary = argb(0xFF0284C7);
    t.scheme.surface = argb(0xFFFFFFFF);
    t.scheme.surfaceVariant = argb(0xFFF1F5F9);
    t.pageBackground = argb(0xFFF8FAFC);
    t.cardColor = argb(0xFFFFFFFF);
    setTitleBar(t, 0xFF1E3A8A, 0xFFFFFFFF, 2, 0x42000000);
    setTabs(t, 0xFF38BDF8, 0xFFFFFFFF, 0xFFBFDBFE);
    return t;
}

AppTheme oscuro() {
    // The scheme's primary stays the derived tone 80 of this seed, while the title bar icons and
    // tabs use the seed colour itself.
    AppTheme t = baseTheme(kOscuro, Brightness::dark, 0xFFFFC107);
    t.scheme.surface = argb(0xFF1E1E1E);
    t.pageBackground = argb(0xFF121212);
    t.cardColor = argb(0xFF1E1E1E);
    setTitleBar(t, 0xFF1E1E1E, 0xFFFFC107, 1, 0xFF000000);
    // Unselected labels are white at alpha 0xB3, about 70 percent, so the bar shows through.
    setTabs(t, 0xFFFFC107, 0xFFFFC107, 0xB3FFFFFF);
    return t;
}

AppTheme oceano() {
    AppTheme t = baseTheme(kOceano, Brightness::dark, 0xFF00B4D8);
    t.scheme.primary = argb(0xFF00E5FF);
    // Dark text, the same colour as the page, because this primary is very bright.
    t.scheme.onPrimary = argb(0xFF0A192F);
    t.scheme.secondary = argb(0xFF00B4D8);
    t.scheme.surface = argb(0xFF112240);
    t.pageBackground = argb(0xFF0A192F);
    t.cardColor = argb(0xFF112240);
    setTitleBar(t, 0xFF112240, 0xFFFFFFFF, 2, 0x8A000000);
    setTabs(t, 0xFF00E5FF, 0xFF00E5FF, 0xFF8892B0);
    return t;
}

AppTheme bosque() {
    AppTheme t = baseTheme(kBosque, Brightness::light, 0xFF16A34A);
    t.scheme.primary = argb(0xFF15803D);
    t.scheme.onPrimary = argb(0xFFFFFFFF);
    t.scheme.secondary = argb(0xFF0D9488);
    t.scheme.surface = argb(0xFFFFFFFF);
    t.scheme.surfaceVariant = argb(0xFFF0FDF4);
    t.pageBackground = argb(0xFFF7FDF9);
    t.cardColor = argb(0xFFFFFFFF);
    setTitleBar(t, 0xFF14532D, 0xFFFFFFFF, 2, 0x42000000);
    setTabs(t, 0xFF4ADE80, 0xFFFFFFFF, 0xFFBBF7D0);
    return t;
}

AppTheme doradoAzul() {
    AppTheme t = baseTheme(kDoradoAzul, Brightness::light, 0xFF1E40AF);
    t.scheme.primary = argb(0xFF1E40AF);
    t.scheme.onPrimary = argb(0xFFFFFFFF);
    t.scheme.secondary = argb(0xFFF59E0B);
    // Black on the gold roles, where white would be hard to read.
    t.scheme.onSecondary = argb(0xFF000000);
    t.scheme.tertiary = argb(0xFFFBBF24);
    t.scheme.onTertiary = argb(0xFF000000);
    t.scheme.tertiaryContainer = argb(0xFFFEF3C7);
    t.scheme.surface = argb(0xFFFFFFFF);
    t.pageBackground = argb(0xFFF8FAFC);
    t.cardColor = argb(0xFFFFFFFF);
    setTitleBar(t, 0xFF1E3A8A, 0xFFFCD34D, 2, 0x42000000);
    setTabs(t, 0xFFF59E0B, 0xFFFCD34D, 0xFF93C5FD);
    return t;
}

}  // namespace

QStringList themeNames() { return {kClaro, kOscuro, kOceano, kBosque, kDoradoAzul}; }

QString resolveThemeName(const QString& name) {
    if (name == kAzulOro) return kDoradoAzul;
    for (const QString& known : themeNames())
        if (name == known) return known;
    return kClaro;
}

// A new theme needs its name in themeNames() and a branch here: without the first it resolves to
// "Claro", without the second it is built as claro().
AppTheme buildAppTheme(const QString& name) {
    const QString resolved = resolveThemeName(name);
    if (resolved == kOscuro) return oscuro();
    if (resolved == kOceano) return oceano();
    if (resolved == kBosque) return bosque();
    if (resolved == kDoradoAzul) return doradoAzul();
    return claro();
}

QString storedThemeName() {
    auto& service = data::DatabaseService::instance();
    if (!service.isOpen()) return kClaro;
    try {
        const auto profile = data::businessProfiles(data::database()).get(1);
        if (!profile || profile->appTheme.isEmpty()) return kClaro;
        // Returned as stored, alias or unknown text included; buildAppTheme resolves it.
        return profile->appTheme;
    } catch (const std::exception&) {
        // An unreadable profile must not keep the window from opening.
        return kClaro;
    }
}

ThemeProviders::ThemeProviders(state::AppScope&) : themeNameProvider([] { return storedThemeName(); }) {}

}  // namespace bk::app
