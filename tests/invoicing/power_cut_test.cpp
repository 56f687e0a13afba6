// A power cut at any point of an authorisation: the files are replayed as
// the disk would hold them (only synced data, under names whose folder was
// synced), the program starts again, and the sale finds its voucher.

#include <QDirIterator>

#include "data/database_service.h"
#include "data/sale.h"
#include "invoicing/arca_diagnostics.h"
#include "invoicing/arca_fixture.h"
#include "platform/core/durable_file.h"

using namespace bk;
using namespace bk::invoicing;
using bk::test::await;
using bk::test::FakeArcaServer;

namespace {

// What a power cut leaves of the steps the program took: a file's data as
// last synced (nothing when never synced), under the names its folder held
// when last synced. Files present when the model starts count as on disk.
class DiskModel {
public:
    explicit DiskModel(const QString& folder) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = clean(it.next());
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            const int inode = next_++;
            names_[path] = inode;
            data_[inode] = durableData_[inode] = f.readAll();
            syncedNames_[folderOf(path)][path] = inode;
        }
    }

    void apply(const durable::Step& s) {
        using Kind = durable::Step::Kind;
        const QString path = clean(s.path);
        switch (s.kind) {
            case Kind::write: {
                const int inode = next_++;
                names_[path] = inode;
                data_[inode] = s.bytes;
                break;
            }
            case Kind::syncFile:
                if (names_.count(path)) durableData_[names_[path]] = data_[names_[path]];
                break;
            case Kind::rename:
                if (names_.count(path)) {
                    names_[clean(s.target)] = names_[path];
                    names_.erase(path);
                }
                break;
            case Kind::remove:
                names_.erase(path);
                break;
            case Kind::syncFolder: {
                auto& synced = syncedNames_[path];
                synced.clear();
                for (const auto& [name, inode] : names_)
                    if (folderOf(name) == path) synced[name] = inode;
                break;
            }
        }
    }

    // The files under `folder` after the cut, by path relative to it.
    std::map<QString, QByteArray> filesUnder(const QString& folder) const {
        const QString root = clean(folder);
        std::map<QString, QByteArray> out;
        for (const auto& [dir, names] : syncedNames_)
            for (const auto& [name, inode] : names)
                if (name.startsWith(root + QLatin1Char('/'))) {
                    auto it = durableData_.find(inode);
                    out[name.mid(root.size() + 1)] = it == durableData_.end() ? QByteArray() : it->second;
                }
        return out;
    }

private:
    static QString clean(const QString& p) { return QDir::cleanPath(QFileInfo(p).absoluteFilePath()); }
    static QString folderOf(const QString& p) { return QFileInfo(p).absolutePath(); }

    int next_ = 0;
    std::map<QString, int> names_;
    std::map<QString, std::map<QString, int>> syncedNames_;
    std::map<int, QByteArray> data_, durableData_;
};

struct RecordedStep {
    durable::Step step;
    bool agencyHadIt = false;  // FECAESolicitar had reached the agency when the step ran
};

struct SaleCase {
    int voucherType;
    QString document;
    int documentType;
    double total;
};

class PowerCut : public test::ArcaTest {
protected:
    void TearDown() override {
        durable::setStepHook(nullptr);
        test::ArcaTest::TearDown();
    }

    // A fresh agency, store and state folder, logged in already: the files
    // of the ticket are on disk before the sale starts.
    void startOver(const QString& name) {
        ArcaService::forgetProcessState();
        server = std::make_unique<FakeArcaServer>(certificate.toStdString());
        base = file(name);
        QDir().mkpath(base + QStringLiteral("/db"));
        data::DatabaseService::instance().setForTesting(data::openDatabase(base + QStringLiteral("/db")));
        prefs::Preferences::setInstancePath(base + QStringLiteral("/prefs.ini"));
        state = base + QStringLiteral("/arca");
        ArcaService arca(optionsAt(state));
        await(arca.getLoginTicket(profile));
    }

    ArcaOptions optionsAt(const QString& folder) {
        ArcaOptions o = options();
        o.stateFolder = folder;
        return o;
    }

    // The sale's own commit, as the sales service makes it once the voucher is authorised.
    static void commitSale(const SaleCase& s, const CaeResult& r, int pointOfSale) {
        data::Sale sale;
        sale.date = Instant::fromDateTime(QDateTime::currentDateTime());
        sale.total = s.total;
        sale.isFiscal = true;
        sale.invoiceType = s.voucherType;
        sale.invoiceNumber = r.voucherNumber;
        sale.pointOfSale = pointOfSale;
        sale.cae = r.cae;
        sale.invoiceDate = Instant::fromLocal(r.voucherDate.year(), r.voucherDate.month(), r.voucherDate.day());
        data::database().write([&] { data::sales(data::database()).put(sale); });
    }

