/*
 * Answers login and invoicing requests from state kept in memory. One thread accepts connections
 * and gives each its own thread, where serve() cuts requests out of the byte stream, names the
 * operation and passes it to handle(). That counts the request, takes one queued fault if there is
 * one, runs login() or wsfe() unless the fault rules it out, and returns an Outcome saying what
 * goes on the wire. Tests change and read the same state meanwhile, under mutex_. A client has to
 * log in first, since wsfe() checks token and sign before any operation.
 */
#pragma once

// A stand-in for the tax agency's WSAA and WSFEv1 services on 127.0.0.1, on
// its own threads. It speaks HTTP/1.1 itself, keep-alive included, so a fault
// can cut a connection at any byte. WSAA checks the CMS signature against the
// test certificate and grants one ticket at a time (a second login while a
// ticket is valid is refused, as the agency does). WSFEv1 keeps the last
// number per point of sale and voucher type, authorises only the next number,
// checks the amounts add up, and answers FECompConsultar for what it
// authorised. It counts the requests it received per operation. Faults can be
// queued per operation: a raw reply, a connection closed or reset before any
// byte of the answer (before or after doing the work), headers without their
// body, a reply that never comes, one that comes too late, or one held until
// the test lets it go.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bk::test {

// Listens from the end of the constructor until the destructor has joined the threads, so a test
// needs no start or stop call. Tickets, numbers and counts belong to the instance; only the CAE
// serial is shared by the whole process.
class FakeArcaServer {
public:
    // handle() looks at a fault before and after the work. The kinds named AfterProcessing change
    // the state, so a voucher can be authorised and its number used although the client never sees
    // the answer; the others return before login() or wsfe() runs.
    enum class Fault {
        reply,                 // send `status` and `body` as they are
        drop,                  // send the headers, then close without the body
        hang,                  // answer nothing until the client gives up
        slowAfterProcessing,   // do the work, then answer too late
        dropAfterProcessing,   // do the work, send the headers, then close
        closeBeforeReply,      // close the connection before any byte of the answer
        resetBeforeReply,      // reset the connection (RST) before any byte of the answer
        closeAfterProcessing,  // do the work, then close before any byte of the answer
        resetAfterProcessing,  // do the work, then reset the connection
        replyAfterProcessing,  // do the work, then send `status` and `body` instead of its answer
        holdAfterProcessing,   // do the work, then answer only once the test calls releaseHeld()
    };

    // An authorised voucher; a refused request leaves none. Amounts stay the text of the request,
    // so FECompConsultar repeats them as sent, while aliquots are kept in cents.
    struct Voucher {
        int pointOfSale = 0;
        int voucherType = 0;
        long long number = 0;
        std::string documentType, documentNumber, date, cae, caeDueDate;
        std::string total, net, vat, exempt, condition;
        struct Aliquot {
            int id = 0;
            long long baseCents = 0, vatCents = 0;
        };
        std::vector<Aliquot> alicIva;  // as sent, in order
        std::string request;  // the FECAESolicitar message as received
    };

    // Port 0 lets the system pick a free port, which getsockname() reads back for url(). Throws if
    // any of the socket calls fails. The thread starts last, once the socket listens and the
    // members it uses are constructed. The certificate is read at each login, not here.
    explicit FakeArcaServer(std::string trustedCertificatePath) : certificatePath_(std::move(trustedCertificatePath)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t size = sizeof addr;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            throw std::runtime_error("the fake agency cannot listen");
        port_ = ntohs(addr.sin_port);
        acceptThread_ = std::thread([this] { acceptConnections(); });
    }

