#include "ui/panels/FrequentPhraseChip.h"

#include "ui/panels/PanelText.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

const char *const kChipName = "FrequentPhraseChip";

// The UTF-16 length of the first `count` code points of text.
int unitsOfCodePoints(const QString &text, int count)
{
    int units = 0;
    for (int i = 0; i < count && units < text.size(); ++i)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return units;
}

int codePointCount(const QString &text)
{
    return int(text.toUcs4().size());
}

// The first n / last n code points.
QString headPoints(const QString &text, int n) { return text.left(unitsOfCodePoints(text, n)); }
QString tailPoints(const QString &text, int n)
{
    const int total = codePointCount(text);
    return text.mid(unitsOfCodePoints(text, qMax(0, total - n)));
}

} // namespace

QString elideChipText(const QString &text)
{
    if (codePointCount(text) <= 20)
        return text;
    return headPoints(text, 20) + QStringLiteral("...");
}

QString elideFileNameMiddle(const QString &text, int maxChars)
{
    const QString ellipsis(QChar(0x2026));
    const int length = codePointCount(text);
    if (maxChars <= 0)
        return QString();
    if (maxChars >= length)
        return text;
    if (maxChars == 1)
        return ellipsis;
    // The extension: from the last full stop that is neither first nor last.
    const QList<uint> points = text.toUcs4();
    int dot = -1;
    for (int i = length - 2; i >= 1; --i) {
        if (points.at(i) == '.') {
            dot = i;
            break;
        }
    }
    if (dot < 0) {
        const int head = maxChars / 2;
        const int tail = maxChars - 1 - head;
        return headPoints(text, head) + ellipsis + tailPoints(text, tail);
    }
    const QString base = headPoints(text, dot);
    const QString extension = text.mid(base.size());
    const int avail = maxChars - (length - dot);
    if (avail >= 2) {
        const int head = avail / 2;
        const int tail = avail - 1 - head;
        return headPoints(base, head) + ellipsis + tailPoints(base, tail) + extension;
    }
    if (avail == 1)
        return ellipsis + extension;
    if (avail == 0)
        return extension;
    return headPoints(text, maxChars - 1) + ellipsis;
}

QString frequentPhrasesSignature(const QList<FrequentPhrase> &phrases)
{
    QString signature;
    signature.reserve(int(phrases.size()) * 32);
    for (const FrequentPhrase &phrase : phrases)
        signature += QString::number(phrase.id) + QLatin1Char(':') + QString::number(phrase.sortOrder)
                     + QLatin1Char(':') + phrase.content + QLatin1Char('\n');
    return signature;
}

FrequentPhraseChip *chipAtLayoutIndex(QLayout *layout, int first, int index)
{
    if (!layout || index < 0)
        return nullptr;
    QLayoutItem *item = layout->itemAt(first + index);
    QWidget *widget = item ? item->widget() : nullptr;
    if (!widget || widget->objectName() != QLatin1String(kChipName))
        return nullptr;
    return static_cast<FrequentPhraseChip *>(widget);
}

bool updateFrequentPhraseChipAt(QLayout *layout, int first, int index, const FrequentPhrase &phrase)
{
    FrequentPhraseChip *chip = chipAtLayoutIndex(layout, first, index);
    if (!chip)
        return false;
    chip->setPhrase(phrase);
    chip->setProperty("phraseId", phrase.id);
    chip->setProperty("phraseContent", phrase.content);
    return true;
}

void prepareContextMenu(QMenu *menu)
{
    if (menu)
        menu->setAttribute(Qt::WA_NoMouseReplay);
}

bool MenuRightPressSwallower::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
        return true;
    return QObject::eventFilter(watched, event);
}

