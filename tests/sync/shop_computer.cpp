// One computer of a shop, for the tests that run a process per computer. It
// starts as the program starts (its database through openDatabaseForThisRun,
// its terminal through settleThisTerminal) over the folders its environment
// names (HOME, XDG_CONFIG_HOME), then answers one command a line on its
// standard input with one line of JSON.
//
//   shop_computer <machine-id> <hardware id or -> <cloud url or -> <takes: 0|1>
//
// Commands: state, take, ring, sync, backup <file>, restore <file> takes|own,
// receipts, quit.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/startup.h"
#include "data/cloud_account.h"
#include "data/database_service.h"
#include "data/sale.h"
#include "platform/core/errors.h"
#include "platform/core/ids.h"
#include "platform/core/instant.h"
#include "platform/prefs/preferences.h"
#include "platform/store/database.h"
#include "sales/service/sales_service.h"
#include "support/await.h"
#include "support/sales_service_for.h"
#include "sync/machine_id.h"
#include "sync/sync_service.h"
#include "sync/terminal.h"

using namespace bk;

namespace {

struct Computer final : sync::HardwareIdSource {
    QString uuid;
    QStringList hardware;
    QString primaryId() override { return uuid; }
    QString secondaryId() override { return {}; }
    QString hostName() override { return QStringLiteral("caja"); }
    QString osVersion() override { return QStringLiteral("test"); }
    QStringList hardwareIds() override { return hardware; }
};

QJsonObject terminalState(const QStringList& told, const std::optional<sync::StoredTerminal>& asked) {
    const sync::TerminalIdentity t = sync::thisTerminal();
    return {{"ok", true},
            {"id", t.id},
            {"installation", t.installation()},
            {"number", t.counterNumber},
            {"provisional", t.provisional()},
            {"ask", sync::counterNumberToAsk(t)},
            {"asked", asked ? asked->id : QString()},
            {"told", QJsonArray::fromStringList(told)}};
}

void reply(const QJsonObject& o) {
    std::cout << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brenca Korvat"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fputs("shop_computer <machine-id> <hardware|-> <cloud url|-> <takes 0|1>\n", stderr);
        return 2;
    }
    Computer computer;
    computer.uuid = args[1];
    if (args[2] != QLatin1String("-")) computer.hardware = {args[2]};
    const QString cloudUrl = args[3] == QLatin1String("-") ? QString() : args[3];
    const bool takes = args[4] == QLatin1String("1");
    const bool cloud = !cloudUrl.isEmpty();
    sync::setCloudAccountInUseForTesting([cloud] { return cloud; });

    if (const std::optional<app::StartRefusal> refusal = app::openDatabaseForThisRun()) {
        reply({{"ok", false}, {"error", refusal->text}});
        return 1;
    }
    std::optional<sync::StoredTerminal> asked;
    QStringList told;
    const std::optional<QString> notice = sync::settleThisTerminal(
        data::database(),
        [&](const sync::StoredTerminal& t) {
            asked = t;
            return takes;
        },
        &computer);
    if (notice) told << *notice;
    // What the run says over the window, kept to be told.
    sync::setTerminalNoticeShown([&told](const QString& said) { told << said; }, notice.has_value());

    std::unique_ptr<sync::SyncService> service;
    if (cloud) {
        sync::SyncServiceDeps deps;
        deps.database = []() -> store::Database& { return data::database(); };
        deps.account = [cloudUrl] { return data::CloudAccount{QStringLiteral("LIC-SHOP"), cloudUrl}; };
        service = std::make_unique<sync::SyncService>(deps);
    }
    std::shared_ptr<sales::SalesService> sales = test::salesService(data::database());
    reply(terminalState(told, asked));

    for (std::string line; std::getline(std::cin, line);) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        const QString& command = words[0];
        try {
            if (command == QLatin1String("state")) {
                reply(terminalState(told, asked));
            } else if (command == QLatin1String("take")) {
                // What the question before the first sale proposes, taken.
                const sync::TerminalIdentity t = sync::thisTerminal();
                const int offered = sync::freeCounterNumber(data::database(), t.id);
                sync::chooseCounterNumber(data::database(), prefs::Preferences::instance(), t.id, offered, t.cloud);
                reply({{"ok", true}, {"number", offered}});
            } else if (command == QLatin1String("ring")) {
                sales::SaleRequest request;
                request.paymentMethod = QStringLiteral("Efectivo");
                request.total = 100;
                data::Sale sale;
                sale.syncId = newId();
                sale.date = SystemClock::instance().now();
                sale.paymentMethod = request.paymentMethod;
                sale.total = 100;
                sale.invoiceLetter = QStringLiteral("X");
                sales->commitSale(sale, request);
                reply({{"ok", true}, {"receipt", data::receiptNumberText(sale)}});
            } else if (command == QLatin1String("sync")) {
                if (!service) throw AppError(QStringLiteral("no cloud account"));
                test::await(service->syncNow());
                const std::optional<QString> failed = service->status().lastError;
                reply({{"ok", !failed}, {"error", failed.value_or(QString())}});
            } else if (command == QLatin1String("backup") && words.size() == 2) {
                data::database().backupTo(words[1]);
                reply({{"ok", true}});
            } else if (command == QLatin1String("restore") && words.size() == 3) {
                // The checked copy beside the database, and the answer kept
                // as the restore keeps it; the test puts the copy in place
                // once this run has ended.
                const QString file = data::database().path();
                const QString copy = QFileInfo(file).dir().filePath(QStringLiteral("default.restore-1") +
                                                                     store::Database::fileExtension());
                QFile::remove(copy);
                if (!QFile::copy(words[1], copy)) throw AppError(QStringLiteral("copy not made"));
                const sync::TerminalIdentity t = sync::thisTerminal();
                const std::optional<sync::BackupTerminal> other =
                    sync::backupOfAnotherTerminal(copy, t.id, &data::database());
                QJsonObject out{{"ok", true}, {"copy", copy}, {"file", file}};
                if (other) {
                    out.insert("other", other->terminal.id);
                    out.insert("free", other->freeCounterNumber);
                    try {
                        if (words[2] == QLatin1String("takes"))
                            sync::adoptBackupTerminal(prefs::Preferences::instance(), computer, other->terminal,
                                                      sync::cloudAccountInUse());
                        else
                            sync::setCounterNumber(prefs::Preferences::instance(), other->freeCounterNumber,
                                                   sync::cloudAccountInUse());
                    } catch (const std::exception& e) {
                        out.insert("unkept", errorText(e));
                    }
                }
                // The data pulled so far is being replaced: the next pull starts over.
                try {
                    if (service) service->forgetPulledState();
                } catch (const std::exception& e) {
                    out.insert("cursorKept", errorText(e));
                }
                reply(out);
            } else if (command == QLatin1String("receipts")) {
                QJsonArray all;
                for (const data::Sale& s : data::sales(data::database()).query().findAll())
                    if (s.counterSequence) all.append(data::receiptNumberText(s));
                reply({{"ok", true}, {"receipts", all}});
            } else if (command == QLatin1String("quit")) {
                reply({{"ok", true}});
                break;
            } else {
                reply({{"ok", false}, {"error", QStringLiteral("unknown command: ") + command}});
            }
        } catch (const std::exception& e) {
            reply({{"ok", false}, {"error", errorText(e)}});
        }
    }
    sales.reset();
    service.reset();
    return 0;
}
