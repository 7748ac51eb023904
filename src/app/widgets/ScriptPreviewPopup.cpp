#include "app/widgets/ScriptPreviewPopup.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Compiled once; only read afterwards.
const QRegularExpression kNegativePt(QStringLiteral("font-size:\\s*-\\d+(?:\\.\\d+)?\\s*pt"));
const QRegularExpression kZeroPt(QStringLiteral("font-size:\\s*0(?:\\.0+)?\\s*pt"));
const QRegularExpression kNegativePx(QStringLiteral("font-size:\\s*-\\d+(?:\\.\\d+)?\\s*px"));
const QRegularExpression kZeroPx(QStringLiteral("font-size:\\s*0(?:\\.0+)?\\s*px"));
const QRegularExpression kIdMarker(QStringLiteral("\\[Script ID: \\d+\\]"));
const QRegularExpression kBody(QStringLiteral("<body[^>]*>(.*)</body>"),
                               QRegularExpression::DotMatchesEverythingOption);
const QRegularExpression kImageTag(QStringLiteral("<img[^>]*>"), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kImageSource(QStringLiteral("src=['\"]([^'\"]+)['\"]"),
                                      QRegularExpression::CaseInsensitiveOption);

constexpr int kMaxWidget = 16777215;

QSize availableSize(QScreen *screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}

int ceilPx(qreal value)
{
    return int(std::ceil(value));
}

} // namespace

ScriptPreviewPopup::ScriptPreviewPopup(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setWindowFlag(Qt::WindowTransparentForInput, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_MouseTracking, true);
    setFocusPolicy(Qt::NoFocus);

    m_frame = new QFrame(this);
    m_frame->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_frame->setFrameShape(QFrame::NoFrame);
    m_frame->setStyleSheet(QStringLiteral(
        "QFrame {  background-color: #ffffff;  border: 1px solid #cccccc;  border-radius: 4px;}"));

    m_label = new QLabel(m_frame);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_label->setTextFormat(Qt::RichText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setWordWrap(false);
    m_label->setOpenExternalLinks(false);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font(QStringLiteral("Microsoft YaHei UI"), 9);
    font.setStyleHint(QFont::SansSerif);
    m_label->setFont(font);
    m_label->setStyleSheet(QStringLiteral(
        "QLabel {  background: transparent;  border: none;  padding: 6px 8px;  margin: 0px;  color: #333333;}"));
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto *frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(m_label);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_frame);
}

QString ScriptPreviewPopup::shownHtml() const
{
    return m_label->text();
}

bool ScriptPreviewPopup::isWrapped() const
{
    return m_label->wordWrap();
}

int ScriptPreviewPopup::widthLimitFor(const QSize &available)
{
    if (!available.isValid())
        return 768;
    const int w = available.width();
    return 2 * w > 404 ? 2 * w / 5 : 80;
}

int ScriptPreviewPopup::heightLimitFor(const QSize &available)
{
    if (!available.isValid())
        return 280;
    const int h = available.height();
    return 3 * h < 2800 ? qMax(3 * h / 10, 80) : 280;
}

QString ScriptPreviewPopup::normalizeHtml(const QString &html)
{
    QString text = html;
    text.replace(kNegativePt, QStringLiteral("font-size: 9pt"));
    text.replace(kZeroPt, QStringLiteral("font-size: 9pt"));
    text.replace(kNegativePx, QStringLiteral("font-size: 12px"));
    text.replace(kZeroPx, QStringLiteral("font-size: 12px"));
    text.remove(kIdMarker);
    text = text.trimmed();

    if (text.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("<html"), Qt::CaseInsensitive)) {
        const QRegularExpressionMatch body = kBody.match(text);
        if (body.hasMatch())
            text = body.captured(1).trimmed();
    }

    qsizetype position = 0;
    while (true) {
        const QRegularExpressionMatch tag = kImageTag.match(text, position);
        if (!tag.hasMatch())
            break;
        const QString tagText = tag.captured(0);
        const QRegularExpressionMatch source = kImageSource.match(tagText);
        qsizetype length = tagText.size();
        if (source.hasMatch()) {
            const QString thumbnail =
                QStringLiteral("<img src='%1' width='%2' style='max-width:%2px; max-height:%2px; "
                               "vertical-align:middle;'>")
                    .arg(source.captured(1), QString::number(100));
            text.replace(tag.capturedStart(0), tagText.size(), thumbnail);
            length = thumbnail.size();
        }
        position = tag.capturedStart(0) + length;
    }
    return text.trimmed();
}

