#pragma once

#include "storage/ImageFileManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

namespace tivra::test {

// For its lifetime, the pictures the image store writes: their names, and
// whether any was written on the GUI thread.
class PictureWriteWatch {
public:
    PictureWriteWatch()
    {
        ImageFileManager::setWriteObserverForTesting([this](const QString &target) {
            QMutexLocker lock(&m_mutex);
            m_names << QFileInfo(target).fileName();
            m_onGuiThread = m_onGuiThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }
    ~PictureWriteWatch() { ImageFileManager::setWriteObserverForTesting({}); }
    PictureWriteWatch(const PictureWriteWatch &) = delete;
    PictureWriteWatch &operator=(const PictureWriteWatch &) = delete;

    QStringList sortedNames() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList names = m_names;
        names.sort();
        return names;
    }
    bool anyOnGuiThread() const
    {
        QMutexLocker lock(&m_mutex);
        return m_onGuiThread;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_names;
    bool m_onGuiThread = false;
};

} // namespace tivra::test
