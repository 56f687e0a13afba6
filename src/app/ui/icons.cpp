/*
 * Turns icon names into pixmaps, icons and PNG files by drawing glyphs of the icon font. A name
 * goes through materialCodepoint() to a codepoint, and the pixmap function draws that; the icon
 * and file functions build on it. The font family and the codepoint map are loaded on first use
 * and kept for the whole run, so a font installed later is noticed only after a restart. Failure
 * passes upwards as an empty value.
 */
#include "app/ui/icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace bk::app::ui {

namespace {

const char* const kFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
const char* const kCodepointsFile = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";

// The icons the screens use most, for when the codepoint list is not installed.
const QHash<QString, char32_t>& builtInCodepoints() {
    static const QHash<QString, char32_t> map = {
        {QStringLiteral("lock"), 0xe897},         {QStringLiteral("check_circle"), 0xe86c},
        {QStringLiteral("error"), 0xe000},        {QStringLiteral("warning"), 0xe002},
        {QStringLiteral("info"), 0xe88e},         {QStringLiteral("close"), 0xe5cd},
        {QStringLiteral("check"), 0xe5ca},        {QStringLiteral("search"), 0xe8b6},
        {QStringLiteral("add"), 0xe145},          {QStringLiteral("delete"), 0xe872},
        {QStringLiteral("edit"), 0xe3c9},         {QStringLiteral("settings"), 0xe8b8},
        {QStringLiteral("logout"), 0xe9ba},       {QStringLiteral("person"), 0xe7fd},
        {QStringLiteral("help_outline"), 0xe8fd}, {QStringLiteral("arrow_back"), 0xe5c4},
        {QStringLiteral("menu"), 0xe5d2},         {QStringLiteral("refresh"), 0xe5d5},
    };
    return map;
}

// "name": e897, lines of the package's scss map.
QHash<QString, char32_t> loadCodepoints() {
    // Starts from the built-in map, so a missing file still leaves those names usable. Entries
    // read from the file overwrite built-in ones of the same name.
    QHash<QString, char32_t> map = builtInCodepoints();
    QFile file(QString::fromLatin1(kCodepointsFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return map;
    static const QRegularExpression line(QStringLiteral("^\\s*\"([a-z0-9_]+)\"\\s*:\\s*([0-9a-fA-F]{4,5})\\s*,?"),
                                         QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(file.readAll());
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        bool ok = false;
        // The digits are hexadecimal without a prefix: "e897" becomes 0xe897.
        const uint cp = m.captured(2).toUInt(&ok, 16);
        if (ok) map.insert(m.captured(1), char32_t(cp));
    }
    return map;
}

}  // namespace

QString materialIconFamily() {
    // The lambda runs once, so the font is registered a single time. A failed load is remembered
    // as an empty family as well.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

char32_t materialCodepoint(const QString& name) {
    static const QHash<QString, char32_t> map = loadCodepoints();
    return map.value(name, 0);
}

QPixmap materialPixmap(char32_t codepoint, const QColor& color, int size, qreal devicePixelRatio) {
    const QString family = materialIconFamily();
    if (family.isEmpty() || codepoint == 0 || size <= 0) return {};
    // A ratio of 0 means that of the application, or 1.0 when no application object exists yet.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    // The pixmap is sized in device pixels: size 18 at ratio 2 gives 36 x 36. Once the ratio is
    // set below, drawing uses logical coordinates from 0 to 18.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);

    QFont font(family);
    font.setPixelSize(size);
    // A missing glyph must not be drawn from another font as a letter.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUcs4(&codepoint, 1));
    return pixmap;
}

QPixmap materialPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    return materialPixmap(materialCodepoint(name), color, size, devicePixelRatio);
}

QIcon materialIcon(char32_t codepoint, const QColor& color, int size) {
    QIcon icon;
    // One pixmap for normal and one for dense screens, so size 24 holds images of 24 and 48
    // pixels. If either cannot be drawn the whole icon is empty.
    for (qreal dpr : {1.0, 2.0}) {
        const QPixmap pm = materialPixmap(codepoint, color, size, dpr);
        if (pm.isNull()) return {};
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon materialIcon(const QString& name, const QColor& color, int size) {
    return materialIcon(materialCodepoint(name), color, size);
}

QString materialIconFile(const QString& name, const QColor& color, int size) {
    // Created at the first call and shared by all later ones; static, so its files stay valid
    // until the program ends.
    static QTemporaryDir folder;
    if (!folder.isValid()) return {};
    // Name, colour with alpha and size together identify the image, as in check_ff1a2b3c_18.png.
    // mid(1) drops the leading "#" of the colour name.
    const QString path = folder.filePath(QStringLiteral("%1_%2_%3.png").arg(name, color.name(QColor::HexArgb).mid(1)).arg(size));
    // The file name covers everything the drawing depends on, so an existing file can be reused as
    // it is.
    if (QFile::exists(path)) return path;
    // Ratio 1.0 with a doubled size puts the extra pixels into the file itself: 18 gives a 36
    // pixel image.
    QPixmap pm = materialPixmap(name, color, size * 2, 1.0);
    if (pm.isNull() || !pm.save(path)) return {};
    return path;
}

}  // namespace bk::app::ui
