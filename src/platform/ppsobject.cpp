/*
 * Minimal PpsObject: the path loses its "?" options, open only checks that the file exists, and
 * read always returns nothing with ok false.
 */
#include "ppsobject.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

PpsObject::PpsObject(const QString &path, QObject *parent)
    : QObject(parent), m_path(path.section(QLatin1Char('?'), 0, 0))
{
}

bool PpsObject::open(int)
{
    if (!QFileInfo::exists(m_path)) {
        m_error = ENOENT;
        m_errorString = QString::fromLocal8Bit(strerror(ENOENT));
        return false;
    }
    return true;
}

QByteArray PpsObject::read(bool *ok)
{
    if (ok)
        *ok = false;
    return QByteArray();
}
