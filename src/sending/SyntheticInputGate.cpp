#include "sending/SyntheticInputGate.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &gateLock()
{
    static QMutex lock;
    return lock;
}

int g_holds = 0;
QString g_holder;

} // namespace

bool SyntheticInputGate::isBusy()
{
    QMutexLocker lock(&gateLock());
    return g_holds > 0;
}

QString SyntheticInputGate::holder()
{
    QMutexLocker lock(&gateLock());
    return g_holds > 0 ? g_holder : QString();
}

void SyntheticInputGate::acquire(const char *who)
{
    QMutexLocker lock(&gateLock());
    if (g_holds++ == 0)
        g_holder = QString::fromUtf8(who);
}

void SyntheticInputGate::release()
{
    QMutexLocker lock(&gateLock());
    if (g_holds > 0 && --g_holds == 0)
        g_holder.clear();
}

SyntheticInputGate::Hold::Hold(const char *who)
{
    acquire(who);
}

SyntheticInputGate::Hold::~Hold()
{
    release();
}
