// The setup rules of the web store: sub-domains, domain replies, DNS
// instructions and the messages of the site actions.

#include <gtest/gtest.h>

#include "webstore/store_setup.h"

using namespace bk::webstore;

// Accented vowels and ñ lose their marks, and any other run of characters becomes one dash,
// trimmed at both ends. Ç is not folded, so "Ça va" gives "a-va". The limit is 60 characters and
// the trim also follows the cut: 59 letters plus " b" would be cut to 59 letters and a dash, and
// ends as the 59 letters.
TEST(Slugify, FoldsSpanishAccentsAndJoinsTheRestWithDashes) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("  De Zavuvi Ñandú! "), "de-zavuvi-nandu"},
        {QStringLiteral("Almacén Don José"), "almacen-don-jose"},
        {QStringLiteral("Pañalera 24/7"), "panalera-24-7"},
        {QStringLiteral("Ça va"), "a-va"},
        {QStringLiteral("---"), ""},
        {QString(59, 'a') + QStringLiteral(" b"), QString(59, 'a')},
        {QString(70, 'z'), QString(60, 'z')},
        {QStringLiteral("ÁÉÍÓÚ àèìòù äëïöü âêîôû"), "aeiou-aeiou-aeiou-aeiou"},
        {QStringLiteral("tienda-"), "tienda"},
    };
    for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text.toStdString();
}

// Only the boolean true counts as verified; the text "true" gives the "agregado" message with its
// detail. A missing value drops its part of the sentence, and an empty slug is treated like a
// missing one.
TEST(StoreSetupTexts, DomainRepliesAndSiteActions) {
    EXPECT_EQ(domainResultText({{"verified", true}, {"detail", "x"}}), "Dominio verificado.");
    EXPECT_EQ(domainResultText({{"verified", "true"}, {"detail", "TXT pendiente"}}), "Dominio agregado: TXT pendiente");
    EXPECT_EQ(domainResultText({}), "Dominio agregado.");
    EXPECT_EQ(publishedText({{"publishedVersion", 4}}), "Sitio publicado (versión 4).");
    EXPECT_EQ(publishedText({}), "Sitio publicado.");
    EXPECT_EQ(subdomainChangedText({{"slug", "nueva"}}), "Tu web ahora vive en nueva (el anterior dejó de funcionar).");
    EXPECT_EQ(subdomainChangedText({{"slug", ""}}), "Subdominio actualizado.");
    EXPECT_EQ(storeCreatedText({{"slug", "lunar"}}), "Tienda creada en lunar (aún sin publicar).");
    EXPECT_EQ(storeCreatedText({}), "Tienda creada.");
}

// Either value may be missing, which makes four texts. The address is trimmed before it is shown,
// and a domain made only of spaces counts as missing.
TEST(StoreSetupTexts, TheFourDnsInstructions) {
    const QString ip = QStringLiteral(" 203.0.113.7 "), domain = QStringLiteral("tiendas.test");
    EXPECT_EQ(dnsInstruction(ip, domain), "DNS: registro A hacia 203.0.113.7 o CNAME hacia tiendas.test.");
    EXPECT_EQ(dnsInstruction(ip, QStringLiteral("  ")), "DNS: registro A hacia 203.0.113.7.");
    EXPECT_EQ(dnsInstruction(std::nullopt, domain), "DNS: CNAME hacia tiendas.test (o registro A con la IP del servidor).");
    EXPECT_EQ(dnsInstruction(std::nullopt, std::nullopt), "Apuntá el registro A/CNAME del dominio hacia el servidor.");
}
