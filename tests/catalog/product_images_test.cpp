// Copies of product photos: the names they get, the folder they stay in, and
// downloads from a fake image server on 127.0.0.1.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <thread>

#include "catalog/product_images.h"
#include "platform/system/paths.h"
#include "support/await.h"
#include "support/temp_dir.h"

using namespace bk;
using namespace bk::catalog;

namespace {

// Checks how a product photo, picked from disk or fetched over HTTP, ends up as a file in the
// product_images folder, and how that file is named. The name tests call the naming functions
// alone. The others pass a path or URL to saveImageLocally, wait for its optional result and then
// look at the folder itself, so a file left behind would show up in the count. The PNG bytes made
// here feed both the fake server and the picked files.
QByteArray pngBytes() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ImageServer {
public:
    ImageServer() {
        const std::string png = pngBytes().toStdString();
        // Handlers hold their own copy of the bytes, because they run on server threads after this
        // constructor's local is gone. This route and the next end in the same file name, so only
        // the rest of the path tells the two photos apart.
        server_.Get("/a/image.jpg", [png](const httplib::Request&, httplib::Response& res) {
            res.set_content(png, "image/png");
        });
        server_.Get("/b/image.jpg", [png](const httplib::Request&, httplib::Response& res) {
            res.set_content(png, "image/png");
        });
        server_.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // A valid PNG followed by 20 MiB of filler: looking at the first bytes alone would take it
        // for a good image.
        server_.Get("/huge.png", [png](const httplib::Request&, httplib::Response& res) {
            res.set_content(png + std::string(20 * 1024 * 1024, 'x'), "image/png");
        });
        // Answers with status 200 under a .png name, so neither the status nor the URL gives away
        // that the body is not an image.
        server_.Get("/text.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("no soy una imagen", "text/plain");
        });
        // One request per connection, so no idle kept-alive connection delays the stop.
        server_.set_keep_alive_max_count(1);
        // The system picks a free port, which must be known before url() is used. The constructor
        // returns only once the server is running, so the first request cannot come too early.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ImageServer() {
        // Stopping makes the listening call return, which lets the join finish. Destroying a
        // thread that is still joinable would end the process.
        server_.stop();
        thread_.join();
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path)); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class ProductImagesTest : public test::TempDirTest {
protected:
    // The documents folder is redirected into the temporary tree. product_images is not created
    // here, so a test that finds files in it also shows that saving makes the folder.
    void SetUp() override {
        TempDirTest::SetUp();
        system::overrideDocumentsFolder(file("Documents"));
        QDir().mkpath(file("Documents"));
        QDir().mkpath(file("picked"));
    }
    void TearDown() override { system::overrideDocumentsFolder({}); }
    // Writes PNG data whatever the extension says. The file closes when the function returns, so
    // the caller gets the path of a complete file.
    QString picked(const QString& name) {
        const QString path = file("picked/" + name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pngBytes());
        return path;
    }
    QString folder() const { return QDir(file("Documents")).filePath("product_images"); }
};

TEST(ProductImageNames, PrefixesAndSafePieces) {
    EXPECT_EQ(mainImagePrefix("779123"), "779123");
    EXPECT_EQ(mainImagePrefix(""), "prod");
    EXPECT_EQ(galleryImagePrefix(""), "gal_");
    EXPECT_EQ(galleryImagePrefix("779123"), "gal_779123");
    // Prefixes are joined as they come, slash included; cleaning is left to the step that builds
    // the file name.
    EXPECT_EQ(variantImagePrefix("ABC-ROJO/S"), "var_ABC-ROJO/S");
    EXPECT_EQ(variantGalleryImagePrefix("X1"), "var_gal_X1");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"ABC-ROJO/S", "ABC-ROJO_S"}, {"..", "_"}, {".", "_"}, {"a b\\c", "a_b_c"},
                 {"foto.jpg", "foto.jpg"},      {"ñandú", "_and_"}};
    // Dots survive inside a longer piece, but a piece that is only "." or ".." becomes a single
    // underscore. Each accented letter counts as one character, so "ñandú" gives "_and_".
    for (const auto& c : cases) EXPECT_EQ(safeNamePiece(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(localCopyName("779123", 1700000000123, "/x/y/foto.jpg"), "779123_1700000000123_foto.jpg");
    // Only the last part of the source path is used, and the slash in the prefix turns into an
    // underscore, so no separator is left to lead out of the folder.
    EXPECT_EQ(localCopyName("var_../..", 5, "/x/../foto.jpg"), "var_.._.._5_foto.jpg");
}

TEST_F(ProductImagesTest, LocalFilesAreCopiedUnderTheirPrefixInsideTheFolder) {
    const auto stored = test::await(saveImageLocally(picked("foto.jpg"), mainImagePrefix("779123")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(QFileInfo(*stored).absolutePath(), folder());
    // The 13 digits are the current time in milliseconds, between the prefix and the original
    // name.
    EXPECT_TRUE(QRegularExpression("^779123_\\d{13}_foto\\.jpg$").match(QFileInfo(*stored).fileName()).hasMatch())
        << stored->toStdString();
    EXPECT_TRUE(QFile::exists(*stored));

    const auto prod = test::await(saveImageLocally(picked("a.png"), mainImagePrefix("")));
    ASSERT_TRUE(prod);
    EXPECT_TRUE(QFileInfo(*prod).fileName().startsWith("prod_"));
    const auto gal = test::await(saveImageLocally(picked("b.png"), galleryImagePrefix("")));
    ASSERT_TRUE(gal);
    // Two underscores: one ends the "gal_" prefix, the other separates it from the time.
    EXPECT_TRUE(QFileInfo(*gal).fileName().startsWith("gal__"));

    // Already in the folder: kept as it is, nothing copied.
    const int before = QDir(folder()).entryList(QDir::Files).size();
    EXPECT_EQ(test::await(saveImageLocally(*stored, "otro")), *stored);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), before);

    const auto variant = test::await(saveImageLocally(picked("c.png"), variantImagePrefix("ABC-ROJO/S")));
    ASSERT_TRUE(variant);
    // An uncleaned slash in the SKU would put the copy in a subfolder, which this comparison would
    // catch.
    EXPECT_EQ(QFileInfo(*variant).absolutePath(), folder());
    EXPECT_TRUE(QFileInfo(*variant).fileName().startsWith("var_ABC-ROJO_S_"));

    // A source that does not exist gives an empty result, not an exception.
    EXPECT_FALSE(test::await(saveImageLocally(file("picked/none.png"), "x")));
}

TEST_F(ProductImagesTest, DownloadsKeepOnlyWholeImagesAndNeverShareACopy) {
    ImageServer server;
    const auto a = test::await(saveImageLocally(server.url("/a/image.jpg"), "p"));
    const auto b = test::await(saveImageLocally(server.url("/b/image.jpg"), "p"));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // Same prefix and same last URL segment, yet the second download must not overwrite the first.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(a->endsWith("_image.jpg"));
    EXPECT_EQ(QFileInfo(*a).absolutePath(), folder());
    // The name keeps .jpg from the URL while the content is PNG; Qt can still load it by looking
    // at the content.
    EXPECT_FALSE(QImage(*a).isNull());
    for (const char* path : {"/missing.png", "/huge.png", "/text.png"})
        EXPECT_FALSE(test::await(saveImageLocally(server.url(path), "p"))) << path;
    // Only the two good downloads remain, so the three refused ones left no partial file either.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 2);
}

}  // namespace
