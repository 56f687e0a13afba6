#include "app/ui/scan_burst.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <numeric>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/number_fields.h"
#include "app/ui/snack_bar.h"
#include "app/ui/window_page.h"

namespace bk::app::ui {

namespace {

// The slowest average a key may come at, for a run of `keys`: short codes
// come at a wired scanner's speed, where a quick hand needs 30 ms or more;
// from eight keys on a wireless scanner or a remote desktop is allowed.
uint64_t slowestAverage(int keys) {
    if (keys <= 3) return 12;
    if (keys <= 5) return 18;
    if (keys <= 7) return 25;
    return 90;
}
// From eight keys on, no key but the one pause comes slower than this.
constexpr uint64_t kSlowestKeyMs = 150;

constexpr const char* kNoticeName = "bkScanNotice";

bool isEnter(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

// The page over `window` shown last, or null.
QWidget* topPage(const QWidget* window) {
    if (!window) return nullptr;
    const QObjectList& children = window->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* page = qobject_cast<QWidget*>(*it);
        if (page && page->isVisible() && page->property(kOverWindowProperty).toBool()) return page;
    }
    return nullptr;
}

// Whether `widget` sits in `window` or in a window opened over it.
bool opensOver(const QWidget* widget, const QWidget* window) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->window() == window) return true;
    return false;
}

// Room for a notice just said, the window as wide as it was.
void makeRoom(QDialog* dialog) {
    const int width = dialog->width();
    fitDialogHeight(dialog);
    if (QLayout* layout = dialog->layout()) {
        layout->activate();
        const int wanted =
            layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        dialog->resize(width, std::max(dialog->height(), wanted));
    }
}

}  // namespace

bool ScanBurst::scannerPace(int keys, std::vector<uint64_t> gaps) {
    if (keys < kMinKeys || gaps.empty()) return false;
    if (keys >= 8) {
        // One pause inside the code: a wireless scanner's buffer, a busy
        // machine's time stamps.
        gaps.erase(std::max_element(gaps.begin(), gaps.end()));
        if (gaps.empty()) return false;
        if (*std::max_element(gaps.begin(), gaps.end()) > kSlowestKeyMs) return false;
    }
    const uint64_t total = std::accumulate(gaps.begin(), gaps.end(), uint64_t(0));
    return total <= slowestAverage(keys) * gaps.size();
}

