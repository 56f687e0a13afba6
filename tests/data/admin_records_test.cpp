/*
 * Checks seven administrative record types, both as stored bytes and through the queries that read
 * them. The schema and enumeration tests compare names, ids, indexes, layouts and labels with
 * literals and need no database. The fixture's tests write records through the collection or as
 * hand-shaped bytes, then read them back. Two sets of defaults must be kept apart throughout: what
 * a newly created record starts with, and what is read when the stored bytes end before a
 * property. For a user's isActive these are true and false.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/business_profile.h"
#include "data/card_transaction.h"
#include "data/cash_register.h"
#include "data/check_record.h"
#include "data/operating_expense.h"
#include "data/user.h"
#include "support/record_roundtrip.h"
#include "support/temp_dir.h"
#include "support/xxh3.h"

using namespace bk;
using namespace bk::data;
using namespace bk::store;

namespace {

using test::xxh3;

// "name:type" per property in id order, "?" marking the nullable ones.
QString layoutOf(const SchemaBase& s) {
    // Indexed by the integer value of the property type, so the order here has to follow that
    // enumeration. A type inserted in its middle would shift the letters after it and change the
    // expected layouts below.
    static const char* codes[] = {"b", "y", "l", "d", "t", "s", "S", "L", "O"};
    QStringList out;
    for (const auto& p : s.properties())
        out << p.name + ':' + codes[int(p.type)] + (p.nullable ? "?" : "");
    return out.join(' ');
}

// Gives each test its own open store, plus two ways in: put goes through the normal writer,
// storeOld bypasses it to plant bytes that the present writer would not produce.
class AdminRecords : public test::TempDirTest {
protected:
    // The directory comes from the base fixture, so its set-up has to run before the store is
    // opened there. The list names the record types that the tests of this fixture store.
    void SetUp() override {
        TempDirTest::SetUp();
        db = Database::open(dir(), "default",
                            {&CashRegister::schema(), &BusinessProfile::schema(), &User::schema(),
                             &Role::schema(), &CheckRecord::schema(), &OperatingExpense::schema(),
                             &CardTransaction::schema()});
    }

    // Takes the record by non-const reference because the store writes the assigned id back into
    // it; tests rely on that when they use the id afterwards. An error from the store leaves
    // through here, which the uniqueness tests catch.
    template <class T>
    void put(T& record) {
        db->write([&] { db->collection<T>().put(record); });
    }

    // Stores the bytes of `record` as a record of an older layout whose static
    // part ends at the slot of `firstAbsent` (header only when null), then
    // reads it back through the collection.
    template <class T>
    T storeOld(const T& record, const char* firstAbsent = nullptr) {
        // The first two bytes hold the size of the static part, low byte first, and that size
        // counts the header itself. 2 therefore means a record with no properties at all, and then
        // nothing of the argument but its id is used.
        auto& info = db->info(&T::schema());
        std::vector<uint8_t> buf{0x02, 0x00};
        if (firstAbsent) {
            const int pid = T::schema().propertyId(firstAbsent);
            EXPECT_GE(pid, 0) << firstAbsent;
            // The record is encoded whole and only its stated size is changed below. The buffer is
            // not shortened, so text kept behind the static part can still be reached from the
            // slots before the cut.
            buf = test::encodeRecord(*db, record);
            // The first absent property's slot position doubles as the new static size, since
            // everything from there on then counts as missing. A position of 300, for example, is
            // 0x012C and is written as 0x2C, 0x01.
            const uint32_t cut = info.offsets.positions[size_t(pid)];
            buf[0] = uint8_t(cut & 0xff);
            buf[1] = uint8_t(cut >> 8);
        }
        // The bytes go in under the id the record carries: a new one for a record not stored yet,
        // its existing one for a record that was put before. The argument is const, so the id
        // comes back only in the returned copy.
        const int64_t id = db->write(
            [&] { return db->storeRaw(info, buf.data(), {{record.id, 0, buf.size()}}).front(); });
        return *db->collection<T>().get(id);
    }

    // The stored bytes of one record.
    template <class T>
    std::vector<uint8_t> rawOf(int64_t id) {
        // The bytes are copied out inside the callback. If it is not called for the id, the result
        // stays empty.
        std::vector<uint8_t> out;
        db->getRaw(db->info(&T::schema()), {id},
                   [&](size_t, const uint8_t* data, size_t len) { out.assign(data, data + len); });
        return out;
    }

    // Position of a property's slot counted from the start of the record, header included, so it
    // can index an encoded buffer directly. The name must exist in the schema, as the id found for
    // it is used as an index unchecked.
    template <class T>
    uint32_t slotOf(const char* property) {
        return db->info(&T::schema()).offsets.positions[size_t(T::schema().propertyId(property))];
    }

    // Declared in the derived class, so it is destroyed before the base fixture's own members.
    std::unique_ptr<Database> db;
};

// Common origin of the dates below. Tests state their instants as offsets from it, which makes the
// expected orders easy to read off.
const Instant t0 = Instant::fromLocal(2024, 5, 10, 9, 0);

}  // namespace

// ---------------------------------------------------------------- schemas

TEST(AdminRecordSchemas, IdsAreXxh3OfTheirNames) {
    // The ids derive from the names, so renaming a type here or in its schema also changes the id
    // it is known by.
    const std::vector<std::pair<const RecordSchemaBase*, QString>> types = {
        {&BusinessProfile::schema(), "BusinessProfile"}, {&User::schema(), "User"},
        {&Role::schema(), "Role"},                       {&CashRegister::schema(), "CashRegister"},
        {&CheckRecord::schema(), "CheckRecord"},         {&CardTransaction::schema(), "CardTransaction"},
        {&OperatingExpense::schema(), "OperatingExpense"},
    };
    for (const auto& [s, name] : types) {
        EXPECT_EQ(s->name(), name);
        EXPECT_EQ(s->schemaId(), xxh3(name)) << name.toStdString();
    }

    struct Idx {
        const RecordSchemaBase* schema;
        QString name;
        bool unique;
    };
    // Each of these indexes covers one property and carries that property's name, which is why a
    // single name serves for both checks in the loop below.
    const std::vector<Idx> indexes = {
        {&User::schema(), "email", true},
        {&User::schema(), "role", false},
        {&User::schema(), "companyId", false},
        {&Role::schema(), "code", true},
        {&CashRegister::schema(), "status", false},
    };
    for (const auto& i : indexes) {
        const IndexSchema* idx = i.schema->index(i.name);
        // Has to be an assertion that stops the test, because the lines after it dereference the
        // pointer.
        ASSERT_NE(idx, nullptr) << i.name.toStdString();
        EXPECT_EQ(idx->id, xxh3(i.name)) << i.name.toStdString();
        EXPECT_EQ(idx->unique, i.unique) << i.name.toStdString();
        // A unique index that does not replace makes a clashing write fail instead of overwriting
        // the earlier record; UniqueEmailAndRoleCode shows this at work.
        EXPECT_FALSE(idx->replace);
        ASSERT_EQ(idx->properties.size(), 1u);
        EXPECT_EQ(idx->properties[0].property, i.name);
        EXPECT_EQ(idx->properties[0].type, IndexType::hash);
        // Case-sensitive keys are what let two addresses that differ only in a capital letter
        // stand side by side.
        EXPECT_TRUE(idx->properties[0].caseSensitive);
    }
    // Looking indexes up by name cannot reveal an extra one, hence the count here and the
    // emptiness check for the types that should have none.
    EXPECT_EQ(User::schema().indexes().size(), 3u);
    for (const RecordSchemaBase* s : {static_cast<const RecordSchemaBase*>(&BusinessProfile::schema()),
                                      static_cast<const RecordSchemaBase*>(&CheckRecord::schema()),
                                      static_cast<const RecordSchemaBase*>(&CardTransaction::schema()),
                                      static_cast<const RecordSchemaBase*>(&OperatingExpense::schema())})
        EXPECT_TRUE(s->indexes().empty()) << s->name().toStdString();
}

// The stored layout is what older files and other terminals' code read.
TEST(AdminRecordSchemas, PropertiesInIdOrderWithTheirStorage) {
    // The order is part of what is checked: a property's id is its place in this list, and its
    // slot follows from it. The names are alphabetical, so a new property in the middle moves the
    // ids of all those behind it.
    const std::vector<std::pair<const SchemaBase*, QString>> layouts = {
        {&BusinessProfile::schema(),
         "activityStartDate:t? address:s? alertLowStockOnSale:b allowNegativeStock:b appTheme:s "
         "builderSyncCatalog:b builderUrl:s? businessName:s certificatePath:s? city:s? "
         "currencySymbol:s? defaultPrintFormat:s defaultVatRate:d email:s? enableArcaBilling:b "
         "geminiApiKey:s? grossIncomeNumber:s? isProduction:b legalName:s? logoPath:s? paperWidth:s "
         "phone:s? pointOfSale:l? printReceiptAfterSale:b privateKeyPath:s? receiptFooter:s? "
         "receiptShowDiscounts:b receiptShowTaxes:b returnPolicyNotes:s? taxId:s? vatCondition:s? "
         "wooConsumerKey:s? wooConsumerSecret:s? wooEnableSync:b wooStoreUrl:s?"},
        {&User::schema(),
         "allowedPointsOfSale:S? companyId:s email:s isActive:b name:s password:s? "
         "permissionDenies:S? permissionExtras:S? pinCode:s role:s"},
        {&Role::schema(),
         "code:s description:s? grantsAll:b isActive:b isSystem:b name:s permissions:S seedSynced:S"},
        {&CashRegister::schema(),
         "closedAt:t? closedBy:s? difference:d? finalExpectedAmount:d? finalRealAmount:d? "
         "initialAmount:d notes:s? openedAt:t openedBy:s status:s terminalId:s?"},
        {&CheckRecord::schema(),
         "amount:d bank:s checkNumber:s checkType:y clientId:l? clientName:s? issueDate:t "
         "issuerCuit:s? issuerName:s netAmount:d? notes:s? paymentDate:t recipientSupplierName:s? "
         "rejectionReason:s? saleId:l? status:y statusUpdatedAt:t? supplierId:l? taxAmount:d? "
         "taxRate:d?"},
        {&CardTransaction::schema(),
         "actualSettlementDate:t? authorizationCode:s? cardBrand:s cardType:s clientId:l? "
         "clientName:s? commissionAmount:d commissionRate:d estimatedSettlementDate:t grossAmount:d "
         "installments:l netAmount:d notes:s? saleId:l? status:s taxWithholdingAmount:d "
         "terminalName:s? transactionDate:t"},
        {&OperatingExpense::schema(),
         "amount:d category:s date:t description:s notes:s? paidFromCashRegister:b paymentMethod:s "
         "receiptNumber:s? terminalId:s?"},
    };
    for (const auto& [s, expected] : layouts) {
        EXPECT_EQ(layoutOf(*s), expected) << s->name().toStdString();

        // One past the last property id is unknown.
        const int past = int(s->properties().size());
        // The smallest valid record, a header and no properties. The reader needs something well
        // formed, since the error under test should come from the unknown id and not from broken
        // bytes.
        const uint8_t header[] = {0x02, 0x00};
        RecordReader r(header, sizeof header);
        try {
            // Ids start at 0, so the number of properties is the first unknown id: Role has eight,
            // 0 to 7, and 8 must be refused. The failure on the next line is reached only if
            // nothing was thrown.
            s->deserializeProperty(r, past, 2, AllOffsets());
            ADD_FAILURE() << "no error for id " << past;
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.message(), "Unknown property with id " + QString::number(past));
        }
    }

    const auto& check = CheckRecord::schema();
    using Map = std::vector<std::pair<QString, uint8_t>>;
    // These bytes are in stored files, so a value has to keep its number. The entry with byte 0 is
    // also what a missing or unknown byte reads as, which the cheque tests below rely on.
    EXPECT_EQ(check.property("checkType")->enumValues, (Map{{"thirdParty", 0}, {"own", 1}}));
    EXPECT_EQ(check.property("status")->enumValues,
              (Map{{"inPortfolio", 0}, {"deposited", 1}, {"cleared", 2}, {"transferredToSupplier", 3},
                   {"bounced", 4}}));
}

// ---------------------------------------------------------------- round trips

TEST_F(AdminRecords, SeededRandomRoundTrips) {
    // A fixed seed for each type makes a failing run repeatable and keeps one type's data
    // independent of the others.
    test::expectRandomRoundTrips<User>(*db, 101);
    test::expectRandomRoundTrips<Role>(*db, 102);
    test::expectRandomRoundTrips<CashRegister>(*db, 103);
    test::expectRandomRoundTrips<CheckRecord>(*db, 104);
    test::expectRandomRoundTrips<CardTransaction>(*db, 105);
    test::expectRandomRoundTrips<OperatingExpense>(*db, 106);

    // The profile always lives under id 1: each put replaces the last.
    std::mt19937 rng(107);
    // The id is forced to 1 because the profile has a single place in the store. After twenty
    // writes the count below must still be 1, which shows that each write replaced the one before.
    for (int i = 0; i < 20; ++i) {
        auto p = test::randomRecord<BusinessProfile>(*db, rng);
        p.id = 1;
        test::expectStoreRoundTrip(*db, p);
    }
    EXPECT_EQ(businessProfiles(*db).count(), 1u);
}

// ---------------------------------------------------------------- BusinessProfile

TEST_F(AdminRecords, ProfileIsAlwaysTheRecordWithIdOne) {
    BusinessProfile first;
    first.businessName = "Primero";
    first.taxId = QString("20123456789");
    put(first);
    BusinessProfile second;
    second.businessName = "Segundo";
    put(second);

    // Neither record was given an id by the test, yet both report 1 after the write, so the second
    // took the first one's place.
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(second.id, 1);
    const auto all = businessProfiles(*db).query().findAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, 1);
    EXPECT_EQ(all[0].businessName, "Segundo");
    EXPECT_FALSE(all[0].taxId.has_value());  // nothing of the old record survives
}

TEST_F(AdminRecords, ProfileCreationDefaultsSurviveAPut) {
    // Only the name is set. The other values read back are the ones a new record starts with,
    // carried through the store, and they are the counterpart to the storage defaults checked in
    // the next test.
    BusinessProfile p;
    p.businessName = "Kiosco";
    put(p);
    const auto back = *businessProfiles(*db).get(1);
    EXPECT_TRUE(back.alertLowStockOnSale);
    EXPECT_TRUE(back.allowNegativeStock);
    EXPECT_EQ(back.appTheme, "Claro");
    EXPECT_FALSE(back.builderSyncCatalog);
    EXPECT_EQ(back.currencySymbol, QString("$"));
    EXPECT_EQ(back.defaultPrintFormat, "ticket");
    EXPECT_EQ(back.defaultVatRate, 21);
    EXPECT_FALSE(back.enableArcaBilling);
    EXPECT_FALSE(back.isProduction);
    EXPECT_EQ(back.paperWidth, "80mm");
    EXPECT_FALSE(back.pointOfSale.has_value());
    EXPECT_TRUE(back.printReceiptAfterSale);
    EXPECT_TRUE(back.receiptShowDiscounts);
    EXPECT_TRUE(back.receiptShowTaxes);
    EXPECT_FALSE(back.wooEnableSync);
    EXPECT_FALSE(back.activityStartDate.has_value());
    EXPECT_FALSE(back.geminiApiKey.has_value());

    // Null stays null: readers, not the record, treat it as "$" and 1.
    p.currencySymbol.reset();
    put(p);
    EXPECT_FALSE(businessProfiles(*db).get(1)->currencySymbol.has_value());
}

// Reads a profile whose bytes hold no properties. Flags that are true on creation come back false
// here, so changing a creation default does not alter what older records mean.
TEST_F(AdminRecords, OldProfileReadsStorageDefaultsNotCreationDefaults) {
    const auto p = storeOld(BusinessProfile{});
    EXPECT_EQ(p.id, 1);
    EXPECT_FALSE(p.receiptShowTaxes);
    EXPECT_FALSE(p.receiptShowDiscounts);
    EXPECT_FALSE(p.printReceiptAfterSale);
    EXPECT_FALSE(p.allowNegativeStock);
    EXPECT_FALSE(p.alertLowStockOnSale);
    // A missing non-null number reads as NaN, which is unequal even to itself; a plain comparison
    // could never pass.
    EXPECT_TRUE(std::isnan(p.defaultVatRate));
    for (const QString& text : {p.appTheme, p.paperWidth, p.defaultPrintFormat, p.businessName}) {
        EXPECT_TRUE(text.isEmpty());
        // Qt tells a null string from an empty one. A missing non-null text must be the empty
        // kind, while a missing nullable one is an optional without a value.
        EXPECT_FALSE(text.isNull());
    }
    EXPECT_FALSE(p.currencySymbol.has_value());
    EXPECT_FALSE(p.pointOfSale.has_value());
    EXPECT_FALSE(p.activityStartDate.has_value());

    // A static part that ends before receiptShowTaxes keeps what lies before it.
    BusinessProfile q;
    q.businessName = "Almacén";
    q.defaultVatRate = 10.5;
    q.receiptShowDiscounts = false;
    // receiptShowTaxes is true in this record and is encoded as true, but its slot lies exactly at
    // the cut, so it reads false. wooStoreUrl comes later in the order and reads as null.
    const auto cut = storeOld(q, "receiptShowTaxes");
    EXPECT_EQ(cut.businessName, "Almacén");
    EXPECT_EQ(cut.defaultVatRate, 10.5);
    EXPECT_FALSE(cut.receiptShowTaxes);
    EXPECT_FALSE(cut.wooStoreUrl.has_value());
}

// ---------------------------------------------------------------- User and Role

TEST_F(AdminRecords, UserAndRoleDefaultsAndLists) {
    User u;
    u.name = "Ana";
    u.email = "ana@kiosco.com.ar";
    u.pinCode = "1234";
    u.role = "ADMIN";
    u.companyId = "VERAVER_I";
    // The marker for "not stored yet". The write replaces it with the real id, which the lookup
    // after it uses.
    EXPECT_EQ(u.id, autoIncrementId);
    put(u);
    auto ub = *users(*db).get(u.id);
    EXPECT_TRUE(ub.isActive);
    EXPECT_FALSE(ub.password.has_value());
    EXPECT_FALSE(ub.permissionExtras.has_value());
    EXPECT_FALSE(ub.permissionDenies.has_value());
    EXPECT_FALSE(ub.allowedPointsOfSale.has_value());

    // Empty lists stay empty, not null.
    ub.permissionExtras = QStringList{};
    ub.permissionDenies = QStringList{"pos.refund"};
    put(ub);
    ub = *users(*db).get(u.id);
    // Null and empty have to stay distinguishable through the store, so presence is asserted
    // before the list is dereferenced.
    ASSERT_TRUE(ub.permissionExtras.has_value());
    EXPECT_TRUE(ub.permissionExtras->isEmpty());
    EXPECT_EQ(ub.permissionDenies, QStringList{"pos.refund"});

    Role r;
    r.code = "CAJERO";
    r.name = "Cajero";
    put(r);
    const auto rb = *roles(*db).get(r.id);
    EXPECT_TRUE(rb.isSystem);
    EXPECT_TRUE(rb.isActive);
    EXPECT_FALSE(rb.grantsAll);
    EXPECT_TRUE(rb.permissions.isEmpty());
    EXPECT_TRUE(rb.seedSynced.isEmpty());
    EXPECT_FALSE(rb.description.has_value());
}

// Covers both cuts for each type: a static part that ends before one named property, and one that
// holds nothing. The fields before the cut keep their values even though the record is shorter
// than the present layout.
TEST_F(AdminRecords, OldUsersAndRolesReadByTheAbsentRule) {
    User u;
    u.companyId = "VERAVER_I";
    u.email = "juan@x.com";
    u.name = "Juan";
    u.password = QString("secreto");
    u.pinCode = "9999";
    u.role = "VENDEDOR";
    // The role is filled in and encoded, but its slot is the first one outside the static part, so
    // it reads as empty text. pinCode and password sort before it and survive.
    const auto noRole = storeOld(u, "role");
    EXPECT_EQ(noRole.pinCode, "9999");
    EXPECT_EQ(noRole.password, QString("secreto"));
    EXPECT_TRUE(noRole.role.isEmpty());

    const auto bare = storeOld(User{});
    EXPECT_TRUE(bare.pinCode.isEmpty());
    EXPECT_FALSE(bare.pinCode.isNull());
    EXPECT_FALSE(bare.password.has_value());
    EXPECT_FALSE(bare.permissionExtras.has_value());
    // A new user starts active, as the defaults test shows, but one stored without the flag reads
    // as inactive. Code that loads old users has to reckon with that.
    EXPECT_FALSE(bare.isActive);

    Role r;
    r.code = "ADMIN";
    r.name = "Administrador";
    r.permissions = {"pos.refund", "billing.arca"};
    r.seedSynced = {"pos.refund"};
    // seedSynced is the last property of Role, so this cut takes away nothing else and the
    // permissions must come back complete and in order.
    const auto noSeed = storeOld(r, "seedSynced");
    EXPECT_EQ(noSeed.permissions, (QStringList{"pos.refund", "billing.arca"}));
    EXPECT_TRUE(noSeed.seedSynced.isEmpty());

    const auto bareRole = storeOld(Role{});
    EXPECT_TRUE(bareRole.permissions.isEmpty());
    EXPECT_FALSE(bareRole.isSystem);
    EXPECT_FALSE(bareRole.isActive);
    EXPECT_FALSE(bareRole.description.has_value());
}

TEST_F(AdminRecords, UniqueEmailAndRoleCode) {
    // Only name and address vary, so a clash between two of these users can come only from the
    // address.
    auto user = [](const char* name, const char* email) {
        User u;
        u.name = name;
        u.email = email;
        u.pinCode = "1111";
        u.role = "CAJERO";
        u.companyId = "VERAVER_I";
        return u;
    };
    User first = user("Ana", "ana@x.com");
    put(first);

    User clash = user("Otra", "ana@x.com");
    // Written out as try and catch because the message is checked too: it has to name the index
    // that was violated, not just report some error.
    try {
        put(clash);
        ADD_FAILURE() << "duplicate e-mail stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("Unique"));
        EXPECT_TRUE(e.message().contains("email"));
    }
    // A refused write leaves the caller's record as it was, still without an id, and the two
    // checks after it show that the stored user was neither replaced nor joined by a second one.
    EXPECT_EQ(clash.id, autoIncrementId);
    EXPECT_EQ(users(*db).count(), 1u);
    EXPECT_EQ(users(*db).get(first.id)->name, "Ana");

    // Letter case makes a different key; writers lower-case addresses themselves.
    User upper = user("Ana Mayúscula", "Ana@x.com");
    EXPECT_NO_THROW(put(upper));
    EXPECT_EQ(users(*db).count(), 2u);

    Role a;
    a.code = "ADMIN";
    a.name = "Administrador";
    put(a);
    Role b;
    b.code = "ADMIN";
    b.name = "Otro";
    // The same rule for role codes: the first role keeps its place and its name, the second is not
    // stored.
    try {
        put(b);
        ADD_FAILURE() << "duplicate role code stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("Unique"));
        EXPECT_TRUE(e.message().contains("code"));
    }
    EXPECT_EQ(roles(*db).count(), 1u);
    EXPECT_EQ(roles(*db).get(a.id)->name, "Administrador");
}

// ---------------------------------------------------------------- CashRegister

TEST_F(AdminRecords, ShiftQueries) {
    // Stores a shift and returns its id, so that the expectations can name shifts instead of
    // numbers.
    auto shift = [&](const char* status, Instant openedAt, std::optional<Instant> closedAt) {
        CashRegister c;
        c.initialAmount = 1000;
        c.openedAt = openedAt;
        c.openedBy = "Cajero";
        c.status = status;
        c.closedAt = closedAt;
        put(c);
        return c.id;
    };
    // On an empty store the single-record query has to give no value and the list query an empty
    // list, without an error.
    EXPECT_FALSE(lastClosedShift(*db).has_value());
    EXPECT_TRUE(openShifts(*db).findIds().empty());

    const int64_t olderOpen = shift("OPEN", t0, std::nullopt);
    // Opening and closing times are crossed on purpose. This shift opens first, at 100 seconds,
    // and closes last, at 900; closedEarly opens at 400 and closes at 500. A query that uses the
    // wrong one of the two dates returns the other shift.
    const int64_t closedLate = shift("CLOSED", t0.plusSeconds(100), t0.plusSeconds(900));
    const int64_t newerOpen = shift("OPEN", t0.plusSeconds(300), std::nullopt);
    const int64_t closedEarly = shift("CLOSED", t0.plusSeconds(400), t0.plusSeconds(500));
    // A lower-case status is a different value. This shift opened last of all, at 600 seconds, so
    // it would head the list of open shifts if the comparison ignored case.
    const int64_t lower = shift("open", t0.plusSeconds(600), std::nullopt);
    const auto old = storeOld(CashRegister{});  // status "": neither open nor closed

    using Ids = std::vector<int64_t>;
    const auto q = [&] { return cashRegisters(*db).query(); };
    // Newest opening first: 300 seconds before 0. findFirst has to follow the same order, since it
    // decides which shift counts as the current one if several are open.
    EXPECT_EQ(openShifts(*db).findIds(), (Ids{newerOpen, olderOpen}));
    EXPECT_EQ(openShifts(*db).findFirst()->id, newerOpen);
    // Picked by closing time, 900 against 500, whereas the history on the next line puts the later
    // opening first, 400 before 100.
    EXPECT_EQ(lastClosedShift(*db)->id, closedLate);
    EXPECT_EQ(closedShiftHistory(*db).findIds(), (Ids{closedEarly, closedLate}));
    EXPECT_EQ(cashRegisterStatusIs(q(), "open").findIds(), (Ids{lower}));
    EXPECT_EQ(cashRegisterStatusIs(q(), "").findIds(), (Ids{old.id}));
    // Without a status condition the lower-case shift takes part again and leads with its opening
    // at 600 seconds.
    EXPECT_EQ(sortCashRegistersByOpenedAtDesc(q()).findIds().front(), lower);
}

TEST_F(AdminRecords, ShiftAmountsAndOldRecords) {
    CashRegister c;
    c.initialAmount = 5000;
    c.openedAt = t0;
    c.openedBy = "Cajero POS";
    c.status = "OPEN";
    put(c);
    auto back = *cashRegisters(*db).get(c.id);
    EXPECT_FALSE(back.closedAt.has_value());
    EXPECT_FALSE(back.closedBy.has_value());
    EXPECT_FALSE(back.difference.has_value());
    EXPECT_FALSE(back.finalExpectedAmount.has_value());
    EXPECT_FALSE(back.finalRealAmount.has_value());
    EXPECT_FALSE(back.notes.has_value());

    // Closing is an ordinary rewrite of the same record under the same id. The difference is set
    // by hand, 7450.5 - 7500 = -49.5; the record stores what it is given and calculates nothing.
    back.status = "CLOSED";
    back.closedAt = t0.plusSeconds(3600);
    back.finalExpectedAmount = 7500;
    back.finalRealAmount = 7450.5;
    back.difference = -49.5;
    put(back);
    back = *cashRegisters(*db).get(c.id);
    EXPECT_EQ(back.difference, -49.5);
    EXPECT_EQ(back.finalRealAmount, 7450.5);

    const auto old = storeOld(CashRegister{});
    EXPECT_TRUE(old.status.isEmpty());
    EXPECT_TRUE(old.openedBy.isEmpty());
    // A missing non-null date reads as instant zero, not as null, while the nullable closing date
    // below has no value.
    EXPECT_EQ(old.openedAt, Instant(0));
    EXPECT_TRUE(std::isnan(old.initialAmount));
    EXPECT_FALSE(old.closedAt.has_value());
    EXPECT_FALSE(old.difference.has_value());
}

// ---------------------------------------------------------------- CheckRecord

TEST(CheckEnumerations, TextFormsAndLabels) {
    // Each value has two texts: toString gives the enumeration and member name, the label gives
    // the Spanish wording. Both are spelled out here so that neither can change unnoticed.
    const std::vector<std::tuple<CheckType, QString, QString>> types = {
        {CheckType::thirdParty, "CheckType.thirdParty", "De Terceros"},
        {CheckType::own, "CheckType.own", "Propio"},
    };
    for (const auto& [v, text, label] : types) {
        EXPECT_EQ(toString(v), text);
        EXPECT_EQ(checkTypeLabel(v), label);
    }
    const std::vector<std::tuple<CheckStatus, QString, QString>> states = {
        {CheckStatus::inPortfolio, "CheckStatus.inPortfolio", "En Cartera"},
        {CheckStatus::deposited, "CheckStatus.deposited", "Depositado en Banco"},
        {CheckStatus::cleared, "CheckStatus.cleared", "Cobrado / Acreditado"},
        {CheckStatus::transferredToSupplier, "CheckStatus.transferredToSupplier", "Entregado a Proveedor"},
        {CheckStatus::bounced, "CheckStatus.bounced", "Rechazado (Sin Fondos)"},
    };
    for (const auto& [v, text, label] : states) {
        EXPECT_EQ(toString(v), text);
        EXPECT_EQ(checkStatusLabel(v), label);
    }
}

namespace {
// Builds a complete cheque, so that tests need to change only what they are about. Both parameters
// have the same type and the payment date comes first; swapped arguments would still compile.
CheckRecord cheque(Instant paymentDate, Instant issueDate) {
    CheckRecord c;
    c.amount = 12500.75;
    c.bank = "Banco Nación";
    c.checkNumber = "00012345";
    c.checkType = CheckType::thirdParty;
    c.issueDate = issueDate;
    c.issuerName = "Pérez";
    c.paymentDate = paymentDate;
    c.status = CheckStatus::inPortfolio;
    return c;
}
}  // namespace

TEST_F(AdminRecords, ChequeBytesReadThroughTheEnumerationMaps) {
    // Stored bytes (type, status) and what they read as.
    struct Case {
        uint8_t typeByte, statusByte;
        CheckType type;
        CheckStatus status;
    };
    // Known bytes are 0 and 1 for the type and 0 to 4 for the status. The last three rows go
    // beyond them, starting with 2 and 5, the first unknown ones, and must read as the first
    // member of each enumeration instead of failing.
    const std::vector<Case> cases = {
        {0, 0, CheckType::thirdParty, CheckStatus::inPortfolio},
        {1, 1, CheckType::own, CheckStatus::deposited},
        {0, 2, CheckType::thirdParty, CheckStatus::cleared},
        {1, 3, CheckType::own, CheckStatus::transferredToSupplier},
        {0, 4, CheckType::thirdParty, CheckStatus::bounced},
        {2, 5, CheckType::thirdParty, CheckStatus::inPortfolio},
        {2, 7, CheckType::thirdParty, CheckStatus::inPortfolio},
        {255, 255, CheckType::thirdParty, CheckStatus::inPortfolio},
    };
    auto& info = db->info(&CheckRecord::schema());
    const uint32_t typeSlot = slotOf<CheckRecord>("checkType");
    const uint32_t statusSlot = slotOf<CheckRecord>("status");
    for (const auto& c : cases) {
        // The casts make the bytes print as numbers; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << int(c.typeByte) << "/" << int(c.statusByte));
        // Starts from a valid encoding and overwrites just the two slots, because the bytes
        // outside the maps cannot be made from named enumeration members.
        std::vector<uint8_t> buf = test::encodeRecord(*db, cheque(t0, t0));
        buf[typeSlot] = c.typeByte;
        buf[statusSlot] = c.statusByte;

        RecordReader reader(buf.data(), buf.size());
        const auto& s = CheckRecord::schema();
        // There are two ways to read a property, singly by id as here, and as part of the whole
        // record further down. Both have to map an unknown byte to the same value.
        EXPECT_EQ(s.deserializeProperty(reader, s.propertyId("checkType"), typeSlot, db->allOffsets())
                      .get<int64_t>(),
                  int64_t(c.type));
        EXPECT_EQ(s.deserializeProperty(reader, s.propertyId("status"), statusSlot, db->allOffsets())
                      .get<int64_t>(),
                  int64_t(c.status));

        // The automatic id gives each case a record of its own, so no case reads what an earlier
        // one left behind.
        const int64_t id = db->write(
            [&] { return db->storeRaw(info, buf.data(), {{autoIncrementId, 0, buf.size()}}).front(); });
        auto back = *checkRecords(*db).get(id);
        EXPECT_EQ(back.checkType, c.type);
        EXPECT_EQ(back.status, c.status);

        // Written back, only valid bytes are stored.
        put(back);
        // Reading alone does not alter the stored bytes; writing the record back does. Stored as 2
        // and 5, the pair comes back from this second look as 0 and 0.
        const auto raw = rawOf<CheckRecord>(id);
        EXPECT_EQ(raw[typeSlot], uint8_t(c.type));
        EXPECT_EQ(raw[statusSlot], uint8_t(c.status));
    }
}

TEST_F(AdminRecords, ChequeFormRecordAndOldRecords) {
    CheckRecord c = cheque(t0.plusDays(30), t0);
    c.checkType = CheckType::own;
    c.notes = QString("Pago alquiler");
    put(c);
    const auto back = *checkRecords(*db).get(c.id);
    EXPECT_EQ(back.checkType, CheckType::own);
    for (const auto* v : {&back.netAmount, &back.taxAmount, &back.taxRate})
        EXPECT_FALSE(v->has_value());
    EXPECT_FALSE(back.clientId.has_value());
    EXPECT_FALSE(back.saleId.has_value());
    EXPECT_FALSE(back.issuerCuit.has_value());
    EXPECT_FALSE(back.statusUpdatedAt.has_value());

    // Static part ending before checkType: own reads as thirdParty.
    const auto noType = storeOld(c, "checkType");
    EXPECT_EQ(noType.checkNumber, "00012345");
    EXPECT_EQ(noType.checkType, CheckType::thirdParty);

    CheckRecord bounced = cheque(t0, t0);
    bounced.status = CheckStatus::bounced;
    // The encoded status is 4, but its slot is outside the static part, so the cheque reads as
    // inPortfolio, the member with byte 0. A missing status is thus indistinguishable from a real
    // inPortfolio.
    const auto noStatus = storeOld(bounced, "status");
    EXPECT_EQ(noStatus.status, CheckStatus::inPortfolio);

    const auto old = storeOld(CheckRecord{});
    EXPECT_TRUE(std::isnan(old.amount));
    EXPECT_TRUE(old.bank.isEmpty());
    EXPECT_TRUE(old.checkNumber.isEmpty());
    EXPECT_TRUE(old.issuerName.isEmpty());
    EXPECT_EQ(old.issueDate, Instant(0));
    EXPECT_EQ(old.paymentDate, Instant(0));
    EXPECT_EQ(old.checkType, CheckType::thirdParty);
    EXPECT_EQ(old.status, CheckStatus::inPortfolio);
    EXPECT_FALSE(old.clientName.has_value());
    EXPECT_FALSE(old.supplierId.has_value());
}

TEST_F(AdminRecords, ChequesSortByPaymentDate) {
    // Issue dates run the other way, so a sort on the wrong date shows.
    CheckRecord a = cheque(t0.plusDays(10), t0.plusDays(3));
    CheckRecord b = cheque(t0.plusDays(30), t0.plusDays(1));
    CheckRecord c = cheque(t0.plusDays(20), t0.plusDays(2));
    put(a);
    put(b);
    put(c);
    // Payment falls after 10, 30 and 20 days for a, b and c, so the latest-first order is b, c, a.
    // Sorting by issue date would give a, c, b, and id order a, b, c.
    EXPECT_EQ(sortChequesByPaymentDateDesc(checkRecords(*db).query()).findIds(),
              (std::vector<int64_t>{b.id, c.id, a.id}));
}

// ---------------------------------------------------------------- CardTransaction

namespace {
// The rate is a percentage: 0.8 percent of 1000 is a commission of 8, leaving 992 net. These
// figures are entered, not computed by the record. The sale id is a bare number, and no such sale
// exists in this store.
CardTransaction coupon(Instant when, Instant settles) {
    CardTransaction t;
    t.cardBrand = "Visa";
    t.cardType = "Débito";
    t.grossAmount = 1000;
    t.commissionRate = 0.8;
    t.commissionAmount = 8;
    t.netAmount = 992;
    t.transactionDate = when;
    t.estimatedSettlementDate = settles;
    t.saleId = 7;
    return t;
}
}  // namespace

TEST_F(AdminRecords, CouponDefaultsAndOldRecords) {
    CardTransaction fresh;
    EXPECT_EQ(fresh.installments, 1);
    EXPECT_EQ(fresh.status, "pending");
    EXPECT_EQ(fresh.commissionAmount, 0);
    EXPECT_EQ(fresh.commissionRate, 0);
    EXPECT_EQ(fresh.taxWithholdingAmount, 0);

    CardTransaction t = coupon(t0, t0.plusDays(1));
    put(t);
    const auto back = *cardTransactions(*db).get(t.id);
    EXPECT_EQ(back.status, cardTransactionPending);
    EXPECT_EQ(back.installments, 1);
    EXPECT_FALSE(back.clientId.has_value());
    EXPECT_FALSE(back.clientName.has_value());
    EXPECT_FALSE(back.actualSettlementDate.has_value());
    EXPECT_EQ(back.taxWithholdingAmount, 0);

    // Unlike the new coupon above, one stored without properties has neither "pending" nor a
    // single instalment: the status is empty and the count is the null marker for whole numbers,
    // which readers must not take for an amount.
    const auto old = storeOld(CardTransaction{});
    EXPECT_TRUE(old.status.isEmpty());
    EXPECT_EQ(old.installments, nullLong);
    for (double v : {old.commissionAmount, old.commissionRate, old.grossAmount, old.netAmount,
                     old.taxWithholdingAmount})
        EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(old.cardBrand.isEmpty());
    EXPECT_TRUE(old.cardType.isEmpty());
    EXPECT_EQ(old.transactionDate, Instant(0));
    EXPECT_EQ(old.estimatedSettlementDate, Instant(0));
    EXPECT_FALSE(old.saleId.has_value());
    EXPECT_FALSE(old.terminalName.has_value());
}

TEST_F(AdminRecords, CouponsSortByTransactionDate) {
    // Settlement dates run the other way, so a sort on the wrong date shows.
    CardTransaction a = coupon(t0.plusSeconds(20), t0.plusDays(1));
    CardTransaction b = coupon(t0.plusSeconds(30), t0);
    CardTransaction c = coupon(t0.plusSeconds(10), t0.plusDays(2));
    put(a);
    put(b);
    put(c);
    // Transactions lie 20, 30 and 10 seconds after the origin for a, b and c, which gives b, a, c.
    // By settlement date it would be c, a, b.
    EXPECT_EQ(sortCardTransactionsByDateDesc(cardTransactions(*db).query()).findIds(),
              (std::vector<int64_t>{b.id, a.id, c.id}));
}

// ---------------------------------------------------------------- OperatingExpense

TEST_F(AdminRecords, ExpenseDefaultsAndOldRecords) {
    OperatingExpense e;
    EXPECT_TRUE(e.paidFromCashRegister);
    e.amount = 1500.5;
    e.category = "Fletes / Logística";
    e.date = t0;
    e.description = "Flete";
    e.paymentMethod = "Efectivo";
    put(e);
    const auto back = *operatingExpenses(*db).get(e.id);
    EXPECT_TRUE(back.paidFromCashRegister);
    EXPECT_FALSE(back.notes.has_value());
    EXPECT_FALSE(back.receiptNumber.has_value());

    // The flag is true and encoded as true, yet reads false because the cut lies at its slot.
    // paymentMethod follows it in the order and is lost as well; amount and description come
    // before and stay.
    const auto noFlag = storeOld(e, "paidFromCashRegister");
    EXPECT_FALSE(noFlag.paidFromCashRegister);
    EXPECT_EQ(noFlag.amount, 1500.5);
    EXPECT_EQ(noFlag.description, "Flete");
    EXPECT_TRUE(noFlag.paymentMethod.isEmpty());

    const auto old = storeOld(OperatingExpense{});
    EXPECT_TRUE(std::isnan(old.amount));
    EXPECT_TRUE(old.category.isEmpty());
    EXPECT_TRUE(old.description.isEmpty());
    EXPECT_TRUE(old.paymentMethod.isEmpty());
    EXPECT_EQ(old.date, Instant(0));
    EXPECT_FALSE(old.paidFromCashRegister);
    EXPECT_FALSE(old.notes.has_value());
    EXPECT_FALSE(old.receiptNumber.has_value());
}

// Fixes the start of a shift as an inclusive bound, using expenses exactly at it and one
// microsecond before, and checks that a shift's expenses have no upper bound.
TEST_F(AdminRecords, ExpensesOfAShiftAndTheFullList) {
    auto expense = [&](Instant when) {
        OperatingExpense e;
        e.amount = 100;
        e.category = "Varios";
        e.date = when;
        e.description = "x";
        e.paymentMethod = "Efectivo";
        put(e);
        return e.id;
    };
    const int64_t atStart = expense(t0);
    const int64_t before = expense(t0.plusMicros(-1));
    const int64_t later = expense(t0.plusSeconds(3600));
    const int64_t nextDay = expense(t0.plusDays(1));

    using Ids = std::vector<int64_t>;
    // One base query serves several expectations. Narrowing or sorting it must yield a new query
    // and leave this one unchanged, otherwise the last line would not list all four expenses.
    const auto q = operatingExpenses(*db).query();
    EXPECT_EQ(sortExpensesByDateDesc(expensesSince(q, t0)).findIds(), (Ids{nextDay, later, atStart}));
    // Moving the bound by a single microsecond drops the expense at the start and leaves two, the
    // one an hour later and the one on the next day.
    EXPECT_EQ(expensesSince(q, t0.plusMicros(1)).count(), 2u);
    // Three, because the expense of the next day still counts: only the opening limits the shift's
    // expenses.
    EXPECT_EQ(shiftExpenses(*db, t0).count(), 3u);
    EXPECT_EQ(allExpensesByDateDesc(*db).findIds(), (Ids{nextDay, later, atStart, before}));
    EXPECT_EQ(sortExpensesByDateDesc(q).findIds(), (Ids{nextDay, later, atStart, before}));
}
