// The "Inteligencia Artificial" section of the settings: the business's
// Gemini API key (saved with the other settings) and a test of the key typed.

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/form_field.h"
#include "app/ui/icons.h"
#include "app/ui/registries.h"
#include "app/ui/snack_bar.h"
#include "app/ui/theme_style.h"
#include "app/ui/plain_text.h"
#include "platform/ai/gemini_client.h"
#include "platform/core/errors.h"
#include "settings/ui/ai_section.h"
#include "settings/ui/sections.h"
#include "settings/ui/settings_screen.h"
#include "settings/ui/settings_widgets.h"

namespace bk::settings::ui {

namespace {

// Builds the settings page where a Gemini API key is typed and tried out, and adds it to the
// section registry. The key field and the screen's shared form hold the same text: each edit by
// the user goes into the form at once, and sync() copies the form back when it was changed
// elsewhere. The connection test is a coroutine that works on the typed text, saved or not, and
// reports by snack bar. It can outlive the page, so it holds the page through a QPointer and looks
// at it again after its one suspension.
const QString kAiStudioAddress = QStringLiteral("https://aistudio.google.com/app/apikey");

class AiSection : public SectionPage {
public:
    AiSection(SettingsScreen& screen, QWidget* parent) : SectionPage(parent), screen_(screen) {
        setObjectName(QStringLiteral("bkSettingsAiSection"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 32);
        column->setSpacing(16);
        const QColor primary = app::ui::appliedTheme().scheme.primary;

        auto* header = new QHBoxLayout;
        header->setSpacing(14);
        auto* sparkle = new QLabel(this);
        sparkle->setFixedSize(52, 52);
        sparkle->setAlignment(Qt::AlignCenter);
        sparkle->setPixmap(app::ui::materialPixmap(QStringLiteral("auto_awesome"), primary, 28));
        QColor tint = primary;
        // An alpha of 30 out of 255 lets about 12 % of the primary colour through, taken from the
        // theme applied when the page is built.
        tint.setAlpha(30);
        sparkle->setStyleSheet(QStringLiteral("background:rgba(%1,%2,%3,%4);border-radius:12px;")
                                   .arg(tint.red())
                                   .arg(tint.green())
                                   .arg(tint.blue())
                                   .arg(tint.alpha()));
        header->addWidget(sparkle, 0, Qt::AlignTop);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(4);
        titles->addWidget(sectionHeading(QStringLiteral("Inteligencia Artificial y OCR"), this));
        titles->addWidget(mutedText(
            QStringLiteral("Potencia el lector de facturas de compras a proveedores con Google Gemini AI."), this));
        header->addLayout(titles, 1);
        column->addLayout(header);

        const QColor teal(0x00, 0x89, 0x7B);
        auto* info = new QFrame(this);
        info->setObjectName(QStringLiteral("bkSettingsAiInfo"));
        // The rgba numbers are the teal above in decimal (0x89 is 137, 0x7B is 123) at a low
        // alpha, so the two have to be changed together. The selector by object name keeps the
        // frame's border off its child labels.
        info->setStyleSheet(QStringLiteral("QFrame#bkSettingsAiInfo{background:rgba(0,137,123,22);"
                                           "border:1px solid %1;border-radius:10px;}")
                                .arg(teal.name()));
        auto* infoRow = new QHBoxLayout(info);
        infoRow->setContentsMargins(14, 12, 14, 12);
        infoRow->setSpacing(12);
        auto* bolt = new QLabel(info);
        bolt->setPixmap(app::ui::materialPixmap(QStringLiteral("offline_bolt"), teal, 24));
        bolt->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
        infoRow->addWidget(bolt, 0, Qt::AlignTop);
        auto* infoText = new QLabel(
            QStringLiteral("Motor OCR Local activo: Las facturas ya se leen 100% offline. Configurar una API Key de "
                           "Gemini añade visión multimodal avanzada para fotos con sombras o baja calidad."),
            info);
        infoText->setObjectName(QStringLiteral("bkSettingsAiInfoText"));
        infoText->setWordWrap(true);
        infoText->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
        infoRow->addWidget(infoText, 1);
        column->addWidget(info);

        auto field = app::ui::makeFormField(QStringLiteral("Google Gemini API Key (Opcional)"),
                                            QStringLiteral("bkSettingsAiKey"), this);
        key_ = field.edit;
        key_->setEchoMode(QLineEdit::Password);
        key_->setPlaceholderText(QStringLiteral("AIzaSy..."));
        app::ui::addLeadingIcon(key_, QStringLiteral("key"));
        auto* help = key_->addAction(app::ui::materialIcon(QStringLiteral("help_outline"),
                                                           app::ui::appliedTheme().scheme.onSurfaceVariant, 20),
                                     QLineEdit::TrailingPosition);
        help->setObjectName(QStringLiteral("bkSettingsAiHelp"));
        help->setToolTip(QStringLiteral("¿Cómo obtener una API Key gratuita?"));
        QObject::connect(help, &QAction::triggered, this, [this] { openHowTo(); });
        key_->setText(screen_.form().aiKey);
        // textEdited is sent for the user's typing and not for setText(), so filling the field
        // here or in sync() does not write back into the form.
        QObject::connect(key_, &QLineEdit::textEdited, this, [this](const QString& text) { screen_.form().aiKey = text; });
        column->addWidget(field.container);

        auto* test = iconButton(QStringLiteral("Probar Conexión con Gemini"), QStringLiteral("network_check"),
                                QStringLiteral("bkSettingsAiTest"), this, QStringLiteral("tonal"));
        // The returned task is dropped on purpose of the design of QCoro tasks: they start when
        // called and run on by themselves.
        QObject::connect(test, &QPushButton::clicked, this, [this] { testGeminiKey(QPointer<AiSection>(this)); });
        column->addWidget(test, 0, Qt::AlignLeft);
        column->addStretch(1);
    }

    void sync() override {
        // setText() moves the cursor to the end and clears the undo history, so a field that
        // already matches the form is left alone.
        if (key_->text() != screen_.form().aiKey) key_->setText(screen_.form().aiKey);
    }

private:
    void openHowTo() {
        auto parts = makeDialog(this, QStringLiteral("bkAiHowToDialog"), QStringLiteral("Obtener API Key de Google Gemini"),
                                460, QStringLiteral("key"));
        auto* body = app::ui::plainLabel(QStringLiteral("1. Ingresa en Google AI Studio (") + kAiStudioAddress +
                                    QStringLiteral(")\n2. Inicia sesión con tu cuenta de Google\n3. Haz clic en \"Get "
                                                   "API key\" y genera una clave gratuita\n4. Pégala en este campo y "
                                                   "guarda los cambios."),
                                parts.dialog);
        body->setObjectName(QStringLiteral("bkAiHowToText"));
        body->setWordWrap(true);
        body->setTextFormat(Qt::PlainText);
        // The address in the text is no link; selecting it with the mouse is how it gets copied
        // into a browser.
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        parts.body->addWidget(body);
        auto* ok = dialogButton(parts, QStringLiteral("Entendido"), QStringLiteral("bkAiHowToOk"));
        QObject::connect(ok, &QPushButton::clicked, parts.dialog, &QDialog::accept);
        parts.dialog->open();
    }

    // Static, with the page passed as a QPointer: a member coroutine would go on using a bare this
    // after the page was destroyed. The pointer is a copy in the coroutine's frame, so it is still
    // valid to ask after the wait.
    static QCoro::Task<void> testGeminiKey(QPointer<AiSection> self) {
        // The test trims the key while the form keeps what was typed: "abc " is tested as "abc"
        // but stays "abc " in the form.
        const QString key = self->key_->text().trimmed();
        if (key.isEmpty()) {
            app::ui::showSnackBar(self, QStringLiteral("Por favor, ingresa una API Key de Gemini para probar."),
                                  warningOrange(), 4000);
            co_return;
        }
        app::ui::showSnackBar(self, QStringLiteral("Verificando conexión con Google Gemini AI..."),
                              app::ui::SnackKind::info, 1000);
        // Keeps 0 when the request throws; failure is looked at before status below, so that 0 is
        // not shown as a code.
        int status = 0;
        std::optional<QString> failure;
        try {
            auto request = ai::listModels(key);
            status = co_await request;
        } catch (const std::exception& e) {
            // The text is only stored here, because the page may be gone by now and no widget may
            // be touched before the check that follows.
            failure = errorText(e);
        }
        // An answer that comes after the page was destroyed or hidden, for instance by moving to
        // another section, is dropped without a message.
        if (!self || !self->isVisible()) co_return;
        if (failure) {
            app::ui::showSnackBar(self, QStringLiteral("❌ Error de red al conectar con Gemini: ") + *failure,
                                  app::ui::SnackKind::error, 4000);
        } else if (status == 200) {
            app::ui::showSnackBar(self, QStringLiteral("✅ ¡Conexión con Gemini AI validada con éxito!"),
                                  app::ui::SnackKind::success, 4000);
        } else {
            // Any returned status but 200 ends here with its number in the text, so a 403 reads
            // "Código 403".
            app::ui::showSnackBar(self, QStringLiteral("❌ Error al validar API Key (Código %1)").arg(status),
                                  app::ui::SnackKind::error, 4000);
        }
    }

    SettingsScreen& screen_;
    QLineEdit* key_ = nullptr;
};

}  // namespace

void installAiSection() {
    app::ui::SettingsSectionEntry entry;
    entry.order = 9;
    entry.key = QStringLiteral("ia");
    entry.title = QStringLiteral("Inteligencia Artificial");
    entry.permission = QStringLiteral("settings.manage");
    // The page needs a SettingsScreen above its parent, since its form and its reference come from
    // there. Without one the result is null, which the caller of create has to expect.
    entry.create = [](state::AppScope&, QWidget* parent, bool) -> QWidget* {
        SettingsScreen* screen = SettingsScreen::enclosing(parent);
        return screen ? new AiSection(*screen, parent) : nullptr;
    };
    app::ui::SettingsSectionRegistry::instance().add(std::move(entry));
}

}  // namespace bk::settings::ui