void ScriptPreviewPopup::setPreviewContent(const QString &html, QScreen *screen)
{
    const QString text = normalizeHtml(html);
    if (text.isEmpty()) {
        clearPreview();
        return;
    }

    const QSize available = availableSize(screen);
    const int widthLimit = widthLimitFor(available);
    const int heightLimit = heightLimitFor(available);

    QTextDocument natural;
    natural.setDefaultFont(m_label->font());
    natural.setHtml(text);
    natural.setTextWidth(-1);
    const qreal naturalWidth = natural.idealWidth();

    bool wrapped = naturalWidth > 400;
    if (!wrapped) {
        static const char *const blockTags[] = {"<br", "</p>", "<div", "<table", "<ul", "<ol"};
        for (const char *tag : blockTags) {
            if (text.contains(QLatin1String(tag), Qt::CaseInsensitive)) {
                wrapped = true;
                break;
            }
        }
    }

    QString shown;
    int contentWidth = 0;
    if (wrapped) {
        contentWidth = ceilPx(naturalWidth) + 8;
        contentWidth = qMin(contentWidth, qMin(widthLimit - 18, 334));
        contentWidth = qMax(contentWidth, 102);
        shown = QStringLiteral("<div style='font-family: Microsoft YaHei UI, sans-serif; font-size: 9pt; color: #333; "
                               "line-height: 1.3; word-wrap: break-word; max-width: %1px;'>%2</div>")
                    .arg(QString::number(contentWidth), text);
    } else {
        shown = QStringLiteral("<span style='font-family: Microsoft YaHei UI, sans-serif; font-size: 9pt; color: #333; "
                               "white-space: nowrap; display: inline-block;'>%1</span>")
                    .arg(text);
    }

    QTextDocument measure;
    measure.setDefaultFont(m_label->font());
    measure.setHtml(shown);
    int popupWidth = 0;
    int contentHeight = 0;
    if (wrapped) {
        measure.setTextWidth(contentWidth);
        popupWidth = ceilPx(qMin(measure.idealWidth(), qreal(contentWidth))) + 18;
        popupWidth = qMax(qMin(popupWidth, widthLimit), 120);
        contentHeight = ceilPx(measure.size().height());
    } else {
        measure.setTextWidth(-1);
        popupWidth = qMin(ceilPx(measure.idealWidth()) + 18, widthLimit);
        if (popupWidth <= 80) {
            popupWidth = 80;
            measure.setTextWidth(62);
        } else {
            measure.setTextWidth(popupWidth - 18);
        }
        contentHeight = ceilPx(measure.size().height());
    }

    int popupHeight = qMax(contentHeight + 14, 14);
    if (contentHeight + 14 > heightLimit)
        popupHeight = heightLimit;
    applyPreviewContent(shown, wrapped, popupWidth, popupHeight);
}

void ScriptPreviewPopup::applyPreviewContent(const QString &text, bool wrapped, int width, int height)
{
    m_label->clear();
    m_label->setWordWrap(false);
    resetSizeConstraints();
    setFixedSize(80, 14);

    height = qMax(height, 14);
    if (width < 81)
        width = 80;
    m_label->setWordWrap(wrapped);
    m_label->setFixedSize(width - 2, height - 2);
    m_frame->setFixedSize(width, height);
    m_label->setText(text);
    setFixedSize(width, height);
    updateGeometry();
}

void ScriptPreviewPopup::clearPreview()
{
    m_label->clear();
    m_label->setWordWrap(false);
    resetSizeConstraints();
    m_label->setFixedSize(78, 12);
    m_frame->setFixedSize(80, 14);
    setFixedSize(80, 14);
}

void ScriptPreviewPopup::resetSizeConstraints()
{
    for (QWidget *widget : {static_cast<QWidget *>(this), static_cast<QWidget *>(m_frame),
                            static_cast<QWidget *>(m_label)}) {
        if (!widget)
            continue;
        widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(kMaxWidget, kMaxWidget);
    }
    if (m_label)
        m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    if (m_frame)
        m_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void ScriptPreviewPopup::hideEvent(QHideEvent *event)
{
    clearPreview();
    QWidget::hideEvent(event);
}