    // The order matters: wake waiting handlers, end the accept loop, and only then collect the
    // connection threads, when no new one can be added. The listening descriptor is closed after
    // the join, so accept4() cannot run on a reused number.
    ~FakeArcaServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Ends hanging, slow and held answers at once; otherwise the joins could take 20 seconds,
        // or for ever with a held one.
        wake_.notify_all();
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptThread_.join();
        ::close(listenFd_);
        // Moved out under the lock but joined outside it: each thread takes connectionsMutex_ in
        // release() on its way out, so joining with the lock held would deadlock.
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(connectionsMutex_);
            for (auto& c : connections_) {
                if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
                threads.push_back(std::move(c.thread));
            }
        }
        for (auto& t : threads) t.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // --- Set-up -----------------------------------------------------------------

    void queueFault(const std::string& operation, Fault fault, int status = 200, std::string body = {},
                    std::string contentType = "text/xml; charset=utf-8") {
        // Each fault serves one request of its operation, in the order queued: after two drops for
        // FECAESolicitar the third call works. The key is the name serve() derives, LoginCms or
        // the last part of the SOAPAction. Status, body and type matter only to reply and
        // replyAfterProcessing.
        std::lock_guard lock(mutex_);
        faults_[operation].push_back({fault, status, std::move(body), std::move(contentType)});
    }
    // Shifts the time used for tickets, not the system clock. With a lifetime of 12 hours, an
    // offset raised by 13 after a login makes that ticket expired for login() and wsfe() alike.
    void setClockOffset(std::chrono::seconds offset) {
        std::lock_guard lock(mutex_);
        clockOffset_ = offset;
    }
    // Applies to later logins; the end of the current ticket is already fixed. Zero grants tickets
    // that are expired at once.
    void setTicketLifetime(std::chrono::seconds lifetime) {
        std::lock_guard lock(mutex_);
        ticketLifetime_ = lifetime;
    }
    // Forgets the ticket granted, as if it had expired on the agency's side.
    void forgetGrantedTicket() {
        // token_ and sign_ stay, but wsfe() refuses them without an end time, so the client has to
        // log in again.
        std::lock_guard lock(mutex_);
        grantedUntil_.reset();
    }
    // Sets the counter only: after 41 the server accepts 42 next, yet this stores no voucher 41
    // for FECompConsultar to find. A pair never set or used counts as 0, so its first number is 1.
    void setLastAuthorized(int pointOfSale, int voucherType, long long number) {
        std::lock_guard lock(mutex_);
        last_[{pointOfSale, voucherType}] = number;
    }
    // The next FECAESolicitar is refused with this observation.
    void rejectNext(int code, std::string message) {
        // Used in order, one per voucher, and only by a request with a numeric DocNro and the
        // right next number; that number stays free for another try.
        std::lock_guard lock(mutex_);
        rejections_.push_back({code, std::move(message)});
    }
    // The issuer's VAT condition as the agency holds it: a "Monotributo" or
    // "Exento" issuer is refused every class but C. Empty: not checked.
    void setIssuerCondition(std::string condition) {
        std::lock_guard lock(mutex_);
        issuerCondition_ = std::move(condition);
    }
    // The content of ResultGet in FEParamGetPtosVenta's answer.
    void setPointsOfSale(std::string resultGet) {
        // Goes into the answer as raw XML, so it takes joined pointOfSale() elements.
        std::lock_guard lock(mutex_);
        pointsOfSale_ = std::move(resultGet);
    }

    // Lets the answers held by holdAfterProcessing go.
    void releaseHeld() {
        {
            // Never lowered again: answers held later go out at once too. Set under mutex_, so a
            // handler between testing the flag and sleeping cannot miss the wake-up.
            std::lock_guard lock(mutex_);
            heldReleased_ = true;
        }
        wake_.notify_all();
    }

    // --- What happened ------------------------------------------------------------

    // Answers waiting for releaseHeld(), their work done.
    int held() const {
        // Nothing is notified when this rises, so a test has to poll it.
        std::lock_guard lock(mutex_);
        return held_;
    }

    // Includes requests that a fault cut off or the service refused, but not those to an unknown
    // path, which never reach handle().
    int count(const std::string& operation) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(operation);
        return it == counts_.end() ? 0 : it->second;
    }
    int grantedTickets() const {
        std::lock_guard lock(mutex_);
        return granted_;
    }
    std::string lastRequest(const std::string& operation) const {
        std::lock_guard lock(mutex_);
        auto it = lastRequest_.find(operation);
        return it == lastRequest_.end() ? std::string() : it->second;
    }
    // The login request taken out of the CMS once its signature and service passed; a login
    // refused because a ticket is still valid updates it too.
    std::string lastTra() const {
        std::lock_guard lock(mutex_);
        return lastTra_;
    }
    std::vector<Voucher> vouchers() const {
        std::lock_guard lock(mutex_);
        return vouchers_;
    }

    // --- Helpers for tests ------------------------------------------------------------

    // The text of the first element called `name` (any prefix) in `xml`.
    static std::optional<std::string> tag(const std::string& xml, const std::string& name) {
        // The name must match whole and the content may hold no child element. A PtoVta element
        // with prefix ar and text 3 gives "3", an empty one an empty string, an absent one
        // nullopt. Entities come back undecoded. The name goes into the pattern as it is, so it
        // must be free of regex signs.
        const std::regex re("<(?:[A-Za-z0-9_]+:)?" + name + "(?:\\s[^>]*)?>([^<]*)</");
        std::smatch m;
        if (!std::regex_search(xml, m, re)) return std::nullopt;
        return m[1].str();
    }
    static std::vector<std::string> tags(const std::string& xml, const std::string& name) {
        const std::regex re("<(?:[A-Za-z0-9_]+:)?" + name + "(?:\\s[^>]*)?>([^<]*)</");
        std::vector<std::string> out;
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str());
        return out;
    }
    // Code and text go in unescaped, so they must be valid XML text. This class sends it with
    // status 500, while refused vouchers travel with status 200.
    static std::string soapFault(const std::string& code, const std::string& text) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
               "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><soapenv:Fault>"
               "<faultcode xmlns:ns1=\"http://xml.apache.org/axis/\">" +
               code + "</faultcode><faultstring>" + text +
               "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
    }
    static std::string wsfeReply(const std::string& operation, const std::string& result) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
               "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
               operation + "Response xmlns=\"http://ar.gov.afip.dif.FEV1/\"><" + operation + "Result>" + result + "</" +
               operation + "Result></" + operation + "Response></soap:Body></soap:Envelope>";
    }
    // One point of sale as FEParamGetPtosVenta lists it; the agency writes
    // "NULL" as the drop date of a point that was never dropped.
    static std::string pointOfSale(int number, bool blocked = false, const std::string& dropDate = "NULL") {
        return "<PtoVenta><Nro>" + std::to_string(number) + "</Nro><EmisionTipo>CAE - RECE</EmisionTipo><Bloqueado>" +
               (blocked ? "S" : "N") + "</Bloqueado><FchBaja>" + dropDate + "</FchBaja></PtoVenta>";
    }
    static std::string wsfeError(const std::string& operation, int code, const std::string& message) {
        return wsfeReply(operation, "<Errors><Err><Code>" + std::to_string(code) + "</Code><Msg>" + message +
                                        "</Msg></Err></Errors>");
    }