namespace {

// One deferred opening of a context menu.
struct DeferredMenu
{
    QPointer<QWidget> owner;
    QPointer<QMenu> menu;
    QPoint globalPos;
    int attempts = 0;
    std::function<void(QAction *)> chosen;
    std::function<void()> finished;
};

void runDeferredMenu(const std::shared_ptr<DeferredMenu> &s)
{
    const auto cleanUp = [s] {
        if (s->owner && s->finished)
            s->finished();
        if (s->menu)
            s->menu->deleteLater();
    };
    if (!s->owner || !s->menu) {
        cleanUp();
        return;
    }
    // Wait for the right button to come up, but not for ever.
    if (QGuiApplication::mouseButtons().testFlag(Qt::RightButton)
        && s->attempts < FrequentPhraseChip::kMenuRetries) {
        ++s->attempts;
        QTimer::singleShot(FrequentPhraseChip::kMenuRetryMs, s->owner.data(), [s] { runDeferredMenu(s); });
        return;
    }
    prepareContextMenu(s->menu);
    s->menu->installEventFilter(new MenuRightPressSwallower(s->menu));
    QAction *action = s->menu->exec(contextMenuExecPos(s->globalPos));
    if (action && s->owner && s->chosen)
        s->chosen(action);
    cleanUp();
}

} // namespace

void execMenuWhenRightButtonUp(QWidget *owner, QMenu *menu, const QPoint &globalPos,
                               std::function<void(QAction *)> chosen, std::function<void()> finished)
{
    auto state = std::make_shared<DeferredMenu>();
    state->owner = owner;
    state->menu = menu;
    state->globalPos = globalPos;
    state->chosen = std::move(chosen);
    state->finished = std::move(finished);
    QTimer::singleShot(0, owner, [state] { runDeferredMenu(state); });
}

// ---- chip ----

FrequentPhraseChip::FrequentPhraseChip(const FrequentPhrase &phrase, QWidget *parent)
    : QWidget(parent)
    , m_phrase(phrase)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QLatin1String(kChipName));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(4);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(14, 14);
    m_iconLabel->setScaledContents(true);
    m_iconLabel->hide();
    layout->addWidget(m_iconLabel);
    m_textButton = new QPushButton(this);
    m_textButton->setCursor(Qt::PointingHandCursor);
    m_textButton->setFlat(true);
    m_textButton->setFocusPolicy(Qt::NoFocus);
    m_textButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textButton->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; background: transparent; color: #2B3140; padding: 0; font-size: 13px; }"));
    layout->addWidget(m_textButton);
    refreshText();
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString FrequentPhraseChip::labelText() const
{
    return elideChipText(m_displayText.isEmpty() ? m_phrase.content : m_displayText);
}

void FrequentPhraseChip::refreshText()
{
    const QString source = m_displayText.isEmpty() ? m_phrase.content : m_displayText;
    if (m_textButton)
        m_textButton->setText(elideChipText(source).replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (m_mode == ClipMode) {
        setToolTip(QString());
        if (m_textButton)
            m_textButton->setToolTip(QString());
        if (m_iconLabel)
            m_iconLabel->setToolTip(QString());
        return;
    }
    if (codePointCount(source) > 20 || source.size() > 20) {
        const QString shown = source.size() > 200 ? source.left(200) + QStringLiteral("...") : source;
        // Phrases come from the cloud: shown as text, never as mark-up.
        setToolTip(plainToolTip(shown));
    } else {
        setToolTip(QString());
    }
}

void FrequentPhraseChip::setPhrase(const FrequentPhrase &phrase)
{
    m_phrase = phrase;
    refreshText();
    updateGeometry();
    if (parentWidget() && parentWidget()->layout())
        parentWidget()->layout()->invalidate();
}

void FrequentPhraseChip::setDisplayText(const QString &text)
{
    m_displayText = text;
    refreshText();
    updateGeometry();
}

void FrequentPhraseChip::setIconPixmap(const QPixmap &pixmap)
{
    if (m_iconLabel) {
        if (!pixmap.isNull()) {
            m_iconLabel->setPixmap(pixmap);
            m_iconLabel->show();
        } else {
            m_iconLabel->clear();
            m_iconLabel->hide();
        }
    }
    m_hasIcon = !pixmap.isNull();
    updateGeometry();
}

QSize FrequentPhraseChip::sizeHint() const
{
    QFontMetrics metrics = [this] {
        if (m_textButton) {
            m_textButton->ensurePolished();
            return m_textButton->fontMetrics();
        }
        QFont font;
        font.setPixelSize(13);
        return QFontMetrics(font);
    }();
    return QSize(metrics.horizontalAdvance(labelText()) + 28 + (m_hasIcon ? 18 : 0), 28);
}

void FrequentPhraseChip::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

bool FrequentPhraseChip::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        setHovered(true);
        break;
    case QEvent::HoverLeave:
        setHovered(false);
        break;
    case QEvent::ToolTip:
        if (m_mode == ClipMode) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void FrequentPhraseChip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // The send waits out the double-click time: the second click of a
        // double-click brings this program to the front, and in the middle
        // of a paste it would stop the send. Presses meanwhile add nothing.
        if (m_clickPending)
            return;
        m_clickPending = true;
        tivra::platform::current().clock().singleShot(QApplication::doubleClickInterval(), this, [this] {
            m_clickPending = false;
            // A copy: the owner may rebuild the row, deleting this chip,
            // while the callback runs.
            const auto callback = onClicked;
            const FrequentPhrase phrase = m_phrase;
            if (callback)
                callback(phrase);
        });
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FrequentPhraseChip::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double-click: the first one's send is pending.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void FrequentPhraseChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(m_hovered ? "#B7D7FF" : "#D0D5DD"), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor(m_hovered ? "#E8F3FF" : "#F2F4F7"));
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 4, 4);
}

