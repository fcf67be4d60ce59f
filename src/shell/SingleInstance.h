#pragma once
// Keeps Keltor to one running instance per user: the first instance listens on a local socket
// named after the main window's class and the user; a second start connects, asks the first to
// raise its main window, and ends.
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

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

private:
    QString key_;
    QLocalServer *server_ = nullptr;
    std::function<void()> onRaise_;
};
