/*
 * Provides the dark look in three parts: a base style sheet, a second sheet that refines it, and a
 * palette for what is drawn without a sheet. The second sheet repeats selectors of the base one,
 * such as the arrow of combo boxes, and between rules of equal weight the later wins, so it has to
 * be placed after the base sheet. make_compact marks buttons for a rule that stands in the second
 * sheet. The colours are written out in each part, so a change of shade has to be made in all of
 * them.
 */
#include "ui/styles.h"

#include <QPushButton>

#include <QApplication>
#include <QColor>
#include <QPalette>

// The QWidget rule gives every widget the ground #252526, the text colour and 13px; the rules
// below it change that for single classes and their subclasses. Labels are made transparent for
// this reason: otherwise each would show its own #252526 box, for example on the blue status bar.
// The order matters where states overlap: a pressed button is usually hovered as well, and its
// colour wins only because :pressed comes after :hover.
QString get_stylesheet() {
    // A raw string: Qt gets all of it as it stands, so notes inside must be style sheet comments,
    // and the characters )" would end it early.
    return QStringLiteral(R"(
/* Allgemeine Styles */
QMainWindow {
    background-color: #1e1e1e;
}
QWidget {
    background-color: #252526;
    color: #cccccc;
    font-size: 13px;
}

/* Menü */
QMenuBar {
    background-color: #333333;
    color: #cccccc;
    border-bottom: 1px solid #404040;
}
QMenuBar::item:selected {
    background-color: #505050;
}
QMenu {
    background-color: #252526;
    border: 1px solid #404040;
}
QMenu::item:selected {
    background-color: #094771;
}

/* Toolbar */
QToolBar {
    background-color: #333333;
    border-bottom: 1px solid #404040;
    spacing: 8px;
    padding: 4px;
}
QToolBar QToolButton {
    background-color: transparent;
    border: none;
    border-radius: 4px;
    padding: 6px 12px;
    color: #cccccc;
}
QToolBar QToolButton:hover {
    background-color: #404040;
}
QToolBar QToolButton:pressed {
    background-color: #505050;
}

/* Statusbar */
QStatusBar {
    background-color: #007acc;
    color: white;
}

/* Buttons */
QPushButton {
    background-color: #0e639c;
    border: none;
    border-radius: 4px;
    padding: 8px 16px;
    color: white;
    font-weight: bold;
}
QPushButton:hover {
    background-color: #1177bb;
}
QPushButton:pressed {
    background-color: #094771;
}
QPushButton:disabled {
    background-color: #404040;
    color: #808080;
}

/* Tabellen */
QTableWidget {
    background-color: #1e1e1e;
    border: 1px solid #404040;
    gridline-color: #404040;
}
QTableWidget::item {
    padding: 8px;
    border-bottom: 1px solid #333333;
}
QTableWidget::item:selected {
    background-color: #094771;
}
QHeaderView::section {
    background-color: #333333;
    color: #cccccc;
    padding: 8px;
    border: none;
    border-right: 1px solid #404040;
    border-bottom: 1px solid #404040;
    font-weight: bold;
}

/* Listen */
QListWidget {
    background-color: #1e1e1e;
    border: 1px solid #404040;
}
QListWidget::item {
    padding: 10px;
    border-bottom: 1px solid #333333;
}
QListWidget::item:selected {
    background-color: #094771;
}
QListWidget::item:hover {
    background-color: #2a2d2e;
}

/* Tree Widget */
QTreeWidget {
    background-color: #1e1e1e;
    border: 1px solid #404040;
}
QTreeWidget::item {
    padding: 4px;
}
QTreeWidget::item:selected {
    background-color: #094771;
}

/* Tabs */
QTabWidget::pane {
    border: 1px solid #404040;
    background-color: #252526;
}
QTabBar::tab {
    background-color: #2d2d2d;
    color: #cccccc;
    padding: 10px 20px;
    border: none;
    border-bottom: 2px solid transparent;
}
QTabBar::tab:selected {
    background-color: #1e1e1e;
    border-bottom: 2px solid #007acc;
}
QTabBar::tab:hover:!selected {
    background-color: #383838;
}

/* Input Felder */
QLineEdit, QSpinBox, QComboBox {
    background-color: #3c3c3c;
    border: 1px solid #404040;
    border-radius: 4px;
    padding: 8px;
    color: #cccccc;
}
QLineEdit:focus, QSpinBox:focus, QComboBox:focus {
    border-color: #007acc;
}
QComboBox::drop-down {
    border: none;
    width: 30px;
}
QComboBox::down-arrow {
    image: none;
    border-left: 5px solid transparent;
    border-right: 5px solid transparent;
    border-top: 5px solid #cccccc;
    margin-right: 10px;
}
QComboBox QAbstractItemView {
    background-color: #252526;
    border: 1px solid #404040;
    selection-background-color: #094771;
}

/* Text Edit */
QTextEdit {
    background-color: #1e1e1e;
    border: 1px solid #404040;
    color: #d4d4d4;
    font-family: 'Consolas', 'Monaco', monospace;
}

/* Splitter */
QSplitter::handle {
    background-color: #404040;
}
QSplitter::handle:horizontal {
    width: 2px;
}
QSplitter::handle:vertical {
    height: 2px;
}

/* Scrollbars */
QScrollBar:vertical {
    background-color: #1e1e1e;
    width: 14px;
    margin: 0;
}
QScrollBar::handle:vertical {
    background-color: #424242;
    min-height: 30px;
    border-radius: 7px;
    margin: 2px;
}
QScrollBar::handle:vertical:hover {
    background-color: #525252;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0;
}
QScrollBar:horizontal {
    background-color: #1e1e1e;
    height: 14px;
    margin: 0;
}
QScrollBar::handle:horizontal {
    background-color: #424242;
    min-width: 30px;
    border-radius: 7px;
    margin: 2px;
}
QScrollBar::handle:horizontal:hover {
    background-color: #525252;
}
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal {
    width: 0;
}

/* Dialoge */
QDialog {
    background-color: #252526;
}
QMessageBox {
    background-color: #252526;
}
QMessageBox QPushButton {
    min-width: 80px;
}

/* Labels */
QLabel {
    background-color: transparent;
}

/* Tooltips */
QToolTip {
    background-color: #252526;
    color: #cccccc;
    border: 1px solid #404040;
    padding: 4px;
}
)");
}

