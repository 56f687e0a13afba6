// The real program on a virtual X server with a window manager, its keys sent
// by xdotool at their real pace: what the window system does while a window
// opens in the middle of a scan is seen only there. The program starts on a
// store prepared here, logged in as a cashier whose first screen is the sale,
// and what it rang is read back from the sale it stores.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/credentials.h"
#include "app/session.h"
#include "data/cash_register.h"
#include "data/database_service.h"
#include "data/product.h"
#include "data/records.h"
#include "data/sale.h"
#include "platform/core/ids.h"
#include "platform/prefs/preferences.h"
#include "platform/system/paths.h"
#include "platform/system/secret_box.h"

using namespace bk;

namespace {

constexpr int kStartMs = 120'000;  // a program built with sanitizers starts slowly
constexpr int kStepMs = 30'000;

const QString kCable = QStringLiteral("CAB-25");
const QString kWasher = QStringLiteral("07");
const QString kFirstEan = QStringLiteral("7790001000017");
const QString kSecondEan = QStringLiteral("7790002000016");

QString tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// A process of the test's own, ended with the test.
struct XProcess {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~XProcess() { stop(); }
    void stop() {
        if (process->state() == QProcess::NotRunning) return;
        process->terminate();
        if (!process->waitForFinished(10'000)) {
            process->kill();
            process->waitForFinished(5'000);
        }
    }
};

class TheProgramUnderX : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (tool(name).isEmpty())
                GTEST_SKIP() << name << " is not installed (scripts/bootstrap.sh installs it)";
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(documents()));
        ASSERT_TRUE(QDir().mkpath(config()));
        ASSERT_NO_FATAL_FAILURE(prepareStore());
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(startX());
    }
    void TearDown() override {
        program.stop();
        windowManager.stop();
        server.stop();
    }

    QString documents() const { return home.filePath(QStringLiteral("Documents")); }
    QString config() const { return home.filePath(QStringLiteral(".config")); }

    static data::Product product(const QString& name, const QString& code, double price) {
        data::Product p;
        p.name = name;
        p.barcode = code;
        p.price = price;
        p.stock = 100;
        p.companyId = QStringLiteral("VERAVER_I");
        p.syncId = newId();
        return p;
    }

