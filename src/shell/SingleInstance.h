#pragma once
// Keeps Keltor to one running instance per user: the first instance listens on a local socket
// named after the main window's class and the user; a second start connects, asks the first to
// raise its main window, and ends.
//
// The socket is a plain Unix-domain socket in the temporary folder, made private to the user
// (mode 0700) before it accepts anyone; its file goes when the instance ends.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket name for the main window class "TMainFormAxs" and the current user.
    static QString DefaultKey();

    explicit TSingleInstance(const QString &key, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // True when another instance answered and was asked to raise its window.
    bool RaiseRunningInstance(int timeoutMs = 1000);
    // Starts listening; onRaise runs on the GUI thread whenever a later start asks.
    bool Listen(std::function<void()> onRaise);
    // The socket's file (the key in the temporary folder unless it is a full path).
    QString SocketPath() const;

private:
    struct TClient;
    void Accept();
    void ReadClient(int fd);
    void DropClient(int fd);

    QString key_;
    int listenFd_ = -1;
    QString listenPath_;
    QSocketNotifier *notifier_ = nullptr;
    std::map<int, std::unique_ptr<TClient>> clients_;
    std::function<void()> onRaise_;
};
