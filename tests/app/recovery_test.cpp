/*
 * Signs recovery codes with a throwaway Ed25519 key and feeds them to the bare verification
 * function, to the recovery service and to the dialog on the log-in form; the last fixture drives
 * the dialog that erases the database. The recovery fixture installs the public half of its key,
 * stores the account key and fixes the clock at kNow, so a code is valid or expired by the expiry
 * it is signed with. A test adds its first users, then calls openLoginForm(), which also hands the
 * fake clock to the service. Results are read back from the database and the preferences as well
 * as from the texts on screen.
 */
#include <gtest/gtest.h>

#include <QSettings>

#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <memory>
#include <openssl/evp.h>

#include "app/admin_recovery.h"
#include "app/database_guard.h"
#include "app/ui/recovery_dialog.h"
#include "data/business_profile.h"
#include "data/cloud_account.h"
#include "data/product.h"
#include "gate_fixture.h"
#include "support/await.h"

using namespace bk;
using namespace bk::test;
using app::ui::RecoveryDialog;
using Page = LoginScreen::Page;

namespace {

// Signatures cover this exact upper-case text. The table below shows that verification also takes
// it in lower case with spaces around it.
const QString kAccountKey = QStringLiteral("LIC-ABC-123");
// In seconds, as the expiry inside a code is. The fake clock counts microseconds, hence the factor
// 1'000'000 wherever it is set.
constexpr qint64 kNow = 1'760'000'000;

// The URL alphabet uses '-' and '_', so an encoded signature may itself contain the '-' that
// separates the parts of a code. Without padding, 64 bytes become 86 characters and 32 bytes
// become 43.
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An Ed25519 key pair made for the test: it signs codes as the panel does.
class SigningKey {
public:
    // A fresh random pair for each object, so two SigningKey values never verify each other's
    // codes. The null arguments select the default library context and no property query.
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

    QString publicKey() const {
        unsigned char raw[32];
        // In and out: the call reads the room in the buffer from it and writes back the bytes
        // stored, 32 for Ed25519.
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
        return base64Url(QByteArray(reinterpret_cast<const char*>(raw), qsizetype(length)));
    }

    // Returns the 64 raw signature bytes. Ed25519 is deterministic: the same key and message give
    // the same bytes each time, which lets the tests rebuild a signature and compare it.
    QByteArray sign(const QByteArray& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t length = sizeof signature;
        // The digest argument stays null because Ed25519 hashes internally and rejects a separate
        // digest. For the same reason the message goes in with one EVP_DigestSign call instead of
        // piece by piece.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        return QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length));
    }

    // The signed text joins prefix, account and expiry with colons, for example
    // "RST:LIC-ABC-123:1760003600". Changing any of the three parts breaks the signature.
    QByteArray signatureFor(const QString& accountKey, qint64 expiry) const {
        return sign(("RST:" + accountKey + ":" + QString::number(expiry)).toUtf8());
    }