    // Four products, a cashier who may sell and issue internal receipts and
    // whose session the program restores, and the guides on: the sale's
    // guide, once started, marks the screen as up.
    void prepareStore() {
        auto db = data::openDatabase(documents());
        ASSERT_TRUE(db);
        data::Product cable = product(QStringLiteral("Cable unipolar 2.5 mm"), kCable, 890);
        cable.unitOfMeasure = QStringLiteral("Mts");
        cable.isFractional = true;
        data::Role role;
        role.code = QStringLiteral("MOSTRADOR");
        role.name = QStringLiteral("Mostrador");
        role.isSystem = false;
        role.permissions = {QStringLiteral("pos.view"), QStringLiteral("pos.sale"), QStringLiteral("billing.blank")};
        data::User cashier;
        cashier.name = QStringLiteral("Ana");
        cashier.email = QStringLiteral("ana@ferreteria.com.ar");
        cashier.password = app::hashPassword(QStringLiteral("clave-de-ana"));
        cashier.pinCode = app::hashPassword(QStringLiteral("4821"));
        cashier.role = role.code;
        cashier.companyId = QStringLiteral("VERAVER_I");
        db->write([&] {
            auto products = data::products(*db);
            products.put(cable);
            for (data::Product p : {product(QStringLiteral("Arandela 8 mm"), kWasher, 40),
                                    product(QStringLiteral("Fideos tirabuzón"), kFirstEan, 1200),
                                    product(QStringLiteral("Yerba suave 500 g"), kSecondEan, 2500)})
                products.put(p);
            data::roles(*db).put(role);
            data::users(*db).put(cashier);
        });
        // The session is sealed with the program's key, made in its folder.
        system::overrideConfigFolder(programFolder());
        prefs::Preferences::setInstancePath(preferencesFile());
        app::Session::rememberUser(cashier.id);
        const system::SecretBox programsKey(programFolder() + QStringLiteral("/secretos.key"));
        const auto remembered =
            prefs::Preferences::instance().getString(QString::fromLatin1(prefs::keys::sessionUserId));
        if (!remembered || !programsKey.tryOpen(*remembered))
            GTEST_SKIP() << "this process sealed secrets for another folder before: run the suite on its own";
        auto& preferences = prefs::Preferences::instance();
        preferences.setBool(QString::fromLatin1(prefs::keys::requireLoginOnStart), false);
        preferences.sync();
        prefs::Preferences::setInstancePath({});
        system::overrideConfigFolder({});
    }
    QString programFolder() const { return config() + QStringLiteral("/BrencaKorvat"); }
    QString preferencesFile() const { return programFolder() + QStringLiteral("/preferencias.ini"); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());  // private to this user, as it must be
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    // Xvfb picks a free display and names it; openbox is up once it marks
    // the root window as managed.
    void startX() {
        server.process->setProgram(tool("Xvfb"));
        server.process->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                      QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                                      QStringLiteral("tcp")});
        server.process->start();
        ASSERT_TRUE(server.process->waitForStarted(kStepMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.process->canReadLine(); }, kStepMs)) << "Xvfb named no display";
        display = QStringLiteral(":") + QString::fromLatin1(server.process->readLine().trimmed());
        // The server answers before a window manager may take it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return output("xprop", {QStringLiteral("-root")}).has_value(); }, kStepMs))
            << "Xvfb on " << display.toStdString() << " does not answer";
        windowManager.process->setProcessEnvironment(environment());
        QString said;
        const bool managed = QTest::qWaitFor(
            [&] {
                // One that ended (a busy server refused it) is started again.
                if (windowManager.process->state() == QProcess::NotRunning) {
                    said += QString::fromUtf8(windowManager.process->readAllStandardError());
                    windowManager.process->start(tool("openbox"), {QStringLiteral("--sm-disable")});
                    if (!windowManager.process->waitForStarted(kStepMs)) return false;
                }
                return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
            },
            kStepMs);
        said += QString::fromUtf8(windowManager.process->readAllStandardError());
        ASSERT_TRUE(managed) << "openbox did not start on " << display.toStdString() << ": " << said.toStdString();
    }

    // What a tool on the display printed (empty when it failed).
    std::optional<QString> output(const char* name, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(tool(name), args);
        if (!p.waitForFinished(kStepMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString run(const char* name, const QStringList& args) const { return output(name, args).value_or(QString()); }
    QString run(const char* name, std::initializer_list<const char*> args) const {
        QStringList list;
        for (const char* a : args) list << QString::fromUtf8(a);
        return run(name, list);
    }

    void startProgram() {
        program.process->setProcessEnvironment(environment());
        program.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.process->start(QStringLiteral(BK_PROGRAM), {});
        ASSERT_TRUE(program.process->waitForStarted(kStepMs));
    }

    // The visible window titled `title` that has the keyboard, once it has.
    QString activeWindow(const QString& title, int timeoutMs = kStepMs) const {
        QString id;
        (void)QTest::qWaitFor([&] {
            const QString active = run("xdotool", {"getactivewindow"});
            if (active.isEmpty()) return false;
            // A dialog's title ends in the program's name.
            const QString name = run("xdotool", QStringList{QStringLiteral("getwindowname"), active});
            if (name != title && !name.startsWith(title + QStringLiteral(" — "))) return false;
            id = active;
            return true;
        }, timeoutMs);
        return id;
    }
    bool windowGone(const QString& id) const {
        return QTest::qWaitFor([&] { return run("xdotool", QStringList{QStringLiteral("getwindowname"), id}).isEmpty(); },
                               kStepMs);
    }
    bool guideStarted() const {
        return QTest::qWaitFor([&] {
            QSettings ini(preferencesFile(), QSettings::IniFormat);
            return ini.value(QString::fromLatin1(prefs::keys::guideSeenPrefix) + QStringLiteral("pos")).toBool();
        }, kStartMs);
    }
    // The keys xdotool presses for `text`; "\n" is Enter.
    static QStringList keysOf(const QString& text) {
        QStringList names;
        for (const QChar c : text) {
            if (c == u'\n') names << QStringLiteral("Return");
            else if (c == u'-') names << QStringLiteral("minus");
            else if (c.isLetterOrNumber() && c.unicode() < 128) names << QString(c);
            else return {};
        }
        return names;
    }
    // Keys pressed as xdotool presses them, `delayMs` apart, in one command.
    bool pressed(const QStringList& names, int delayMs) const {
        if (names.isEmpty()) return false;
        return output("xdotool", QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                             QString::number(delayMs)} +
                                     names)
            .has_value();
    }
    bool typed(const QString& text, int delayMs) const { return pressed(keysOf(text), delayMs); }
    bool key(const char* name) const {
        return output("xdotool", {QStringLiteral("key"), QString::fromLatin1(name)}).has_value();
    }

    // The lines of the stored sales, in order: product and quantity.
    std::vector<std::pair<std::string, double>> soldLines() const {
        std::vector<std::pair<std::string, double>> out;
        auto db = data::openDatabase(documents());
        for (const data::Sale& sale : data::sales(*db).query().findAll())
            for (const data::SaleItem& item : sale.items)
                out.emplace_back(item.productName.value_or(QString()).toStdString(), item.quantity.value_or(0));
        return out;
    }
    size_t salesStored() const { return data::sales(*data::openDatabase(documents())).count(); }
    std::vector<data::Sale> sales() const { return data::sales(*data::openDatabase(documents())).query().findAll(); }
    std::vector<data::CashRegister> registers() const {
        return data::cashRegisters(*data::openDatabase(documents())).query().findAll();
    }

    // The program up with the sale in front, its guide left by Escape.
    void startAtTheSale() {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        const QString main = activeWindow(QStringLiteral("Brenca Korvat"), kStartMs);
        ASSERT_FALSE(main.isEmpty()) << "the program's window never took the keyboard";
        ASSERT_TRUE(guideStarted()) << "the sale screen never showed";
        // The guide over the sale holds the keys: Escape leaves it for the search.
        ASSERT_TRUE(key("Escape"));
    }

    QTemporaryDir home;
    QString display;
    XProcess server, windowManager, program;
};

}  // namespace

