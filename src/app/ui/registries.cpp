/*
 * Holds the tables and single slots through which one part of the program offers its screens to
 * another without either including the other. Registering writes into them, and readers get null,
 * false or something empty when nothing was registered. Each lives in a function's static
 * variable, created on first use, so registration does not depend on the order in which files are
 * initialised. The module, tab and section lookups give pointers into the tables, which clear()
 * invalidates, while guide targets are handed out as copies.
 */
#include "app/ui/registries.h"

#include <algorithm>

#include "data/product.h"

namespace bk::app::ui {

ModuleRegistry& ModuleRegistry::instance() {
    static ModuleRegistry r;
    return r;
}

// The index is the key, so a second module with the same index replaces the first. std::move is
// only a cast, so the index is still intact when it is read for the lookup.
void ModuleRegistry::add(ModuleEntry entry) { entries_[entry.index] = std::move(entry); }

const ModuleEntry* ModuleRegistry::find(int index) const {
    auto it = entries_.find(index);
    return it == entries_.end() ? nullptr : &it->second;
}

// The map walks its keys in ascending order, which gives the index order. Adding modules with
// other indexes leaves these pointers valid.
std::vector<const ModuleEntry*> ModuleRegistry::all() const {
    std::vector<const ModuleEntry*> out;
    for (const auto& [i, e] : entries_) out.push_back(&e);
    return out;
}

TrackingTabRegistry& TrackingTabRegistry::instance() {
    static TrackingTabRegistry r;
    return r;
}

void TrackingTabRegistry::add(TrackingTabEntry entry) { entries_[entry.position] = std::move(entry); }

const TrackingTabEntry* TrackingTabRegistry::find(int position) const {
    auto it = entries_.find(position);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<const TrackingTabEntry*> TrackingTabRegistry::all() const {
    std::vector<const TrackingTabEntry*> out;
    for (const auto& [p, e] : entries_) out.push_back(&e);
    return out;
}

SettingsSectionRegistry& SettingsSectionRegistry::instance() {
    static SettingsSectionRegistry r;
    return r;
}

// The key identifies a section and `order` only places it, so several may share one. Sorting is
// stable: a, b and c added with orders 10, 20 and 10 come out as a, c, b. Adding a again with
// order 30 replaces it and gives c, b, a.
void SettingsSectionRegistry::add(SettingsSectionEntry entry) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e.key == entry.key; });
    if (it != entries_.end()) *it = std::move(entry);
    else entries_.push_back(std::move(entry));
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.order < b.order; });
}

// The pointers lead into a vector that add() can reallocate and sort, so they must not be kept
// across a later add().
std::vector<const SettingsSectionEntry*> SettingsSectionRegistry::all() const {
    std::vector<const SettingsSectionEntry*> out;
    for (const auto& e : entries_) out.push_back(&e);
    return out;
}

GuideTargetRegistry& GuideTargetRegistry::instance() {
    static GuideTargetRegistry r;
    return r;
}

// Anchors are unique within a screen. Registering one again replaces it in its old place, so the
// list keeps the order of first registration.
void GuideTargetRegistry::registerTarget(const QString& screenId, GuideTarget target) {
    auto& list = targets_[screenId];
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& t) { return t.anchor == target.anchor; });
    if (it != list.end()) *it = std::move(target);
    else list.push_back(std::move(target));
}

void GuideTargetRegistry::clearScreen(const QString& screenId) { targets_.erase(screenId); }

std::vector<GuideTarget> GuideTargetRegistry::targets(const QString& screenId) const {
    // find() is used because operator[] would add an empty list for an unknown screen.
    auto it = targets_.find(screenId);
    return it == targets_.end() ? std::vector<GuideTarget>{} : it->second;
}

bool GuideTargetRegistry::hasTarget(const QString& screenId, const QString& anchor) const {
    for (const auto& t : targets(screenId))
        if (t.anchor == anchor) return true;
    return false;
}

namespace {
// The slot starts empty, and setting it again replaces the earlier opener.
SaleExchangeOpener& exchangeOpener() {
    static SaleExchangeOpener opener;
    return opener;
}
}  // namespace

void setSaleExchangeOpener(SaleExchangeOpener opener) { exchangeOpener() = std::move(opener); }

QWidget* openSaleExchange(state::AppScope& scope, QWidget* from, const data::Sale& sale) {
    return exchangeOpener() ? exchangeOpener()(scope, from, sale) : nullptr;
}

namespace {
ProductFormOpener& productFormOpener() {
    static ProductFormOpener opener;
    return opener;
}
}  // namespace

void setProductFormOpener(ProductFormOpener opener) { productFormOpener() = std::move(opener); }

bool openProductForm(state::AppScope& scope, QWidget* from, std::optional<data::Product> product,
                     std::function<void()> closed) {
    // `closed` is not called when this returns false, so a caller that relies on it must check the
    // result.
    if (!productFormOpener()) return false;
    productFormOpener()(scope, from, std::move(product), std::move(closed));
    return true;
}

namespace {
PrintTemplateEditorOpener& templateEditorOpener() {
    static PrintTemplateEditorOpener opener;
    return opener;
}
ArcaSetupWizardOpener& wizardOpener() {
    static ArcaSetupWizardOpener opener;
    return opener;
}
BillingCheckOpener& checkOpener() {
    static BillingCheckOpener opener;
    return opener;
}
}  // namespace

void setPrintTemplateEditorOpener(PrintTemplateEditorOpener opener) { templateEditorOpener() = std::move(opener); }
// Returns the slot itself, which may be empty. Test it before calling, since an empty
// std::function throws std::bad_function_call; the two getters below work the same way.
const PrintTemplateEditorOpener& printTemplateEditorOpener() { return templateEditorOpener(); }

void setArcaSetupWizardOpener(ArcaSetupWizardOpener opener) { wizardOpener() = std::move(opener); }
const ArcaSetupWizardOpener& arcaSetupWizardOpener() { return wizardOpener(); }

void setBillingCheckOpener(BillingCheckOpener opener) { checkOpener() = std::move(opener); }
const BillingCheckOpener& billingCheckOpener() { return checkOpener(); }

}  // namespace bk::app::ui