    // The account is not written in the code: it reads "RST-1760003600-" and 86 characters of
    // signature. The verifier has to supply the account key itself, so a code for another account
    // fails as a bad signature.
    QString code(const QString& accountKey, qint64 expiry) const {
        return "RST-" + QString::number(expiry) + "-" + base64Url(signatureFor(accountKey, expiry));
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// Calls the verification function directly with key, account and time as arguments, so it needs no
// fixture, settings or database.
TEST(RecoveryCode, SignatureExpiryAndShape) {
    const SigningKey key;
    const SigningKey other;
    const qint64 expiry = kNow + 3600;
    const QString good = key.code(kAccountKey, expiry);
    // Takes everything from the third part to the end. Asking for the third part alone would cut
    // the signature at the first '-' that Base64 put in it.
    const QString signature = good.section('-', 2);
    // The same 64 bytes that are encoded inside the good code, thanks to deterministic signing.
    // The wrong-length rows and the hash check further down depend on that.
    QByteArray raw = key.signatureFor(kAccountKey, expiry);

    struct Case {
        const char* name;
        QString code;
        QString accountKey;
        qint64 now;
        bool valid;
    };
    // Each refused row spoils one thing and keeps the rest as it was. The expiry is inclusive: at
    // kNow + 3600 the code still passes, at kNow + 3601 it does not. The row with characters
    // outside Base64 keeps 80 and adds 6, so its length is still 86 and the alphabet is what
    // differs. mid(4) drops "RST-".
    const Case cases[] = {
        {"a valid code", good, kAccountKey, kNow, true},
        {"surrounding spaces", "  " + good + "\n", kAccountKey, kNow, true},
        {"lower-case prefix", "rst-" + good.mid(4), kAccountKey, kNow, true},
        {"with padding", good + "==", kAccountKey, kNow, true},
        {"standard Base64 characters", "RST-" + QString::number(expiry) + "-" + QString::fromLatin1(raw.toBase64()),
         kAccountKey, kNow, true},
        {"account key typed loosely", good, "  lic-abc-123 ", kNow, true},
        {"during its expiry second", good, kAccountKey, expiry, true},
        {"one second later", good, kAccountKey, expiry + 1, false},
        {"another account", good, "LIC-OTRA", kNow, false},
        {"signed by another key", other.code(kAccountKey, expiry), kAccountKey, kNow, false},
        {"expiry changed", "RST-" + QString::number(expiry + 60) + "-" + signature, kAccountKey, kNow, false},
        {"signature letter case changed", "RST-" + QString::number(expiry) + "-" + signature.toUpper(), kAccountKey,
         kNow, false},
        {"63 bytes", "RST-" + QString::number(expiry) + "-" + base64Url(raw.left(63)), kAccountKey, kNow, false},
        {"65 bytes", "RST-" + QString::number(expiry) + "-" + base64Url(raw + 'x'), kAccountKey, kNow, false},
        {"no signature", "RST-" + QString::number(expiry) + "-", kAccountKey, kNow, false},
        {"no expiry", "RST--" + signature, kAccountKey, kNow, false},
        {"expiry not a number", "RST-mañana-" + signature, kAccountKey, kNow, false},
        {"signature not Base64", "RST-" + QString::number(expiry) + "-" + signature.left(80) + "*!*!*!", kAccountKey,
         kNow, false},
        {"too short", "RST-1-", kAccountKey, kNow, false},
        {"other prefix", "RSX-" + good.mid(4), kAccountKey, kNow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::verifyRecoveryCode(c.code, c.accountKey, key.publicKey(), c.now), c.valid);
    }
    // A verification key that is not 32 bytes verifies nothing.
    EXPECT_FALSE(app::verifyRecoveryCode(good, kAccountKey, key.publicKey().left(40), kNow));
    EXPECT_FALSE(app::verifyRecoveryCode(good, kAccountKey, QString(), kNow));

    // One code, however it is spelled, is one entry of the used list.
    const std::optional<QString> entry = app::usedCodeEntry(good);
    // Fatal, because the next line dereferences the value.
    ASSERT_TRUE(entry);
    // The entry is the lower-case hex SHA-256 of the decoded signature, 64 characters long.
    // Hashing bytes instead of the typed text is what makes the spellings below fall together.
    EXPECT_EQ(*entry, QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex()));
    // "RST-000" in front gives an expiry of 0001760003600, which is the same number, so leading
    // zeros must not yield a second entry and with it a second use.
    for (const QString& spelling : {"rst-" + good.mid(4), good + "==", "RST-000" + good.mid(4), " " + good + " "})
        EXPECT_EQ(app::usedCodeEntry(spelling), entry) << spelling.toStdString();
}

// Puts key, account and time in place before a test opens the app. Tests that need the
// installation without a key remove it again first.
class Recovery : public GateFixture {
protected:
    void SetUp() override {
        GateFixture::SetUp();
        setInstallationKey(key.publicKey());
        prefs().setString(QString::fromLatin1(data::cloudKeys::cloudAccountKey), kAccountKey);
        clock.set(Instant::fromMicros(kNow * 1'000'000));
    }