// Sets the property that the rule QPushButton[compact="true"] in get_stylesheet_additions looks
// for. The side padding falls from 16 to 8 pixels, so each button gets 16 narrower and a row of
// four 64. Call it before the buttons are first shown: Qt does not restyle a widget by itself when
// a property changes later. The pointers are used unchecked, so none may be null.
void make_compact(const std::initializer_list<QPushButton*>& buttons) {
    for (QPushButton* button : buttons)
        button->setProperty("compact", true);
}

// Some rules here win by weight, not by order. The property selector for compact buttons outranks
// the plain QPushButton rule, and the object name symbol_button outranks both, so such a button
// keeps its padding of 0 even if it is marked compact as well.
QString get_stylesheet_additions() {
    // The url(:/theme/...) paths name Qt resources, so the pictures must be built into the program
    // under these names. Once the buttons of a spin box are styled, its arrows need rules of their
    // own too. QComboBoxPrivateContainer is a class internal to Qt, matched by its name, so that
    // rule depends on Qt keeping the name.
    return QStringLiteral(R"(
/* Menüeinträge, die gerade nicht gehen, sehen auch so aus */
QMenu::item:disabled {
    color: #808080;
}
/* Pfeil der Auswahllisten */
QComboBox::down-arrow {
    image: url(:/theme/arrow-down.png);
    width: 9px;
    height: 5px;
}
/* Knöpfe in Reihen: schmaler, damit die Reihe auch in ein kleines Fenster passt */
QPushButton[compact="true"] {
    padding: 8px 8px;
}
/* Kleine Symbolknöpfe: das Symbol bleibt sichtbar */
QPushButton#symbol_button {
    padding: 0px;
    min-width: 30px;
    max-width: 30px;
    min-height: 30px;
    font-size: 15px;
}
/* Pfeile der Zahlenfelder */
QSpinBox::up-button, QSpinBox::down-button {
    background-color: #505050;
    border: none;
    width: 18px;
}
QSpinBox::up-button:hover, QSpinBox::down-button:hover {
    background-color: #007acc;
}
QSpinBox::up-arrow {
    image: url(:/theme/arrow-up.png);
    width: 9px;
    height: 5px;
}
QSpinBox::down-arrow {
    image: url(:/theme/arrow-down.png);
    width: 9px;
    height: 5px;
}
/* Kontrollkästchen, auch wenn sie nicht angehakt sind */
QCheckBox::indicator, QAbstractItemView::indicator {
    width: 14px;
    height: 14px;
    border: 1px solid #a0a0a0;
    border-radius: 3px;
    background-color: #3c3c3c;
}
QCheckBox::indicator:checked, QAbstractItemView::indicator:checked {
    background-color: #007acc;
    border-color: #4fc3f7;
    image: url(:/theme/check.png);
}
QCheckBox::indicator:disabled, QAbstractItemView::indicator:disabled {
    border-color: #707070;
}
/* Rahmen der aufgeklappten Auswahlliste */
QComboBoxPrivateContainer {
    background-color: #252526;
    border: 1px solid #404040;
}
/* Statusleiste */
QStatusBar QLabel {
    color: #ffffff;
}
QStatusBar::item {
    border: none;
}
QSizeGrip {
    image: none;
    background-color: #007acc;
}
)");
}