bool ScanBurst::codeShaped(const QString& entry) {
    if (entry.size() < 7) return false;
    return std::all_of(entry.begin(), entry.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool ScanBurst::key(const QString& text, uint64_t timestamp) {
    const uint64_t gap = timestamp >= last_ ? timestamp - last_ : last_ - timestamp;
    const bool fresh = keys_.isEmpty() || gap > kRunBreakMs || (timestamp == 0) != untimed_;
    if (fresh) {
        keys_.clear();
        gaps_.clear();
        untimed_ = timestamp == 0;
    } else {
        gaps_.push_back(gap);
    }
    keys_ += text;
    last_ = timestamp;
    return fresh;
}

std::optional<QString> ScanBurst::spells(uint64_t timestamp) const {
    const uint64_t gap = timestamp >= last_ ? timestamp - last_ : last_ - timestamp;
    // Keys without a time (made up by a program, not a device) tell nothing.
    if (keys_.isEmpty() || untimed_ || timestamp == 0 || gap > kRunBreakMs) return std::nullopt;
    std::vector<uint64_t> gaps = gaps_;
    gaps.push_back(gap);
    if (!scannerPace(int(keys_.size()), std::move(gaps))) return std::nullopt;
    return keys_;
}

std::optional<QString> ScanBurst::enter(uint64_t timestamp) {
    std::optional<QString> code = spells(timestamp);
    clear();
    return code;
}

void ScanBurst::clear() {
    keys_.clear();
    gaps_.clear();
}

ScanBurst::Press ScanBurst::press(const QKeyEvent& key) {
    Press p;
    if (isEnter(key)) {
        p.enter = true;
        p.code = enter(key.timestamp());
        if (p.code) p.code = p.code->trimmed();
        if (p.code && p.code->isEmpty()) p.code.reset();
        return p;
    }
    const QString text = key.text();
    if (text.isEmpty() || !text.at(0).isPrint() ||
        (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return p;
    p.typed = true;
    p.fresh = this->key(text, key.timestamp());
    p.innerSpace = !p.fresh && key.key() == Qt::Key_Space;
    return p;
}

bool ScanWatch::forwarding_ = false;

ScanWatch::ScanWatch() : QObject(qApp) { qApp->installEventFilter(this); }

ScanWatch& ScanWatch::instance() {
    static QPointer<ScanWatch> watch;
    if (!watch) watch = new ScanWatch;
    return *watch;
}

void ScanWatch::addCounter(Counter counter) {
    counters_.erase(std::remove_if(counters_.begin(), counters_.end(),
                                   [&](const Counter& c) { return !c.screen || c.screen == counter.screen; }),
                    counters_.end());
    counters_.push_back(std::move(counter));
}

void ScanWatch::forwardKey(QWidget* to, const QKeyEvent& key) {
    QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat());
    copy.setTimestamp(key.timestamp());
    forwarding_ = true;
    QApplication::sendEvent(to, &copy);
    forwarding_ = false;
}

const ScanWatch::Counter* ScanWatch::counterFor(const QWidget* widget) const {
    // The counter the key's window opens over; of two (the purchase page
    // over the sale), the one no page covers.
    const Counter* found = nullptr;
    for (const Counter& c : counters_) {
        if (!c.screen || !c.screen->isVisible() || !opensOver(widget, c.screen->window())) continue;
        QWidget* page = topPage(c.screen->window());
        const bool covered = page && page != c.screen && !page->isAncestorOf(c.screen);
        if (!covered) return &c;
        if (!found) found = &c;
    }
    return found;
}

QWidget* ScanWatch::overCounter(const Counter& counter, const QWidget* receiver) const {
    QWidget* window = counter.screen->window();
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return modal;
    if (receiver && receiver->window() != window) return receiver->window();
    QWidget* page = topPage(window);
    if (page && page != counter.screen && !page->isAncestorOf(counter.screen)) return page;
    return nullptr;
}

void ScanWatch::addGuard(ScanGuard* guard) {
    guards_.removeIf([](const QPointer<ScanGuard>& g) { return g.isNull(); });
    guards_ << QPointer<ScanGuard>(guard);
}

bool ScanWatch::leftAlone(const QWidget* widget) const {
    if (widget->property(kTakesCodesProperty).toBool()) return true;
    const ScanGuard* guard = guardOf(widget);
    return guard && guard->leavesAlone(widget);
}

ScanGuard* ScanWatch::guardOf(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        for (const auto& g : guards_)
            if (g && g->window() == w && w->isVisible()) return g;
    return nullptr;
}

void ScanWatch::remember(Snapshots& into, QWidget* widget) {
    into.erase(std::remove_if(into.begin(), into.end(), [](const Snapshot& s) { return s.widget.isNull(); }),
               into.end());
    for (const Snapshot& s : into)
        if (s.widget == widget) return;
    Snapshot s;
    s.widget = widget;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) s.text = edit->text();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) s.text = plain->toPlainText();
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) s.index = combo->currentIndex();
    else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) s.index = view->currentIndex().row();
    else return;
    into.push_back(s);
}

void ScanWatch::restore(const Snapshots& from) {
    for (const Snapshot& s : from) {
        if (!s.widget) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(s.widget)) {
            if (edit->text() != s.text) edit->setText(s.text);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(s.widget)) {
            if (plain->toPlainText() != s.text) plain->setPlainText(s.text);
        } else if (auto* combo = qobject_cast<QComboBox*>(s.widget)) {
            if (combo->currentIndex() != s.index) combo->setCurrentIndex(s.index);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(s.widget)) {
            if (view->model() && s.index >= 0 && s.index < view->model()->rowCount())
                view->setCurrentIndex(view->model()->index(s.index, 0));
        }
    }
}

