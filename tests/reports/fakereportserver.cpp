/*
 * Serves scripted HTTP answers from a free loopback port so tests can stand in for a report
 * service. onConnection hooks each accepted socket to onReadable. onReadable gathers that socket's
 * bytes until a full header and a Content-Length body are in, records the Request, runs the
 * onRequest hook, then takes the next queued Answer, or defaultAnswer once the queue is empty.
 * write sends the status line, headers and body, either at once or one byte per timer tick, and
 * then closes. Answers marked never park the socket in waiting_ until answerWaiting is called. The
 * static helpers build the SOAP envelopes that tests put in answer bodies.
 */
#include "tests/reports/fakereportserver.h"

#include <QTimer>
#include <memory>

#include <QTcpSocket>

FakeReportServer::FakeReportServer(QObject* parent) : QObject(parent) {
    // Port 0 lets the system choose a free port, which port() reads back. A failed listen aborts
    // the run, since no test could reach the server.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeReportServer: cannot listen: %s", qPrintable(server_.errorString()));
    connect(&server_, &QTcpServer::newConnection, this, &FakeReportServer::onConnection);
}

FakeReportServer::~FakeReportServer() {
    // The sockets die with the listening server, after this object's members.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

// Wraps returnElement in a SOAP envelope as <ns2:{operation}Response>; for example, operation
// "printDoc" gives a printDocResponse element. returnElement is inserted as is, so callers pass
// well-formed XML.
QByteArray FakeReportServer::returnBody(const QByteArray& operation,
                                        const QByteArray& returnElement) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
           "<ns2:" +
           operation + "Response xmlns:ns2=\"http://jovWebReport/\">" + returnElement +
           "</ns2:" + operation + "Response></S:Body></S:Envelope>";
}

QByteArray FakeReportServer::bytesBody(const QByteArray& operation, const QByteArray& bytes) {
    // The payload travels base64-encoded inside <return>, so the bytes "%PDF" become
    // <return>JVBERg==</return>.
    return returnBody(operation, "<return>" + bytes.toBase64() + "</return>");
}

QByteArray FakeReportServer::faultBody(const QString& faultString, const QString& detailMessage) {
    // A null detailMessage leaves out <detail> entirely, while an empty, non-null one still
    // produces an empty <message>. Both texts are HTML-escaped, so quotes and angle brackets keep
    // the XML valid.
    const QByteArray detail =
        detailMessage.isNull()
            ? QByteArray()
            : "<detail><ns2:Exception xmlns:ns2=\"http://jovWebReport/\"><message>" +
                  detailMessage.toHtmlEscaped().toUtf8() + "</message></ns2:Exception></detail>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><S:Fault>"
           "<faultcode>S:Server</faultcode><faultstring>" +
           faultString.toHtmlEscaped().toUtf8() + "</faultstring>" + detail +
           "</S:Fault></S:Body></S:Envelope>";
}

void FakeReportServer::answerBytes(const QByteArray& bytes, const QByteArray& operation) {
    // Queues a status 200 answer with the default content type, carrying bytes as the operation's
    // return value.
    Answer a;
    a.body = bytesBody(operation, bytes);
    answers.append(a);
}

namespace {
// Gives the reason phrase for the status line. Any status other than the three listed gets the
// generic word "Status".
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

void FakeReportServer::onConnection() {
    // One newConnection signal can stand for several sockets, so every pending one is taken here.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // A socket is deleted later rather than at once because the signal comes from the socket
        // itself. Dropping its buffer keeps a reused pointer value from inheriting stale bytes.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeReportServer::onReadable(QTcpSocket* socket) {
    // operator[] creates an empty buffer on the first read from a socket.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
        // The header ends at the first blank line. Until it has arrived, the method waits for more
        // bytes.
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request r;
        // Lines are split on '\n' only; the trimmed() calls below strip the '\r' that is left
        // over.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        // A start line such as "POST /path HTTP/1.1" gives method POST and target /path. value()
        // yields empty arrays when parts are missing.
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        r.method = start.value(0);
        r.target = start.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
        }
        // A missing or unparsable Content-Length counts as 0, so a request with no body completes
        // at once.
        const int length = r.headers.value("content-length").toInt();
        // For example, a header ending at offset 120 with length 50 needs 174 buffered bytes: 120,
        // plus 4 for the blank line, plus 50.
        if (buffer.size() < headEnd + 4 + length)
            return;
        r.body = buffer.mid(headEnd + 4, length);
        // The consumed bytes are removed, so the buffer keeps only what follows this request.
        buffer.remove(0, headEnd + 4 + length);
        requests.append(r);

        // The hook runs before an answer is chosen. A hook can therefore still change answers or
        // defaultAnswer for this same request.
        if (onRequest)
            onRequest(r);
        const Answer a = answers.isEmpty() ? defaultAnswer : answers.takeFirst();
        // The request stays recorded and the connection stays open. A QPointer in waiting_ turns
        // null if the socket is deleted later.
        if (a.never) {
            waiting_.append(socket);
            return;
        }
        write(socket, a);
        return;
    }
}

void FakeReportServer::write(QTcpSocket* socket, const Answer& a) {
    // For example, a status of 200 with a 4-byte body gives "HTTP/1.1 200 OK", then the
    // Content-Type, "Content-Length: 4" and "Connection: close", then a blank line.
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " " + reason(a.status) +
                            "\r\nContent-Type: " + a.contentType +
                            "\r\nContent-Length: " + QByteArray::number(a.body.size()) +
                            "\r\nConnection: close\r\n\r\n";
    if (a.trickleMs <= 0) {
        // disconnectFromHost waits until the pending bytes have been written before it closes.
        socket->write(head + a.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(head);
    // The timer is a child of the socket, so it goes away with the socket. The shared counter
    // keeps the position across ticks. The body is copied because a is a reference that won't
    // outlive this call.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    const QByteArray body = a.body;
    QPointer<QTcpSocket> guard(socket);
    connect(timer, &QTimer::timeout, socket, [guard, timer, sent, body] {
        if (!guard)
            return;
        // The tick after the last byte stops the timer and closes the connection. A 3-byte body at
        // 100 ms therefore closes about 400 ms after start.
        if (*sent >= body.size()) {
            timer->stop();
            guard->disconnectFromHost();
            return;
        }
        guard->write(body.mid((*sent)++, 1));
    });
    timer->start(a.trickleMs);
}

void FakeReportServer::answerWaiting(const Answer& answer) {
    // Each waiting socket gets the same answer. The list ends empty, and sockets that were already
    // deleted are skipped.
    while (!waiting_.isEmpty()) {
        QPointer<QTcpSocket> socket = waiting_.takeFirst();
        if (socket)
            write(socket, answer);
    }
}

int FakeReportServer::waitingConnections() const {
    // The state check covers a closed socket whose deferred deletion has not yet run; once it is
    // deleted, the QPointer is null.
    int open = 0;
    for (const QPointer<QTcpSocket>& socket : waiting_)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}
