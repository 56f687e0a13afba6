#pragma once

// The private key and the certificate request the agency signs: both made by
// the OpenSSL executable, the key in "arca_certs" under Documents (owner
// only), the request in Downloads.

#include <QString>
#include <qcoro/qcorotask.h>

namespace bk::invoicing {

struct CsrGenerationResult {
    bool generated = false;
    QString keyPath;
    QString csrPath;
    QString folder;  // the folder that holds the request
    QString message;  // the reason, when not generated
};

inline const QString kCuitDigitsText = QStringLiteral("El CUIT debe contener exactamente 11 dígitos numéricos.");
inline const QString kDefaultCsrName = QStringLiteral("Comercio POS");

// The installation setting `openssl_path` (an absolute path), handed to the
// ARCA client's defaults: signing, key generation and the checks run that
// executable. Without it the program search path is used.
inline constexpr const char* kOpensslPathSetting = "openssl_path";
void useInstalledOpenssl();

// The request's subject for a business name and the CUIT's digits. The name
// cannot add fields: "\", "/", "=" and "+" are escaped and control
// characters dropped.
QString csrSubject(const QString& businessName, const QString& digits);

// Never raises: every failure is `generated` false with its Spanish reason.
// An existing key or request is never overwritten; the new pair takes the
// next free names ("privada_<cuit>_2.key", "pedido_arca_<cuit>_2.csr").
QCoro::Task<CsrGenerationResult> generateKeyAndCsr(QString businessName, QString cuit);

}  // namespace bk::invoicing
