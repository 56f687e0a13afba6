#pragma once

// A computer of the shop for the tests that run one process per computer
// (shop_computer.cpp): its home folder, machine-id and hardware, and each of
// its starts a process of its own over the fake cloud.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

// Named, not anonymous: this folder's files share unity batches.
namespace bk::shop_test {

// A computer of the shop: its home folder (documents and preferences), its
// machine-id and hardware; each start is a process of its own.
struct ShopComputer {
    ShopComputer(QString home, QString machineId, QString cloudUrl)
        : home(std::move(home)), machineId(std::move(machineId)), hardware(QStringLiteral("HW-") + this->machineId),
          cloudUrl(std::move(cloudUrl)) {
        QDir().mkpath(documents());
    }
    ~ShopComputer() { stop(); }
    QString home;
    QString machineId;
    QString hardware;
    QString cloudUrl;
    // Where the preferences go when not the home's (a file there: they cannot be written).
    QString configHome;
    // The answer to "¿Esta computadora reemplaza a la Caja N?".
    bool takes = false;
    std::unique_ptr<QProcess> run;
    QJsonObject started;
    // What this computer said over its window, over all its runs.
    QStringList told;

    QString documents() const { return home + "/Documents"; }
    QString databaseFile() const { return documents() + "/default.bkdb"; }

    QJsonObject readReply() {
        while (run && !run->canReadLine())
            if (!run->waitForReadyRead(300000)) {
                ADD_FAILURE() << "no reply from " << machineId.toStdString();
                return {};
            }
        if (!run) return {};
        return QJsonDocument::fromJson(run->readLine()).object();
    }
    void start() {
        stop();
        run = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        for (const char* place : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            env.remove(place);
        if (!configHome.isEmpty()) env.insert("XDG_CONFIG_HOME", configHome);
        run->setProcessEnvironment(env);
        run->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run->start(QStringLiteral(BK_SHOP_COMPUTER),
                   {machineId, hardware, cloudUrl.isEmpty() ? QStringLiteral("-") : cloudUrl,
                    takes ? QStringLiteral("1") : QStringLiteral("0")});
        ASSERT_TRUE(run->waitForStarted());
        started = readReply();
        ASSERT_TRUE(started.value("ok").toBool()) << started.value("error").toString().toStdString();
        // Each run tells from its own first notice.
        runTold = 0;
        noteTold(started);
    }
    void stop() {
        if (!run) return;
        if (run->state() == QProcess::Running) {
            run->write("quit\n");
            run->waitForFinished(300000);
        }
        run.reset();
    }
    void noteTold(const QJsonObject& state) {
        const QJsonArray all = state.value("told").toArray();
        for (qsizetype i = runTold; i < all.size(); ++i) told << all[i].toString();
        runTold = all.size();
    }
    QJsonObject ask(const QString& command, bool mustSucceed = true) {
        if (!run) {
            ADD_FAILURE() << "not running";
            return {};
        }
        run->write(command.toUtf8() + '\n');
        const QJsonObject answer = readReply();
        if (mustSucceed) {
            EXPECT_TRUE(answer.value("ok").toBool()) << command.toStdString() << ": "
                                                     << answer.value("error").toString().toStdString();
        }
        return answer;
    }
    // The command started and the computer cut off (killed, as by a power
    // cut) once `cut` says so; the next start() goes on from its files.
    void cutDuring(const QString& command, const std::function<bool()>& cut) {
        ASSERT_TRUE(run);
        run->write(command.toUtf8() + '\n');
        run->waitForBytesWritten(120000);
        QElapsedTimer waited;
        waited.start();
        while (!cut()) {
            ASSERT_LT(waited.elapsed(), 120000) << "the cut point never came";
            QThread::msleep(5);
        }
        run->kill();
        run->waitForFinished(300000);
        run.reset();
    }
    QJsonObject state() {
        const QJsonObject s = ask("state");
        noteTold(s);
        return s;
    }
    QString id() { return state().value("id").toString(); }
    QString ring() { return ask("ring").value("receipt").toString(); }
    QString ring(double amount) { return ask(QStringLiteral("ring %1").arg(amount)).value("receipt").toString(); }
    // The drawer's figures, as the cash register screen reads them.
    QJsonObject drawer() { return ask("drawer"); }
    double expected() { return drawer().value("expected").toDouble(-1); }
    QStringList book() {
        QStringList out;
        for (const QJsonValue& r : ask("book").value("rows").toArray()) out << r.toString();
        return out;
    }
    int take() { return ask("take").value("number").toInt(); }
    // Preferences that cannot be written cannot keep the sync's cursor either.
    void sync() {
        ask("sync", configHome.isEmpty());
        state();
    }
    // A restore of the backup with the answer given, then the next start.
    QJsonObject restore(const QString& backup, const char* answer) {
        const QJsonObject done = ask(QStringLiteral("restore %1 %2").arg(backup, QLatin1String(answer)));
        stop();
        QFile::remove(databaseFile());
        EXPECT_TRUE(QFile::rename(done.value("copy").toString(), databaseFile()));
        start();
        return done;
    }
    QStringList receipts() {
        QStringList out;
        for (const QJsonValue& r : ask("receipts").value("receipts").toArray()) out << r.toString();
        return out;
    }

private:
    qsizetype runTold = 0;
};

inline bool copyFolder(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target)) return false;
    }
    return true;
}

}  // namespace bk::shop_test
