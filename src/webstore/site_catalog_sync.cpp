/*
 * Pushes changed products and the categories to the web store, uploading their pictures on the
 * way. A run compares the time text of each product with the text kept in the state map, reads the
 * differing products whole in batches, resolves picture addresses, posts the batch and then
 * records the texts it sent. The state map lives in memory and in the preferences; a failed save
 * keeps the memory copy in charge until a later save succeeds. Runs do not overlap: a request made
 * during one leads to another run after it. runSiteSyncJob() puts the import of web orders behind
 * the push.
 */
#include "webstore/site_catalog_sync.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unordered_set>

#include "catalog/product_images.h"
#include "data/business_profile.h"
#include "data/database_service.h"
#include "data/taxonomy_item.h"
#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "platform/state/change_notes.h"
#include "platform/store/database.h"
#include "platform/system/log_categories.h"
#include "data/cloud_account.h"
#include "sync/wire_json.h"
#include "webstore/web_orders.h"

namespace bk::webstore {

namespace {

// A numeric reference as a character; U+FFFD when it names none (0, a
// surrogate, beyond U+10FFFF), so one bad description cannot stop every run.
QString characterOf(QStringView digits, int base) {
    // Expects digits that fit the base, as the patterns of htmlToPlainText() ensure: anything but
    // 0 to 9 is taken for a letter a to f.
    uint32_t code = 0;
    for (QChar c : digits) {
        const int d = base == 16 ? (c.isDigit() ? c.unicode() - '0' : (c.toLower().unicode() - 'a' + 10))
                                 : c.unicode() - '0';
        code = code * uint32_t(base) + uint32_t(d);
        // Tested after each digit, so the next multiplication starts from at most 0x10FFFF and
        // cannot overflow 32 bits, however long the reference is.
        if (code > 0x10FFFF) return QString(QChar(0xFFFD));
    }
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return QString(QChar(0xFFFD));
    const char32_t one[1] = {char32_t(code)};
    return QString::fromUcs4(one, 1);
}

// Replaces each match with the character its first group names and copies the text between matches
// unchanged: "a&#65;b" in base 10 gives "aAb". The output is not scanned again within this call.
QString replaceReferences(const QString& text, const QRegularExpression& pattern, int base) {
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    if (!it.hasNext()) return text;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += characterOf(m.capturedView(1), base);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The category a product names, null when none matches; empty without one.
void writeCategory(sync::JsonWriter& w, const data::Product& product, const CategoryMap& categories) {
    if (!product.category) {
        w.string(QString());
        return;
    }
    // Trimmed and lower-cased in the same way as the keys syncCatalogToSite() puts into the map;
    // the two must stay alike or no category would match.
    const auto found = categories.find(product.category->trimmed().toLower());
    if (found == categories.end())
        w.null();
    else
        w.string(found->second);
}

void writeStrings(sync::JsonWriter& w, const QStringList& list) {
    w.beginArray();
    for (const QString& s : list) w.string(s);
    w.endArray();
}

// The file's modification time in microseconds, 0 when it cannot be read. It is part of the
// picture cache key, so a rewritten file gets a new key.
int64_t modifiedMicros(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return int64_t(st.st_mtim.tv_sec) * 1'000'000 + int64_t(st.st_mtim.tv_nsec) / 1000;
}

// Picture paths arrive with synchronised and imported products too: only a
// file that is a picture of the kinds the store shows (PNG, JPEG, GIF, WebP)
// is ever published, whatever else a path may name.
bool isPictureFile(QFile& file) {
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Twelve bytes cover the longest test: "RIFF", four bytes of size, then "WEBP". A shorter file
    // just fails the comparisons.
    const QByteArray head = file.read(12);
    file.close();
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xFF\xD8\xFF") || head.startsWith("GIF87a") ||
           head.startsWith("GIF89a") || (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");
}

// Enough to tell which products changed. Products read through it serve for comparing and for
// their ids; what is sent comes from a second, whole read.
const store::Projection& changeProjection() {
    static const store::Projection projection =
        store::Projection().only(data::Product::schema(), {"syncId", "lastUpdated"});
    return projection;
}

StoreActionResult done(bool ok, QString message, int count = 0) {
    StoreActionResult r;
    r.ok = ok;
    r.message = std::move(message);
    r.count = count;
    return r;
}

}  // namespace

QString htmlToPlainText(const QString& html) {
    // Goes with its content, and must run before the tag pattern, which would remove the tags
    // alone and leave the script or style text in the description. The back reference makes the
    // closing tag match the opening one.
    static const QRegularExpression scripts(QStringLiteral("<(script|style)\\b[^>]*>.*?</\\1\\s*>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    static const QRegularExpression hex(QStringLiteral("&#x([0-9a-fA-F]+);"));
    static const QRegularExpression dec(QStringLiteral("&#([0-9]+);"));
    static const std::vector<std::pair<QString, QString>> entities = {
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},       {QStringLiteral("&amp;"), QStringLiteral("&")},
        {QStringLiteral("&lt;"), QStringLiteral("<")},         {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},      {QStringLiteral("&apos;"), QStringLiteral("'")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},        {QStringLiteral("&ndash;"), QString(QChar(0x2013))},
        {QStringLiteral("&mdash;"), QString(QChar(0x2014))},   {QStringLiteral("&hellip;"), QString(QChar(0x2026))},
        {QStringLiteral("&copy;"), QString(QChar(0x00A9))},    {QStringLiteral("&reg;"), QString(QChar(0x00AE))},
        {QStringLiteral("&deg;"), QString(QChar(0x00B0))},
    };
    if (html.isEmpty()) return {};
    QString text = html;
    if (text.contains(QLatin1Char('<'))) {
        // Tags go before entities are decoded, so an escaped "&lt;b&gt;" survives as the visible
        // text "<b>". Each tag leaves a space, which keeps the words of neighbouring blocks apart.
        text.replace(scripts, QStringLiteral(" "));
        text.replace(tags, QStringLiteral(" "));
    }
    if (text.contains(QLatin1Char('&'))) {
        for (const auto& [entity, plain] : entities) text.replace(entity, plain);
        text = replaceReferences(text, hex, 16);
        text = replaceReferences(text, dec, 10);
    }
    // Collapses the blanks the replacements left: "<p>a</p><p>b</p>" has become " a  b " and ends
    // as "a b".
    return text.simplified();
}

// Written by hand: every run formats the time of every product, and the
// general date-time text is ten times slower.
QString utcText(Instant value) {
    // Floors, so times before 1970 keep remainders from zero up. -1 microsecond gives second -1
    // with 999999 microseconds, and then day -1 with second 86399: 1969-12-31T23:59:59.999999Z.
    const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const int64_t seconds = floorDiv(value.micros, 1'000'000);
    const int micros = int(value.micros - seconds * 1'000'000);
    int64_t days = floorDiv(seconds, 86'400);
    const int secondOfDay = int(seconds - days * 86'400);
    // Civil date from days since 1970-01-01.
    days += 719'468;
    // Days now count from 0000-03-01, and 146097 of them make 400 years, after which the calendar
    // repeats. The shift by 146096 makes the division floor for negative days.
    const int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const int64_t dayOfEra = days - era * 146'097;
    // Takes out the leap days so that 365 divides evenly into years. For 1970-01-01 the day of the
    // era is 135080, and (135080 - 92 + 3 - 0) / 365 gives year 369 of era 4.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, which puts the leap day at the end of the year; five months
    // from March make 153 days. Day 306 gives mp 10, which is January, and day 1.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the 1: 369 + 4 * 400 + 1 =
    // 1970.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The hand-written form has room for four year digits and no sign, so other years take the
    // general route.
    if (year < 0 || year > 9999) return sync::isoDateTimeText(value, true);
    // The longest text, with six fraction digits and the "Z", has 27 characters.
    char out[32];
    int n = 0;
    // Fills the digits from the right, with leading zeros. A value too big for its width would
    // lose its upper digits, so callers must keep it in range.
    const auto put = [&](int64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[n + i] = char('0' + v % 10);
            v /= 10;
        }
        n += width;
    };
    put(year, 4);
    out[n++] = '-';
    put(month, 2);
    out[n++] = '-';
    put(day, 2);
    out[n++] = 'T';
    put(secondOfDay / 3600, 2);
    out[n++] = ':';
    put(secondOfDay / 60 % 60, 2);
    out[n++] = ':';
    put(secondOfDay % 60, 2);
    out[n++] = '.';
    put(micros / 1000, 3);
    // Same form as isoDateTimeText() in UTC. The text is also what the catalog state is compared
    // by, so a change of form would make the products already sent look changed.
    if (micros % 1000 != 0) put(micros % 1000, 3);
    out[n++] = 'Z';
    return QString::fromLatin1(out, n);
}

// Brings a stock figure into 0 to max as a whole number: 2.5 gives 3, 0.4 and negative values give
// 0. NaN fails the comparison with 0 and also gives 0, while plus infinity gives max.
int64_t heldStock(double stock, int64_t max) {
    if (!std::isfinite(stock)) return stock > 0 ? max : 0;
    const double rounded = std::round(stock);
    if (rounded <= 0) return 0;
    // Compared as a double before the cast, because casting a double that does not fit int64_t is
    // undefined.
    if (rounded >= double(max)) return max;
    return int64_t(rounded);
}

// Uses the same name test as variantsToSiteJson(), so a product whose variants are all nameless
// gets no "variants" key instead of an empty array.
bool hasVariantRows(const data::Product& product) {
    if (!product.hasVariants || !product.variants) return false;
    return std::any_of(product.variants->begin(), product.variants->end(),
                       [](const data::ProductVariant& v) { return !v.name.trimmed().isEmpty(); });
}

// Writes one array in the place of a value, "[]" when there is nothing to list, so inside an
// object the caller must have written the key. A null images pointer leaves the picture keys out.
void variantsToSiteJson(sync::JsonWriter& w, const data::Product& product, const ProductImageUrls* images) {
    w.beginArray();
    if (product.hasVariants && product.variants) {
        for (const data::ProductVariant& v : *product.variants) {
            if (v.name.trimmed().isEmpty()) continue;
            w.beginObject();
            w.key("sku").string(clipText(v.sku, 64));
            w.key("name").string(clipText(v.name, 80));
            w.key("attributes").beginArray();
            for (const QString& pair : v.attributePairs.value_or(QStringList())) {
                // Split at the first colon: "Size:10:30" gives "Size" and "10:30". Below 1 covers
                // both a missing colon (-1) and an empty name (0).
                const qsizetype colon = pair.indexOf(QLatin1Char(':'));
                if (colon < 1) continue;
                const QString name = clipText(pair.left(colon), 40);
                const QString value = clipText(pair.mid(colon + 1), 40);
                if (name.isEmpty() || value.isEmpty()) continue;
                w.beginObject().key("name").string(name).key("value").string(value).endObject();
            }
            w.endArray();
            w.key("price").number(v.price);
            w.key("stock").integer(heldStock(v.stock, 99999));
            if (images) {
                // Pictures are looked up by SKU. resolveProductImageUrls() makes no entry for a
                // variant without a SKU or without a resolved picture, so a miss is normal.
                const auto found = images->variantImages.find(v.sku);
                if (found != images->variantImages.end()) {
                    if (!found->second.imageUrl.isEmpty()) w.key("image_url").string(found->second.imageUrl);
                    if (!found->second.imageUrls.isEmpty()) {
                        w.key("image_urls");
                        writeStrings(w, found->second.imageUrls);
                    }
                }
            }
            w.endObject();
        }
    }
    w.endArray();
}

void productToSiteJson(sync::JsonWriter& w, const data::Product& product, const CategoryMap& categories,
                       const ProductImageUrls* images) {
    const QString shortText = product.shortDescription.value_or(QString());
    w.beginObject();
    w.key("local_id").string(product.syncId.value_or(QString()));
    w.key("barcode").string(clipText(product.barcode, 64));
    w.key("name").string(clipText(product.name, 120));
    w.key("short_description").string(clipText(htmlToPlainText(shortText), 400));
    // The short text steps in when there is no description at all; a description that is present
    // but empty stays empty.
    w.key("description").string(clipText(htmlToPlainText(product.description.value_or(shortText)), 1000));
    w.key("brand").string(clipText(product.brand.value_or(QString()), 60));
    // A cost that is none, NaN or infinite goes out as 0.0, whereas a sale price that is not
    // finite goes out as null.
    w.key("cost_price").numberOrZero(product.costPrice);
    w.key("sale_price").number(product.price);
    w.key("stock_quantity").integer(heldStock(product.stock, 999999));
    w.key("min_stock").integer(heldStock(product.minStock.value_or(0), 999999));
    w.key("category_local_id");
    writeCategory(w, product, categories);
    w.key("supplier_local_id").null();
    w.key("is_deleted").boolean(product.isDeleted);
    w.key("updated_at").string(utcText(product.lastUpdated));
    // Without a resolved address the key is left out altogether, not written as null.
    if (images && images->mainUrl) w.key("image_url").string(*images->mainUrl);
    if (images && !images->galleryUrls.isEmpty()) {
        w.key("gallery_urls");
        writeStrings(w, images->galleryUrls);
    }
    if (hasVariantRows(product)) {
        w.key("variants");
        variantsToSiteJson(w, product, images);
    }
    w.endObject();
}

// Goes by the extension, in any letter case. A missing or unlisted extension counts as JPEG.
QString imageMimeType(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (ext == QLatin1String("png")) return QStringLiteral("image/png");
    if (ext == QLatin1String("webp")) return QStringLiteral("image/webp");
    if (ext == QLatin1String("gif")) return QStringLiteral("image/gif");
    return QStringLiteral("image/jpeg");
}

TextMap readTextMap(const QString& key) {
    TextMap out;
    const std::optional<QString> text = prefs::Preferences::instance().getString(key);
    if (!text || text->isEmpty()) return out;
    const QJsonObject object = decodeJsonObject(*text);
    out.reserve(size_t(object.size()));
    // Values that are not strings are kept in their text form, so a number 5 in the stored object
    // reads as "5".
    for (auto it = object.begin(); it != object.end(); ++it) out.emplace(it.key(), sync::jsonTextForm(it.value()));
    return out;
}

namespace {

QString textMapJson(const TextMap& map) {
    sync::JsonWriter w;
    // An estimate that saves regrowing the buffer; longer entries still fit, as it grows when
    // needed.
    w.reserve(qsizetype(map.size()) * 72 + 2);
    w.beginObject();
    for (const auto& [k, v] : map) w.key(k).string(v);
    w.endObject();
    return QString::fromUtf8(w.bytes());
}

}  // namespace

void writeTextMap(const QString& key, const TextMap& map) {
    prefs::Preferences::instance().setString(key, textMapJson(map));
}

TextMap& SiteCatalogSync::loadState() {
    // The memory copy is newer than the stored text while a save is outstanding. Reading the
    // preferences now would forget products already sent and send them again.
    if (stateUnsaved_) return state_;
    // The text is read every run; it is parsed again only when it changed.
    const QString text = prefs::Preferences::instance().getString(kCatalogStateKey).value_or(QString());
    if (!stateText_ || *stateText_ != text) {
        stateText_ = text;
        state_ = readTextMap(kCatalogStateKey);
    }
    return state_;
}

// Makes the given map the current state and tries to save it. A failure is not thrown: its text
// stays in stateUnsaved_, which is both the message for the user and the sign that a save is still
// due.
void SiteCatalogSync::storeState(const TextMap& state) {
    // syncCatalogToSite() passes the very map that loadState() returned, so there is usually
    // nothing to copy.
    if (&state != &state_) state_ = state;
    QString text = textMapJson(state_);
    try {
        prefs::Preferences::instance().setString(kCatalogStateKey, text);
    } catch (const std::exception& e) {
        stateUnsaved_ = errorText(e);
        qCWarning(lcWebstore).noquote() << "site sync:" << *stateUnsaved_;
        return;
    }
    stateUnsaved_.reset();
    // Remembered so that the next loadState() can see that the stored text is its own and skip the
    // parsing.
    stateText_ = std::move(text);
}

// Without a database reader the application's database is used, and without a client the object's
// own. A client passed in is not owned and has to outlive this object.
SiteCatalogSync::SiteCatalogSync(SiteCatalogSyncService& service, DatabaseReader database, net::HttpClient* client)
    : service_(service),
      database_(database ? std::move(database) : DatabaseReader([]() -> store::Database& { return data::database(); })),
      client_(client ? client : &ownClient_) {}

// The connected lambda holds this object's address, and the notes may live longer than the object.
SiteCatalogSync::~SiteCatalogSync() { QObject::disconnect(following_); }

void SiteCatalogSync::follow(state::ChangeNotes& notes) {
    // One source is followed at a time: following another, or the same one again, drops the
    // earlier connection, so a note does not start the job twice.
    QObject::disconnect(following_);
    following_ = QObject::connect(&notes, &state::ChangeNotes::catalogSyncDue, &notes, [this] { runSiteCatalogSync(); });
}

// Runs the push once at a time. The guard is needed although there is no second thread in sight:
// while a run waits for the network, the event loop can deliver another request. Such a caller
// gets a successful "running" answer at once.
QCoro::Task<StoreActionResult> SiteCatalogSync::runSiteCatalogSync() {
    if (running_) {
        // A flag, not a count, so several requests during one run lead to a single further run.
        rerunRequested_ = true;
        co_return done(true, kCycleRunningText);
    }
    running_ = true;
    StoreActionResult result;
    try {
        auto run = syncCatalogToSite();
        result = co_await std::move(run);
    } catch (const std::exception& e) {
        result = done(false, kUnexpectedErrorPrefix + errorText(e));
    }
    // Cleared before the repeat, which would otherwise find the guard set and return without doing
    // anything.
    running_ = false;
    if (rerunRequested_) {
        // Reset before the repeat, so that it runs once more and not endlessly. The first caller
        // then gets the result of the repeat.
        rerunRequested_ = false;
        auto again = runSiteCatalogSync();
        co_return co_await std::move(again);
    }
    co_return result;
}

QCoro::Task<StoreActionResult> SiteCatalogSync::syncCatalogToSite() {
    store::Database& db = database_();
    const std::optional<data::BusinessProfile> profile = data::businessProfiles(db).query().findFirst();
    if (!profile || !profile->builderSyncCatalog) co_return done(true, kCatalogSyncOffText);

    const StoreAccess access = service_.access();
    // A reference to the member itself, so the marks and removals below change the kept state
    // directly.
    TextMap& state = loadState();
    // A save that failed in an earlier run is tried again before anything else.
    if (stateUnsaved_) storeState(state);

    // Categories in database order; a later one wins a shared key.
    CategoryMap categories;
    sync::JsonWriter categoryRows;
    categoryRows.beginArray();
    for (const data::TaxonomyItem& item :
         data::taxonomyItemTypeEquals(data::taxonomyItems(db).query(), QStringLiteral("category")).findAll()) {
        if (!item.syncId || item.syncId->isEmpty()) continue;
        // A deleted category cannot be named by a product any more, but its row still goes out
        // below with is_deleted set.
        if (!item.isDeleted) {
            categories[item.name.trimmed().toLower()] = *item.syncId;
            categories[item.normalized.trimmed().toLower()] = *item.syncId;
        }
        categoryRows.beginObject();
        categoryRows.key("local_id").string(*item.syncId);
        categoryRows.key("name").string(clipText(item.name, 80));
        categoryRows.key("color").null();
        categoryRows.key("icon").null();
        categoryRows.key("is_deleted").boolean(item.isDeleted);
        categoryRows.key("updated_at").string(utcText(item.lastUpdated));
        categoryRows.endObject();
    }
    categoryRows.endArray();

    // Only the sync id and the time of every product are read here; the
    // changed ones are read whole below.
    struct Changed {
        int64_t id;
        Instant lastUpdated;
        QString stamp;
    };
    // Any difference in the time text counts, also an earlier time, as after restoring older data.
    // Products without a sync id are passed over, having no key in the state.
    std::vector<Changed> changed;
    size_t known = 0;  // products the state holds a text for
    const std::vector<data::Product> all = data::products(db).query().findAll(changeProjection());
    for (const data::Product& p : all) {
        if (!p.syncId || p.syncId->isEmpty()) continue;
        QString stamp = utcText(p.lastUpdated);
        const auto held = state.find(*p.syncId);
        if (held != state.end()) ++known;
        if (held == state.end() || held->second != stamp) changed.push_back({p.id, p.lastUpdated, std::move(stamp)});
    }
    // Oldest change first, ties in database order. When the run limit cuts the list short, the
    // latest changes are the ones left for the next cycle.
    std::stable_sort(changed.begin(), changed.end(),
                     [](const Changed& a, const Changed& b) { return a.lastUpdated < b.lastUpdated; });

    // Entries of records that are gone (two products sharing a sync id count once).
    bool pruned = false;
    // Equal counts are taken to mean that no entry has lost its product, which spares building the
    // set in an ordinary run. With 500 entries and 498 of them met, the set is built and the other
    // two are erased.
    if (known != state.size()) {
        std::unordered_set<QString> present;
        present.reserve(all.size());
        for (const data::Product& p : all)
            if (p.syncId && !p.syncId->isEmpty()) present.insert(*p.syncId);
        for (auto it = state.begin(); it != state.end();) {
            if (present.count(it->first)) {
                ++it;
            } else {
                it = state.erase(it);
                pruned = true;
            }
        }
    }
    // Saved at once, since the run may end on the next line without storing anything.
    if (pruned) storeState(state);
    // With a save still outstanding the run goes on even when nothing changed: the loop is skipped
    // and the end reports the failure.
    if (changed.empty() && !stateUnsaved_) co_return done(true, kCatalogUpToDateText);

    const QString pushUrl = access.apiBase + QStringLiteral("/sync/push");
    int sent = 0;
    size_t start = 0;
    QString lastMessage;
    // The limit is tested between batches, so the last one may pass it. With a limit of 100 and
    // batches of 30, sent goes 30, 60, 90, 120 and then stops.
    while (start < changed.size() && sent < kCatalogRunLimit) {
        const size_t end = std::min(changed.size(), start + size_t(kCatalogBatchSize));
        std::vector<int64_t> ids;
        for (size_t i = start; i < end; ++i) ids.push_back(changed[i].id);
        std::vector<data::Product> batch;
        std::vector<QString> stamps;
        // Relies on getAll() giving one entry per id in the order asked, with an empty entry for a
        // missing product. The index moves on for those too, so batch and stamps stay paired.
        for (size_t i = 0; auto& p : data::products(db).getAll(ids)) {
            // A product removed meanwhile is no longer in the catalog.
            if (p) {
                batch.push_back(std::move(*p));
                stamps.push_back(changed[start + i].stamp);
            }
            ++i;
        }

        // The coroutine takes access and batch by reference; both live in this frame, which waits
        // for it to finish.
        auto resolving = resolveProductImageUrls(access, batch);
        const std::map<QString, ProductImageUrls> images = co_await std::move(resolving);

        sync::JsonWriter body;
        body.beginObject();
        body.key("license_key").string(access.accountKey);
        body.key("machine_id").string(access.machineId);
        body.key("data").beginObject();
        body.key("products").beginArray();
        for (const data::Product& p : batch) {
            const auto found = images.find(p.syncId.value_or(QString()));
            productToSiteJson(body, p, categories, found == images.end() ? nullptr : &found->second);
        }
        body.endArray();
        // The category rows were encoded once above and go into each batch as they are.
        body.key("categories").raw(categoryRows.bytes());
        body.endObject();
        body.endObject();

        auto posting = postCatalogBatch(pushUrl, body.take());
        const CatalogPushReply reply = co_await std::move(posting);
        // Ends the run, but the marks of earlier batches are already stored, so the next run
        // starts with the batch that failed.
        if (reply.error) co_return done(false, *reply.error, sent);
        if (reply.productsResult != QLatin1String("ok"))
            co_return done(false, kRowsRefusedPrefix + reply.productsResult, sent);

        // The text read before the push: a product changed during it goes again.
        for (size_t i = 0; i < batch.size(); ++i) state[*batch[i].syncId] = stamps[i];
        // Stored per batch, so that a later failure or a closed program does not cause the
        // finished batches to be sent again.
        storeState(state);
        lastMessage = reply.message;
        // Counts removed products as well. They are dealt with, and sent has to reach
        // changed.size() for the run to count as complete.
        sent += int(end - start);
        start = end;
    }
    QString message = lastMessage.isEmpty() ? kCatalogSyncedText : lastMessage;
    if (size_t(sent) < changed.size())
        message += QStringLiteral(" (quedan %1 para el próximo ciclo)").arg(qsizetype(changed.size()) - sent);
    // Sent, but not kept: the run is not done until the disk holds it.
    if (stateUnsaved_)
        co_return done(false, QStringLiteral("No se pudo guardar qué productos ya están en la tienda: ") + *stateUnsaved_,
                       sent);
    co_return done(true, message, sent);
}

// Posts one batch and sorts the answer into a reply: either error is set, or productsResult tells
// whether the rows were taken. Standard exceptions do not leave it but become the no-connection
// text. URL and body are taken by value, so they live in the coroutine's own frame while it waits.
QCoro::Task<CatalogPushReply> SiteCatalogSync::postCatalogBatch(QString url, QByteArray body) {
    CatalogPushReply out;
    try {
        const QUrl address(url);
        // Comes before the post because the body carries the account key and the machine id.
        data::requireAllowedCloudUrl(address);
        const net::HttpReply reply = co_await client_->post(address, storeJsonHeaders(), body, storeRequestOptions());
        const QJsonObject object = decodeJsonObject(sync::jsonReplyText(reply));
        if (reply.status < 200 || reply.status > 299) {
            out.error = describeStoreError(reply.status, object);
            co_return out;
        }
        // A null member counts as missing; jsonTextForm() would otherwise turn it into the visible
        // text "null".
        const auto present = [&](const QJsonObject& o, const char* key) {
            const QJsonValue v = o.value(QLatin1String(key));
            return !v.isUndefined() && !v.isNull();
        };
        // A 2xx status is not enough: the body has to say "success" as well, or the reply is
        // treated as an error.
        if (object.value(QLatin1String("status")) == QJsonValue(QStringLiteral("success"))) {
            out.message = present(object, "message") ? sync::jsonTextForm(object.value(QLatin1String("message")))
                                                     : kCatalogSyncedText;
            // Assumed when the reply gives no result for the products; a stated result replaces
            // it, and the caller refuses anything but "ok".
            out.productsResult = QStringLiteral("ok");
            if (present(object, "results")) {
                const QJsonValue results = object.value(QLatin1String("results"));
                if (!results.isObject()) throw AppError(QStringLiteral("bad reply"));
                if (present(results.toObject(), "products"))
                    out.productsResult = sync::jsonTextForm(results.toObject().value(QLatin1String("products")));
            }
            co_return out;
        }
        if (present(object, "message"))
            out.error = sync::jsonTextForm(object.value(QLatin1String("message")));
        else if (present(object, "error"))
            out.error = sync::jsonTextForm(object.value(QLatin1String("error")));
        else
            out.error = kInvalidBuilderReplyText;
    } catch (const std::exception&) {
        // Cleared first, as the message and the "ok" may already be set when something throws.
        out = {};
        out.error = kNoConnectionText;
    }
    co_return out;
}

// Finds the store addresses for the pictures of a batch, keyed by sync id. The cache is read once,
// filled by resolveImageUrl() and written back at the end. A picture that cannot be resolved is
// left out and does not stop the product.
QCoro::Task<std::map<QString, ProductImageUrls>> SiteCatalogSync::resolveProductImageUrls(
    const StoreAccess& access, const std::vector<data::Product>& batch) {
    TextMap cache = readTextMap(kImageCacheKey);
    bool uploaded = false;
    std::map<QString, ProductImageUrls> out;
    // This lambda is itself a coroutine and reaches its captures through the lambda object, so its
    // tasks must finish while the object and the path passed in still exist. Each call below is
    // awaited on the spot.
    const auto resolve = [&](const QString& path) -> QCoro::Task<std::optional<QString>> {
        auto task = resolveImageUrl(access, path, cache);
        const auto [up, url] = co_await std::move(task);
        if (up) uploaded = true;
        co_return url;
    };
    for (const data::Product& p : batch) {
        if (!p.syncId) continue;
        ProductImageUrls urls;
        const QString main = p.mainImage.value_or(QString()).trimmed();
        if (!main.isEmpty()) {
            auto task = resolve(main);
            urls.mainUrl = co_await std::move(task);
        }
        for (const QString& raw : p.galleryImages.value_or(QStringList())) {
            // Counts addresses obtained, not paths tried, so a picture that fails does not use up
            // a place.
            if (urls.galleryUrls.size() >= kMaxImageUrls) break;
            const QString path = raw.trimmed();
            // The main picture has its own field and is not repeated in the gallery.
            if (path.isEmpty() || path == main) continue;
            auto task = resolve(path);
            if (const std::optional<QString> url = co_await std::move(task)) urls.galleryUrls << *url;
        }
        if (p.hasVariants && p.variants) {
            for (const data::ProductVariant& v : *p.variants) {
                // The addresses are filed by SKU, and without one variantsToSiteJson() could not
                // look them up.
                if (v.sku.isEmpty()) continue;
                VariantImageUrls variant;
                const QString own = v.imagePath.value_or(QString()).trimmed();
                if (!own.isEmpty() && own != main) {
                    auto task = resolve(own);
                    variant.imageUrl = (co_await std::move(task)).value_or(QString());
                }
                for (const QString& raw : v.additionalImagePaths.value_or(QStringList())) {
                    if (variant.imageUrls.size() >= kMaxImageUrls) break;
                    const QString path = raw.trimmed();
                    if (path.isEmpty() || path == main || path == own) continue;
                    auto task = resolve(path);
                    if (const std::optional<QString> url = co_await std::move(task)) variant.imageUrls << *url;
                }
                // An entry therefore means at least one address. Of two variants with the same
                // SKU, the later one with pictures wins.
                if (!variant.imageUrl.isEmpty() || !variant.imageUrls.isEmpty())
                    urls.variantImages[v.sku] = std::move(variant);
            }
        }
        out[*p.syncId] = std::move(urls);
    }
    if (uploaded) {
        try {
            writeTextMap(kImageCacheKey, cache);
        } catch (const std::exception& e) {
            // The addresses are still used for this push; the pictures only go up again next time.
            qCWarning(lcWebstore).noquote() << "site sync:" << errorText(e);
        }
    }
    co_return out;
}

// Gives the address of one picture, from the cache or by uploading it. The first part of the
// result says whether the cache gained an entry and needs saving; the second is none when the
// picture is unusable or the upload failed. The cache belongs to the caller and must outlive the
// wait.
QCoro::Task<std::pair<bool, std::optional<QString>>> SiteCatalogSync::resolveImageUrl(
    const StoreAccess& access, QString path, TextMap& cache) {
    using Result = std::pair<bool, std::optional<QString>>;
    // Only the program's own copies: a path that came with an imported or
    // synchronised product never sends another file of this computer.
    if (!catalog::isOwnProductImage(path)) co_return Result{false, std::nullopt};
    QFile file(path);
    if (!file.exists()) co_return Result{false, std::nullopt};
    if (file.size() > kMaxImageBytes) co_return Result{false, std::nullopt};
    if (!isPictureFile(file)) co_return Result{false, std::nullopt};
    // Path and modification time together, as in "/p/a.png|1700000000000000": an edited picture
    // misses the cache and goes up again under a new key.
    const QString key = path + QLatin1Char('|') + QString::number(modifiedMicros(path));
    if (const auto cached = cache.find(key); cached != cache.end()) co_return Result{false, cached->second};
    auto upload = uploadProductImage(access, path);
    const std::optional<QString> url = co_await std::move(upload);
    // Failures are not cached, so the upload is tried again when the product is next sent.
    if (!url) co_return Result{false, std::nullopt};
    cache[key] = *url;
    co_return Result{true, url};
}

// Sends one file as a data URL inside JSON. Each failure, from an unreadable file to a reply
// without an address, gives none, so the product can still go out without this picture.
QCoro::Task<std::optional<QString>> SiteCatalogSync::uploadProductImage(const StoreAccess& access, QString path) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
        // The whole file is held in memory, and Base64 makes 4 characters of every 3 bytes:
        // 3,000,000 bytes become 4,000,000 characters. resolveImageUrl() checks the size limit
        // beforehand.
        const QByteArray bytes = file.readAll();
        file.close();
        const QString dataUrl = QStringLiteral("data:") + imageMimeType(path) + QStringLiteral(";base64,") +
                                QString::fromLatin1(bytes.toBase64());
        sync::JsonWriter w;
        w.beginObject();
        w.key("dataUrl").string(dataUrl);
        w.key("license_key").string(access.accountKey);
        w.key("machine_id").string(access.machineId);
        w.endObject();
        const QUrl address(access.apiBase + QStringLiteral("/media/upload"));
        data::requireAllowedCloudUrl(address);
        const net::HttpReply reply = co_await client_->post(address, storeJsonHeaders(), w.take(), storeRequestOptions());
        if (reply.status < 200 || reply.status > 299) co_return std::nullopt;
        const QJsonValue data = decodeJsonObject(sync::jsonReplyText(reply)).value(QLatin1String("data"));
        if (!data.isObject()) co_return std::nullopt;
        const QJsonValue url = data.toObject().value(QLatin1String("url"));
        // Missing and null are caught first, because jsonTextForm() gives the text "null" for
        // them, which would be cached as an address.
        const QString text = url.isUndefined() || url.isNull() ? QString() : sync::jsonTextForm(url);
        if (text.isEmpty()) co_return std::nullopt;
        co_return text;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// The import starts after the push has finished. The push result is not looked at, so a refused or
// failed push does not keep orders from coming in. Both objects are held by reference and must
// outlive the job.
QCoro::Task<void> runSiteSyncJob(SiteCatalogSync& push, WebOrderImporter& importer,
                                 std::shared_ptr<sales::SalesService> sales) {
    auto pushing = push.runSiteCatalogSync();
    co_await std::move(pushing);
    auto importing = importer.runSiteSyncJob(std::move(sales));
    co_await std::move(importing);
}

namespace {

// Makes an object that refers to the service and lets its deleter hold a share of it. The service
// thus lives at least until the object is deleted, even if the providers are gone by then.
template <class T>
std::shared_ptr<T> keepingService(const std::shared_ptr<SiteCatalogSyncService>& service) {
    return std::shared_ptr<T>(new T(*service), [service](T* made) { delete made; });
}

}  // namespace

// The other two initialisers read service, so it has to be declared before them in the class:
// members are set up in order of declaration, not in the order written here.
WebStoreProviders::WebStoreProviders(state::AppScope&)
    : service(std::make_shared<SiteCatalogSyncService>()),
      push(keepingService<SiteCatalogSync>(service)),
      importer(keepingService<WebOrderImporter>(service)) {}

}  // namespace bk::webstore