    // The service is taken from the scope after openApp(), so the clock can be handed over no
    // earlier. It keeps a pointer: later clock.set() calls reach the service without another
    // hand-over. A failed ASSERT here leaves this helper, not the calling test.
    void openLoginForm() {
        openApp();
        scope->get<app::AdminRecoveryService>().clock = &clock;
        ASSERT_TRUE(waitPage(Page::form));
    }

    // The dialog is looked up right after the click, so opening it must not block in an event loop
    // of its own. Gives null when no dialog came up, which callers check before using it.
    RecoveryDialog* openDialog() {
        click("bkLoginRecover");
        return find<RecoveryDialog>("bkRecoveryDialog");
    }

    QLineEdit* edit(const char* name) { return find<QLineEdit>(QString::fromLatin1(name)); }

    // Returns the error line as it stands when the click returns, so validation has to finish
    // within the click. An empty result means the code was accepted.
    QString validate(RecoveryDialog* dialog, const QString& code) {
        edit("bkRecoveryCode")->setText(code);
        click("bkRecoveryValidate");
        return dialog->errorLine();
    }

    // The installation's system-wide settings live in the test folder.
    void setInstallationKey(const QString& publicKey) {
        // Must come before the QSettings object below: a changed path does not affect objects that
        // already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, file("sistema"));
        const QString name = QString::fromLatin1(prefs::kInstallationSettingsName);
        QSettings system(QSettings::NativeFormat, QSettings::SystemScope, name, name);
        // An empty key removes the entry, so the setting is absent instead of present and blank.
        if (publicKey.isEmpty()) system.remove(QString::fromLatin1(app::kRecoveryPublicKeyKey));
        else system.setValue(QString::fromLatin1(app::kRecoveryPublicKeyKey), publicKey);
        // Writes the change out now instead of leaving it to the event loop or the destructor.
        system.sync();
    }

    // Whether the database records the code as used.
    bool markedUsed(const QString& code) {
        // Asks the database and not the service, so it checks what was really stored. A text that
        // yields no entry counts as not used.
        const std::optional<QString> entry = app::usedCodeEntry(code);
        return entry && db().hasMark(app::kUsedResetCodesMarks, *entry);
    }

    // The value from addUser() is a copy that a later save does not touch, hence the fresh read.
    // The user must still exist, since the result is dereferenced unchecked.
    data::User reload(const data::User& u) { return *data::users(db()).get(u.id); }

    // Made anew for each test, so a code from one test is worthless in another.
    SigningKey key;
    FakeClock clock;
};

// Walks the dialog from a wrong prefix to a saved password, then tries the spent code again. The
// cashier is there to show that one active administrator still counts as one: step 2 gives a name,
// not a choice.
TEST_F(Recovery, ValidCodeSetsNewCredentialsOnce) {
    const data::User ana = addUser("Ana", "ana@kiosco.com", "vieja1", "1111");
    addUser("Caro", "caro@kiosco.com", "clave", "2222", "CAJERO");
    openLoginForm();
    const QString code = key.code(kAccountKey, kNow + 3600);

    RecoveryDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<QLabel>("bkRecoveryTitle")->text(), "Recuperar clave");
    EXPECT_EQ(find<QLabel>("bkRecoveryText")->text(),
              "Pega el código que te generó el panel de administración. Válido 24 horas y de un solo uso.");
    EXPECT_EQ(find<QLabel>("bkRecoveryCodeLabel")->text(), "Código de recuperación (RST-...)");
    // Just the prefix is replaced here. The next code is well formed and signed with the right
    // key, so it gets past the prefix check and fails on its account.
    EXPECT_EQ(validate(dialog, "ABC-" + code.mid(4)), "El código debe empezar con RST-.");
    EXPECT_EQ(validate(dialog, key.code("OTRA-CUENTA", kNow + 3600)),
              "El código no es válido, ya venció o fue generado para otra cuenta.");
    EXPECT_EQ(dialog->step(), 1);