// A product sold by measure scanned at 3 ms a key and, at once, a short code
// and two EAN-13: the measure dialog gets only the quantity typed by hand
// after it shows, and each code is rung once.
TEST_F(TheProgramUnderX, CodesScannedRightAfterAProductSoldByMeasure) {
    ASSERT_NO_FATAL_FAILURE(startAtTheSale());

    ASSERT_TRUE(typed(kCable + "\n" + kWasher + "\n" + kFirstEan + "\n" + kSecondEan + "\n", 3));
    const QString measure = activeWindow(QStringLiteral("Ingresar Peso / Cantidad"));
    ASSERT_FALSE(measure.isEmpty()) << "the measure dialog never took the keyboard";
    ASSERT_TRUE(typed(QStringLiteral("2\n"), 200));
    ASSERT_TRUE(windowGone(measure)) << "the measure dialog stayed open";

    // Charged by keys: F12, the register opened with no float, Enter.
    ASSERT_TRUE(key("F12"));
    const QString opening = activeWindow(QStringLiteral("Apertura de Caja Diaria"));
    ASSERT_FALSE(opening.isEmpty()) << "COBRAR asked no register opening";
    ASSERT_TRUE(key("Return"));
    const QString payment = activeWindow(QStringLiteral("Confirmar Pago"));
    ASSERT_FALSE(payment.isEmpty()) << "the payment never took the keyboard";
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesStored() == 1; }, kStepMs)) << "no sale was stored";

    // In the order scanned, each once.
    const std::vector<std::pair<std::string, double>> expected = {
        {"Cable unipolar 2.5 mm", 2}, {"Arandela 8 mm", 1}, {"Fideos tirabuzón", 1}, {"Yerba suave 500 g", 1}};
    EXPECT_EQ(soldLines(), expected);
}

// Its own program run: the session is sealed with the key of a folder, which
// a process reads once.
class TheProgramUnderXAtTheRegister : public TheProgramUnderX {};