void ScanWatch::sayIn(QWidget* window, const QString& code, const Counter* counter) {
    if (!window) return;
    if (window->windowFlags().testFlag(Qt::Popup)) return;  // a list: its window says it
    const QString text = QStringLiteral("Se escaneó el código %1: esta ventana no lo toma. ").arg(code) +
                         (counter ? QStringLiteral("El código se agrega ") + counter->addedTo +
                                        QStringLiteral(" al cerrar esta ventana.")
                                  : QStringLiteral("El código no se agregó."));
    QApplication::beep();
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        QString said = box->informativeText();
        const int at = said.indexOf(QStringLiteral("Se escaneó el código"));
        if (at >= 0) said = said.left(at).trimmed();
        box->setInformativeText(said.isEmpty() ? text : said + QStringLiteral("\n\n") + text);
        // The code is the scanner's text: never read as markup or a link.
        if (auto* line = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            line->setTextFormat(Qt::PlainText);
        return;
    }
    auto* notice = window->findChild<QLabel*>(QString::fromLatin1(kNoticeName));
    if (!notice) {
        auto* layout = qobject_cast<QBoxLayout*>(window->layout());
        if (!layout) {
            showSnackBar(window, text, SnackKind::warning);
            return;
        }
        notice = errorLine(window, QString::fromLatin1(kNoticeName));
        notice->setWordWrap(true);
        // Above the window's actions, which come last.
        layout->insertWidget(std::max(0, layout->count() - 1), notice);
    }
    setError(notice, text);
    if (auto* dialog = qobject_cast<QDialog*>(window)) makeRoom(dialog);
}

void ScanWatch::hold(QWidget* window, const QStringList& codes, QPointer<QWidget> counterScreen) {
    for (Held& h : held_)
        if (h.key == window) {
            h.codes << codes;
            return;
        }
    // Its hiding reaches eventFilter, which watches the whole application.
    held_.push_back(Held{window, window, codes, counterScreen});
    // A window deleted without hiding first still hands its codes over.
    connect(window, &QObject::destroyed, this, [this, window] { release(window); });
}

void ScanWatch::release(const QObject* window) {
    for (auto it = held_.begin(); it != held_.end(); ++it)
        if (it->key == window) {
            Held h = *it;
            held_.erase(it);
            // Once the window is gone and the focus is back.
            QTimer::singleShot(0, this, [this, h] { handOver(h.window, h.codes, h.counterScreen); });
            return;
        }
}

void ScanWatch::handOver(QWidget* window, QStringList codes, QPointer<QWidget> counterScreen) {
    if (codes.isEmpty() || !counterScreen) return;
    const Counter* counter = nullptr;
    for (const Counter& c : counters_)
        if (c.screen == counterScreen) counter = &c;
    if (!counter) return;
    // Another window still over the counter takes them; otherwise they ring.
    QWidget* next = overCounter(*counter, counterScreen);
    if (next && next != window && next->isVisible()) {
        if (ScanGuard* g = guardOf(next)) {
            for (const QString& code : codes) g->take(code, counter->addedTo);
            return;
        }
        sayIn(next, codes.back(), counter);
        hold(next, codes, counterScreen);
        return;
    }
    if (counter->ring) counter->ring(codes);
}

