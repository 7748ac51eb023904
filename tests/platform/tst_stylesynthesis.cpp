#include "support/TestEnvironment.h"

#include "platform/Win32Constants.h"
#include "platform/helpers/StyleSynthesis.h"

using namespace tivra::platform;
using namespace tivra::platform::styles;
using namespace tivra::platform::w32;

Q_DECLARE_METATYPE(tivra::platform::styles::WindowFacts)

namespace {
WindowFacts mapped(WindowType type = WindowType::None)
{
    WindowFacts f;
    f.viewable = true;
    f.type = type;
    return f;
}
constexpr quint32 kFramed = WS_VISIBLE | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
} // namespace

class TestStyleSynthesis : public QObject
{
    Q_OBJECT

private slots:
    void synthesize_data()
    {
        QTest::addColumn<WindowFacts>("facts");
        QTest::addColumn<quint32>("style");
        QTest::addColumn<quint32>("exStyle");

        QTest::newRow("plain client: a framed, resizable app window") << mapped() << kFramed << 0u;
        QTest::newRow("normal type, hidden") << [] { auto f = mapped(WindowType::Normal); f.viewable = false; return f; }()
                                              << (kFramed & ~WS_VISIBLE) << 0u;
        QTest::newRow("transient dialog keeps its caption")
            << [] { auto f = mapped(WindowType::Dialog); f.transientFor = true; return f; }() << kFramed << 0u;
        QTest::newRow("utility type is a tool window with a caption")
            << mapped(WindowType::Utility) << quint32(WS_VISIBLE) << WS_EX_TOOLWINDOW;
        QTest::newRow("tooltip is a popup tool window")
            << mapped(WindowType::Tooltip) << (WS_VISIBLE | WS_POPUP) << WS_EX_TOOLWINDOW;
        QTest::newRow("splash is a popup, not a tool window") << mapped(WindowType::Splash) << (WS_VISIBLE | WS_POPUP) << 0u;
        QTest::newRow("override-redirect is a popup")
            << [] { auto f = mapped(); f.overrideRedirect = true; return f; }() << (WS_VISIBLE | WS_POPUP) << 0u;
        QTest::newRow("skip-taskbar makes a tool window")
            << [] { auto f = mapped(); f.stateSkipTaskbar = true; return f; }() << kFramed << WS_EX_TOOLWINDOW;
        QTest::newRow("iconic by WM_STATE")
            << [] { auto f = mapped(); f.viewable = false; f.iconicState = true; return f; }()
            << ((kFramed & ~WS_VISIBLE) | WS_MINIMIZE) << 0u;
        QTest::newRow("iconic by _NET_WM_STATE_HIDDEN")
            << [] { auto f = mapped(); f.stateHidden = true; return f; }() << (kFramed | WS_MINIMIZE) << 0u;
        QTest::newRow("maximised needs both directions")
            << [] { auto f = mapped(); f.stateMaximizedVert = f.stateMaximizedHorz = true; return f; }()
            << (kFramed | WS_MAXIMIZE) << 0u;
        QTest::newRow("maximised vertically only")
            << [] { auto f = mapped(); f.stateMaximizedVert = true; return f; }() << kFramed << 0u;
        QTest::newRow("fixed size: no thick frame, no boxes")
            << [] {
                   auto f = mapped();
                   f.hasMinSize = f.hasMaxSize = true;
                   f.minWidth = f.maxWidth = 300;
                   f.minHeight = f.maxHeight = 200;
                   return f;
               }()
            << (WS_VISIBLE | WS_CAPTION) << 0u;
        QTest::newRow("min below max stays resizable")
            << [] {
                   auto f = mapped();
                   f.hasMinSize = f.hasMaxSize = true;
                   f.minWidth = 100, f.maxWidth = 300, f.minHeight = f.maxHeight = 200;
                   return f;
               }()
            << kFramed << 0u;
        QTest::newRow("motif: no decorations, no caption")
            << [] {
                   auto f = mapped();
                   f.hasMotif = true;
                   f.motifFlags = motif::HintsDecorations;
                   f.motifDecorations = 0;
                   return f;
               }()
            << (kFramed & ~WS_CAPTION) << 0u;
        QTest::newRow("motif: all decorations except the title")
            << [] {
                   auto f = mapped();
                   f.hasMotif = true;
                   f.motifFlags = motif::HintsDecorations;
                   f.motifDecorations = motif::DecorAll | motif::DecorTitle;
                   return f;
               }()
            << (kFramed & ~WS_CAPTION) << 0u;
        QTest::newRow("motif: all functions except maximise")
            << [] {
                   auto f = mapped();
                   f.hasMotif = true;
                   f.motifFlags = motif::HintsFunctions;
                   f.motifFunctions = motif::FuncAll | motif::FuncMaximize;
                   return f;
               }()
            << (kFramed & ~WS_MAXIMIZEBOX) << 0u;
        QTest::newRow("motif: only move and close listed")
            << [] {
                   auto f = mapped();
                   f.hasMotif = true;
                   f.motifFlags = motif::HintsFunctions;
                   f.motifFunctions = motif::FuncMove | motif::FuncClose;
                   return f;
               }()
            << (WS_VISIBLE | WS_CAPTION) << 0u;
        QTest::newRow("above and no input")
            << [] { auto f = mapped(); f.stateAbove = true; f.acceptsInput = false; return f; }() << kFramed
            << (WS_EX_TOPMOST | WS_EX_NOACTIVATE);
        QTest::newRow("input hint true is no flag")
            << [] { auto f = mapped(); f.acceptsInput = true; return f; }() << kFramed << 0u;
        QTest::newRow("child window inside a client")
            << [] { auto f = mapped(WindowType::Utility); f.topLevel = false; f.stateAbove = true; return f; }()
            << (WS_VISIBLE | WS_CHILD) << 0u;
    }

    void synthesize()
    {
        QFETCH(WindowFacts, facts);
        QFETCH(quint32, style);
        QFETCH(quint32, exStyle);
        const Styles s = styles::synthesize(facts);
        QCOMPARE(QString::number(s.style, 16), QString::number(style, 16));
        QCOMPARE(QString::number(s.exStyle, 16), QString::number(exStyle, 16));
    }

    // The application-window rule the start-up search applies: visible, no tool
    // window, a caption bit. A window manager's dock or desktop never passes.
    void onlyFramedTypesCarryACaption_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("caption");
        QTest::newRow("none") << int(WindowType::None) << true;
        QTest::newRow("normal") << int(WindowType::Normal) << true;
        QTest::newRow("dialog") << int(WindowType::Dialog) << true;
        QTest::newRow("utility") << int(WindowType::Utility) << false;
        QTest::newRow("dock") << int(WindowType::Dock) << false;
        QTest::newRow("desktop") << int(WindowType::Desktop) << false;
        QTest::newRow("menu") << int(WindowType::PopupMenu) << false;
    }
    void onlyFramedTypesCarryACaption()
    {
        QFETCH(int, type);
        QFETCH(bool, caption);
        const Styles s = styles::synthesize(mapped(WindowType(type)));
        QCOMPARE((s.style & WS_CAPTION) != 0, caption);
    }
};

TIVRA_TEST_MAIN_CORE(TestStyleSynthesis)

#include "tst_stylesynthesis.moc"
