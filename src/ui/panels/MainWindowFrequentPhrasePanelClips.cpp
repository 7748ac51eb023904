// The clipboard tab of the strip: the ten newest clipboard-history entries as
// chips that paste, copy back, become phrases, preview and delete.

#include "ui/panels/MainWindowFrequentPhrasePanel.h"

#include "core/AppSettings.h"
#include "core/ScriptTitleIcons.h"
#include "sending/ClipboardManager.h"
#include "sending/ScriptController.h"
#include "storage/ClipHistoryManager.h"
#include "storage/ImageFileManager.h"
#include "storage/ScriptModel.h"
#include "ui/panels/FrequentPhraseChip.h"

#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

namespace {

int codePoints(const QString &text)
{
    return int(text.toUcs4().size());
}

QString escapedLines(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

Script scriptOfImages(const QStringList &files)
{
    Script script;
    for (const QString &file : files)
        script.appendImageBlock(file);
    return script;
}

// An image of an entry on disk: an absolute path the user copied on this
// machine as it stands, a bare name through the image store's folders (the
// clipboard image folder among them). Empty when the file is not there.
QString resolveClipImage(const QString &name)
{
    if (name.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).isFile() ? name : QString();
    ImageFileManager *images = ImageFileManager::instance();
    const QString path = images ? images->resolveImagePath(name) : QString();
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QImage loadClipImage(const QString &name)
{
    const QString path = resolveClipImage(name);
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

ClipHistoryItem entryOfChip(const QObject *chip)
{
    ClipHistoryItem entry;
    entry.id = chip->property("clipId").toInt();
    entry.kind = chip->property("clipKind").toInt();
    entry.payload = chip->property("clipPayload").toString();
    return entry;
}

} // namespace

QString MainWindowFrequentPhrasePanel::fileListLabel(const QStringList &files, const QString &fallback)
{
    if (files.isEmpty())
        return fallback;
    QString first = files.first();
    first.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = first.mid(first.lastIndexOf(QLatin1Char('/')) + 1);
    if (files.size() == 1)
        return elideFileNameMiddle(name, 12);
    const QString suffix = QObject::tr(" 等 %1 个").arg(files.size());
    const int budget = qMax(4, 12 - codePoints(suffix));
    return elideFileNameMiddle(name, budget) + suffix;
}

Script MainWindowFrequentPhrasePanel::buildScriptFromMixedClip(const ClipHistoryItem &entry)
{
    Script script;
    QString text;
    QStringList images;
    if (!ClipHistoryStore::parseMixedPayload(entry.payload, &text, &images))
        return script;
    if (!text.isEmpty()) {
        script.appendTextBlock(text);
        script.plainContent = text;
    }
    for (const QString &image : images)
        script.appendImageBlock(image);
    return script;
}

QString MainWindowFrequentPhrasePanel::clipPreviewHtml(const ClipHistoryItem &entry)
{
    switch (entry.kind) {
    case ClipHistoryItem::Mixed:
        return ScriptModel::contentToHtmlInline(buildScriptFromMixedClip(entry));
    case ClipHistoryItem::Images:
        return ScriptModel::contentToHtmlInline(
            scriptOfImages(ClipHistoryStore::payloadFiles(entry.kind, entry.payload)));
    case ClipHistoryItem::Files:
        return escapedLines(ClipHistoryStore::splitFileList(entry.payload).join(QLatin1Char('\n')));
    default:
        return escapedLines(entry.payload);
    }
}

int MainWindowFrequentPhrasePanel::autoSendMode() const
{
    return AppSettings::instance().frequentPhraseAutoSend() ? 1 : 0;
}

// ---- the row ----

void MainWindowFrequentPhrasePanel::reloadClips()
{
    if (!m_wrapLayout || !m_section)
        return;
    const bool wasRebuilding = m_rebuilding;
    m_rebuilding = true;

    const QList<ClipHistoryItem> entries = ClipHistoryStore::recentEntries(kClipEntries);
    QString signature;
    for (const ClipHistoryItem &entry : entries)
        signature += QString::number(entry.id) + QLatin1Char(':') + QString::number(entry.kind) + QLatin1Char(':')
                     + entry.payload + QLatin1Char('\n');

    if (signature == m_shownSignature && m_wrapLayout->count() == entries.size()) {
        m_rebuilding = wasRebuilding;
        updatePanelHeight();
        return;
    }
    runWithSectionUpdatesOff([&] {
        clearChips();
        for (const ClipHistoryItem &entry : entries)
            appendChip(createClipChipWidget(entry));
    });
    m_shownSignature = signature;
    m_rebuilding = wasRebuilding;
    updatePanelHeight();
    scheduleDeferredRelayout();
}

FrequentPhraseChip *MainWindowFrequentPhrasePanel::createClipChipWidget(const ClipHistoryItem &entry)
{
    FrequentPhrase record;
    record.id = entry.id;
    record.content = entry.payload;
    auto *chip = new FrequentPhraseChip(record, m_section);
    chip->setMode(FrequentPhraseChip::ClipMode);
    chip->setProperty("clipId", entry.id);
    chip->setProperty("clipKind", entry.kind);
    chip->setProperty("clipPayload", entry.payload);

    QString label;
    switch (entry.kind) {
    case ClipHistoryItem::Files:
        label = fileListLabel(ClipHistoryStore::splitFileList(entry.payload), QObject::tr("文件"));
        break;
    case ClipHistoryItem::Mixed: {
        QString text;
        if (ClipHistoryStore::parseMixedPayload(entry.payload, &text, nullptr) && !text.trimmed().isEmpty())
            label = text;
        else
            label = QObject::tr("图文");
        break;
    }
    case ClipHistoryItem::Images:
        label = fileListLabel(ClipHistoryStore::payloadFiles(entry.kind, entry.payload), QObject::tr("图片"));
        break;
    default:
        label = entry.payload;
        break;
    }
    chip->setDisplayText(label);
    chip->setToolTip(QString());
    chip->setSaveAsPhraseEnabled(entry.kind == ClipHistoryItem::Text || entry.kind == ClipHistoryItem::Mixed);
    if (entry.kind == ClipHistoryItem::Images || entry.kind == ClipHistoryItem::Mixed)
        chip->setIconPixmap(composeScriptTitleIcon(true, false, false, 14));
    else if (entry.kind == ClipHistoryItem::Files)
        chip->setIconPixmap(composeScriptTitleIcon(false, false, true, 14));

    const QPointer<MainWindowFrequentPhrasePanel> panel(this);
    chip->onClicked = [panel, entry](const FrequentPhrase &) {
        if (panel)
            panel->sendClip(entry);
    };
    chip->onDelete = [panel, entry](const FrequentPhrase &) {
        if (panel)
            panel->deleteClip(entry.id);
    };
    chip->onRecopy = [panel, entry] {
        if (panel)
            panel->recopyClip(entry);
    };
    chip->onSaveAsPhrase = [panel, entry] {
        if (panel)
            panel->saveClipAsPhrase(entry);
    };
    chip->onClearHistory = [] { ClipHistoryManager::instance()->clearHistory(); };
    chip->installEventFilter(this);
    return chip;
}

// ---- actions ----

void MainWindowFrequentPhrasePanel::sendClip(const ClipHistoryItem &entry)
{
    if (!m_controller)
        return;
    const int autoSend = autoSendMode();
    switch (entry.kind) {
    case ClipHistoryItem::Files: {
        const QStringList files = ClipHistoryStore::splitFileList(entry.payload);
        if (!files.isEmpty())
            m_controller->sendFilesByWindowType(files, autoSend);
        break;
    }
    case ClipHistoryItem::Mixed: {
        // An entry that does not parse holds nothing to send.
        if (!ClipHistoryStore::parseMixedPayload(entry.payload, nullptr, nullptr))
            break;
        m_controller->sendScriptWithAutoSend(buildScriptFromMixedClip(entry), autoSend);
        break;
    }
    case ClipHistoryItem::Images: {
        const QStringList files = ClipHistoryStore::payloadFiles(entry.kind, entry.payload);
        if (!files.isEmpty())
            m_controller->sendScriptWithAutoSend(scriptOfImages(files), autoSend);
        break;
    }
    default:
        m_controller->sendTextContent(entry.payload, 0, autoSend);
        break;
    }
}

void MainWindowFrequentPhrasePanel::recopyClip(const ClipHistoryItem &entry)
{
    ClipboardManager *clipboard = m_controller ? m_controller->clipboardManager() : nullptr;
    if (!clipboard)
        return;
    switch (entry.kind) {
    case ClipHistoryItem::Files: {
        QStringList existing;
        for (const QString &file : ClipHistoryStore::splitFileList(entry.payload)) {
            if (QFileInfo::exists(file))
                existing << file;
        }
        if (existing.isEmpty()) {
            showTip(tr("原文件已不存在"));
            return;
        }
        clipboard->setFiles(existing, QString());
        break;
    }
    case ClipHistoryItem::Mixed: {
        QString text;
        QStringList images;
        if (!ClipHistoryStore::parseMixedPayload(entry.payload, &text, &images))
            return;
        const QImage image = images.isEmpty() ? QImage() : loadClipImage(images.first());
        if (image.isNull() && text.trimmed().isEmpty()) {
            showTip(tr("图片文件已不存在"));
            return;
        }
        if (!image.isNull())
            clipboard->copyTextAndImage(text, image);
        else
            clipboard->setText(text);
        break;
    }
    case ClipHistoryItem::Images: {
        const QStringList files = ClipHistoryStore::payloadFiles(entry.kind, entry.payload);
        if (files.size() >= 2 || (files.size() == 1 && QDir::isAbsolutePath(files.first()))) {
            QStringList found;
            for (const QString &file : files) {
                const QString path = resolveClipImage(file);
                if (!path.isEmpty())
                    found << path;
            }
            if (found.isEmpty()) {
                showTip(tr("图片文件已不存在"));
                return;
            }
            clipboard->setFiles(found, QString());
        } else {
            const QImage image = loadClipImage(files.isEmpty() ? entry.payload : files.first());
            if (image.isNull()) {
                showTip(tr("图片文件已不存在"));
                return;
            }
            clipboard->setImage(image);
        }
        break;
    }
    default:
        clipboard->setText(entry.payload);
        break;
    }
    showTip(tr("已复制到剪贴板"));
}

void MainWindowFrequentPhrasePanel::saveClipAsPhrase(const ClipHistoryItem &entry)
{
    if (!m_controller)
        return;
    QString text;
    if (entry.kind == ClipHistoryItem::Text) {
        text = entry.payload.trimmed();
    } else if (entry.kind == ClipHistoryItem::Mixed) {
        if (!ClipHistoryStore::parseMixedPayload(entry.payload, &text, nullptr))
            return;
        text = text.trimmed();
    } else {
        return;
    }
    if (text.isEmpty())
        return;
    if (codePoints(text) > kPhraseMaxChars) {
        showTip(tr("内容超过常用短语上限（%1 字），请先编辑缩短").arg(kPhraseMaxChars));
        return;
    }
    if (m_controller->addFrequentPhrase(text))
        showTip(tr("已存为常用短语"));
    else
        showFailure(tr("存为常用短语失败"));
}

void MainWindowFrequentPhrasePanel::deleteClip(int id)
{
    if (ClipHistoryStore::removeEntry(id))
        ClipHistoryManager::instance()->notifyHistoryChanged();
}

void MainWindowFrequentPhrasePanel::clearClipHistory()
{
    if (!ClipHistoryManager::instance()->clearHistory())
        showTip(tr("清空剪贴板历史失败"));
}

// ---- previews ----

void MainWindowFrequentPhrasePanel::requestClipPreview(const ClipHistoryItem &entry, const QPoint &globalPos,
                                                       QWidget *anchor)
{
    emit previewRequested(clipPreviewHtml(entry), globalPos, 0, anchor);
}

bool MainWindowFrequentPhrasePanel::eventFilter(QObject *watched, QEvent *event)
{
    // A chip's last events (hide, leave) arrive while it is being destroyed,
    // when it is only a QWidget any more: the dynamic cast tells.
    auto *chip = dynamic_cast<FrequentPhraseChip *>(watched);
    if (chip && chip->mode() == FrequentPhraseChip::ClipMode) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            requestClipPreview(entryOfChip(chip), chip->mapToGlobal(QPoint(chip->width() / 2, chip->height())), chip);
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave: {
            const QRect area(chip->mapToGlobal(QPoint(0, 0)), chip->size());
            if (!area.contains(QCursor::pos()))
                emit previewCloseRequested();
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
