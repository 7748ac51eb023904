#include "library/categories/widgets/FloatingStatusLabel.h"

FloatingStatusLabel::FloatingStatusLabel(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    applyStyle(Normal);
    hide();
}

void FloatingStatusLabel::applyStyle(Style style)
{
    m_style = style;
    QString colours;
    switch (style) {
    case Normal:
        colours = QStringLiteral("background-color: rgba(255, 255, 255, 0.95); color: #333333; "
                                 "border: 1px solid rgba(200, 200, 200, 0.6);");
        break;
    case Success:
        colours = QStringLiteral("background-color: rgba(240, 255, 240, 0.95); color: #2E7D32; "
                                 "border: 1px solid rgba(76, 175, 80, 0.4);");
        break;
    case Error:
        colours = QStringLiteral("background-color: rgba(255, 240, 240, 0.95); color: #D32F2F; "
                                 "border: 1px solid rgba(244, 67, 54, 0.4);");
        break;
    }
    setStyleSheet(QStringLiteral("QLabel { %1 font-size: 14px; font-weight: 500; padding: 12px 24px; "
                                 "border-radius: 8px; }")
                      .arg(colours));
}

void FloatingStatusLabel::showStatus(Style style, const QString &text)
{
    applyStyle(style);
    setText(text);
    adjustSize();
    recentre();
    raise();
    show();
}

void FloatingStatusLabel::hideStatus()
{
    applyStyle(Normal);
    hide();
}

void FloatingStatusLabel::recentre()
{
    if (QWidget *p = parentWidget())
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
}
