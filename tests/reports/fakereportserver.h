#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

// A small HTTP server on 127.0.0.1 standing in for the report service: it records every
// request that arrives and answers what the test scripted (a status and a body), or never
// answers at all.
class FakeReportServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray contentType = "text/xml; charset=utf-8";
        QByteArray body;
        bool never = false; // read the request and keep silent
        int trickleMs = 0;  // > 0: the body goes out one byte at a time, this far apart
    };

    explicit FakeReportServer(QObject* parent = nullptr);
    ~FakeReportServer() override;

    quint16 port() const { return server_.serverPort(); }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    QList<Request> requests;
    QList<Answer> answers; // the next answers, first one first
    Answer defaultAnswer;  // when `answers` is empty

    // Canned SOAP answers.
    static QByteArray returnBody(const QByteArray& operation, const QByteArray& returnElement);
    static QByteArray bytesBody(const QByteArray& operation, const QByteArray& bytes);
    static QByteArray faultBody(const QString& faultString, const QString& detailMessage);

    void answerBytes(const QByteArray& bytes, const QByteArray& operation = "printDoc");

    // Called when a request has arrived, before it is answered.
    std::function<void(const Request&)> onRequest;
    // Answers the requests that were kept waiting (Answer::never), oldest first.
    void answerWaiting(const Answer& answer);
    // Requests kept waiting whose connection is still open (the client has not given up).
    int waitingConnections() const;

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    static void write(QTcpSocket* socket, const Answer& a);

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QList<QPointer<QTcpSocket>> waiting_;
};

Q_DECLARE_METATYPE(FakeReportServer::Answer)
