// The fuzz targets run no send: the key batches a clipboard write may come
// with land wherever the scripted desktop puts them, as when no send is
// running (the send engine's window bookkeeping is not linked in here).
#include "sending/WindowManager.h"

QVector<WindowManager::WindowId> WindowManager::keyReceivers()
{
    return {};
}

void WindowManager::keysMissedReceivers() {}