    // One sale's request and answer, every file step recorded; `commit`: the
    // sale is stored once authorised (`committedAt`: the steps before it).
    // `reaches` false: the request never gets to the agency.
    std::vector<RecordedStep> runSale(const SaleCase& s, bool reaches, bool commit, size_t* committedAt = nullptr) {
        if (!reaches) server->queueFault("FECAESolicitar", FakeArcaServer::Fault::closeBeforeReply);
        std::vector<RecordedStep> steps;
        FakeArcaServer* agency = server.get();
        durable::setStepHook([&steps, agency](const durable::Step& step) {
            steps.push_back({step, agency->count("FECAESolicitar") > 0});
            return true;
        });
        ArcaService arca(optionsAt(state));
        const CaeResult r = await(arca.requestCae(s.document, s.documentType, s.voucherType, profile, s.total));
        EXPECT_EQ(r.success, reaches) << r.errorMessage.toStdString();
        if (committedAt) *committedAt = steps.size();
        if (r.success && commit) {
            commitSale(s, r, 3);
            arca.voucherStored(r);
        }
        durable::setStepHook(nullptr);
        return steps;
    }

    // The program starts again on the state folder as the disk holds it
    // after the first `k` steps, copied into a new folder.
    void restartAfter(DiskModel& disk, const std::vector<RecordedStep>& steps, size_t k) {
        for (size_t i = 0; i < k && i < steps.size(); ++i) disk.apply(steps[i].step);
        const auto files = disk.filesUnder(state);
        ArcaService::forgetProcessState();
        state = base + QStringLiteral("/restarted");
        QDir().mkpath(state);
        for (const auto& [name, bytes] : files) {
            QFile f(state + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }

    QString base, state;
};

TEST_F(PowerCut, AtEveryPointOfARequestAndItsAnswerTheRestartAdoptsTheVoucherAndNeverAsksForASecond) {
    struct Series {
        SaleCase sale;
        SaleCase next;  // another buyer's sale of the same series
    };
    const std::vector<Series> series = {
        {{1, QStringLiteral("20111111112"), 80, 1210}, {1, QStringLiteral("20222222223"), 80, 77}},
        {{6, QStringLiteral("30111222"), 96, 500}, {6, QStringLiteral("30999888"), 96, 77}}};
    for (const auto& [sale, next] : series) {
        // A first run counts the steps and tells when the agency got the request.
        startOver(QStringLiteral("probe-%1").arg(sale.voucherType));
        size_t committedAt = 0;
        const auto probe = runSale(sale, true, true, &committedAt);
        size_t sentAt = 0;
        while (sentAt < probe.size() && !probe[sentAt].agencyHadIt) ++sentAt;
        ASSERT_GT(sentAt, 0u) << "the request went out before any record of it";
        ASSERT_LT(sentAt, committedAt);
        ASSERT_LT(committedAt, probe.size());

        for (size_t k = 0; k <= probe.size(); ++k) {
            // Up to the request the cut may come before it reached the agency;
            // at the sale's commit, before or after it.
            for (const bool reached : {false, true}) {
                for (const bool committed : {false, true}) {
                    if (!reached && (k > sentAt || committed)) continue;
                    if (reached && (k < sentAt || (committed && k < committedAt) || (!committed && k > committedAt)))
                        continue;
                    SCOPED_TRACE(testing::Message() << "type " << sale.voucherType << ", cut after " << k
                                                    << " steps, reached " << reached << ", committed " << committed);
                    startOver(QStringLiteral("cut-%1-%2-%3-%4").arg(sale.voucherType).arg(k).arg(reached).arg(committed));
                    DiskModel disk(state);
                    const auto steps = runSale(sale, reached, committed);
                    // The same steps as the probe, as far as the cut.
                    ASSERT_GE(steps.size(), std::min(k, probe.size()));
                    restartAfter(disk, steps, k);

                    ArcaService arca(optionsAt(state));
                    if (!committed) {
                        // Tried again: the agency's voucher is adopted, or the first one asked for.
                        const CaeResult r = await(
                            arca.requestCae(sale.document, sale.documentType, sale.voucherType, profile, sale.total));
                        ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
                        ASSERT_EQ(server->vouchers().size(), 1u);
                        EXPECT_EQ(r.cae, QString::fromStdString(server->vouchers().front().cae));
                        EXPECT_EQ(r.voucherNumber, 1);
                        if (reached) {
                            EXPECT_EQ(server->count("FECAESolicitar"), 1);
                        }
                        commitSale(sale, r, 3);
                        arca.voucherStored(r);
                    } else {
                        // Stored before the cut: the next sale goes through and nothing is listed.
                        const CaeResult r = await(
                            arca.requestCae(next.document, next.documentType, next.voucherType, profile, next.total));
                        ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
                        EXPECT_EQ(r.voucherNumber, 2);
                        EXPECT_EQ(server->vouchers().size(), 2u);
                        commitSale(next, r, 3);
                        arca.voucherStored(r);
                    }
                    EXPECT_TRUE(arca.vouchersWithoutSale().empty());
                    EXPECT_TRUE(unsavedVouchers(arca).empty());
                }
            }
        }
    }
}

// The steps before the agency got the request.
size_t stepsBeforeRequest(const std::vector<RecordedStep>& steps) {
    size_t n = 0;
    while (n < steps.size() && !steps[n].agencyHadIt) ++n;
    return n;
}

TEST_F(PowerCut, ARecordFromBeforeTheAnswerWhoseSaleWasStoredIsSettledWithoutARefusal) {
    // As a disk that never synced the folder left it: the record as sent,
    // while the sale's commit is on disk.
    const SaleCase sale{6, QStringLiteral("30111222"), 96, 500};
    startOver(QStringLiteral("pre-answer"));
    DiskModel disk(state);
    const auto steps = runSale(sale, true, true);
    restartAfter(disk, steps, stepsBeforeRequest(steps));

    ArcaService arca(optionsAt(state));
    const CaeResult r = await(arca.requestCae(QStringLiteral("30999888"), 96, 6, profile, 77));
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    EXPECT_EQ(r.voucherNumber, 2);
    commitSale({6, QStringLiteral("30999888"), 96, 77}, r, 3);
    arca.voucherStored(r);
    EXPECT_TRUE(arca.vouchersWithoutSale().empty());
    EXPECT_TRUE(unsavedVouchers(arca).empty());
}

TEST_F(PowerCut, AFullDiskAfterTheRequestLeavesTheSameStateAndItIsSettledTooOnTheNextStart) {
    const SaleCase sale{1, QStringLiteral("20111111112"), 80, 1210};
    startOver(QStringLiteral("full-disk"));
    FakeArcaServer* agency = server.get();
    // Every write fails once the request is out: the answer and the
    // forgetting of the record stay off the disk.
    durable::setStepHook([agency](const durable::Step&) { return agency->count("FECAESolicitar") == 0; });
    ArcaService arca(optionsAt(state));
    const CaeResult r = await(arca.requestCae(sale.document, sale.documentType, sale.voucherType, profile, sale.total));
    ASSERT_TRUE(r.success) << r.errorMessage.toStdString();
    EXPECT_FALSE(r.kept);
    commitSale(sale, r, 3);
    arca.voucherStored(r);
    durable::setStepHook(nullptr);

    ArcaService::forgetProcessState();
    ArcaService restarted(optionsAt(state));
    const CaeResult next = await(restarted.requestCae(QStringLiteral("20222222223"), 80, 1, profile, 77));
    ASSERT_TRUE(next.success) << next.errorMessage.toStdString();
    EXPECT_EQ(next.voucherNumber, 2);
    EXPECT_EQ(server->vouchers().size(), 2u);
    commitSale({1, QStringLiteral("20222222223"), 80, 77}, next, 3);
    restarted.voucherStored(next);
    EXPECT_TRUE(restarted.vouchersWithoutSale().empty());
    EXPECT_TRUE(unsavedVouchers(restarted).empty());
}

TEST_F(PowerCut, AVoucherSaidToBeRegisteredIsTheOneTheCheckLists) {
    // Authorised, and the cut came before its sale was stored; another sale comes first.
    const SaleCase sale{6, QStringLiteral("30111222"), 96, 500};
    startOver(QStringLiteral("registered"));
    DiskModel disk(state);
    const auto steps = runSale(sale, true, false);
    restartAfter(disk, steps, stepsBeforeRequest(steps));
    ASSERT_EQ(server->vouchers().size(), 1u);
    const QString cae = QString::fromStdString(server->vouchers().front().cae);

    ArcaService arca(optionsAt(state));
    const CaeResult r = await(arca.requestCae(QStringLiteral("30999888"), 96, 6, profile, 77));
    ASSERT_FALSE(r.success);
    ASSERT_TRUE(r.errorMessage.contains(QStringLiteral("Quedó registrado para revisarlo en Verificar facturación")))
        << r.errorMessage.toStdString();
    const auto listed = unsavedVouchers(arca);
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].kept.has_value());
    EXPECT_EQ(listed[0].kept->cae, cae);
    EXPECT_TRUE(r.errorMessage.contains(QStringLiteral("Factura B 0003-00000001 (CAE %1)").arg(cae)))
        << r.errorMessage.toStdString();

