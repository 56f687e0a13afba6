/*
 * Supplies a hardware identity whose machine id and hardware list come from the test, through the
 * constructor or by assignment, while the other answers stay fixed.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <utility>

#include "sync/machine_id.h"

namespace bk::test {

// A computer, as its machine-id and its hardware tell it.
struct FakeComputer final : sync::HardwareIdSource {
    explicit FakeComputer(QString uuid = {}, QStringList hardware = {})
        : uuid(std::move(uuid)), hardware(std::move(hardware)) {}
    // Read afresh on each primaryId() call, so assigning it changes the identity mid-test.
    QString uuid;
    QStringList hardware;
    QString primaryId() override { return uuid; }
    QString secondaryId() override { return {}; }
    QString hostName() override { return QStringLiteral("caja"); }
    QString osVersion() override { return QStringLiteral("test"); }
    QStringList hardwareIds() override { return hardware; }
};

}  // namespace bk::test