// Starts from the current palette, so roles not named here keep their colours. setColor without a
// group sets the active, inactive and disabled colours alike, so text drawn from the palette looks
// the same when disabled unless a style sheet rule greys it.
void apply_theme_palette() {
    QPalette palette = QApplication::palette();
    // Frames the style sheet does not reach (the pop-up of a combo box, for
    // one) are drawn from the palette: dark like the rest, not white.
    palette.setColor(QPalette::Window, QColor(QStringLiteral("#252526")));
    // The same as Window; the tables, lists and trees get their darker #1e1e1e from the style
    // sheet.
    palette.setColor(QPalette::Base, QColor(QStringLiteral("#252526")));
    palette.setColor(QPalette::AlternateBase, QColor(QStringLiteral("#2d2d2d")));
    palette.setColor(QPalette::WindowText, QColor(QStringLiteral("#cccccc")));
    palette.setColor(QPalette::Text, QColor(QStringLiteral("#cccccc")));
    palette.setColor(QPalette::Button, QColor(QStringLiteral("#3c3c3c")));
    palette.setColor(QPalette::ButtonText, QColor(QStringLiteral("#ffffff")));
    // Light to Shadow are the shades for the edges of raised and sunken frames. They fall steadily
    // from #404040 to black, so that lit and shaded edges keep their order.
    palette.setColor(QPalette::Light, QColor(QStringLiteral("#404040")));
    palette.setColor(QPalette::Midlight, QColor(QStringLiteral("#353535")));
    palette.setColor(QPalette::Mid, QColor(QStringLiteral("#2d2d2d")));
    palette.setColor(QPalette::Dark, QColor(QStringLiteral("#1e1e1e")));
    palette.setColor(QPalette::Shadow, QColor(QStringLiteral("#000000")));
    // Links on the dark ground (#252526): 8.6:1 instead of the default blue's 2.3:1.
    palette.setColor(QPalette::Link, QColor(QStringLiteral("#4fc3f7")));
    // Set along with Link, since a visited link has a role of its own and would otherwise keep its
    // default colour.
    palette.setColor(QPalette::LinkVisited, QColor(QStringLiteral("#b39ddb")));
    // Set once at the end, so the application takes over all the colours in a single change.
    QApplication::setPalette(palette);
}
