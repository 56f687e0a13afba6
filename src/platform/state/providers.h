#pragma once

// Shared state held by the root scope. A provider exposes its value, a
// `changed` signal and `invalidate()`; screens connect to `changed` and
// reload. A FutureProvider computes its value with a coroutine and is
// loading, failed or holding data; invalidating it starts a new computation
// and a late result of an older one is dropped.
//
// The rule for every provider that holds stored records: it follows the
// collections it holds (`follow`), so that any write, from this screen,
// another one, a dialog, a background job or a sync pull, refreshes it
// through the change note the write sends. A screen shows what its providers
// hold and keeps no copy of records that the feed cannot reach. Refreshes
// are coalesced: the notes of one turn of the event loop (a sync page, an
// import) refresh once, on the next turn, and not at all when the provider
// was refreshed after the last of them. A provider of a big list reads it on
// a worker, or patches the ids a note names instead of reading it all.

#include <QList>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/parallel.h"
#include "platform/core/signal_wait.h"
#include "platform/state/change_notes.h"

namespace bk::state {

class Provider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void invalidate() = 0;

    // Invalidates this provider whenever `source` changes.
    void watch(Provider* source) {
        connect(source, &Provider::changed, this, &Provider::invalidate, Qt::UniqueConnection);
    }

    // Refreshes this provider after every write that touches `collections`.
    void follow(Collections collections, ChangeNotes& feed = ChangeNotes::instance()) {
        follow(collections, {}, {}, feed);
    }
    // Takes the written ids of `keyed` in place through `patcher` when every
    // note of the turn names them and touches nothing else followed; the
    // patcher returns false to have the whole value computed again.
    using Patcher = std::function<bool(const QList<qint64>& ids)>;
    void follow(Collections collections, std::optional<Collection> keyed, Patcher patcher,
                ChangeNotes& feed = ChangeNotes::instance()) {
        followed_ |= collections;
        keyed_ = keyed;
        patcher_ = std::move(patcher);
        connect(&feed, &ChangeNotes::dataChanged, this, &Provider::hear, Qt::UniqueConnection);
    }

signals:
    void changed();
    // A FutureProvider's computation ended (data or error).
    void settled();

protected:
    // Called by every refresh: all of the value (`keys` null) or the records
    // of those keys. A refresh that covers what the notes of this turn named
    // makes the pending one unnecessary.
    void refreshed(const QList<qint64>* keys = nullptr) {
        if (!refreshPending_) return;
        if (!keys) {
            ++refreshes_;
            return;
        }
        if (pendingWhole_) return;
        for (qint64 k : *keys) pendingIds_.removeAll(k);
        if (pendingIds_.isEmpty()) ++refreshes_;
    }

private:
    void hear(const DataChange& change) {
        const Collections touched = change.collections & followed_;
        if (!touched) return;
        std::optional<QList<qint64>> ids;
        if (keyed_ && patcher_ && touched == Collections(*keyed_)) ids = change.idsOf(*keyed_);
        if (!ids) pendingWhole_ = true;
        else
            for (qint64 id : *ids)
                if (!pendingIds_.contains(id)) pendingIds_ << id;
        refreshesAtNote_ = refreshes_;
        if (refreshPending_) return;
        refreshPending_ = true;
        QMetaObject::invokeMethod(this, &Provider::flush, Qt::QueuedConnection);
    }

    void flush() {
        const bool whole = std::exchange(pendingWhole_, false);
        const QList<qint64> ids = std::exchange(pendingIds_, {});
        refreshPending_ = false;
        if (refreshes_ != refreshesAtNote_) return;  // refreshed since the last note
        if (whole) invalidate();
        else if (!ids.isEmpty() && !patcher_(ids)) invalidate();
    }

    Collections followed_;
    std::optional<Collection> keyed_;
    Patcher patcher_;
    bool refreshPending_ = false;
    bool pendingWhole_ = false;
    QList<qint64> pendingIds_;
    quint64 refreshes_ = 0;
    quint64 refreshesAtNote_ = 0;
};

// A plain value with an initial value that invalidate() restores.
template <class T>
class StateProvider : public Provider {
public:
    explicit StateProvider(std::function<T()> initial, QObject* parent = nullptr)
        : Provider(parent), initial_(std::move(initial)) {}

    const T& value() {
        if (!value_) value_ = initial_();
        return *value_;
    }
    void set(T v) {
        value_ = std::move(v);
        emit changed();
    }
    void invalidate() override {
        refreshed();
        value_.reset();
        emit changed();
    }

private:
    std::function<T()> initial_;
    std::optional<T> value_;
};

template <class T>
struct AsyncValue {
    enum class Status { loading, error, data };
    Status status = Status::loading;
    std::optional<T> data;
    QString error;

    bool isLoading() const { return status == Status::loading; }
    bool hasError() const { return status == Status::error; }
    bool hasData() const { return status == Status::data; }
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
class FutureProvider : public Provider {
public:
    using Compute = std::function<QCoro::Task<T>()>;
    explicit FutureProvider(Compute compute, QObject* parent = nullptr)
        : Provider(parent), compute_(std::move(compute)) {}

    // The current state; the first read starts the computation.
    const AsyncValue<T>& value() {
        if (!started_) start();
        return value_;
    }

    // Awaits the current value; raises AppError with the failure text.
    QCoro::Task<T> future() {
        QPointer<FutureProvider> self(this);
        if (!started_) start();
        while (self && value_.isLoading())
            if (!co_await signalOrGone(this, &Provider::settled)) break;
        if (!self) throw AppError(QStringLiteral("Proveedor descartado"));
        if (value_.hasError()) throw AppError(value_.error);
        // A copy: returning the member would move the cached value out.
        T copy = *value_.data;
        co_return copy;
    }