    // Once its sale is stored, the check settles it and lists nothing.
    CaeResult stored;
    stored.cae = cae;
    stored.voucherNumber = 1;
    stored.voucherDate = clock.now().toLocal().date();
    commitSale(sale, stored, 3);
    EXPECT_TRUE(unsavedVouchers(arca).empty());
}

// The login's steps as the disk takes them, and whether WSAA had granted
// the ticket when each ran.
std::vector<RecordedStep> recordLogin(ArcaService& arca, const data::BusinessProfile& profile, FakeArcaServer& agency) {
    std::vector<RecordedStep> steps;
    durable::setStepHook([&steps, &agency](const durable::Step& step) {
        steps.push_back({step, agency.grantedTickets() > 0});
        return true;
    });
    await(arca.getLoginTicket(profile));
    durable::setStepHook(nullptr);
    return steps;
}

// A cut at any point of a login: WSAA grants one ticket per certificate
// while it is valid, so a ticket granted and lost with the cut blocks fiscal
// invoices until it expires. The restart says so with the hour the ticket
// was asked and the hour invoicing comes back, and nothing else; a ticket
// that reached the disk is used at once.
TEST_F(PowerCut, AtEveryPointOfALoginTheRestartUsesTheTicketOrSaysWhenInvoicingComesBack) {
    base = file(QStringLiteral("login-probe"));
    state = base + QStringLiteral("/arca");
    QDir().mkpath(state);
    ArcaService probeArca(optionsAt(state));
    const auto probe = recordLogin(probeArca, profile, *server);
    const size_t sentAt = stepsBeforeRequest(probe);
    ASSERT_GT(sentAt, 0u) << "the login went out before any trace of it";
    ASSERT_LT(sentAt, probe.size()) << "the ticket was not written after the grant";

    int said = 0, used = 0;
    for (size_t k = 0; k <= probe.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "cut after " << k << " of " << probe.size() << " steps");
        ArcaService::forgetProcessState();
        server = std::make_unique<FakeArcaServer>(certificate.toStdString());
        elapsed = std::chrono::seconds(0);
        clock.set(SystemClock::instance().now());
        base = file(QStringLiteral("login-cut-%1").arg(k));
        state = base + QStringLiteral("/arca");
        QDir().mkpath(state);
        DiskModel disk(state);
        ArcaService first(optionsAt(state));
        const auto steps = recordLogin(first, profile, *server);
        ASSERT_EQ(steps.size(), probe.size());
        // Cut before the request left: WSAA never saw it.
        if (k < sentAt) server->forgetGrantedTicket();
        restartAfter(disk, steps, k);

        ArcaService restarted(optionsAt(state));
        bool failed = false;
        QString text;
        WsaaTicket ticket;
        try {
            ticket = await(restarted.getLoginTicket(profile));
        } catch (const std::exception& e) {
            failed = true;
            text = errorText(e);
        }
        if (!failed) {
            // A ticket on disk is used as it is; before the request, a new one is asked.
            if (k >= sentAt) ++used;
            EXPECT_EQ(server->grantedTickets(), k < sentAt ? 2 : 1);
            continue;
        }
        ++said;
        ASSERT_GE(k, sentAt);
        EXPECT_EQ(text, lostTicketText(clock.now()));
        // Said again, the same way, without any ticket made up.
        EXPECT_EQ(bk::test::failureOf(restarted.getLoginTicket(profile)), lostTicketText(clock.now()));
        // Once the hour it said has come, the next login gets one.
        advance(std::chrono::seconds(12 * 3600 + 10 * 60 + 1));
        EXPECT_EQ(await(restarted.getLoginTicket(profile)).token, "TOKEN-2");
    }
    EXPECT_GT(said, 0);
    EXPECT_GT(used, 0);
}

}  // namespace
