#pragma once

#include <QString>

namespace bk::sales {

// The names a sale's means of payment are stored, sent and shown under.
// Stored records and the sync peers read these exact texts.
inline const QString kCashMethod = QStringLiteral("Efectivo");
inline const QString kDebitCardMethod = QStringLiteral("Tarjeta Débito");
inline const QString kCreditCardMethod = QStringLiteral("Tarjeta Crédito");
inline const QString kTransferMethod = QStringLiteral("Transferencia");
inline const QString kChequeMethod = QStringLiteral("Cheque");
inline const QString kCurrentAccountMethod = QStringLiteral("Cuenta Corriente");
// What store-credit vouchers paid, and the method of a sale they pay in full.
inline const QString kVoucherMethod = QStringLiteral("Voucher");

}  // namespace bk::sales