    // One `changed` per invalidation: with the new value when the
    // computation ends at once, else with the loading state (and another
    // when it ends).
    void invalidate() override {
        refreshed();
        if (!started_) {
            emit changed();
            return;
        }
        start(true);
        emit changed();
    }

    // Changes the held value in place instead of computing it again, and
    // announces it as one change; during that `changed`, patchedKeys()
    // names what the patch touched (ids, as the caller chooses), so an
    // observer can update just those. Nothing is held yet, or a computation
    // is running that may have read too early: computed again instead.
    void patch(const std::function<void(T&)>& change, QList<qint64> keys) {
        if (!started_) return;  // the first read will see the change
        if (!value_.hasData()) {
            invalidate();
            return;
        }
        change(*value_.data);
        refreshed(&keys);
        patchedKeys_ = std::move(keys);
        emit changed();
        patchedKeys_.clear();
    }
    const QList<qint64>& patchedKeys() const { return patchedKeys_; }
    // Whether anything has been read yet (value() or future() starts it).
    bool started() const { return started_; }

private:
    // `announce`: whether a result that arrives at once is announced. The
    // first read does not: its reader takes the value straight away, and
    // observers would otherwise be told about it from inside that read.
    void start(bool announce = false) {
        started_ = true;
        const quint64 generation = ++generation_;
        // A big list let go is freed on a pool thread: freeing 50,000
        // products takes a frame of its own.
        if constexpr (IsVector<T>::value)
            if (value_.data) releaseInBackground(std::move(*value_.data));
        value_ = AsyncValue<T>{};
        announceAtOnce_ = announce;
        starting_ = true;
        run(generation);
        starting_ = false;
    }

    // Fire-and-forget: the task keeps itself alive until it finishes.
    QCoro::Task<void> run(quint64 generation) {
        QPointer<FutureProvider> self(this);
        AsyncValue<T> result;
        try {
            result.data = co_await compute_();
            result.status = AsyncValue<T>::Status::data;
        } catch (const std::exception& e) {
            result.status = AsyncValue<T>::Status::error;
            result.error = errorText(e);
        }
        if (!self || generation != generation_) co_return;  // superseded
        value_ = std::move(result);
        if (starting_) {
            // Ended inside start(): invalidate() announces it once itself.
            if (announceAtOnce_) emit settled();
            co_return;
        }
        emit settled();
        emit changed();
    }

    Compute compute_;
    AsyncValue<T> value_;
    bool started_ = false;
    bool starting_ = false;
    bool announceAtOnce_ = false;
    quint64 generation_ = 0;
    QList<qint64> patchedKeys_;
};

// The patcher of a list of records held in `id` order: the stored copies of
// the written ids, read by `read`, replace the held ones, and those `listed`
// refuses leave the list. A record the list does not hold yet, a list still
// loading (its read may predate the write) or failed, or more ids than a
// quick read on this thread should take, has the list read again instead.
template <class R>
Provider::Patcher recordPatcher(FutureProvider<std::vector<R>>& provider,
                                std::function<std::vector<R>(const std::vector<int64_t>&)> read,
                                std::function<bool(const R&)> listed) {
    return [&provider, read = std::move(read), listed = std::move(listed)](const QList<qint64>& ids) {
        constexpr qsizetype kMostPatched = 200;
        if (!provider.started()) return true;  // the first read will see the write
        if (!provider.value().hasData() || ids.size() > kMostPatched) return false;
        const std::vector<R> stored = read(std::vector<int64_t>(ids.begin(), ids.end()));
        const std::vector<R>& held = *provider.value().data;
        for (const R& r : stored) {
            const bool isHeld = std::any_of(held.begin(), held.end(), [&](const R& h) { return h.id == r.id; });
            if (!isHeld && listed(r)) return false;
        }
        provider.patch(
            [&](std::vector<R>& list) {
                for (const R& r : stored) {
                    auto it = std::find_if(list.begin(), list.end(), [&](const R& h) { return h.id == r.id; });
                    if (it == list.end()) continue;
                    if (listed(r)) *it = r;
                    else list.erase(it);
                }
            },
            ids);
        return true;
    };
}

// The root scope: owns one instance of each service or provider group,
// created on first use with the scope as its argument. Tests put their own
// instances in first.
class AppScope : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AppScope() override {
        // Destroy in reverse order of creation: later groups use earlier ones.
        while (!order_.empty()) {
            items_.erase(order_.back());
            order_.pop_back();
        }
    }

    template <class T>
    T& get() {
        const std::type_index key(typeid(T));
        auto it = items_.find(key);
        if (it == items_.end()) {
            auto holder = std::make_shared<T>(*this);
            T& ref = *holder;
            items_.emplace(key, std::shared_ptr<void>(holder, holder.get()));
            order_.push_back(key);
            return ref;
        }
        return *static_cast<T*>(it->second.get());
    }

    // The instance already held, or null; never creates one.
    template <class T>
    T* find() {
        auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    template <class T>
    void put(std::shared_ptr<T> instance) {
        const std::type_index key(typeid(T));
        if (items_.find(key) == items_.end()) order_.push_back(key);
        items_[key] = std::shared_ptr<void>(instance, instance.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
    std::vector<std::type_index> order_;
};

}  // namespace bk::state
