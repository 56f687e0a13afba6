#pragma once

// An HTTP/1.1 response read as its bytes come off a socket. Each piece is
// parsed once, where the last one left off, however the answer was cut:
// mid-line, mid-header, mid-chunk-size. Interim (1xx) answers are skipped;
// 204 and 304 carry no body; a body comes by its Content-Length, in chunks
// (trailers skipped) or, with neither, up to the end of the connection.
//
// The reader bounds nothing itself: its caller caps what it feeds and checks
// announcedLength against the body it accepts.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

#include "platform/net/http_client.h"

namespace bk::net {

class HttpResponseReader {
public:
    void feed(QByteArrayView bytes);
    // The server closed the connection: a body without a length ends here,
    // and so does a chunked one after its last chunk, trailers or not.
    void close();

    bool complete() const { return state_ == State::done; }
    // The status line or a chunk size could not be read; nothing after it is.
    bool malformed() const { return state_ == State::malformed; }
    // The Content-Length of the final answer, once its head is in.
    std::optional<qint64> announcedLength() const { return announcedLength_; }
    // Status and content type once the final head is in; the body once complete.
    const HttpReply& reply() const { return reply_; }

private:
    enum class State { head, sizedBody, chunkSize, chunkData, trailers, untilClose, done, malformed };

    void parse();
    // Where `terminator` starts at or after at_, or -1; what was searched in
    // vain is not searched again.
    qsizetype find(QByteArrayView terminator);
    void readHead(qsizetype headEnd);
    bool readChunkSize(qsizetype lineEnd);
    void take(qint64 count);

    State state_ = State::head;
    QByteArray pending_;    // bytes fed and not yet consumed, from at_ on
    qsizetype at_ = 0;
    qsizetype searched_ = 0;  // pending_ holds no terminator before this (but for its last bytes)
    qint64 bodyLeft_ = 0;     // of the sized body, or of the current chunk's data
    qint64 chunkCrlfLeft_ = 0;
    std::optional<qint64> announcedLength_;
    HttpReply reply_;
};

}  // namespace bk::net
