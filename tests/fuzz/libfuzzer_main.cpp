// The libFuzzer entry of one target, named at build time.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"

#ifndef BK_FUZZ_TARGET_NAME
#error "BK_FUZZ_TARGET_NAME names the target this program runs"
#endif

namespace {
const bk::fuzz::Target* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt's objects (JSON, regular expressions, the store) want an application.
    static QCoreApplication app(*argc, *argv);
    target = bk::fuzz::findTarget(BK_FUZZ_TARGET_NAME);
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", BK_FUZZ_TARGET_NAME);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    target->body(data, size);
    return 0;
}
