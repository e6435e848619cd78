#pragma once

#include <QObject>
#include <initializer_list>

class QSocketNotifier;

// Turns Unix signals into a Qt signal on the event loop. The handler only
// writes the signal number to a socket pair; the notifier on the other end
// emits `received` from the loop, where it is safe to call Qt.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier *notifier = nullptr;
};
