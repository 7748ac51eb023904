#pragma once

// File drags on X11 through Qt's own drag (XDND): the data is the file as a
// file URL list, the drag runs QDrag::exec on the GUI thread, and the pointer
// is moved and the button pressed and released by whoever drives the drag
// (synthetic input through XTest). A drop request lets the release drop; a
// cancel request cancels the drag at once. The effect is the action the drop
// target accepted, in DROPEFFECT values.

#include "platform/Platform.h"

namespace tivra::platform::x11 {

class X11FileDrag : public FileDrag
{
public:
    bool isAvailable() override;
    std::unique_ptr<Data> createData(const QString &nativePath, DataKind *kind) override;
    quint32 doDragDrop(Data &data, const Control &control, quint32 allowedEffects) override;
};

} // namespace tivra::platform::x11
