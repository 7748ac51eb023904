// The win32 backend's file drag: a thin adapter over the core's OLE drag.

#include "platform/Platform.h"
#include "platform/win32/core/Win32Drag.h"

#include <memory>

namespace tivra::platform {

namespace {

namespace core = win32core;

class Win32DragData : public FileDrag::Data
{
public:
    explicit Win32DragData(core::DragData data)
        : data(data)
    {
    }
    ~Win32DragData() override { core::releaseFileDragData(data); }
    Win32DragData(const Win32DragData &) = delete;
    Win32DragData &operator=(const Win32DragData &) = delete;
    core::DragData data = 0;
};

class Win32FileDrag : public FileDrag
{
public:
    bool isAvailable() override { return true; }

    std::unique_ptr<Data> createData(const QString &nativePath, DataKind *kind) override
    {
        core::DragDataKind made = core::DragDataKind::Failed;
        const core::DragData data = core::createFileDragData(nativePath.toStdWString(), made);
        if (kind)
            *kind = made == core::DragDataKind::Shell      ? DataKind::Shell
                : made == core::DragDataKind::Fallback ? DataKind::Fallback
                                                       : DataKind::Failed;
        if (!data)
            return nullptr;
        return std::make_unique<Win32DragData>(data);
    }

    quint32 doDragDrop(Data &data, const Control &control, quint32 allowedEffects) override
    {
        return core::doFileDragDrop(static_cast<Win32DragData &>(data).data, control.dropRequested,
                                    control.cancelRequested, allowedEffects);
    }
};

} // namespace

std::unique_ptr<FileDrag> createWin32FileDrag()
{
    return std::make_unique<Win32FileDrag>();
}

} // namespace tivra::platform
