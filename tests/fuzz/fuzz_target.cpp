/*
 * Holds the list of fuzz targets and the one way a broken promise is reported. BK_FUZZ_TARGET
 * fills the list during start-up, a runner looks a body up by name, and failed checks reach
 * fail(), which calls the current handler. That handler aborts unless a runner has set another.
 */
#include "fuzz/fuzz_target.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/numbers.h"

namespace bk::fuzz {

namespace {

// A static inside the function is built on first use, so targets in other source files can
// register whatever order their start-up code runs in.
std::vector<Target>& registry() {
    static std::vector<Target> targets;
    return targets;
}

[[noreturn]] void abortWith(const std::string& what) {
    std::fprintf(stderr, "\n*** promise broken: %s\n", what.c_str());
    std::abort();
}

FailureHandler& handler() {
    static FailureHandler h = &abortWith;
    return h;
}

}  // namespace

bool registerTarget(const char* name, Body body) {
    registry().push_back({name, body});
    return true;
}

// The pointer leads into the vector, so a later registration could invalidate it.
const Target* findTarget(const std::string& name) {
    for (const Target& t : registry())
        if (name == t.name) return &t;
    return nullptr;
}

void fail(const std::string& what) {
    handler()(what);
    std::abort();  // a handler that returned
}

void setFailureHandler(FailureHandler h) { handler() = h ? h : &abortWith; }

QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString text(const uint8_t* data, size_t size) { return QString::fromUtf8(bytes(data, size)); }

std::string show(const QString& text) { return text.left(200).toStdString(); }

std::string show(double value) { return shortestDecimal(value).toStdString(); }

}  // namespace bk::fuzz
