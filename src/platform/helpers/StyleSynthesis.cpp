#include "platform/helpers/StyleSynthesis.h"

#include "platform/Win32Constants.h"

namespace tivra::platform::styles {

using namespace tivra::platform::w32;

namespace {

// With the "all" bit set, the remaining bits name what is taken away.
bool motifBit(std::uint32_t field, std::uint32_t allBit, std::uint32_t bit)
{
    const bool listed = (field & bit) != 0;
    return (field & allBit) ? !listed : listed;
}

bool hasTitle(const WindowFacts &f)
{
    if (!f.hasMotif || !(f.motifFlags & motif::HintsDecorations))
        return true;
    return motifBit(f.motifDecorations, motif::DecorAll, motif::DecorTitle);
}

bool isPopupType(WindowType t)
{
    switch (t) {
    case WindowType::Menu:
    case WindowType::DropdownMenu:
    case WindowType::PopupMenu:
    case WindowType::Tooltip:
    case WindowType::Notification:
    case WindowType::Splash:
    case WindowType::Combo:
    case WindowType::Dnd:
        return true;
    default:
        return false;
    }
}

bool isToolType(WindowType t)
{
    switch (t) {
    case WindowType::Utility:
    case WindowType::Toolbar:
    case WindowType::Menu:
    case WindowType::DropdownMenu:
    case WindowType::PopupMenu:
    case WindowType::Tooltip:
    case WindowType::Notification:
        return true;
    default:
        return false;
    }
}

} // namespace

bool motifAllows(const WindowFacts &f, std::uint32_t function)
{
    if (!f.hasMotif || !(f.motifFlags & motif::HintsFunctions))
        return true;
    return motifBit(f.motifFunctions, motif::FuncAll, function);
}

Styles synthesize(const WindowFacts &f)
{
    Styles s;
    if (f.viewable)
        s.style |= WS_VISIBLE;
    if (!f.topLevel) {
        // A window inside a client is a child control: no frame of its own.
        s.style |= WS_CHILD;
        return s;
    }

    if (f.iconicState || f.stateHidden)
        s.style |= WS_MINIMIZE;
    if (f.stateMaximizedVert && f.stateMaximizedHorz)
        s.style |= WS_MAXIMIZE;

    const bool popup = f.overrideRedirect || isPopupType(f.type);
    if (popup)
        s.style |= WS_POPUP;

    // Without a type, EWMH reads a window as normal, or as a dialog when it is transient.
    const bool framedType = f.type == WindowType::None || f.type == WindowType::Normal
                            || f.type == WindowType::Dialog;
    if (!popup && framedType && hasTitle(f))
        s.style |= WS_CAPTION;

    const bool fixedSize = f.hasMinSize && f.hasMaxSize && f.minWidth == f.maxWidth && f.minHeight == f.maxHeight;
    if (!popup && framedType && !fixedSize) {
        if (motifAllows(f, motif::FuncResize))
            s.style |= WS_THICKFRAME;
        if (motifAllows(f, motif::FuncMinimize))
            s.style |= WS_MINIMIZEBOX;
        if (motifAllows(f, motif::FuncMaximize))
            s.style |= WS_MAXIMIZEBOX;
    }

    if (isToolType(f.type) || f.stateSkipTaskbar)
        s.exStyle |= WS_EX_TOOLWINDOW;
    if (f.stateAbove)
        s.exStyle |= WS_EX_TOPMOST;
    if (f.acceptsInput.has_value() && !*f.acceptsInput)
        s.exStyle |= WS_EX_NOACTIVATE;
    return s;
}

} // namespace tivra::platform::styles
