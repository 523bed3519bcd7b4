#pragma once

class QCoreApplication;

// Qt's own texts (standard buttons, context menus of text fields, file
// dialogs) in German, like the rest of the window. False when Qt's German
// translation is not installed; the texts then stay English.
bool install_german_qt_texts(QCoreApplication& app);