private:
    struct Scripted {
        Fault fault;
        int status;
        std::string body;
        std::string contentType;
    };
    // The service's own reply, before a fault decides whether and how it reaches the client as an
    // Outcome.
    struct Answer {
        int status = 200;
        std::string body;
    };

    using Clock = std::chrono::system_clock;

    // Reads clockOffset_, so callers must hold mutex_.
    Clock::time_point now() const { return Clock::now() + clockOffset_; }

    // Takes off three hours and formats as UTC, which gives the fixed -03:00 time whatever the
    // machine's zone: 15:00:00 UTC becomes 12:00:00.000-03:00.
    static std::string argentineTime(Clock::time_point t) {
        const std::time_t secs = Clock::to_time_t(t) - 3 * 3600;
        std::tm tm{};
        gmtime_r(&secs, &tm);
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000-03:00", &tm);
        return buf;
    }

    static std::string escape(const std::string& s) {
        std::string out;
        for (char c : s) {
            switch (c) {
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '&':
                    out += "&amp;";
                    break;
                default:
                    out += c;
            }
        }
        return out;
    }

    // Whole cents let sums be compared exactly: "121.00" gives 12100, and rounding is needed
    // because 0.29 * 100 falls just below 29. Text that is empty or no number gives 0, since
    // from_chars() leaves the value alone on failure.
    static long long cents(const std::string& amount) {
        // Read without the process locale: an es_AR process would stop at the point.
        double value = 0;
        const std::string text = amount.empty() ? std::string("0") : amount;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return std::llround(value * 100.0);
    }

    // Lets go of mutex_ while it sleeps, so other connections are served. A notify from
    // releaseHeld() does not end it, as the predicate is stopping_ alone.
    void waitUntilStoppingOr(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, limit, [this] { return stopping_; });
    }

    // --- HTTP ---------------------------------------------------------------------------

    // What becomes of one request on its connection.
    struct Outcome {
        enum class Kind { reply, headersOnly, close, reset } kind = Kind::reply;
        int status = 200;
        std::string body;
        std::string contentType = "text/xml; charset=utf-8";

        static Outcome of(Kind kind) {
            Outcome o;
            o.kind = kind;
            return o;
        }
    };

    // Kept for the life of the server, finished or not: serve() finds its entry by index and the
    // destructor joins its thread.
    struct Connection {
        int fd = -1;  // -1 once its thread closed it
        std::thread thread;
    };

    void acceptConnections() {
        for (;;) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;  // shut down
            }
            // Held until the thread is stored, so a connection that ends at once waits in
            // release() for a complete entry. The index stays right because entries are only
            // appended.
            std::lock_guard lock(connectionsMutex_);
            connections_.push_back({fd, {}});
            const size_t index = connections_.size() - 1;
            connections_.back().thread = std::thread([this, fd, index] { serve(fd, index); });
        }
    }

    void release(int fd, size_t index, bool reset) {
        {
            // Marked first, so the destructor never shuts down a number the system gave to another file.
            std::lock_guard lock(connectionsMutex_);
            connections_[index].fd = -1;
        }
        if (reset) {
            // Lingering with a time of zero makes close() drop unsent data and send RST instead of
            // an orderly end.
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(fd);
    }

    // Appends what one recv() brings, up to 8192 bytes, whatever the message borders; serve()
    // repeats it until it has enough. False means the connection ended or failed.
    static bool readMore(int fd, std::string& buffer) {
        char chunk[8192];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.append(chunk, static_cast<size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
    }

    // send() may take only part, so it goes on from where it stopped. Without MSG_NOSIGNAL,
    // writing to a closed connection would raise SIGPIPE and end the test process.
    static void sendAll(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    static std::string lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // Requests one after another on one connection, until either side closes it.
    void serve(int fd, size_t index) {
        // Outlives the single request: bytes read beyond one request are the start of the next.
        std::string buffer;
        for (;;) {
            size_t headEnd;
            // The blank line may arrive split over two reads, so the whole buffer is searched
            // again after each. A client that closes an idle connection leaves here.
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!readMore(fd, buffer)) return release(fd, index, false);
            }
            const std::string head = buffer.substr(0, headEnd);
            std::map<std::string, std::string> headers;
            size_t lineStart = head.find("\r\n");
            const std::string requestLine = head.substr(0, lineStart);
            while (lineStart != std::string::npos) {
                const size_t next = head.find("\r\n", lineStart + 2);
                const std::string line = head.substr(lineStart + 2, next == std::string::npos ? std::string::npos
                                                                                              : next - lineStart - 2);
                const size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    // Lower-cased because HTTP ignores the case of names; a repeated header keeps
                    // its last value.
                    headers[lower(line.substr(0, colon))] = value;
                }
                lineStart = next;
            }
            size_t length = 0;
            if (auto it = headers.find("content-length"); it != headers.end()) length = std::stoul(it->second);
            // The body begins four bytes after headEnd, past the blank line: with headEnd 200 and
            // length 50 it reads until the buffer holds 254 bytes. Without Content-Length the body
            // is empty.
            while (buffer.size() < headEnd + 4 + length) {
                if (!readMore(fd, buffer)) return release(fd, index, false);
            }
            const std::string body = buffer.substr(headEnd + 4, length);
            buffer.erase(0, headEnd + 4 + length);

            const size_t pathStart = requestLine.find(' ') + 1;
            const std::string path = requestLine.substr(pathStart, requestLine.find(' ', pathStart) - pathStart);
            std::string operation;
            if (path == "/ws/services/LoginCms") {
                operation = "LoginCms";
            } else if (path == "/wsfev1/service.asmx") {
                // What follows the last slash is the operation, such as FECAESolicitar, once the
                // quotes are gone. Without the header it stays empty and the request gets a 404.
                std::string action = headers["soapaction"];
                action.erase(std::remove(action.begin(), action.end(), '"'), action.end());
                const auto slash = action.rfind('/');
                operation = slash == std::string::npos ? action : action.substr(slash + 1);
            }
            const bool closeAfter = lower(headers["connection"]) == "close" ||
                                    requestLine.find("HTTP/1.0") != std::string::npos;
            const Outcome outcome = operation.empty()
                                        ? Outcome{Outcome::Kind::reply, 404, "Not Found", "text/plain"}
                                        : handle(operation, body);
            switch (outcome.kind) {
                case Outcome::Kind::close:
                    return release(fd, index, false);
                case Outcome::Kind::reset:
                    return release(fd, index, true);
                case Outcome::Kind::headersOnly:
                    // The headers promise a body that never comes.
                    sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100\r\n\r\n");
                    return release(fd, index, false);
                case Outcome::Kind::reply:
                    break;
            }
            sendAll(fd, "HTTP/1.1 " + std::to_string(outcome.status) + " Status\r\nContent-Type: " +
                            outcome.contentType + "\r\nContent-Length: " + std::to_string(outcome.body.size()) +
                            (closeAfter ? "\r\nConnection: close" : "") + "\r\n\r\n" + outcome.body);
            if (closeAfter) return release(fd, index, false);
        }
    }

    // The lock is released before login() or wsfe(), which take the same non-recursive mutex.
    // Recording comes first, so tests also see requests that a fault cuts off.
    Outcome handle(const std::string& operation, const std::string& body) {
        using Kind = Outcome::Kind;
        std::optional<Scripted> fault;
        {
            std::lock_guard lock(mutex_);
            ++counts_[operation];
            lastRequest_[operation] = body;
            auto& queue = faults_[operation];
            if (!queue.empty()) {
                fault = queue.front();
                queue.pop_front();
            }
        }
        const Fault f = fault ? fault->fault : Fault::reply;
        if (fault) {
            switch (f) {
                case Fault::reply:
                    return {Kind::reply, fault->status, fault->body, fault->contentType};
                case Fault::drop:
                    return Outcome::of(Kind::headersOnly);
                case Fault::hang:
                    waitUntilStoppingOr(std::chrono::seconds(20));
                    return Outcome::of(Kind::headersOnly);
                case Fault::closeBeforeReply:
                    return Outcome::of(Kind::close);
                case Fault::resetBeforeReply:
                    return Outcome::of(Kind::reset);
                default:
                    break;
            }
        }
        const Answer answer = operation == "LoginCms" ? login(body) : wsfe(operation, body);
        if (fault) {
            switch (f) {
                case Fault::dropAfterProcessing:
                    return Outcome::of(Kind::headersOnly);
                case Fault::closeAfterProcessing:
                    return Outcome::of(Kind::close);
                case Fault::resetAfterProcessing:
                    return Outcome::of(Kind::reset);
                case Fault::replyAfterProcessing:
                    return {Kind::reply, fault->status, fault->body, fault->contentType};
                case Fault::slowAfterProcessing:
                    waitUntilStoppingOr(std::chrono::seconds(20));
                    break;
                case Fault::holdAfterProcessing: {
                    // wait() releases mutex_, so other requests and the test's own calls go on;
                    // afterwards the answer worked out before the wait is sent.
                    std::unique_lock lock(mutex_);
                    ++held_;
                    wake_.wait(lock, [this] { return stopping_ || heldReleased_; });
                    --held_;
                    break;
                }
                default:
                    break;
            }
        }
        return {Kind::reply, answer.status, answer.body};
    }

    // --- WSAA -------------------------------------------------------------------------

    std::optional<std::string> verifiedContent(const std::string& der) const {
        // Stays empty if the bytes are no CMS message, the certificate cannot be read or the
        // signature does not verify; login() answers all three alike.
        std::optional<std::string> out;
        BIO* in = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
        CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
        BIO_free(in);
        FILE* f = std::fopen(certificatePath_.c_str(), "r");
        X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
        if (f) std::fclose(f);
        X509_STORE* store = X509_STORE_new();
        if (cert) X509_STORE_add_cert(store, cert);
        BIO* content = BIO_new(BIO_s_mem());
        // The test certificate is the only root in the store. No certificates are passed in, so
        // the signer's must travel in the message.
        if (cms && cert && CMS_verify(cms, nullptr, store, nullptr, content, CMS_BINARY) == 1) {
            char* data = nullptr;
            const long size = BIO_get_mem_data(content, &data);
            out = std::string(data, static_cast<size_t>(size));
        }
        BIO_free(content);
        X509_STORE_free(store);
        X509_free(cert);
        CMS_ContentInfo_free(cms);
        return out;
    }

    // The signature is checked before the lock is taken, as it uses nothing that changes. The rest
    // is one locked step, so two logins at once cannot both get a ticket.
    Answer login(const std::string& body) {
        const auto in0 = tag(body, "in0");
        const std::string der =
            in0 ? QByteArray::fromBase64(QByteArray::fromStdString(*in0)).toStdString() : std::string();
        const auto tra = verifiedContent(der);
        if (!tra || tag(*tra, "service") != std::optional<std::string>("wsfe"))
            return {500, soapFault("ns1:cms.bad", "Firma inválida o algoritmo no soportado")};

        std::lock_guard lock(mutex_);
        lastTra_ = *tra;
        const auto t = now();
        // At its exact end a ticket counts as expired here and in wsfe() alike, so a client
        // refused there can log in.
        if (grantedUntil_ && t < *grantedUntil_)
            return {500, soapFault("ns1:coe.alreadyAuthenticated",
                                   "El CEE ya posee un TA valido para el acceso al WSN solicitado")};
        ++granted_;
        grantedUntil_ = t + ticketLifetime_;
        // Replaces the earlier credentials, so only the newest ticket works. The sign holds an
        // ampersand that is escaped inside the ticket and again when the ticket is sent as text,
        // so a client has to decode it twice.
        token_ = "TOKEN-" + std::to_string(granted_);
        sign_ = "SIGN&+/=" + std::to_string(granted_);
        const std::string ticket =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<loginTicketResponse version=\"1.0\">"
            "<header><source>CN=wsaahomo</source><destination>SERIALNUMBER=CUIT 20111111112</destination>"
            "<uniqueId>" +
            std::to_string(granted_) +
            "</uniqueId>"
            "<generationTime>" +
            argentineTime(t) +
            "</generationTime>"
            "<expirationTime>" +
            argentineTime(*grantedUntil_) +
            "</expirationTime></header>"
            "<credentials><token>" +
            token_ + "</token><sign>" + escape(sign_) +
            "</sign></credentials>"
            "</loginTicketResponse>";
        return {200,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
                "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                "<loginCmsResponse xmlns=\"http://wsaa.view.sua.dvadac.desein.afip.gov\"><loginCmsReturn>" +
                    escape(ticket) + "</loginCmsReturn></loginCmsResponse></soapenv:Body></soapenv:Envelope>"};
    }

    // --- WSFEv1 -----------------------------------------------------------------------

    Answer wsfe(const std::string& operation, const std::string& body) {
        // Held for the whole operation, so checking the next number and storing the voucher are
        // one step: of two requests with the same number at once, only one is authorised.
        std::lock_guard lock(mutex_);
        // Credentials: the ticket granted, still valid.
        auto unescape = [](std::string s) {
            // The ampersand comes last: decoded first, text that spells out an entity would be
            // decoded a second time.
            for (auto [from, to] :
                 {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
                for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + 1))
                    s.replace(p, std::strlen(from), to);
            }
            return s;
        };
        // The end time is tested first, because an empty optional must not be dereferenced. A
        // missing Token or Sign reads as empty text, which no granted one equals.
        if (!grantedUntil_ || now() >= *grantedUntil_ || unescape(tag(body, "Token").value_or("")) != token_ ||
            unescape(tag(body, "Sign").value_or("")) != sign_)
            return {200, wsfeError(operation, 600, "ValidacionDeToken: No validaron las credenciales")};
        if (tag(body, "Cuit").value_or("").empty())
            return {200, wsfeError(operation, 600, "Falta la CUIT representada")};

        // A pair not seen before enters last_ as 0, so the client's next number is 1.
        if (operation == "FECompUltimoAutorizado") {
            const int pos = std::stoi(tag(body, "PtoVta").value_or("0"));
            const int type = std::stoi(tag(body, "CbteTipo").value_or("0"));
            return {200, wsfeReply(operation, "<PtoVta>" + std::to_string(pos) + "</PtoVta><CbteTipo>" +
                                                  std::to_string(type) + "</CbteTipo><CbteNro>" +
                                                  std::to_string(last_[{pos, type}]) + "</CbteNro>")};
        }
        if (operation == "FEParamGetPtosVenta")
            return {200, wsfeReply(operation, "<ResultGet>" + pointsOfSale_ + "</ResultGet>")};
        if (operation == "FECompConsultar") {
            const int pos = std::stoi(tag(body, "PtoVta").value_or("0"));
            const int type = std::stoi(tag(body, "CbteTipo").value_or("0"));
            const long long nro = std::stoll(tag(body, "CbteNro").value_or("0"));
            for (const auto& v : vouchers_) {
                // Numbers run separately for each point of sale and type, so all three must match.
                // A client that lost its reply can find the CAE and amounts here.
                if (v.pointOfSale == pos && v.voucherType == type && v.number == nro) {
                    return {200,
                            wsfeReply(operation,
                                      "<ResultGet><Concepto>1</Concepto><DocTipo>" + v.documentType +
                                          "</DocTipo><DocNro>" + v.documentNumber + "</DocNro><CbteDesde>" +
                                          std::to_string(nro) + "</CbteDesde><CbteHasta>" + std::to_string(nro) +
                                          "</CbteHasta><CbteFch>" + v.date + "</CbteFch><ImpTotal>" + v.total +
                                          "</ImpTotal><ImpNeto>" + v.net + "</ImpNeto><ImpIVA>" + v.vat +
                                          "</ImpIVA><MonId>PES</MonId><Resultado>A</Resultado><CodAutorizacion>" +
                                          v.cae + "</CodAutorizacion><EmisionTipo>CAE</EmisionTipo><FchVto>" +
                                          v.caeDueDate + "</FchVto><PtoVta>" + std::to_string(pos) +
                                          "</PtoVta><CbteTipo>" + std::to_string(type) + "</CbteTipo></ResultGet>")};
                }
            }
            return {200, wsfeError(operation, 602,
                                   "No existen datos en nuestros registros para los parametros ingresados.")};
        }
        if (operation == "FECAESolicitar") return authorise(body);
        return {500, soapFault("soap:Client", "Operación desconocida")};
    }

    // Runs with mutex_ held by wsfe() and must not lock it again. The first check that fails is
    // the one answered. Number, CAE and voucher are written only after the last check, so a
    // refused request can be sent again with the same number.
    Answer authorise(const std::string& body) {
        Voucher v;
        v.request = body;
        v.pointOfSale = std::stoi(tag(body, "PtoVta").value_or("0"));
        v.voucherType = std::stoi(tag(body, "CbteTipo").value_or("0"));
        v.number = std::stoll(tag(body, "CbteDesde").value_or("0"));
        v.documentType = tag(body, "DocTipo").value_or("");
        v.documentNumber = tag(body, "DocNro").value_or("");
        v.date = tag(body, "CbteFch").value_or("");
        v.total = tag(body, "ImpTotal").value_or("");
        v.net = tag(body, "ImpNeto").value_or("");
        v.vat = tag(body, "ImpIVA").value_or("");
        v.exempt = tag(body, "ImpOpEx").value_or("");
        v.condition = tag(body, "CondicionIVAReceptorId").value_or("");

        // Observations belong to the voucher and sit in its detail block, errors to the request
        // and sit at the end; an empty string leaves its element out. Resultado is R in both
        // places.
        auto rejected = [&](const std::string& observations, const std::string& errors) {
            return Answer{
                200,
                wsfeReply("FECAESolicitar",
                          "<FeCabResp><Cuit>" + tag(body, "Cuit").value_or("") + "</Cuit><PtoVta>" +
                              std::to_string(v.pointOfSale) + "</PtoVta><CbteTipo>" + std::to_string(v.voucherType) +
                              "</CbteTipo><CantReg>1</CantReg><Resultado>R</Resultado></FeCabResp>"
                              "<FeDetResp><FECAEDetResponse><Concepto>1</Concepto><CbteDesde>" +
                              std::to_string(v.number) + "</CbteDesde><Resultado>R</Resultado>" +
                              (observations.empty() ? "" : "<Observaciones>" + observations + "</Observaciones>") +
                              "<CAE></CAE><CAEFchVto></CAEFchVto></FECAEDetResponse></FeDetResp>" +
                              (errors.empty() ? "" : "<Errors>" + errors + "</Errors>"))};
        };
        auto obs = [](int code, const std::string& msg) {
            return "<Obs><Code>" + std::to_string(code) + "</Code><Msg>" + msg + "</Msg></Obs>";
        };

        // DocNro is a number in the service description: anything else does not parse.
        if (v.documentNumber.empty() || v.documentNumber.find_first_not_of("0123456789") != std::string::npos)
            return {500, soapFault("soap:Client", "Server was unable to read request. ---> There is an error in XML "
                                                  "document. ---> Input string was not in a correct format.")};

        // A reference into the map, written only once the voucher is accepted. With 7 stored only
        // 8 passes; 7 again or 9 is refused.
        long long& last = last_[{v.pointOfSale, v.voucherType}];
        if (v.number != last + 1)
            return rejected(obs(10016,
                                "El numero o fecha del comprobante no se corresponde con el proximo a autorizar. "
                                "Consultar metodo FECompUltimoAutorizado."),
                            "");
        if (!rejections_.empty()) {
            auto [code, msg] = rejections_.front();
            rejections_.pop_front();
            return rejected(obs(code, msg), "");
        }
        if (v.condition.empty())
            return rejected(obs(10242, "El campo Condicion Frente al IVA del receptor es obligatorio."), "");
        const int type = v.voucherType;
        // A type outside the three ranges, such as 4, skips the checks tied to a class but is
        // still refused to a Monotributo or Exento issuer.
        const bool classA = type >= 1 && type <= 3, classB = type >= 6 && type <= 8, classC = type >= 11 && type <= 13;
        if (!classC && (issuerCondition_ == "Monotributo" || issuerCondition_ == "Exento"))
            return rejected(obs(10004, "El emisor no esta autorizado a emitir comprobantes de ese tipo: solo clase C."),
                            "");
        if (classA && v.documentType != "80")
            return rejected(obs(10013, "Para comprobantes clase A el campo DocTipo debe ser 80 (CUIT)."), "");
        if (classA && v.condition != "1" && v.condition != "6" && v.condition != "13" && v.condition != "16")
            return rejected(obs(10243, "El campo CondicionIVAReceptorId no es valido para la clase de comprobante."),
                            "");
        if (classB && v.condition == "1")
            return rejected(obs(10243, "El campo CondicionIVAReceptorId no es valido para la clase de comprobante."),
                            "");
        static const std::regex emptyIva("<(?:[A-Za-z0-9_]+:)?Iva\\s*(?:/>|>\\s*</(?:[A-Za-z0-9_]+:)?Iva>)");
        if (std::regex_search(body, emptyIva))
            return rejected("", "<Err><Code>10070</Code><Msg>El objeto Iva no contiene ninguna AlicIva.</Msg></Err>");
        if (classC && (body.find("AlicIva>") != std::string::npos || cents(v.vat) != 0))
            return rejected(obs(10071, "Para comprobantes clase C no debe informarse el objeto Iva."), "");
        const long long total = cents(v.total), net = cents(v.net), vat = cents(v.vat), exempt = cents(v.exempt);
        if (total != net + vat + exempt + cents(tag(body, "ImpTotConc").value_or("0")) +
                         cents(tag(body, "ImpTrib").value_or("0")))
            return rejected("",
                            "<Err><Code>10048</Code><Msg>ImpTotal debe ser igual a la suma de ImpTotConc + ImpNeto + "
                            "ImpOpEx + ImpTrib + ImpIVA.</Msg></Err>");
        // The aliquots must add up to the totals: bases of 100.00 and 50.00 need an ImpNeto of
        // 150.00. Without any AlicIva the test is skipped.
        long long bases = 0, amounts = 0;
        for (const auto& b : tags(body, "BaseImp")) bases += cents(b);
        for (const auto& a : tags(body, "Importe")) amounts += cents(a);
        if (body.find("AlicIva>") != std::string::npos && (bases != net || amounts != vat))
            return rejected(
                obs(10061, "La suma de BaseImp de AlicIva debe ser igual a ImpNeto y la de Importe a ImpIVA."), "");
        // Each rate's VAT must be its rate of its base (a cent of rounding allowed).
        static const std::regex aliquotRe("<(?:[A-Za-z0-9_]+:)?AlicIva>([\\s\\S]*?)</(?:[A-Za-z0-9_]+:)?AlicIva>");
        // The lazy match ends at the first closing tag, so each block holds one aliquot and tag()
        // cannot pick up a neighbour's Id or amount.
        for (auto it = std::sregex_iterator(body.begin(), body.end(), aliquotRe); it != std::sregex_iterator(); ++it) {
            const std::string block = (*it)[1].str();
            Voucher::Aliquot a;
            a.id = std::stoi(tag(block, "Id").value_or("0"));
            a.baseCents = cents(tag(block, "BaseImp").value_or("0"));
            a.vatCents = cents(tag(block, "Importe").value_or("0"));
            // Thousandths by Id: 5 maps to 210, which is 21 %. An Id not listed is refused, not
            // taken as 0.
            const std::map<int, long long> permille{{3, 0}, {4, 105}, {5, 210}, {6, 270}, {8, 50}, {9, 25}};
            const auto rate = permille.find(a.id);
            if (rate == permille.end())
                return rejected(obs(10051, "El campo Id de AlicIva no es valido."), "");
            // Rounds to the nearest cent in integers, halves away from zero: a base of 333 cents
            // at 105 gives (69930 + 1000) / 2000 = 35, so 34 to 36 pass. A negative base takes off
            // 1000 instead, because C++ division cuts toward zero.
            const long long expected = (a.baseCents * rate->second * 2 + (a.baseCents >= 0 ? 1000 : -1000)) / 2000;
            if (std::llabs(a.vatCents - expected) > 1)
                return rejected(obs(10051, "El Importe de AlicIva no corresponde a la alicuota sobre BaseImp."), "");
            v.alicIva.push_back(a);
        }

        // No check follows, so the number is used up even if a fault then keeps the answer from
        // the client.
        last = v.number;
        // Static and atomic, because servers in one process have separate mutexes; no two of their
        // vouchers share a CAE. The first gets 75000000000001.
        static std::atomic<long long> serial{75000000000000LL};
        v.cae = std::to_string(++serial);
        std::tm tm{};
        strptime(v.date.c_str(), "%Y%m%d", &tm);
        // mktime() carries days past the month's end: the 25th of January becomes day 35 and ends
        // as the 4th of February. Noon keeps a clock change from moving the day.
        tm.tm_mday += 10;
        tm.tm_hour = 12;
        std::mktime(&tm);
        char due[16];
        std::strftime(due, sizeof due, "%Y%m%d", &tm);
        v.caeDueDate = due;
        vouchers_.push_back(v);
        return {200,
                wsfeReply("FECAESolicitar",
                          "<FeCabResp><Cuit>" + tag(body, "Cuit").value_or("") + "</Cuit><PtoVta>" +
                              std::to_string(v.pointOfSale) + "</PtoVta><CbteTipo>" + std::to_string(v.voucherType) +
                              "</CbteTipo><CantReg>1</CantReg><Resultado>A</Resultado><Reproceso>N</Reproceso>"
                              "</FeCabResp><FeDetResp><FECAEDetResponse><Concepto>1</Concepto><DocTipo>" +
                              v.documentType + "</DocTipo><DocNro>" + v.documentNumber + "</DocNro><CbteDesde>" +
                              std::to_string(v.number) + "</CbteDesde><CbteHasta>" + std::to_string(v.number) +
                              "</CbteHasta><CbteFch>" + v.date + "</CbteFch><Resultado>A</Resultado><CAE>" + v.cae +
                              "</CAE><CAEFchVto>" + v.caeDueDate + "</CAEFchVto></FECAEDetResponse></FeDetResp>")};
    }

    std::string certificatePath_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptThread_;
    // Guards connections_ alone and is never held together with mutex_, so the two cannot
    // deadlock.
    std::mutex connectionsMutex_;
    std::deque<Connection> connections_;  // a deque: entries stay put while others are added

    // Guards the state below; mutable because const readers such as count() lock it too.
    mutable std::mutex mutex_;
    // Shared by the waits on stopping_ and heldReleased_, hence notify_all(): a single wake-up
    // could go to a waiter whose condition is still false.
    std::condition_variable wake_;
    int held_ = 0;
    bool heldReleased_ = false;
    bool stopping_ = false;
    std::chrono::seconds clockOffset_{0};
    std::chrono::seconds ticketLifetime_{12 * 3600};
    // Empty before the first login and after forgetGrantedTicket(); token_ and sign_ count only
    // until this time.
    std::optional<Clock::time_point> grantedUntil_;
    std::string token_, sign_, lastTra_;
    int granted_ = 0;
    std::map<std::string, std::deque<Scripted>> faults_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::string> lastRequest_;
    std::map<std::pair<int, int>, long long> last_;
    std::deque<std::pair<int, std::string>> rejections_;
    std::string pointsOfSale_;
    std::string issuerCondition_;
    std::vector<Voucher> vouchers_;
};

}  // namespace bk::test