bool ScanWatch::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the program passes here: only three kinds are read.
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide) {
        if (!held_.empty()) release(watched);
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (type == QEvent::ShortcutOverride) {
        // A window's Enter shortcut must not take a scan's Enter: the key
        // comes as a plain press instead, read below.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isEnter(*key) || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        if (leftAlone(widget)) return false;
        auto* field = qobject_cast<QLineEdit*>(widget);
        const bool shaped = field && field->property(kNumberFieldProperty).toBool() &&
                            ScanBurst::codeShaped(field->text().trimmed());
        if ((burst_.spells(key->timestamp()) || shaped) && (counterFor(widget) || guardOf(widget))) {
            event->accept();
            return true;
        }
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // A key not taken goes on to the widget's parents: it is read once.
    if (event == lastEvent_ && key->timestamp() == lastStamp_ && key->key() == lastKey_) return false;
    lastEvent_ = event;
    lastStamp_ = key->timestamp();
    lastKey_ = key->key();
    if (forwarding_) {
        remember(run_, widget);
        remember(entry_, widget);
        return false;
    }
    return onKey(widget, key);
}

bool ScanWatch::onKey(QWidget* receiver, QKeyEvent* key) {
    const ScanBurst::Press press = burst_.press(*key);
    if (press.typed) {
        if (press.fresh) run_.clear();
        remember(run_, receiver);
        remember(entry_, receiver);
        return press.innerSpace && qobject_cast<QAbstractButton*>(receiver) &&
               (counterFor(receiver) || guardOf(receiver));
    }
    if (!press.enter) return false;
    const Snapshots run = std::exchange(run_, {});
    const Snapshots entry = std::exchange(entry_, {});
    const Counter* counter = counterFor(receiver);
    std::optional<QString> code = press.code;
    bool shaped = false;
    auto* field = qobject_cast<QLineEdit*>(receiver);
    if (!code && field && field->property(kNumberFieldProperty).toBool()) {
        const QString typed = field->text().trimmed();
        if (ScanBurst::codeShaped(typed) || (counter && counter->knownCode && counter->knownCode(typed))) {
            code = typed;
            shaped = true;
        }
    }
    if (!code || leftAlone(receiver)) return false;
    QWidget* top = counter ? overCounter(*counter, receiver) : receiver->window();
    ScanGuard* guard = guardOf(top ? top : receiver);
    if (!counter && !guard) return false;
    if (guard && guard->leavesAlone(receiver)) return false;
    // Typed as it came: the keys made nothing, whoever took them. A code
    // told by its shape was typed into this field alone.
    auto undo = [&] {
        restore(run);
        if (shaped)
            for (const Snapshot& s : entry)
                if (s.widget == receiver) restore({s});
    };
    if (!top) {
        // The counter in front: a scan typed whole into its entry rings by
        // its own Enter; anywhere else on it (the client search, a button)
        // it is rung all the same.
        const bool wholeInEntry =
            receiver == counter->entry &&
            std::all_of(run.begin(), run.end(), [&](const Snapshot& s) { return !s.widget || s.widget == receiver; });
        if (wholeInEntry) return false;
        undo();
        if (counter->ring) counter->ring({*code});
        return true;
    }
    undo();
    const QString addedTo = counter ? counter->addedTo : QString();
    if (guard) {
        if (guard->window() != top) sayIn(top, *code, counter);
        guard->take(*code, addedTo);
        return true;
    }
    sayIn(top, *code, counter);
    hold(top, {*code}, counter->screen);
    return true;
}

ScanGuard::ScanGuard(QWidget* window, QLabel* notice, const QString& byHand)
    : QObject(window), window_(window), notice_(notice), byHand_(byHand) {
    ScanWatch::instance().addGuard(this);
}

void ScanGuard::handOverOnClose() {
    take_ = [this](const QString& code) {
        ScanWatch& watch = ScanWatch::instance();
        const ScanWatch::Counter* counter = watch.counterFor(window_);
        if (counter) watch.hold(window_, {code}, counter->screen);
    };
}

void ScanGuard::take(const QString& code, const QString& addedTo) {
    scanned_ << code;
    if (take_) take_(code);
    if (!notice_) return;
    QString said = refusal_;
    if (said.isEmpty())
        said = QStringLiteral("Se escaneó el código %1: ") + byHand_ +
               (addedTo.isEmpty() ? QStringLiteral(". El código no se agregó.")
                                  : QStringLiteral(". El código se agrega ") + addedTo +
                                        QStringLiteral(" al cerrar esta ventana."));
    setError(notice_, said.arg(code));
    // The message whole (a list keeps within the window).
    if (auto* dialog = qobject_cast<QDialog*>(window_)) makeRoom(dialog);
    QApplication::beep();
}

}  // namespace bk::app::ui
