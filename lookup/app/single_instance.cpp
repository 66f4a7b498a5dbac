#include "lookup/app/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <cstdio>

namespace lookup::app {
namespace {

constexpr char kRequest[] = "raise\n";
constexpr char kReply[] = "ok\n";

}  // namespace

TSingleInstance::TSingleInstance(QString program, std::function<void()> activated)
    : program_(std::move(program)), activated_(std::move(activated)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName(const QString &program) {
  // The user's private runtime folder when there is one; else a name of this user's in the
  // shared temporary folder.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) {
    return QDir(runtime).filePath(program);
  }
  return QStringLiteral("%1-%2").arg(program).arg(::getuid());
}

TSingleInstance::TStart TSingleInstance::Start(int timeoutMs) {
  // Finding the running instance and claiming the name are one step for starts that race.
  const QString name = ServerName(program_);
  QLockFile lock(QDir::isAbsolutePath(name) ? name + QStringLiteral(".lock")
                                            : QDir(QDir::tempPath()).filePath(name + ".lock"));
  const bool locked = lock.tryLock(timeoutMs);

  QLocalSocket socket;
  socket.connectToServer(name);
  if (socket.waitForConnected(timeoutMs)) {
    socket.write(kRequest);
    if (socket.waitForBytesWritten(timeoutMs) && socket.waitForReadyRead(timeoutMs) &&
        socket.readLine() == kReply) {
      return TStart::Forwarded;
    }
    return TStart::Failed;
  }

  // Nobody listens: a name left by an instance that died is taken over.
  QLocalServer::removeServer(name);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this] { Accept(); });
  if (!server_->listen(name)) {
    std::fprintf(stderr, "%s: cannot listen on %s (%s); a second start opens a second window\n",
                 qPrintable(program_), qPrintable(name), qPrintable(server_->errorString()));
  }
  if (locked) lock.unlock();
  return TStart::First;
}

void TSingleInstance::Accept() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64) socket->disconnectFromServer();  // not a request
        return;
      }
      if (socket->readLine(64) == kRequest) {
        socket->write(kReply);
        socket->flush();
        // Raised from the event loop, not from inside this handler, so that the requests
        // reach the display server as soon as the loop runs.
        QMetaObject::invokeMethod(
            server_.get(), [this] { activated_(); }, Qt::QueuedConnection);
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace lookup::app
