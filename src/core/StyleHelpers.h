#pragma once

#include <QString>

class QWidget;

// Style sheets shared by many windows. Each call returns a fresh sheet for
// setStyleSheet. Every button style is buttonBaseStyle() followed by the
// sheet of its role.
QString buttonBaseStyle();
QString primaryButtonStyle();   // blue: the main action
QString secondaryButtonStyle(); // light: the other actions
QString dangerButtonStyle();    // red: destructive or alarming confirmations
QString neutralButtonStyle();   // looks inactive in every state
QString checkBoxStyle();
QString radioButtonStyle();
// A scroll area whose handle stays invisible until the vertical scroll bar's
// "scriptReveal" property is true (see setScriptRevealProperty).
QString transparentScrollAreaStyle();
// A scroll area with an always visible grey handle.
QString transparentScrollAreaStyleAlt();

// Sets the dynamic property "scriptReveal" and re-polishes the widget, since
// Qt evaluates property selectors only when a widget is polished. Callers set
// it on a vertical scroll bar to true exactly when its maximum is 1 or more.
// Nothing happens for a null widget.
void setScriptRevealProperty(QWidget *widget, bool reveal);

// The interface font "Microsoft YaHei UI" exists only on Windows. Elsewhere it
// is mapped to installed Simplified Chinese fonts, so that Chinese text keeps
// its Simplified Chinese glyph forms (a generic fallback may pick a Japanese
// or Traditional CJK face). Call once at start-up, before the application
// font is set.
void registerInterfaceFontSubstitutes();
