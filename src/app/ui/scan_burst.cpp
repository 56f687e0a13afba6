#include "app/ui/scan_burst.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <numeric>
#include <qcoro/qcorotimer.h>

#include "app/ui/controls.h"
#include "app/ui/dialog_frame.h"
#include "app/ui/snack_bar.h"
#include "app/ui/scan_burst_xcb.h"
#include "app/ui/window_page.h"

namespace bk::app::ui {

namespace {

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

ScanBurst::Pace ScanBurst::pace(int keys, std::vector<uint64_t> gaps) {
    if (keys < kMinKeys || gaps.empty()) return Pace::hand;
    auto average = [](const std::vector<uint64_t>& g) {
        return double(std::accumulate(g.begin(), g.end(), uint64_t(0))) / double(g.size());
    };
    if (average(gaps) <= double(kScannerAverageMs)) return Pace::scanner;
    if (keys < kSlowScanMinKeys) return Pace::hand;
    // One pause inside the code: a wireless scanner's buffer, a busy
    // machine's time stamps. Without it a scanner's pace is a scan whatever
    // it spells.
    gaps.erase(std::max_element(gaps.begin(), gaps.end()));
    if (average(gaps) <= double(kScannerAverageMs)) return Pace::scanner;
    if (*std::max_element(gaps.begin(), gaps.end()) > kSlowScanKeyMs) return Pace::hand;
    return average(gaps) <= double(kSlowScanAverageMs) ? Pace::slowScanner : Pace::hand;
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

std::optional<QString> ScanBurst::spells(uint64_t timestamp, const KnownCode& known) const {
    const uint64_t gap = timestamp >= last_ ? timestamp - last_ : last_ - timestamp;
    // Keys without a time (made up by a program, not a device) tell nothing.
    if (keys_.isEmpty() || untimed_ || timestamp == 0 || gap > kRunBreakMs) return std::nullopt;
    std::vector<uint64_t> gaps = gaps_;
    gaps.push_back(gap);
    switch (pace(int(keys_.size()), std::move(gaps))) {
        case Pace::scanner: return keys_;
        // A person types this fast too: only a code of the shop is a scan.
        case Pace::slowScanner:
            if (known && known(keys_.trimmed())) return keys_;
            return std::nullopt;
        case Pace::hand: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> ScanBurst::enter(uint64_t timestamp, const KnownCode& known) {
    std::optional<QString> code = spells(timestamp, known);
    clear();
    return code;
}

void ScanBurst::clear() {
    keys_.clear();
    gaps_.clear();
}

ScanBurst::Press ScanBurst::press(const QKeyEvent& key, const KnownCode& known) {
    Press p;
    if (isEnter(key)) {
        p.enter = true;
        p.code = enter(key.timestamp(), known);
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

ScanWatch::ScanWatch() : QObject(qApp) {
    qApp->installEventFilter(this);
    // On X, also the keys a window's showing would lose.
    blockedKeys_ = blockedWindowKeys();
    if (blockedKeys_) qApp->installNativeEventFilter(blockedKeys_.get());
}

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

QCoro::Task<void> ScanWatch::afterTheKeys() {
    // Where the keys a window's showing would lose reach it, it opens at once.
    if (blockedKeys_) co_return;
    const qint64 quiet = qint64(ScanBurst::kRunBreakMs);
    auto calm = [this, quiet] { return !sinceKey_.isValid() || sinceKey_.elapsed() >= quiet; };
    while (true) {
        // Each key that came meanwhile puts the end off again.
        while (!calm()) co_await QCoro::sleepFor(std::chrono::milliseconds(quiet - sinceKey_.elapsed()));
        // After a busy spell the timer comes before the keys the window
        // system kept meanwhile: they are read in the same turn, so the
        // end is told one turn later.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (calm()) co_return;
    }
}

QCoro::Task<void> ScanWatch::afterHandOvers() {
    QPointer<ScanWatch> self(this);
    // Each waits for its turn of the event loop, which comes right after.
    while (self && self->handingOver_ > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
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

ScanBurst::KnownCode ScanWatch::knownFor(const QWidget* widget) const {
    const Counter* counter = counterFor(widget);
    return counter ? counter->knownCode : ScanBurst::KnownCode();
}

namespace {

// The field a key typed into: the spin box, date editor, calendar or
// drop-down around the line edit that took it, else the widget itself.
QWidget* fieldOf(QWidget* receiver) {
    for (QWidget* w = receiver; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QCalendarWidget*>(w) || qobject_cast<QComboBox*>(w))
            return w;
    return receiver;
}

// A key the reader sends itself, which it must not read as typed.
bool sendingOwnKey = false;

// Digits typed into a calendar open its own small date editor, which takes
// the date it holds a moment later: a scan's digits must not. Its frame is
// the calendar's one child frame that is no view; Escape drops what it holds.
void dropTypedDate(QCalendarWidget* calendar) {
    bool typing = false;
    for (auto* frame : calendar->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
        if (frame->isVisible() && !qobject_cast<QAbstractScrollArea*>(frame) && frame->findChild<QLabel*>())
            typing = true;
    auto* view = calendar->findChild<QAbstractItemView*>();
    if (!typing || !view) return;
    QKeyEvent cancel(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Ours, not the keyboard's: the reader lets it by unread.
    const QScopedValueRollback<bool> own(sendingOwnKey, true);
    QApplication::sendEvent(view, &cancel);
}

}  // namespace

void ScanWatch::remember(Snapshots& into, QWidget* receiver) {
    into.erase(std::remove_if(into.begin(), into.end(), [](const Snapshot& s) { return s.widget.isNull(); }),
               into.end());
    QWidget* field = fieldOf(receiver);
    for (const Snapshot& s : into)
        if (s.widget == field) return;
    Snapshot s;
    s.widget = field;
    if (auto* edit = qobject_cast<QLineEdit*>(field)) s.value = edit->text();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) s.value = plain->toPlainText();
    else if (auto* rich = qobject_cast<QTextEdit*>(field)) s.value = rich->toPlainText();
    else if (auto* spin = qobject_cast<QSpinBox*>(field)) s.value = spin->value();
    else if (auto* real = qobject_cast<QDoubleSpinBox*>(field)) s.value = real->value();
    else if (auto* date = qobject_cast<QDateTimeEdit*>(field)) s.value = date->dateTime();
    else if (auto* calendar = qobject_cast<QCalendarWidget*>(field)) s.value = calendar->selectedDate();
    else if (auto* combo = qobject_cast<QComboBox*>(field))
        s.value = QVariantList{combo->currentIndex(), combo->currentText()};
    else if (auto* view = qobject_cast<QAbstractItemView*>(field)) s.value = view->currentIndex().row();
    else return;
    into.push_back(s);
}

void ScanWatch::restore(const Snapshots& from) {
    for (const Snapshot& s : from) {
        QWidget* w = s.widget;
        if (!w) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text() != s.value.toString()) edit->setText(s.value.toString());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            if (plain->toPlainText() != s.value.toString()) plain->setPlainText(s.value.toString());
        } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
            if (rich->toPlainText() != s.value.toString()) rich->setPlainText(s.value.toString());
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            // Also the digits still being typed, which the value may not hold yet.
            spin->setValue(s.value.toInt());
        } else if (auto* real = qobject_cast<QDoubleSpinBox*>(w)) {
            real->setValue(s.value.toDouble());
        } else if (auto* date = qobject_cast<QDateTimeEdit*>(w)) {
            date->setDateTime(s.value.toDateTime());
        } else if (auto* calendar = qobject_cast<QCalendarWidget*>(w)) {
            dropTypedDate(calendar);
            calendar->setSelectedDate(s.value.toDate());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const QVariantList was = s.value.toList();
            if (combo->currentIndex() != was.value(0).toInt()) combo->setCurrentIndex(was.value(0).toInt());
            if (combo->isEditable() && combo->currentText() != was.value(1).toString())
                combo->setEditText(was.value(1).toString());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const int row = s.value.toInt();
            if (view->model() && row >= 0 && row < view->model()->rowCount())
                view->setCurrentIndex(view->model()->index(row, 0));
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
            ++handingOver_;
            QTimer::singleShot(0, this, [this, h] {
                --handingOver_;
                handOver(h.window, h.codes, h.counterScreen);
            });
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
            g->takeWaiting(codes, counter->addedTo);
            return;
        }
        sayIn(next, codes.back(), counter);
        hold(next, codes, counterScreen);
        return;
    }
    if (counter->ring) counter->ring(codes);
}

bool ScanWatch::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the program passes here: only four kinds are read.
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide) {
        if (!held_.empty()) release(watched);
        return false;
    }
    if (type == QEvent::KeyRelease) {
        // The release of a scan's Enter goes nowhere either (a calendar
        // takes the date typed into it on the release).
        if (!enterTaken_ || !isEnter(*static_cast<QKeyEvent*>(event))) return false;
        enterTaken_ = false;
        return true;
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
        if (burst_.spells(key->timestamp(), knownFor(widget)) && (counterFor(widget) || guardOf(widget))) {
            event->accept();
            return true;
        }
        return false;
    }
    if (sendingOwnKey) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key not taken goes on to the widget's parents: it is read once. At
    // any other widget an event at the same address is a new one made where
    // a finished one was (the same key within the same millisecond).
    const bool goesOn = event == lastEvent_ && key->timestamp() == lastStamp_ && key->key() == lastKey_ &&
                        lastReader_ && widget == lastReader_->parentWidget();
    lastReader_ = widget;
    if (goesOn) return false;
    lastEvent_ = event;
    lastStamp_ = key->timestamp();
    lastKey_ = key->key();
    sinceKey_.start();
    if (forwarding_) {
        remember(run_, widget);
        return false;
    }
    const bool taken = onKey(widget, key);
    enterTaken_ = taken && isEnter(*key);
    return taken;
}

bool ScanWatch::onKey(QWidget* receiver, QKeyEvent* key) {
    const ScanBurst::Press press = burst_.press(*key, knownFor(receiver));
    if (press.typed) {
        if (press.fresh) run_.clear();
        remember(run_, receiver);
        return press.innerSpace && qobject_cast<QAbstractButton*>(receiver) &&
               (counterFor(receiver) || guardOf(receiver));
    }
    if (!press.enter) return false;
    const Snapshots run = std::exchange(run_, {});
    const Counter* counter = counterFor(receiver);
    const std::optional<QString> code = press.code;
    if (!code || leftAlone(receiver)) return false;
    QWidget* top = counter ? overCounter(*counter, receiver) : receiver->window();
    ScanGuard* guard = guardOf(top ? top : receiver);
    if (!counter && !guard) return false;
    if (guard && guard->leavesAlone(receiver)) return false;
    // Typed as it came: the keys made nothing, whoever took them.
    auto undo = [&] { restore(run); };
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

void ScanGuard::takeWaiting(const QStringList& codes, std::optional<QString> addedTo) {
    if (!addedTo) {
        const ScanWatch::Counter* counter = ScanWatch::instance().counterFor(window_);
        addedTo = counter ? counter->addedTo : QString();
    }
    for (const QString& code : codes) take(code, *addedTo);
}

void ScanGuard::take(const QString& code, const QString& addedTo) {
    scanned_ << code;
    if (take_) take_(code);
    if (!notice_) return;
    const QString said = QStringLiteral("Se escaneó el código %1: ").arg(code) + byHand_ +
                         (addedTo.isEmpty() ? QStringLiteral(". El código no se agregó.")
                                            : QStringLiteral(". El código se agrega ") + addedTo +
                                                  QStringLiteral(" al cerrar esta ventana."));
    setError(notice_, said);
    // The message whole (a list keeps within the window).
    if (auto* dialog = qobject_cast<QDialog*>(window_)) makeRoom(dialog);
    QApplication::beep();
}

}  // namespace bk::app::ui
