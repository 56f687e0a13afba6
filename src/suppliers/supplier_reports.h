#pragma once

// The supplier operations started from the directory that build something
// from stored records: the account statement (rows and PDF), the reorder
// list with its suggested quantities and order text, and the suppliers
// created from the supplier names written on products.

#include <QDate>
#include <QString>
#include <map>
#include <vector>

#include "data/payment_records.h"
#include "data/product.h"
#include "data/purchase_order.h"
#include "data/supplier.h"
#include "platform/pdf/flow.h"

namespace bk::suppliers {

class SuppliersRepository;

struct StatementRow {
    Instant date;
    QString conceptText;  // "concept" is a C++ keyword
    double debit = 0;   // what a purchase added to the current account
    double credit = 0;  // what a payment paid
};

// One row per order, then one per payment, sorted oldest first.
std::vector<StatementRow> statementRows(const std::vector<data::PurchaseOrder>& orders,
                                        const std::vector<data::SupplierPayment>& payments);
// "$" and the amount with two decimals when above 0, else "-".
QString statementAmount(double amount);
// The A4 document: header on every page, the table, then the stored balance.
pdf::FlowDocument buildSupplierStatement(const data::Supplier& supplier, const std::vector<StatementRow>& rows,
                                         const QDate& today);
// "EstadoCuenta_" + the name + "_" + the milliseconds + ".pdf". Blanks and
// any character other than a letter, a digit, "-" or "_" become "_", so a
// name cannot point the file elsewhere.
QString statementFileName(const QString& supplierName, int64_t epochMillis);

// 2 x minimum - stock, or 5 when that is not above 0.
double suggestedReorderQuantity(const data::Product& product);
// Whole quantities without decimals (17), others as a quantity without
// binary noise (2.5, 0.333).
QString reorderQuantityText(double quantity);
// "PEDIDO DE REPOSICIÓN: <name>", 35 hyphens, then "• <product>: <qty> <unit>"
// per product in list order; every line ends with a line feed.
QString buildReorderText(const QString& supplierName, const std::vector<data::Product>& products,
                         const std::map<int64_t, double>& quantities);

// Creates, one save at a time, a supplier for every supplier name on the
// products (trimmed) that matches no registered supplier name (trimmed,
// ignoring case) nor one created earlier in the pass. Returns how many were
// created; a failed save raises, and the suppliers saved before it stay.
int createSuppliersFromProducts(SuppliersRepository& repository, const std::vector<data::Product>& products,
                                const std::vector<data::Supplier>& registered, int64_t epochMillis);

}  // namespace bk::suppliers
