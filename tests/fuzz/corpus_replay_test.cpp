// Every input kept for a fuzz target (its seeds and each input that once
// broke a promise) is run again by the suite, so a fault found once stays
// found without a fuzzing compiler.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "fuzz/fuzz_target.h"

namespace {

// Keeps a failed check apart from an exception the reader itself raised. It derives from
// std::runtime_error alone, so a target body that catches GeminiResponseError around its checks,
// as ai_transport does, lets it through to the replay.
struct BrokenPromise : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throwing meets the rule that a failure handler must not return: the exception leaves fail()
// before its abort, and the loop can go on to the next file.
[[noreturn]] void throwBroken(const std::string& what) { throw BrokenPromise(what); }

class FuzzCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzCorpus, EveryKeptInputKeepsTheReadersPromises) {
    const std::string name = GetParam();
    const bk::fuzz::Target* target = bk::fuzz::findTarget(name);
    ASSERT_NE(target, nullptr) << name;
    const QDir folder(QStringLiteral(BK_FUZZ_CORPUS "/") + QString::fromStdString(name));
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    // A missing folder also lists as empty, so a target without seeds fails here instead of
    // passing with nothing run.
    ASSERT_FALSE(files.isEmpty()) << "no kept inputs in " << folder.path().toStdString();
    bk::fuzz::setFailureHandler(&throwBroken);
    for (const QString& file : files) {
        QFile f(folder.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray input = f.readAll();
        try {
            target->body(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
        } catch (const BrokenPromise& e) {
            ADD_FAILURE() << name << "/" << file.toStdString() << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << name << "/" << file.toStdString() << " raised: " << e.what();
        }
    }
    // Null puts the aborting handler back for code that runs later in the same process.
    bk::fuzz::setFailureHandler(nullptr);
}

// Each string is at once the registered target's name, its corpus folder and the test's suffix, so
// it must match the BK_FUZZ_TARGET name exactly. A target left out of this list is not replayed.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values("typed_numbers", "buyer_document", "agency_answers", "stored_records",
                                           "sync_page", "invoice_text", "ai_invoice", "csv_import", "restore_file",
                                           "web_order", "marketplace_order", "address_search", "store_builder",
                                           "shipping_api", "ai_transport", "kept_files"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