    EXPECT_EQ(validate(dialog, "  " + code + "  "), "");
    ASSERT_EQ(dialog->step(), 2);
    EXPECT_EQ(find<QLabel>("bkRecoveryTitle")->text(), "Nueva clave de administrador");
    EXPECT_EQ(find<QLabel>("bkRecoveryAdminName")->text(), "Usuario: Ana");
    EXPECT_FALSE(find<QComboBox>("bkRecoveryAdminChoice")->isVisible());
    EXPECT_EQ(edit("bkRecoveryPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("bkRecoveryPin")->echoMode(), QLineEdit::Normal);

    // The PIN field takes digits only, at most six.
    QTest::keyClicks(edit("bkRecoveryPin"), "12a34567");
    // Of the nine characters typed, the letter is dropped and the seventh digit no longer fits.
    // Key events are used because setText() does not consult a validator. The 123456 left in the
    // field is the PIN saved further down.
    EXPECT_EQ(edit("bkRecoveryPin")->text(), "123456");

    // The two differ in the case of the last letter alone, so the comparison has to be
    // case-sensitive.
    edit("bkRecoveryPassword")->setText("nueva-clave");
    edit("bkRecoveryRepeat")->setText("nueva-clavE");
    click("bkRecoverySave");
    // Saving answers later than the click, unlike validating, so the test waits for the error
    // line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->errorLine().isEmpty(); }));
    EXPECT_EQ(dialog->errorLine(), "Las claves no coinciden.");
    // A refused save must not spend the code, or the corrected attempt below would be turned away.
    EXPECT_FALSE(markedUsed(code));

    edit("bkRecoveryRepeat")->setText("nueva-clave");
    // The dialog is deleted after a successful save and the plain pointer then dangles; QPointer
    // turns null, which is how the test sees that it is gone.
    QPointer<RecoveryDialog> watch(dialog);
    click("bkRecoverySave");
    EXPECT_TRUE(waitSnack("Clave y PIN actualizados. Ya podés iniciar sesión."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }));

    const data::User saved = reload(ana);
    EXPECT_TRUE(app::verifyPassword("nueva-clave", saved.password));
    EXPECT_TRUE(app::verifyPassword("123456", saved.pinCode));
    // verifyPassword() accepting the PIN does not by itself show how it is stored, so this checks
    // that it is kept as a hash.
    EXPECT_TRUE(app::isHashedSecret(saved.pinCode));
    EXPECT_TRUE(markedUsed(code));
    // The preferences file is not where the use is kept: clearing it there
    // does not make the code usable again.
    prefs().remove(QString::fromLatin1(prefs::keys::usedResetCodes));

    // The same code again, in any spelling, is refused.
    for (const QString& spelling : {code, "rst-" + code.mid(4), code + "==", "RST-0" + code.mid(4)}) {
        SCOPED_TRACE(spelling.toStdString());
        RecoveryDialog* again = openDialog();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(validate(again, spelling), "Este código ya se usó. Generá uno nuevo en el panel.");
        again->reject();
        // Lets the event loop clear away the rejected dialog, so that the next lookup by name
        // finds the new one.
        QTest::qWait(1);
    }
}

// Each call fails at a known check, and together they fix part of the order: the signature and
// expiry are looked at before the administrators are counted. Ana is inactive and Caro is a
// cashier, so at first nobody can be recovered.
TEST_F(Recovery, ValidationStopsAtTheFirstFailedCheck) {
    addUser("Ana", "ana@kiosco.com", "clave1", "1111", "ADMIN", false);
    addUser("Caro", "caro@kiosco.com", "clave", "2222", "CAJERO");
    openLoginForm();
    auto& service = scope->get<app::AdminRecoveryService>();
    const QString code = key.code(kAccountKey, kNow + 60);

    EXPECT_EQ(service.validateRecoveryCode(code, "").error, app::kRecoveryNoAccountKeyText);
    EXPECT_EQ(service.validateRecoveryCode("XYZ", kAccountKey).error, "El código debe empezar con RST-.");
    // The code itself is good here, so the check that fails is the one for active administrators.
    EXPECT_EQ(service.validateRecoveryCode(code, kAccountKey).error, "No hay usuarios administradores activos.");
    // One second past the expiry of kNow + 60. There is still no administrator, yet the message is
    // about the code, which shows that the code is checked first.
    clock.set(Instant::fromMicros((kNow + 61) * 1'000'000));
    EXPECT_EQ(service.validateRecoveryCode(code, kAccountKey).error,
              "El código no es válido, ya venció o fue generado para otra cuenta.");

    // Several active administrators: a choice, the first chosen.
    clock.set(Instant::fromMicros(kNow * 1'000'000));
    // Added while the app is running, so the list of administrators has to be read when a code is
    // validated, not at start-up.
    addUser("Beto", "beto@kiosco.com", "clave2", "3333");
    const data::User dani = addUser("Dani", "dani@kiosco.com", "clave3", "4444");
    RecoveryDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(validate(dialog, code), "");
    ASSERT_EQ(dialog->step(), 2);
    auto* choice = find<QComboBox>("bkRecoveryAdminChoice");
    EXPECT_TRUE(choice->isVisible());
    EXPECT_FALSE(find<QLabel>("bkRecoveryAdminName")->isVisible());
    // Four users exist but two are offered: the inactive administrator and the cashier are left
    // out.
    ASSERT_EQ(choice->count(), 2);
    EXPECT_EQ(choice->itemText(0), "Beto");
    EXPECT_EQ(choice->currentIndex(), 0);
    // Moves off the preselected entry, so the save must follow the chosen person and not simply
    // take the first.
    choice->setCurrentIndex(1);
    edit("bkRecoveryPassword")->setText("dani-nueva");
    edit("bkRecoveryRepeat")->setText("dani-nueva");
    edit("bkRecoveryPin")->setText("9876");
    click("bkRecoverySave");
    EXPECT_TRUE(waitSnack("Clave y PIN actualizados. Ya podés iniciar sesión."));
    EXPECT_TRUE(app::verifyPassword("dani-nueva", reload(dani).password));

    // A code validated and then cancelled stays usable.
    const QString second = key.code(kAccountKey, kNow + 120);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(validate(dialog, second), "");
    dialog->reject();
    QTest::qWait(1);
    EXPECT_TRUE(markedUsed(code));
    // Validating alone records nothing; the use is written by the save. The first code, which did
    // save, is marked.
    EXPECT_FALSE(service.isCodeUsed(second));
}

// Calls the save directly, without the limits the dialog puts on its fields, so that the service's
// own rules are what refuses the input.
TEST_F(Recovery, NewCredentialRules) {
    const data::User ana = addUser("Ana", "ana@kiosco.com", "vieja1", "1111");
    openLoginForm();
    auto& service = scope->get<app::AdminRecoveryService>();
    const QString code = key.code(kAccountKey, kNow + 3600);
    struct Case {
        const char* name;
        bool chosen;
        QString password, repeated, pin;
        std::optional<QString> error;
    };
    // The accepted row has to stay last: the rows share one code, and a successful save spends it.
    // Passwords are taken as typed, so eight blanks are long enough, while the PIN is trimmed: "
    // 0042 " becomes "0042" and keeps its zeros because it is text.
    const Case cases[] = {
        {"no administrator chosen", false, "secreta1", "secreta1", "1234", "Elegí el administrador a recuperar."},
        {"seven characters", true, "1234567", "1234567", "1234", "La contraseña debe tener al menos 8 caracteres."},
        {"repeated differs", true, "secreta1", "secreto1", "1234", "Las claves no coinciden."},
        {"three digits", true, "secreta1", "secreta1", "123", "El PIN debe tener entre 4 y 6 dígitos."},
        {"seven digits", true, "secreta1", "secreta1", "1234567", "El PIN debe tener entre 4 y 6 dígitos."},
        {"a letter", true, "secreta1", "secreta1", "12a4", "El PIN debe tener entre 4 y 6 dígitos."},
        {"blank", true, "secreta1", "secreta1", "   ", "El PIN debe tener entre 4 y 6 dígitos."},
        {"eight blanks are a password, the PIN is trimmed", true, "        ", "        ", " 0042 ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> error = await(service.recoverAdministrator(
            c.chosen ? std::optional<qint64>(ana.id) : std::nullopt, c.password, c.repeated, c.pin, code));
        EXPECT_EQ(error, c.error);
        // None of the rows uses Ana's old password, so a match can come only from this row's save.
        // A refused row must leave the stored hash as it was.
        const bool stored = app::verifyPassword(c.password, reload(ana).password);
        EXPECT_EQ(stored, !c.error.has_value());
    }
    EXPECT_TRUE(app::verifyPassword("0042", reload(ana).pinCode));
    EXPECT_TRUE(service.isCodeUsed(code));
    // Two windows validated the same code: only the first save counts.
    EXPECT_EQ(await(service.recoverAdministrator(ana.id, "otra-clave", "otra-clave", "5555", code)),
              "Este código ya se usó. Generá uno nuevo en el panel.");
    // The refused second save must not write before it notices that the code is spent.
    EXPECT_FALSE(app::verifyPassword("otra-clave", reload(ana).password));
}

// Goes straight to the save without validating first, so a caller that skips the first step gains
// nothing.
TEST_F(Recovery, TheSaveChecksTheCodeItselfWhateverTheDialogSaw) {
    const data::User ana = addUser("Ana", "ana@kiosco.com", "vieja1", "1111");
    openLoginForm();
    auto& service = scope->get<app::AdminRecoveryService>();
    // The length is right, 64 bytes, so the code has the proper shape and its content is what
    // fails. Its expiry of 1 lies one second after the start of 1970.
    const QByteArray noSignature(64, '\x07');
    const QString unsigned1970 =
        "RST-1-" + QString::fromLatin1(noSignature.toBase64(QByteArray::Base64UrlEncoding));
    const QString expired = key.code(kAccountKey, kNow - 1);
    // Signed with the installed key and not yet expired; the account is the one thing wrong with
    // it.
    const QString otherAccount = key.code("OTRA-CUENTA", kNow + 60);
    for (const QString& code : {unsigned1970, expired, otherAccount}) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(await(service.recoverAdministrator(ana.id, "clave-nueva", "clave-nueva", "2468", code)),
                  "El código no es válido, ya venció o fue generado para otra cuenta.");
        EXPECT_TRUE(app::verifyPassword("vieja1", reload(ana).password));
        // A refused code leaves no mark in the database.
        EXPECT_FALSE(markedUsed(code));
    }
}

