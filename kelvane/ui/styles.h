#pragma once

#include <QString>

// The application's dark theme as one style sheet, set on the main window.
QString get_stylesheet();
