#pragma once

// The Spanish texts for what the tax agency's services and the signing
// program answer.

#include <QByteArray>
#include <QString>
#include <optional>

#include "invoicing/arca_types.h"

namespace bk::invoicing {

// A refused WSAA login: its HTTP status and body, for the environment in use.
QString wsaaFaultMessage(int status, const QString& body, bool isProduction);
// Whether a WSAA fault says a valid ticket was already granted for this
// certificate (WSAA gives no second one until it expires).
bool isAlreadyAuthenticatedFault(const QString& body);
// The signing process's outcome; none when it succeeded (exit code 0).
std::optional<QString> opensslErrorMessage(int exitCode, const QString& standardError);
// No OpenSSL executable on this computer: two lines, the second saying what to install.
QString opensslMissingMessage();
// None when the signature bytes look like DER.
std::optional<QString> checkCmsSignature(const QByteArray& signature);

QString arcaErrorMessage(const ArcaError& error);
// The text for a rejected voucher from its observations and errors.
QString explainArcaRejection(const QString& observations, const QString& errors);

}  // namespace bk::invoicing