TEST_F(Recovery, AKeyInThePreferencesFileIsNotTheInstallationKey) {
    // Someone at the desk puts a key of their own in the user's preferences
    // and signs a code with it: nothing is offered, nothing is accepted.
    setInstallationKey({});
    SigningKey forged;
    // Uses the very name under which the system-wide settings hold the key, so a lookup that fell
    // back to the user's preferences would find it.
    prefs().setString(QString::fromLatin1(app::kRecoveryPublicKeyKey), forged.publicKey());
    const data::User ana = addUser("Ana", "ana@kiosco.com", "vieja1", "1111");
    openLoginForm();
    auto& service = scope->get<app::AdminRecoveryService>();
    EXPECT_EQ(service.verificationKey(), "");
    // Right account and still in time: it would pass if the preference were taken for the
    // installation's key.
    const QString code = forged.code(kAccountKey, kNow + 60);
    EXPECT_FALSE(service.verifyRecoveryCode(code, kAccountKey));
    EXPECT_EQ(await(service.recoverAdministrator(ana.id, "clave-nueva", "clave-nueva", "2468", code)),
              "El código no es válido, ya venció o fue generado para otra cuenta.");
    EXPECT_TRUE(app::verifyPassword("vieja1", reload(ana).password));
}

TEST_F(Recovery, WithoutAVerificationKeyThereIsNoDialog) {
    // Takes away the key that SetUp() wrote.
    setInstallationKey({});
    addUser("Ana", "ana@kiosco.com", "clave1", "1111");
    openLoginForm();
    click("bkLoginRecover");
    EXPECT_TRUE(waitSnack("La recuperación por código no está disponible en este build."));
    EXPECT_EQ(find<RecoveryDialog>("bkRecoveryDialog"), nullptr);
}

