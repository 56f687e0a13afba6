#pragma once

// The WhatsApp click-to-chat link of a receipt message.

#include <QString>

namespace bk::documents {

// The click-to-chat address.
inline constexpr const char* kWhatsAppAddress = "https://wa.me";

// Every character but 0-9 removed: "+54 9 11 2233-4455" gives "5491122334455".
QString whatsAppDigits(const QString& number);
// The address, "/" and the digits (none: WhatsApp asks for the recipient),
// "?text=" and the message percent-encoded as UTF-8, every character except
// letters, digits and "-", ".", "_", "~" encoded.
QString whatsAppLink(const QString& number, const QString& message);

}  // namespace bk::documents
