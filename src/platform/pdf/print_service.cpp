/*
 * Picks the service that answers a print request: the replacement if one is set, else the
 * installed one, else a fallback that reports an error through `done`.
 */
#include "platform/pdf/print_service.h"

namespace bk::pdf {

namespace {

// Until the screens install the system's service: every output says why it
// did not happen instead of doing nothing.
class NoPrintService final : public PrintService {
public:
    void print(QWidget*, const QString&, const Document&, Done done) override { done(kNoPrinterText); }
    void printPages(QWidget*, const QString&, const FlowDocument&, Done done) override { done(kNoPrinterText); }
    void share(QWidget*, const QByteArray&, const QString&, Done done) override { done(kNoPrinterText); }
    void printPdf(QWidget*, const QString&, const QByteArray&, Done done) override { done(kNoPrinterText); }
};

PrintService* replacement = nullptr;
PrintService* installed = nullptr;

PrintService& systemService() {
    static NoPrintService none;
    return installed ? *installed : none;
}

}  // namespace

void PrintService::printPdf(QWidget* parent, const QString& jobName, const QByteArray& pdf, Done done) {
    PrintService& system = systemService();
    // An installed service without its own printPdf arrives here as the system service itself, and
    // forwarding would then call this method again without end. A replacement without one is a
    // different object, so its call goes on to the system service.
    if (&system == this) return done(kNoPrinterText);
    system.printPdf(parent, jobName, pdf, std::move(done));
}

PrintService& PrintService::instance() { return replacement ? *replacement : systemService(); }

void PrintService::setInstance(PrintService* service) { replacement = service; }

void PrintService::setSystem(PrintService* service) { installed = service; }

}  // namespace bk::pdf