// Adds what the erase dialog needs to the recovery fixture: the lock on the database file, held
// from before the app opens until the test ends.
class Reset : public Recovery {
protected:
    void SetUp() override {
        Recovery::SetUp();
        ASSERT_EQ(app::DatabaseLock::instance().acquire(db().path()), app::DatabaseLock::Outcome::taken);
    }
    void TearDown() override {
        // The lock object is shared by the whole process, so it is let go here for the next test
        // to take it again. This comes before the base fixture is torn down.
        app::DatabaseLock::instance().release();
        Recovery::TearDown();
    }

    // Fills in the dialog and presses a button, but does not wait for the outcome; callers wait
    // for the notice. They clear the previous notice first, or the same text from an earlier round
    // would satisfy the wait at once.
    void reset(const QString& email, const QString& password, bool confirm = true) {
        // The dialog of a previous round goes when the event loop gets to it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<QDialog>("bkResetDialog") == nullptr; }));
        click("bkLoginReset");
        auto* dialog = find<QDialog>("bkResetDialog");
        ASSERT_NE(dialog, nullptr);
        edit("bkResetEmail")->setText(email);
        edit("bkResetPassword")->setText(password);
        click(confirm ? "bkResetConfirm" : "bkResetCancel");
    }
};

TEST_F(Reset, OnlyAnActiveAdministratorErasesEverything) {
    addUser("Ana", "ana@kiosco.com", "clave-ana", "1111");
    addUser("Beto", "beto@kiosco.com", "clave-beto", "2222", "ADMIN", false);
    addUser("Caro", "caro@kiosco.com", "clave-caro", "3333", "CAJERO");
    data::BusinessProfile profile;
    profile.businessName = "Kiosco Sol";
    data::Product product;
    product.name = "Yerba";
    db().write([&] {
        data::businessProfiles(db()).put(profile);
        data::products(db()).put(product);
    });
    // Has the shape of a real entry, 64 hex digits, and goes in the preferences; the code below is
    // marked in the database. The test follows both places through the erase.
    const QString usedEntry = QString(64, 'a');
    prefs().setStringList(QString::fromLatin1(prefs::keys::usedResetCodes), {usedEntry});
    const QString usedCode = key.code(kAccountKey, kNow + 600);
    // Writes the mark by hand, which spares a whole recovery before the erase.
    db().write([&] { db().addMark(app::kUsedResetCodesMarks, *app::usedCodeEntry(usedCode)); });
    prefs().setBool(requireKey(), true);
    const QString cursorKey = QString::fromLatin1(prefs::keys::syncLastServerTimestamp);
    prefs().setString(cursorKey, "2026-03-01T10:00:00.000Z");
    openLoginForm();

    click("bkLoginReset");
    EXPECT_EQ(find<QLabel>("bkResetTitle")->text(), "Restablecer Sistema");
    EXPECT_EQ(find<QLabel>("bkResetText")->text(),
              "Esta acción borrará TODA la base de datos local (ventas, inventario, clientes y usuarios).\n\n"
              "Para continuar ingresá las credenciales de un Administrador.");
    EXPECT_EQ(edit("bkResetPassword")->echoMode(), QLineEdit::Password);
    click("bkResetCancel");
    QTest::qWait(1);
    EXPECT_EQ(find<QDialog>("bkResetDialog"), nullptr);

    struct Case {
        const char* name;
        QString email, password;
    };
    // Every row has one flaw: the cashier and the deactivated administrator give their correct
    // passwords, and Ana's has a space after it. Passwords are therefore not trimmed.
    const Case refused[] = {
        {"an active cashier", "caro@kiosco.com", "clave-caro"},
        {"a deactivated administrator", "beto@kiosco.com", "clave-beto"},
        {"a wrong password", "ana@kiosco.com", "clave-ana "},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        clearSnack();
        reset(c.email, c.password);
        EXPECT_TRUE(waitSnack("Credenciales incorrectas o usuario sin permisos de Administrador."));
        // The counts are the ones set up above, so a refusal erased nothing.
        EXPECT_EQ(data::users(db()).count(), 3u);
        EXPECT_EQ(data::products(db()).count(), 1u);
        EXPECT_EQ(login->page(), Page::form);
    }

    clearSnack();
    // Spaces around the e-mail are dropped, unlike those in a password.
    reset("  ana@kiosco.com ", "clave-ana");
    EXPECT_TRUE(waitSnack("Sistema reiniciado. Abriendo Asistente de Configuración..."));
    // Waiting for the wizard page first makes sure that the erase is done before the tables are
    // counted.
    ASSERT_TRUE(waitPage(Page::wizard));
    EXPECT_EQ(data::users(db()).count(), 0u);
    EXPECT_EQ(data::products(db()).count(), 0u);
    EXPECT_FALSE(data::businessProfiles(db()).get(1));
    EXPECT_FALSE(currentUser());
    // The preferences stay, and so do the codes used before.
    EXPECT_EQ(prefs().getStringList(QString::fromLatin1(prefs::keys::usedResetCodes)), QStringList{usedEntry});
    // This mark sits in the database that was just erased, so the erase has to carry it over.
    // Otherwise a spent code would work again afterwards.
    EXPECT_TRUE(markedUsed(usedCode));
    EXPECT_EQ(prefs().getBool(requireKey()), true);
    // But not the sync cursor of the erased data: the next cycle pulls from the start.
    EXPECT_FALSE(prefs().contains(cursorKey));
}

