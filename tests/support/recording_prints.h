#pragma once

// The print service the tests install instead of the system one: it opens
// no print or save dialog and keeps every output, what was printed (the
// job's name and its PDF) and what was shared (the file name and its
// bytes). Every output reports `failure` when it is set. It stands in for
// the system service while it lives.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/flow.h"
#include "platform/pdf/print_service.h"

namespace bk::test {

class RecordingPrints final : public pdf::PrintService {
public:
    struct Output {
        QString name;
        QByteArray pdf;
    };

    RecordingPrints() { PrintService::setInstance(this); }
    ~RecordingPrints() override { PrintService::setInstance(nullptr); }
    RecordingPrints(const RecordingPrints&) = delete;
    RecordingPrints& operator=(const RecordingPrints&) = delete;

    void print(QWidget*, const QString& jobName, const pdf::Document& document, Done done) override {
        printed.push_back({jobName, pdf::toPdf(document)});
        done(failure);
    }
    void printPages(QWidget*, const QString& jobName, const pdf::FlowDocument& document, Done done) override {
        printed.push_back({jobName, pdf::toPdf(document)});
        done(failure);
    }
    void share(QWidget*, const QByteArray& pdf, const QString& fileName, Done done) override {
        shared.push_back({fileName, pdf});
        done(failure);
    }
    void printPdf(QWidget*, const QString& jobName, const QByteArray& pdf, Done done) override {
        printed.push_back({jobName, pdf});
        done(failure);
    }

    QStringList printedNames() const { return namesOf(printed); }
    QStringList sharedNames() const { return namesOf(shared); }

    std::vector<Output> printed;
    std::vector<Output> shared;
    QString failure;

private:
    static QStringList namesOf(const std::vector<Output>& outputs) {
        QStringList names;
        for (const Output& o : outputs) names << o.name;
        return names;
    }
};

}  // namespace bk::test