void FrequentPhraseChip::contextMenuEvent(QContextMenuEvent *event)
{
    showContextMenuAt(event->globalPos());
    event->accept();
}

FrequentPhraseChip *FrequentPhraseChip::chipAtGlobalPos(const QPoint &globalPos)
{
    for (QWidget *w = QApplication::widgetAt(globalPos); w; w = w->parentWidget())
        if (w->objectName() == QLatin1String(kChipName))
            return static_cast<FrequentPhraseChip *>(w);
    return nullptr;
}

void FrequentPhraseChip::showContextMenuAt(const QPoint &globalPos)
{
    if (m_menuOpen)
        return;
    m_menuOpen = true;

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("FrequentPhraseChipMenu"));
    menu->setAttribute(Qt::WA_NoMouseReplay);
    MenuEntries entries;
    if (m_mode == ClipMode) {
        entries.recopy = menu->addAction(QObject::tr("重新复制"));
        if (m_saveAsPhraseEnabled)
            entries.save = menu->addAction(QObject::tr("存为常用短语"));
        entries.remove = menu->addAction(QIcon(QStringLiteral(":/icons/delete.svg")), QObject::tr("删除"));
        entries.clear = menu->addAction(QObject::tr("清空剪贴板历史"));
    } else {
        entries.edit = menu->addAction(QIcon(QStringLiteral(":/icons/edit.svg")), QObject::tr("编辑"));
        entries.remove = menu->addAction(QIcon(QStringLiteral(":/icons/delete.svg")), QObject::tr("删除"));
        entries.up = menu->addAction(QIcon(QStringLiteral(":/icons/up.svg")), QObject::tr("前移"));
        entries.down = menu->addAction(QIcon(QStringLiteral(":/icons/down.svg")), QObject::tr("后移"));
        int position = -1;
        const QList<FrequentPhrase> list = phrasesProvider ? phrasesProvider() : QList<FrequentPhrase>();
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).id == m_phrase.id) {
                position = i;
                break;
            }
        }
        entries.up->setEnabled(position > 0);
        entries.down->setEnabled(position >= 0 && position + 1 < list.size());
    }

    const QPointer<FrequentPhraseChip> self(this);
    execMenuWhenRightButtonUp(
        this, menu, globalPos,
        [self, entries](QAction *chosen) {
            // Copies: a callback may delete the chip.
            FrequentPhraseChip *chip = self;
            const FrequentPhrase phrase = chip->m_phrase;
            const MenuEntries &e = entries;
            const auto withPhrase = [&](QAction *entry, std::function<void(const FrequentPhrase &)> fn) {
                if (chosen == entry && fn)
                    fn(phrase);
                return chosen == entry;
            };
            const auto plain = [&](QAction *entry, std::function<void()> fn) {
                if (chosen == entry && fn)
                    fn();
                return chosen == entry;
            };
            withPhrase(e.edit, chip->onEdit) || withPhrase(e.remove, chip->onDelete)
                || withPhrase(e.up, chip->onMoveUp) || withPhrase(e.down, chip->onMoveDown)
                || plain(e.recopy, chip->onRecopy) || plain(e.save, chip->onSaveAsPhrase)
                || plain(e.clear, chip->onClearHistory);
        },
        [self] {
            self->m_menuOpen = false;
            self->setHovered(self->rect().contains(self->mapFromGlobal(QCursor::pos())));
        });
}
