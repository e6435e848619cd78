#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A PPS object published as a file under the PPS root.
class PpsObject : public QObject
{
    Q_OBJECT
public:
    // `path` may carry options after "?", e.g. "...notifybar?wait,delta".
    explicit PpsObject(const QString &path, QObject *parent = nullptr);

    bool open(int mode = 2);
    int error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    QByteArray read(bool *ok = nullptr);

signals:
    void readyRead();

private:
    QString m_path;
    int m_error = 0;
    QString m_errorString;
};
