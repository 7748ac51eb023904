#pragma once

#include <QtGlobal>

// The largest picture a script holds: the cloud's own bound on a picture
// ("最大支持10MB", 10 MiB). One bound from the editor to the cloud: a
// picture the store would keep (editor, restore) is never one the cloud
// refuses, and the import's upload and the cloud stand-in take the same.
namespace picturebound {

inline constexpr qint64 kMaxPictureBytes = qint64(10) * 1024 * 1024;

} // namespace picturebound
