#include "sync/terminal.h"

#include "platform/core/errors.h"
#include "platform/prefs/preferences.h"
#include "sync/machine_id.h"

namespace bk::sync {

int counterNumber(const prefs::Preferences& preferences) {
    const qint64 number = preferences.getInt(QString::fromLatin1(kCounterNumberKey)).value_or(1);
    return number >= 1 && number <= kMaxCounterNumber ? int(number) : 1;
}

void setCounterNumber(prefs::Preferences& preferences, int number) {
    if (number < 1 || number > kMaxCounterNumber)
        throw AppError(QStringLiteral("El número de caja va de 1 a %1.").arg(kMaxCounterNumber));
    preferences.setInt(QString::fromLatin1(kCounterNumberKey), number);
    preferences.sync();
}

QString counterName(int number) { return QStringLiteral("Caja ") + QString::number(number); }

TerminalIdentity thisTerminal() {
    return TerminalIdentity{getMachineId(), counterNumber(prefs::Preferences::instance())};
}

}  // namespace bk::sync
