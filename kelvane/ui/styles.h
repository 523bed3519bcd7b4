#pragma once

#include <initializer_list>

#include <QString>

// The application's dark theme as one style sheet, set on the main window.
QString get_stylesheet();

// Rules on top of the theme for what it leaves unstyled: small symbol
// buttons, spin box arrows, check boxes, the combo box's pop-up frame and the
// status bar's size grip, all with readable contrast. Set after it.
QString get_stylesheet_additions();

// The theme's colours that style sheets cannot set (links in rich text).
void apply_theme_palette();

class QPushButton;
// Buttons that stand in a row with others get less room beside their text,
// so that the row fits a small window (see get_stylesheet_additions).
void make_compact(const std::initializer_list<QPushButton*>& buttons);
