#include "sales/sale_amounts.h"

#include <gtest/gtest.h>

#include "sales/payment_means.h"

using namespace bk;
using namespace bk::data;
using namespace bk::sales;

namespace {

// The one split every drawer, list, document and book reads a sale by.
TEST(PaymentSplit, MeansAndVouchersSignedAsTheTotal) {
    const struct {
        double total;
        std::optional<double> vouchers;
        QString method;
        int64_t means, byVouchers;
    } cases[] = {
        {1000, std::nullopt, kCashMethod, 100000, 0},
        {1000, 300, kCashMethod, 70000, 30000},
        {1000, 1000, kCashMethod, 0, 100000},
        {1000, 1500, kCashMethod, 0, 100000},      // vouchers never pay more than the total
        {1000, -300, kCashMethod, 70000, 30000},   // an old record's sign does not matter
        {-1000, 300, kCashMethod, -70000, -30000},  // a credit note gives back both parts
        {1000, std::nullopt, kVoucherMethod, 0, 100000},
        {0.025, 0.005, kCashMethod, 2, 1},          // each part rounds as money rounds
        {1210.5, 0.5, kCurrentAccountMethod, 121000, 50},
    };
    for (const auto& c : cases) {
        Sale s;
        s.total = c.total;
        s.appliedVouchersAmount = c.vouchers;
        s.paymentMethod = c.method;
        const PaymentSplit split = paymentSplit(s);
        EXPECT_EQ(split.byMeans.cents(), c.means) << c.total << " " << c.method.toStdString();
        EXPECT_EQ(split.byVouchers.cents(), c.byVouchers) << c.total << " " << c.method.toStdString();
    }
}

}  // namespace