// F12 on a ticket and, in the same breath, a product's code at 3 ms a key:
// its keys come while "Apertura de Caja Diaria" is being shown, before it
// has the keyboard. Neither that window nor the payment takes its digits or
// its Enter, and the code is rung once they have closed.
TEST_F(TheProgramUnderXAtTheRegister, ACodeScannedWhileTheRegisterOpeningShows) {
    ASSERT_NO_FATAL_FAILURE(startAtTheSale());
    ASSERT_TRUE(typed(kWasher + "\n", 3));
    ASSERT_TRUE(pressed(QStringList{QStringLiteral("F12")} + keysOf(kFirstEan + "\n"), 3));
    const QString opening = activeWindow(QStringLiteral("Apertura de Caja Diaria"));
    ASSERT_FALSE(opening.isEmpty()) << "COBRAR asked no register opening";
    // Opened by hand with no float; the payment that follows is left by Escape.
    ASSERT_TRUE(key("Return"));
    const QString payment = activeWindow(QStringLiteral("Confirmar Pago"));
    ASSERT_FALSE(payment.isEmpty()) << "the payment never took the keyboard";
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(windowGone(payment)) << "the payment stayed open";
    EXPECT_EQ(salesStored(), 0u);

    // Charged again: the ticket holds both products.
    ASSERT_TRUE(key("F12"));
    const QString again = activeWindow(QStringLiteral("Confirmar Pago"));
    ASSERT_FALSE(again.isEmpty()) << "the second payment never took the keyboard";
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesStored() == 1; }, kStepMs)) << "no sale was stored";
    const std::vector<std::pair<std::string, double>> expected = {{"Arandela 8 mm", 1}, {"Fideos tirabuzón", 1}};
    EXPECT_EQ(soldLines(), expected);
    const std::vector<data::CashRegister> opened = registers();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().initialAmount, 0);
    EXPECT_EQ(opened.front().notes, std::nullopt);
}

// F12 with no shift open and, in the same breath, a product's code: the
// code reaches the ticket as the opening closes, and the payment shown next
// charges it. Confirmed by Enter, the stored sale holds both products and
// their total.
class TheProgramUnderXChargingRightAway : public TheProgramUnderX {
protected:
    // A washer on the ticket, then F12 and a code at 3 ms a key.
    void chargeWhileScanning() {
        ASSERT_NO_FATAL_FAILURE(startAtTheSale());
        ASSERT_TRUE(typed(kWasher + "\n", 3));
        ASSERT_TRUE(pressed(QStringList{QStringLiteral("F12")} + keysOf(kFirstEan + "\n"), 3));
        opening = activeWindow(QStringLiteral("Apertura de Caja Diaria"));
        ASSERT_FALSE(opening.isEmpty()) << "COBRAR asked no register opening";
    }
    // The payment takes the keyboard and Enter confirms it.
    void confirmThePayment() {
        const QString payment = activeWindow(QStringLiteral("Confirmar Pago"));
        ASSERT_FALSE(payment.isEmpty()) << "the payment never took the keyboard";
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return salesStored() == 1; }, kStepMs)) << "no sale was stored";
        const std::vector<std::pair<std::string, double>> expected = {{"Arandela 8 mm", 1}, {"Fideos tirabuzón", 1}};
        EXPECT_EQ(soldLines(), expected);
        const std::vector<data::Sale> stored = sales();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_DOUBLE_EQ(stored.front().total, 1240);
    }
    QString opening;
};

TEST_F(TheProgramUnderXChargingRightAway, TheOpeningConfirmedAndThePaymentChargeBoth) {
    ASSERT_NO_FATAL_FAILURE(chargeWhileScanning());
    ASSERT_TRUE(key("Return"));  // opened with no float
    ASSERT_NO_FATAL_FAILURE(confirmThePayment());
    EXPECT_EQ(registers().size(), 1u);
}

// Its own program run, as above.
class TheProgramUnderXChargingWithTheRegisterClosed : public TheProgramUnderXChargingRightAway {};

// The opening put off ("Cancelar / Posponer", by Escape) and "Continuar
// Cobro" taken by Enter: the payment charges both products all the same.
TEST_F(TheProgramUnderXChargingWithTheRegisterClosed, ContinuingWithoutOpeningChargesBoth) {
    ASSERT_NO_FATAL_FAILURE(chargeWhileScanning());
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(windowGone(opening)) << "the opening stayed open";
    const QString closed = activeWindow(QStringLiteral("Caja Cerrada"));
    ASSERT_FALSE(closed.isEmpty()) << "no \"Caja Cerrada\" after the opening was put off";
    ASSERT_TRUE(key("Return"));
    ASSERT_NO_FATAL_FAILURE(confirmThePayment());
    EXPECT_TRUE(registers().empty());
}
