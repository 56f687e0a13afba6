// Writes transactions in a loop and prints the number of each one after it
// commits, until it is killed.
#include <cstdio>

#include "store/test_types.h"

using namespace bk::test;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto db = Database::open(QString::fromLocal8Bit(argv[1]), "default",
                             {&Sample::schema(), &Unindexed::schema(), &Item::schema()});
    auto items = db->collection<Item>();
    auto samples = db->collection<Sample>();
    for (int64_t n = 1;; ++n) {
        db->write([&] {
            Item i;
            i.code = QString("c%1").arg(n);
            i.title = QString(200, QChar('x'));
            items.put(i);
            std::vector<Sample> batch(5);
            samples.putAll(batch);
        });
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