// A right guess erases the shop: wrong tries wait as the log-in form's do,
// and the wait holds even for the right credentials.
TEST_F(Reset, WrongTriesWaitLikeTheLogInForm) {
    addUser("Ana", "ana@kiosco.com", "clave-ana", "1111");
    openLoginForm();
    // Five wrong tries, and even the fifth still gets the ordinary refusal. The wait shows from
    // the sixth try on.
    for (int i = 0; i < 5; ++i) {
        clearSnack();
        reset("ana@kiosco.com", QStringLiteral("intento-%1").arg(i));
        ASSERT_TRUE(waitSnack("Credenciales incorrectas o usuario sin permisos de Administrador."));
    }
    clearSnack();
    reset("ana@kiosco.com", "clave-ana");
    EXPECT_TRUE(waitSnack("Error: Demasiados intentos. Probá de nuevo en 30 segundos."));
    // The right password during the wait erased nothing: Ana is still there.
    EXPECT_EQ(data::users(db()).count(), 1u);

    // One second more than the 30 announced. Moving the fake clock is enough, so the wait is
    // measured on that clock and the test does not sleep.
    clock.advanceMicros(31'000'000);
    clearSnack();
    reset("ana@kiosco.com", "clave-ana");
    EXPECT_TRUE(waitSnack("Sistema reiniciado. Abriendo Asistente de Configuración..."));
    EXPECT_EQ(data::users(db()).count(), 0u);
}

}  // namespace
