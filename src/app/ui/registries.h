#pragma once

// Extension seams: each subsystem fills these from its own install function,
// so the shell, the settings screen and the screen guides never have to be
// edited when a subsystem arrives.

#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <vector>

class QWidget;

namespace bk::state {
class AppScope;
}
namespace bk::data {
struct BusinessProfile;
struct Product;
struct Sale;
}

namespace bk::app::ui {

// A module of the shell, by its index 0 to 14.
struct ModuleEntry {
    int index = 0;
    QString key;             // e.g. "pos", used by the dashboard and the guides
    QString title;           // menu text
    QString iconName;        // Material icon name
    QString viewPermission;  // e.g. "pos.view"
    std::function<QWidget*(state::AppScope&, QWidget* parent)> create;
};

class ModuleRegistry {
public:
    static ModuleRegistry& instance();
    void add(ModuleEntry entry);
    const ModuleEntry* find(int index) const;
    // In index order.
    std::vector<const ModuleEntry*> all() const;
    void clear() { entries_.clear(); }

private:
    std::map<int, ModuleEntry> entries_;
};

// A section of the settings screen.
struct SettingsSectionEntry {
    int order = 0;
    QString key;
    QString title;
    QString permission;  // code the user must hold to see it
    std::function<QWidget*(state::AppScope&, QWidget* parent, bool wide)> create;
};

class SettingsSectionRegistry {
public:
    static SettingsSectionRegistry& instance();
    void add(SettingsSectionEntry entry);
    std::vector<const SettingsSectionEntry*> all() const;
    void clear() { entries_.clear(); }

private:
    std::vector<SettingsSectionEntry> entries_;
};

// A tab of the follow-ups module ("Seguimientos"), by its position 1 to 8.
struct TrackingTabEntry {
    int position = 0;
    QString label;
    QString iconName;  // Material icon name
    std::function<QWidget*(state::AppScope&, QWidget* parent)> create;
};

class TrackingTabRegistry {
public:
    static TrackingTabRegistry& instance();
    // A second entry at the same position replaces the first.
    void add(TrackingTabEntry entry);
    const TrackingTabEntry* find(int position) const;
    // In position order.
    std::vector<const TrackingTabEntry*> all() const;
    void clear() { entries_.clear(); }

private:
    std::map<int, TrackingTabEntry> entries_;
};

// Screen-guide targets: per screen id, the anchors and their descriptions.
struct GuideTarget {
    QString anchor;
    QString title;
    QString description;
    std::function<QWidget*()> widget;  // where the target currently is
};

class GuideTargetRegistry {
public:
    static GuideTargetRegistry& instance();
    void registerTarget(const QString& screenId, GuideTarget target);
    void clearScreen(const QString& screenId);
    std::vector<GuideTarget> targets(const QString& screenId) const;
    bool hasTarget(const QString& screenId, const QString& anchor) const;

private:
    std::map<QString, std::vector<GuideTarget>> targets_;
};

// The exchange and return page of a sale, opened over the window of `from`
// by whichever screen offers "Cambio / Devolución" (the point of sale
// registers it, so the cash register and the receipts need not know it).
using SaleExchangeOpener = std::function<QWidget*(state::AppScope&, QWidget* from, const data::Sale& sale)>;
void setSaleExchangeOpener(SaleExchangeOpener opener);
// The page opened (it deletes itself when closed); null when none is registered.
QWidget* openSaleExchange(state::AppScope& scope, QWidget* from, const data::Sale& sale);

// The product editor as a full page over the window of `from` (`product`
// none: a new product); `closed` runs once the page has closed. The catalog
// registers it, so the point of sale and the inventory need not know it.
using ProductFormOpener = std::function<void(state::AppScope&, QWidget* from, std::optional<data::Product> product,
                                             std::function<void()> closed)>;
void setProductFormOpener(ProductFormOpener opener);
// False when none is registered (nothing opens).
bool openProductForm(state::AppScope& scope, QWidget* from, std::optional<data::Product> product,
                     std::function<void()> closed = {});

// Screens of the documents and the invoicing that the settings open; they
// register them, so the settings need not know them. The settings hide the
// button of one that is not registered (each getter gives an empty one).

// The print-template editor as a full page over `parent`; the page deletes
// itself when it closes.
using PrintTemplateEditorOpener = std::function<QWidget*(state::AppScope&, QWidget* parent)>;
void setPrintTemplateEditorOpener(PrintTemplateEditorOpener opener);
const PrintTemplateEditorOpener& printTemplateEditorOpener();

// The certificate wizard as a dialog a tap outside does not close; `done`
// gets the key's path and the certificate's when it has one.
struct ArcaWizardInput {
    QString taxId;
    QString businessName;
    int64_t pointOfSale = 1;
    bool production = false;
};
using ArcaWizardDone = std::function<void(const QString& keyPath, const std::optional<QString>& certPath)>;
using ArcaSetupWizardOpener = std::function<void(QWidget* parent, const ArcaWizardInput&, ArcaWizardDone done)>;
void setArcaSetupWizardOpener(ArcaSetupWizardOpener opener);
const ArcaSetupWizardOpener& arcaSetupWizardOpener();

// The invoicing readiness check of the profile on screen, saved or not;
// `stored` is the one invoicing reads, so the check can say what is unsaved.
using BillingCheckOpener = std::function<void(QWidget* parent, const data::BusinessProfile& profile,
                                              const data::BusinessProfile& stored)>;
void setBillingCheckOpener(BillingCheckOpener opener);
const BillingCheckOpener& billingCheckOpener();

}  // namespace bk::app::ui
