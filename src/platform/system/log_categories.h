#pragma once

// One logging category per module, all under "bk.": the log file keeps the
// info lines of these and drops those of other libraries. A module logs with
// qCWarning(bk::lcSync) << ...; a new module adds its line here and in
// log_file.cpp.

#include <QLoggingCategory>

namespace bk {

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcPos)
Q_DECLARE_LOGGING_CATEGORY(lcDocuments)
Q_DECLARE_LOGGING_CATEGORY(lcInvoicing)
Q_DECLARE_LOGGING_CATEGORY(lcCash)
Q_DECLARE_LOGGING_CATEGORY(lcCatalog)
Q_DECLARE_LOGGING_CATEGORY(lcInventory)
Q_DECLARE_LOGGING_CATEGORY(lcClients)
Q_DECLARE_LOGGING_CATEGORY(lcSuppliers)
Q_DECLARE_LOGGING_CATEGORY(lcReports)
Q_DECLARE_LOGGING_CATEGORY(lcLogistics)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcWebstore)
Q_DECLARE_LOGGING_CATEGORY(lcMarketplace)

}  // namespace bk
