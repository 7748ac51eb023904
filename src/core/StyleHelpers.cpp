#include "core/StyleHelpers.h"

#include <QFont>
#include <QStyle>
#include <QWidget>

QString buttonBaseStyle()
{
    return QStringLiteral("\n        QPushButton {\n"
                          "            border-radius: %1px;\n"
                          "            padding: %2px %3px;\n"
                          "            font-size: %4px;\n"
                          "            font-weight: 500;\n"
                          "            min-width: %5px;\n"
                          "            min-height: %6px;\n"
                          "        }\n    ")
        .arg(8)
        .arg(5)
        .arg(12)
        .arg(13)
        .arg(64)
        .arg(28);
}

QString primaryButtonStyle()
{
    return buttonBaseStyle() + QStringLiteral(R"(
        QPushButton {
            background-color: #4D6BFE;
            color: white;
            border: 1px solid #4D6BFE;
        }
        QPushButton:hover {
            background-color: #6B86F8;
            border: 1px solid #6B86F8;
        }
        QPushButton:pressed {
            background-color: #2F47D1;
            border: 1px solid #2F47D1;
        }
        QPushButton:disabled {
            background-color: #C0C4CC;
            color: #FFFFFF;
            border: 1px solid #C0C4CC;
        }
    )");
}

QString secondaryButtonStyle()
{
    return buttonBaseStyle() + QStringLiteral(R"(
        QPushButton {
            background-color: #F5F6FA;
            color: #4A5160;
            border: 1px solid #E2E5EB;
        }
        QPushButton:hover {
            background-color: #EDF1FE;
            color: #4D6BFE;
            border-color: #4D6BFE;
        }
        QPushButton:pressed {
            background-color: #E1E8FD;
            color: #2F47D1;
            border-color: #2F47D1;
        }
        QPushButton:disabled {
            background-color: #F5F6FA;
            color: #C0C4CC;
            border-color: #E9EBF1;
        }
    )");
}

QString dangerButtonStyle()
{
    return buttonBaseStyle() + QStringLiteral(R"(
        QPushButton {
            background-color: #F56C6C;
            color: white;
            border: 1px solid #F56C6C;
        }
        QPushButton:hover {
            background-color: #F78989;
            border: 1px solid #F78989;
        }
        QPushButton:pressed {
            background-color: #DD6161;
            border: 1px solid #DD6161;
        }
        QPushButton:disabled {
            background-color: #C0C4CC;
            color: #FFFFFF;
            border: 1px solid #C0C4CC;
        }
    )");
}

QString neutralButtonStyle()
{
    return buttonBaseStyle() + QStringLiteral(R"(
        QPushButton, QPushButton:hover, QPushButton:pressed {
            background-color: #F5F6FA;
            color: #C0C4CC;
            border: 1px solid #E9EBF1;
        }
    )");
}

QString checkBoxStyle()
{
    return QStringLiteral("QCheckBox {    font-size: 13px;    color: #333;    spacing: 8px;    margin: 4px 8px 4px 0px;}");
}

QString radioButtonStyle()
{
    return QStringLiteral(
        "QRadioButton {    font-size: 13px;    color: #333;    spacing: 8px;    margin: 4px 8px 4px 0px;}");
}

QString transparentScrollAreaStyle()
{
    return QStringLiteral(R"(
        QScrollArea {
            background: transparent;
            border: none;
        }
        QScrollBar:vertical {
            background: transparent;
            width: 6px;
            margin: 0px;
            border: none;
        }
        QScrollBar::handle:vertical {
            background: transparent;
            min-height: 40px;
            border-radius: 3px;
        }
        QScrollBar[scriptReveal="true"]::handle:vertical {
            background: rgba(0, 0, 0, 50);
        }
        QScrollBar[scriptReveal="true"]::handle:vertical:hover {
            background: rgba(0, 0, 0, 100);
        }
        QScrollBar[scriptReveal="true"]::handle:vertical:pressed {
            background: rgba(0, 0, 0, 140);
        }
        QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical,
        QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {
            background: none;
            height: 0px;
            border: none;
        }
    )");
}

QString transparentScrollAreaStyleAlt()
{
    return QStringLiteral(R"(
        QScrollArea {
            background: transparent;
            border: none;
        }
        QScrollBar:vertical {
            background: #F2F3F7;
            width: 8px;
            margin: 0px;
            border: none;
        }
        QScrollBar::handle:vertical {
            background: #BDBDBD;
            min-height: 32px;
            border-radius: 4px;
        }
        QScrollBar::handle:vertical:hover {
            background: #9E9E9E;
        }
        QScrollBar::handle:vertical:pressed {
            background: #757575;
        }
        QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical,
        QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {
            background: none;
            height: 0px;
            border: none;
        }
    )");
}

void setScriptRevealProperty(QWidget *widget, bool reveal)
{
    if (!widget)
        return;
    widget->setProperty("scriptReveal", reveal);
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

void registerInterfaceFontSubstitutes()
{
    const QStringList simplifiedChinese = {
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"),
        QStringLiteral("Noto Sans SC"),
        QStringLiteral("WenQuanYi Micro Hei"),
    };
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei UI"), simplifiedChinese);
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"), simplifiedChinese);
}
