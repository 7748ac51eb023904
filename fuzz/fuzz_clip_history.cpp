// Clipboard and drop payloads as the clipboard-history recorder reads them:
// the clipboard changes to mime data with text, HTML, picture bytes, a URL
// list and one further format, and the recorder files what it finds.
// Input: text NUL html NUL picture mime type NUL picture bytes NUL URLs (one
// per line) NUL extra format NUL extra value.

#include "storage/ClipHistoryManager.h"
#include "support/FuzzSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Gui);
    static ClipHistoryManager *recorder = [] {
        if (!fuzzsupport::openUserStore(705))
            abort();
        ClipHistoryManager::instance()->reloadForCurrentUser();
        return ClipHistoryManager::instance();
    }();
    static int runs = 0;
    if (++runs % 256 == 0) {
        recorder->clearHistory();
        recorder->reloadForCurrentUser();   // drops the clip pictures no entry names
    }

    const QList<QByteArray> f = fuzzsupport::fields(fuzzsupport::bytes(data, size), 7);
    auto *mime = new QMimeData;
    if (!f.at(0).isEmpty())
        mime->setText(QString::fromUtf8(f.at(0)));
    if (!f.at(1).isEmpty())
        mime->setHtml(QString::fromUtf8(f.at(1)));
    if (!f.at(2).isEmpty())
        mime->setData(QString::fromUtf8(f.at(2)), f.at(3));
    if (!f.at(4).isEmpty()) {
        QList<QUrl> urls;
        for (const QByteArray &line : f.at(4).split('\n'))
            urls << QUrl(QString::fromUtf8(line));
        mime->setUrls(urls);
    }
    if (!f.at(5).isEmpty())
        mime->setData(QString::fromUtf8(f.at(5)), f.at(6));
    (void)ClipHistoryManager::isExcludedFromHistory(mime);
    QGuiApplication::clipboard()->setMimeData(mime);   // the recorder runs on the change signal
    return 0;
}
