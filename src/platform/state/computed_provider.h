#pragma once

// A value computed synchronously from other providers: dropped when a watched
// provider changes and computed again on the next read.

#include <functional>
#include <optional>

#include "platform/state/providers.h"

namespace bk::state {

template <class T>
class ComputedProvider : public Provider {
public:
    explicit ComputedProvider(std::function<T()> compute, QObject* parent = nullptr)
        : Provider(parent), compute_(std::move(compute)) {}

    // Valid until the next change of a watched provider.
    const T& value() {
        if (!value_) {
            // Reading a source may make it announce a change (a first load that
            // ends at once), which lands in invalidate() while computing; the
            // result computed here still reflects the sources as they are now.
            T computed = compute_();
            value_ = std::move(computed);
        }
        return *value_;
    }

    void invalidate() override {
        value_.reset();
        emit changed();
    }

private:
    std::function<T()> compute_;
    std::optional<T> value_;
};

}  // namespace bk::state
