#pragma once

// Style sheets of the login and registration panel. The panel keeps colours
// of its own rather than the shared palette.

#include <QString>

namespace authpanel {

inline const QString kInputStyle = QStringLiteral(
    "QLineEdit { border: 1px solid #ddd; border-radius: 8px; padding: 0 14px; font-size: 14px; "
    "background-color: white;}QLineEdit:read-only { background-color: #f9fafb; color: #666;}"
    "QLineEdit:focus { border: 2px solid #4285f4;}");

inline const QString kVerifiedInputStyle = QStringLiteral(
    "QLineEdit { border: 1px solid #9acb88; border-radius: 8px; padding: 0 14px; font-size: 14px; "
    "background-color: #f7fcf5; color: #3f6f34;}QLineEdit:read-only { background-color: #f7fcf5; "
    "color: #3f6f34;}QLineEdit:focus { border: 2px solid #7bb96a;}");

inline const QString kPrimaryButtonStyle = QStringLiteral(
    "QPushButton { background-color: #4285f4; border: none; color: white; border-radius: 8px; "
    "font-size: 16px; font-weight: bold;}QPushButton:hover { background-color: #3367d6; }"
    "QPushButton:pressed { background-color: #2a56c6; }QPushButton:disabled { background-color: #8fb6fb; "
    "color: rgba(255,255,255,0.85); }");

inline const QString kVerifiedButtonStyle = QStringLiteral(
    "QPushButton { background-color: #eef7ea; border: 1px solid #9acb88; color: #4b7d3b; "
    "border-radius: 8px; font-size: 14px; font-weight: 600; }");

inline const QString kSmallLinkStyle = QStringLiteral(
    "QPushButton { border: none; color: #4285f4; background: transparent; font-size: 13px;}"
    "QPushButton:hover { color: #3367d6; text-decoration: underline; }");

inline const QString kRegisterLinkStyle = QStringLiteral(
    "QPushButton { border: none; color: #2563eb; background: transparent; font-size: 14px;}"
    "QPushButton:hover { color: #1d4ed8; text-decoration: underline; }");

inline const QString kGuideLinkStyle = QStringLiteral(
    "QPushButton { border: none; color: #333; font-size: 12px; padding: 4px 8px; }"
    "QPushButton:hover { color: #000; text-decoration: underline; }");

inline const QString kSwitchLinkStyle = QStringLiteral(
    "QPushButton { border: none; color: #4285f4; background: transparent; font-size: 15px; font-weight: 500; "
    "padding: 4px 8px;}QPushButton:hover { color: #3367d6; text-decoration: underline; }");

inline const QString kBackLinkStyle = QStringLiteral(
    "QPushButton { border: none; color: #4285f4; background: transparent; font-size: 13px; padding: 4px 8px;}"
    "QPushButton:hover { color: #3367d6; text-decoration: underline; }");

inline const QString kCheckBoxStyle = QStringLiteral(
    "QCheckBox { font-size: 13px; color: #333; spacing: 8px; margin: 4px 0px; }"
    "QCheckBox::indicator { width: 16px; height: 16px; }"
    "QCheckBox::indicator:unchecked { image: url(:/icons/checkbox_unchecked.svg); }"
    "QCheckBox::indicator:checked { image: url(:/icons/checkbox_checked.svg); }");

inline const QString kAgreementBoxStyle = QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; }");

inline const QString kAgreementLabelStyle =
    QStringLiteral("QLabel { font-size: 12px; color: #666; } a { color: #4285f4; text-decoration: none; }");

inline const QString kVersionLabelStyle = QStringLiteral("QLabel { color: #999; font-size: 11px; padding: 4px 0; }");

inline const QString kErrorMessageLineStyle =
    QStringLiteral("QLabel { color: #d32f2f; font-size: 13px; background-color: transparent; }");

inline const QString kNeutralMessageLineStyle = QStringLiteral(
    "QLabel { color: #222; font-size: 13px; font-weight: normal; background-color: transparent; }");

inline QString messageLineStyle(bool error)
{
    return QStringLiteral("QLabel { color: %1; font-size: 13px; font-weight: normal; background-color: transparent; }")
        .arg(error ? QStringLiteral("#d32f2f") : QStringLiteral("#222"));
}

inline const QString kHintLineStyle = QStringLiteral(
    "QLabel { color: #d32f2f; font-size: 11px; background-color: transparent; padding-left: 2px; }");

inline const QString kCodeStatusInitialStyle = QStringLiteral(
    "QLabel { color: #7a8a6d; font-size: 11px; background-color: transparent; padding-left: 2px; }");

inline QString fieldStatusStyle(bool error)
{
    return QStringLiteral("QLabel { color: %1; font-size: 11px; background-color: transparent; padding-left: 2px; }")
        .arg(error ? QStringLiteral("#d32f2f") : QStringLiteral("#2563eb"));
}

inline const QString kLoginCaptchaImageStyle = QStringLiteral(
    "QLabel { border: 1px solid #ddd; border-radius: 4px; background-color: #f9f9f9; font-size: 16px; "
    "color: #666; }");

inline const QString kRegisterCaptchaImageStyle =
    QStringLiteral("QLabel { border: 1px solid #ddd; border-radius: 8px; background: #f9f9f9; color: #666; }");

inline const QString kPanelStyle = QStringLiteral(
    "QWidget { background-color: #ffffff; border-radius: 12px; }QStackedWidget { background-color: #ffffff; }");

} // namespace authpanel
