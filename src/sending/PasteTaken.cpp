#include "sending/PasteTaken.h"

#include "platform/Platform.h"
#include "sending/ClipboardManager.h"
#include "sending/InputReader.h"
#include "sending/LateCopyGuard.h"
#include "sending/LeftoverBook.h"
#include "sending/SendLeftover.h"
#include "sending/WindowManager.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QObject>
#include <QUrl>

#include <memory>
#include <utility>

namespace p = tivra::platform;

namespace {

// The last shortfall of a paste per target window, and whether that paste
// offered a picture or a file; a paste taken whole removes its window's entry.
struct Shortfall
{
    PasteTaken::Outcome outcome = PasteTaken::Outcome::Taken;
    bool picture = false;
    bool noInput = false;  // a probe showed that the keys reach no input
    bool textTaken = false;  // the send's text was taken before this paste
};
QHash<p::WindowId, Shortfall> &shortfalls()
{
    static QHash<p::WindowId, Shortfall> kept;
    return kept;
}

QString clipboardText()
{
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    return data && data->hasText() ? data->text() : QString();
}

bool clipboardOffersPicture()
{
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    return data && (data->hasImage() || !data->urls().isEmpty());
}

// A text as an input's copy may give it: its line ends as one, no-break
// spaces as spaces.
QString lines(QString t)
{
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QChar c : {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        t.replace(c, QLatin1Char('\n'));
    return t.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
}

} // namespace

PasteTaken::~PasteTaken()
{
    unwatch();
}

void PasteTaken::beginSend()
{
    m_inputFound = false;
    m_textTaken = false;
}

void PasteTaken::arm(WindowId target)
{
    armFor(nullptr, target);
}

void PasteTaken::armFor(ClipboardManager *clipboard, WindowId target)
{
    reset();
    m_armed = true;
    m_heard = false;
    m_outcome = Outcome::Taken;
    m_targetRead = false;
    m_took = false;
    m_tookPicture = false;
    m_keptTook = false;
    m_keptTookPicture = false;
    m_clipboard = clipboard;
    m_readBackUsed = false;
    m_pageRead = false;
    m_pageReadsTyped = 0;
    m_pageCopies = 0;
    m_shownOwingCopies = false;
    m_noInput = false;
    m_target = target;
    m_spreadReads = readsMaySpread(target);
    shortfalls().remove(target);
    m_targetProcess = target ? p::current().windows().threadProcess(target).pid : 0;
    m_offersPicture = clipboardOffersPicture();
    m_pastedText = clipboardText();
    m_armTick = p::current().clock().tickCount();
    m_install = p::installCount();
    std::weak_ptr<char> alive = m_alive;
    p::Clipboard &platformClipboard = p::current().clipboard();
    m_watch = platformClipboard.watchContentReads([this, alive](const p::Clipboard::ContentRead &read) {
        if (!alive.expired())
            heard(read.reader, read.took, read.tookPicture, read.keepsCopy, read.ofKeptCopy);
    });
    // A clipboard manager that took the content over before the keys: the
    // target reads its copy.
    const p::ProcessId keeper = platformClipboard.contentKeeper();
    if (keeper && keeper != m_targetProcess && !platformClipboard.seesKeptCopyReads())
        confirmByReadBack(kGoBetweenSettleMs);
}

void PasteTaken::heard(p::ProcessId reader, bool took, bool tookPicture, bool keepsCopy, bool ofKeptCopy)
{
    // What the read-back puts on the clipboard is its own, not the paste's.
    if (!m_armed || m_heard || m_readingBack)
        return;
    // Another client's read (a clipboard manager's) is not the target's; a
    // read that names no reader, or a target whose process is not known,
    // cannot be told apart.
    p::Clipboard &clipboard = p::current().clipboard();
    if (reader && m_targetProcess && reader != m_targetProcess) {
        // A go-between's read, which the target's input must show.
        if (took && keepsCopy && !clipboard.seesKeptCopyReads())
            confirmByReadBack(kGoBetweenSettleMs);
        else if (took && !keepsCopy && clipboard.readsOnBehalfOf(reader, m_targetProcess))
            confirmByReadBack(kGoBetweenSettleMs);
        return;
    }
    if (ofKeptCopy) {
        // The target read the keeper's copy: once it took it whole, its
        // input shows whether the paste arrived.
        m_keptTook = m_keptTook || took;
        m_keptTookPicture = m_keptTookPicture || tookPicture;
        if (m_keptTook && (!m_offersPicture || m_keptTookPicture))
            confirmByReadBack(0);
        return;
    }
    m_targetRead = true;
    m_took = m_took || took;
    m_tookPicture = m_tookPicture || tookPicture;
    if (!m_took || (m_offersPicture && !m_tookPicture))
        return;  // the rest of its read may come later: the bound decides
    if (m_spreadReads && !m_offersPicture && m_clipboard && !m_pastedText.trimmed().isEmpty()) {
        // The browser read it; whether the page put it in its input, the
        // input shows.
        if (!m_pageRead) {
            m_pageRead = true;
            countPageCopies();
            confirmByReadBack(0);
        }
        return;
    }
    m_heard = true;
    m_outcome = Outcome::Taken;
    if (m_done)
        answer(m_outcome);
}

PasteTaken::Outcome PasteTaken::judged() const
{
    if (!m_targetRead)
        return Outcome::NotTaken;
    if (m_offersPicture && !m_tookPicture)
        return m_spreadReads ? Outcome::NotTaken : Outcome::PictureRefused;
    return m_took ? Outcome::Taken : Outcome::Refused;
}

void PasteTaken::confirmByReadBack(int settleMs)
{
    if (m_readBackUsed || !m_clipboard || (m_pastedText.isEmpty() && !m_offersPicture))
        return;
    m_readBackUsed = true;
    m_readBack = std::make_unique<QObject>();
    QObject *context = m_readBack.get();
    const WindowId target = m_target;
    const quint32 since = m_armTick;
    // Only into the target's input with the target in front, and not once
    // the user has acted since the paste.
    auto mayType = [target, since] {
        return target && p::current().windows().isWindow(target)
            && WindowManager::isForegroundInWindowTree(WindowManager::getRootWindow(target))
            && !WindowManager::userActedSince(since);
    };
    p::current().clock().singleShot(settleMs, context, [this, mayType] {
        if (!m_armed || m_heard)
            return;
        readTheInput(mayType, [this, mayType](const InputReader::Content &content) {
            if (!m_armed || m_heard)
                return;
            const bool holds = !content.unknown && !content.interrupted && inputHoldsPaste(content.text, content.objects);
            if (holds && !m_offersPicture && !m_inputFound && !onlyThePaste(content)) {
                // The paste with more beside it: the input's draft around
                // it, or no input at all (the keys went to a page's messages,
                // whose copy is the page's text, the paste's words among it).
                probeTheInput(content, mayType);
                return;
            }
            if (!holds && m_pageRead && !content.interrupted) {
                pageNotShown(content);
                return;
            }
            if (!holds) {
                qInfo().noquote() << "PasteTaken - 经由剪贴板中转程序的粘贴未在输入框中读到，继续等待";
                return;
            }
            m_inputFound = true;
            if (m_pageRead && m_pageCopies < m_pageReadsTyped) {
                // The page shows the paste, and the copies of earlier reads
                // that it has not answered yet would take the place of the
                // next part's content: the rest of the send waits for them.
                qInfo().noquote() << "PasteTaken - 页面输入框已有粘贴的文字，等待页面答复之前读取的复制";
                m_shownOwingCopies = true;
                return;
            }
            m_heard = true;
            m_outcome = Outcome::Taken;
            if (m_done)
                answer(m_outcome);
        });
    });
}

void PasteTaken::countPageCopies()
{
    QClipboard *system = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                        : nullptr;
    if (!system || !m_targetProcess)
        return;
    m_copies = QObject::connect(system, &QClipboard::dataChanged, [this] {
        const p::WindowId owner = p::current().clipboard().ownerWindow();
        if (!owner || p::current().windows().threadProcess(owner).pid != m_targetProcess)
            return;
        ++m_pageCopies;
        if (m_shownOwingCopies && !m_heard && m_pageCopies >= m_pageReadsTyped) {
            m_heard = true;
            m_outcome = Outcome::Taken;
            if (m_done)
                answer(m_outcome);
        }
    });
}

void PasteTaken::readTheInput(std::function<bool()> mayType, std::function<void(const InputReader::Content &)> then)
{
    QObject *context = m_readBack.get();
    m_readingBack = true;
    // The read-back's own copy is no late copy of an earlier read's: the
    // guard lets it stand until the read-back answers or goes.
    const WindowId root = LeftoverBook::rootOf(m_target);
    LateCopyGuard::pause(root);
    auto paused = std::make_shared<bool>(true);
    const auto resume = [root, paused] {
        if (std::exchange(*paused, false))
            LateCopyGuard::resume(root);
    };
    QObject::connect(context, &QObject::destroyed, resume);
    const auto reader = m_pageRead ? &InputReader::readLeavingPaste : &InputReader::read;
    ClipboardManager *clipboard = m_clipboard;
    const bool pageRead = m_pageRead;
    reader(m_clipboard, context, std::move(mayType),
           [this, resume, root, clipboard, pageRead, then = std::move(then)](const InputReader::Content &content) {
        resume();
        // A busy page answers its read's keys once it runs again: the copy
        // would then take the place of whatever the send put on the
        // clipboard by then (the next part's content), and the target would
        // paste its own text again. That copy gives way to the program's
        // content as a late one does.
        if (pageRead && !content.unknown)
            ++m_pageReadsTyped;  // each read's keys end in one copy once the page shows its text
        if (pageRead && !content.interrupted && (!content.copied || content.copyMayCome))
            LateCopyGuard::readWithoutCopy(root, clipboard, nullptr, {}, false);
        m_readingBack = false;
        then(content);
    });
}

void PasteTaken::probeTheInput(const InputReader::Content &looked, std::function<bool()> mayType)
{
    // Only into the target with the target in front, the keys reaching it,
    // and nothing of the user's since the read looked; otherwise the wait
    // goes on to its bound.
    if (!m_readBack || !mayType() || InputReader::keysKeptBack()
        || p::Input::pressedAfter(p::current().input().lastUserPress(), looked.lookedAt)) {
        qInfo().noquote() << "PasteTaken - 回读到粘贴内容以外还有别的内容，用户已操作，不再探测，继续等待";
        return;
    }
    if (!m_clipboard->simulateKeys("PasteTaken - 探测 1", {{quint32(InputReader::kProbe.unicode()), true}, {quint32(InputReader::kProbe.unicode()), false}}))
        return;
    ClipboardManager *clipboard = m_clipboard;
    const QString before = looked.text;
    const int beforeObjects = looked.objects;
    readTheInput(mayType, [this, clipboard, before, beforeObjects, mayType](const InputReader::Content &content) {
        // The probe shows at the end of what the input held: that was the
        // input's copy. The probe goes again first, whatever else.
        const bool seen = content.copied && !content.unknown && !content.interrupted && content.objects == beforeObjects
            && probedCopy(before, content.text);
        const bool takenBack = seen && mayType() && clipboard->simulateBackspaces(1);
        if (!m_armed || m_heard)
            return;
        if (content.interrupted || content.unknown || (seen && !takenBack)) {
            qInfo().noquote() << "PasteTaken - 探测输入框未能完成，继续等待";
            return;
        }
        m_heard = true;
        if (seen) {
            m_inputFound = true;
            m_outcome = Outcome::Taken;
        } else {
            // The probe's key changed nothing the copy shows: the keys reach
            // no input (the focus on the page's messages), and the paste's
            // words in the copy are the page's own.
            qWarning().noquote() << "PasteTaken - 探测字符没有出现在读到的内容里，按键没有到达输入框（焦点不在输入框），粘贴没有进入输入框";
            m_outcome = Outcome::Refused;
            m_noInput = true;
        }
        if (m_done)
            answer(m_outcome);
    });
}

bool PasteTaken::onlyThePaste(const InputReader::Content &content) const
{
    return content.objects == 0 && lines(content.text).trimmed() == lines(m_pastedText).trimmed();
}

bool PasteTaken::probedCopy(const QString &before, const QString &after)
{
    const QString probed = lines(after);
    return !probed.isEmpty() && InputReader::isProbe(probed.back())
        && probed.chopped(1) == lines(before);
}

void PasteTaken::pageNotShown(const InputReader::Content &content)
{
    const LeftoverBook::Copies copies = LeftoverBook::current().clientCopies(LeftoverBook::rootOf(m_target));
    if ((!content.copied && !content.unknown
         && (copies == LeftoverBook::Copies::Never || copies == LeftoverBook::Copies::Late))
        || (content.unknown && SendLeftover::onUsersWord(m_target))) {
        // An input known not to copy (or too late) shows nothing either way:
        // its browser's read is all there is to go by. So does one the user
        // said to send into without a read: its read back after the paste
        // tells the user that the reply's arrival is not known. A page's
        // input that copies nothing otherwise is still empty: the page has
        // not pasted.
        m_heard = true;
        m_outcome = Outcome::Taken;
        if (m_done)
            answer(m_outcome);
        return;
    }
    qInfo().noquote() << "PasteTaken - 浏览器已读取粘贴内容，页面输入框中尚未出现，稍后再读";
    // Called from the read-back's own answer: its context goes after it.
    if (m_readBack)
        m_readBack.release()->deleteLater();
    m_readBackUsed = false;
    confirmByReadBack(kPageReadAgainMs);
}

bool PasteTaken::inputHoldsPaste(const QString &text, int objects) const
{
    // A picture's or a file's content is its object; the text beside it (a
    // path, a file URL) need not show in the input.
    if (m_offersPicture)
        return objects > 0;
    const QString pasted = lines(m_pastedText).trimmed();
    return pasted.isEmpty() || lines(text).contains(pasted);
}

bool PasteTaken::paste(ClipboardManager *clipboard, WindowId target)
{
    if (clipboard->hasPendingShiftEnter())
        return clipboard->simulatePaste();
    armFor(clipboard, target);
    if (clipboard->simulatePaste())
        return true;
    reset();
    return false;
}

void PasteTaken::reset()
{
    unwatch();
    m_readBack.reset();  // a read-back under way ends unheard (its put-back still comes)
    m_readingBack = false;
    m_armed = false;
    m_done = nullptr;
    m_context.clear();
    ++m_wait;
}

bool PasteTaken::pending() const
{
    // Reads heard on another platform than the paste's say nothing of it.
    return m_armed && (p::installCount() != m_install || !m_heard);
}

void PasteTaken::whenTaken(QObject *context, std::function<void(Outcome)> done)
{
    const quint64 wait = ++m_wait;
    if (!m_armed) {
        m_done = nullptr;
        if (done)
            done(Outcome::Taken);
        return;
    }
    if (!pending()) {
        m_context = context;
        m_done = std::move(done);
        answer(m_outcome);
        return;
    }
    m_context = context;
    m_done = std::move(done);
    p::current().clock().singleShot(kBoundMs, context, [this, wait] {
        // A page that shows the paste has taken it, whatever copies of its
        // earlier reads are still to come (they give way to the program's
        // content, LateCopyGuard).
        if (wait == m_wait && m_done)
            answer(m_shownOwingCopies ? Outcome::Taken : judged() == Outcome::Taken ? Outcome::NotTaken : judged());
    });
}

void PasteTaken::then(QObject *context, const char *who, std::function<bool()> wanted, std::function<void()> go,
                      std::function<void()> stop)
{
    whenTaken(context, [this, who, wanted = std::move(wanted), go = std::move(go), stop = std::move(stop)](Outcome o) {
        if (wanted && !wanted())
            return;
        if (o == Outcome::Taken) {
            go();
            return;
        }
        shortfalls().insert(m_target, {o, m_offersPicture, m_noInput, m_textTaken});
        const char *why = o == Outcome::NotTaken ? "目标窗口没有取走粘贴的内容，发送未完成"
            : o == Outcome::Refused             ? "目标窗口没有接收粘贴的内容，发送未完成"
                                                : "目标窗口只接收了文字，没有接收图片或文件，发送未完成";
        qWarning().noquote() << QStringLiteral("%1 - %2").arg(QLatin1String(who), QString::fromUtf8(why));
        stop();
    });
}

void PasteTaken::answer(Outcome outcome)
{
    if (outcome == Outcome::Taken && !m_offersPicture && !m_pastedText.trimmed().isEmpty())
        m_textTaken = true;
    unwatch();
    m_readBack.reset();
    m_readingBack = false;
    std::function<void(Outcome)> done = std::move(m_done);
    m_done = nullptr;
    m_armed = false;
    ++m_wait;
    if (done && m_context)
        done(outcome);
}

void PasteTaken::unwatch()
{
    if (m_watch && p::installCount() == m_install)
        p::current().clipboard().unwatchContentReads(m_watch);
    m_watch = 0;
    QObject::disconnect(m_copies);
    m_copies = {};
}

PasteTaken::Outcome PasteTaken::shortfall(WindowId target)
{
    return shortfalls().value(target).outcome;
}

bool PasteTaken::reachedNoInput(WindowId target)
{
    return shortfalls().value(target).noInput;
}

void PasteTaken::forget(WindowId target)
{
    shortfalls().remove(target);
}

void PasteTaken::noteShortfall(WindowId target, Outcome outcome, bool picture)
{
    if (outcome == Outcome::Taken)
        shortfalls().remove(target);
    else
        shortfalls().insert(target, {outcome, picture});
}

bool PasteTaken::readsMaySpread(WindowId target)
{
    return target && WindowManager::isChromiumEngineWindow(target);
}

QString PasteTaken::shortfallMessage(WindowId target)
{
    const QString name = SendLeftover::windowName(target);
    switch (shortfall(target)) {
    case Outcome::Taken:
        return QString();
    case Outcome::PictureRefused:
        return QCoreApplication::translate("PasteTaken", "「%1」没有接收图片或文件，发送未完成，已粘贴的文字留在输入框").arg(name);
    case Outcome::Refused:
        return QCoreApplication::translate("PasteTaken", "「%1」没有接收粘贴的内容，发送未完成").arg(name);
    case Outcome::TextMissing:
        return QCoreApplication::translate("PasteTaken", "「%1」的输入框没有收到粘贴的文字，发送未完成，图片留在输入框").arg(name);
    case Outcome::NotTaken:
        if (shortfalls().value(target).picture && shortfalls().value(target).textTaken)
            return QCoreApplication::translate(
                       "PasteTaken", "「%1」收到了文字，没有及时取走图片或文件，发送未完成，它可能稍后出现")
                .arg(name);
        if (shortfalls().value(target).picture)
            return QCoreApplication::translate("PasteTaken", "「%1」没有及时取走图片或文件，发送未完成，它可能稍后出现在输入框").arg(name);
        return QCoreApplication::translate("PasteTaken", "「%1」没有及时取走粘贴的内容，发送未完成，回复可能稍后出现在输入框").arg(name);
    }
    return QString();
}
